#pragma once
#include <string>

// Copies the file `from` to the new file `to`, with the same permission bits. A file already
// under `to` is one left by a helper and its watcher both killed, and is replaced; a link
// there is never written through. False with `error` (the system's text) when the copy
// cannot be made; no partial copy is left then.
bool copyFile(const char* from, const char* to, std::string& error);
