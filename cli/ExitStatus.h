#pragma once

// Every status vellomar-cli ends with, in one place; the manual page and the usage texts list
// the same. Some numbers mean one thing to `index` and another to `diff`, as each command's
// usage says.
enum class ExitStatus : int {
    Done = 0,             // index: the output is complete; diff: the snapshots agree
    Failed = 1,           // index: the run or the save failed (also want of memory or threads), nothing written
    SnapshotsDiffer = 1,  // diff: differences were listed
    Usage = 2,            // bad arguments, a relative ROOT (and for diff: a file that is no usable snapshot)
    Incomplete = 3,       // index: written, but some folders could not be read (listed on stderr)
    Interrupted = 130,    // SIGINT: stopped, nothing written
    Terminated = 143,     // SIGTERM: stopped, nothing written
};

constexpr int ExitCode(ExitStatus status) { return static_cast<int>(status); }
