#pragma once
#include "CliOptions.h"
#include "ExitStatus.h"

// Runs `vellomar-cli diff`: Done when the snapshots agree, SnapshotsDiffer when they differ,
// Usage for an error (on standard error: a file that cannot be read, is no complete snapshot,
// or has another format version).
ExitStatus RunDiffCommand(const DiffCommandOptions& options);
