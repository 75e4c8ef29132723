#pragma once
#include "CliOptions.h"

#include <atomic>

class FolderSource;

// Runs `vellomar-cli index`; `stop` is set by Ctrl-C. Returns the exit status: 0 done, 1 the
// run or the save failed (its message on standard error, no output file written), 130 stopped.
// With `source`, the folders come from it (a stored scan) instead of the disk.
int RunIndexCommand(const IndexCommandOptions& options, const std::atomic<bool>& stop, FolderSource* source = nullptr);
