#pragma once
#include "CliOptions.h"

// Runs `vellomar-cli diff`: 0 the snapshots agree, 1 they differ, 2 an error (on standard
// error: a file that cannot be read, is no complete snapshot, or has another format version).
int RunDiffCommand(const DiffCommandOptions& options);
