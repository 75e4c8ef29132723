#pragma once

// Thrown by a save or an export that the user stopped. Not an error: nothing is shown but the
// status, and whatever held the target's name before is left as it was.
struct SaveStopped {};
