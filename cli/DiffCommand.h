#pragma once
#include "CliOptions.h"
#include "ExitStatus.h"

#include <atomic>

// Runs `vellomar-cli diff`: Done when the snapshots agree, SnapshotsDiffer when they differ,
// Usage for an error (on standard error: a file that cannot be read, is no complete snapshot,
// or has a format version this program does not read). When `stop` turns true (Ctrl-C,
// SIGTERM) it gives up at once, whatever it waits on, and answers Interrupted.
ExitStatus RunDiffCommand(const DiffCommandOptions& options, const std::atomic<bool>& stop);
