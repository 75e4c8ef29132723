#pragma once
#include <fcntl.h>
#include <unistd.h>

// For a child just forked: a session of its own (a signal to the window's process group does
// not reach it) and its standard streams on /dev/null (nothing of it keeps a reader of the
// helper's output waiting). Only async-signal-safe calls: the parent may have threads.
inline void detachForkedChild() {
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
    }
}
