#pragma once
#include "CliOptions.h"

#include <atomic>

// Runs `vellomar-cli index`; `stop` is set by Ctrl-C. Returns the exit status: 0 done, 1 the
// run or the save failed (its message on standard error, no output file written), 130 stopped.
int RunIndexCommand(const IndexCommandOptions& options, const std::atomic<bool>& stop);
