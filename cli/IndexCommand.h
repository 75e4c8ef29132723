#pragma once
#include "CliOptions.h"
#include "ExitStatus.h"

#include <atomic>

// Runs `vellomar-cli index`; `stop` is set by Ctrl-C or a TERM. Returns Done, Failed (its
// message on standard error, no output file written) or Interrupted (stopped, nothing written).
ExitStatus RunIndexCommand(const IndexCommandOptions& options, const std::atomic<bool>& stop);
