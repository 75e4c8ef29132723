#pragma once
#include "CliOptions.h"

#include <atomic>

// Runs `vellomar-cli diff`: 0 the snapshots agree, 1 they differ, 2 an error (on standard
// error: a file that cannot be read, is no complete snapshot, or has a format version this
// program does not read). When `stop` turns true (Ctrl-C, SIGTERM) it gives up at once,
// whatever it waits on, and answers ExitStatus::Interrupted.
int RunDiffCommand(const DiffCommandOptions& options, const std::atomic<bool>& stop);
