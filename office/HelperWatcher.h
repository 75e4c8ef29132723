#pragma once
#include <sys/types.h>

// A process of its own that outlives the helper when the helper is killed outright (SIGKILL
// leaves no handler a chance). It then takes the office the helper started down, removes the
// socket of the pipe named afresh for this run and calls `onHelperKilled`, at once: the user
// may be trying again already. It learns of the helper's end from a pipe whose writing end
// only the helper holds.
class HelperWatcher {
public:
    // Forks the watcher. Call once, before any thread is started. `onHelperKilled` runs in the
    // watcher, a copy of the helper as it was at this call. Without a pipe or a process to
    // spare, no watcher runs.
    void start(void (*onHelperKilled)());
    // The helper ends by itself, having cleaned up: the watcher leaves, and is waited for.
    // Async-signal-safe.
    void release();

private:
    int alive_ = -1;  // the watcher reads end of file from it when the helper dies
    pid_t pid_ = 0;
};
