#pragma once
#include "CliOptions.h"
#include "ExitStatus.h"

#include <atomic>

class FolderSource;

// Runs `vellomar-cli index`; `stop` is set by Ctrl-C or a TERM. Returns Done, Incomplete (some
// folders unreadable), Failed (its message on standard error, no output file written) or
// Interrupted (stopped, nothing written). With `source`, the folders come from it (a stored
// scan) instead of the disk.
ExitStatus RunIndexCommand(const IndexCommandOptions& options, const std::atomic<bool>& stop,
                           FolderSource* source = nullptr);
