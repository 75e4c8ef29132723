#pragma once
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// What the export guard compares of a name before and after the export: whether anything is
// there, and which file it is and how it was last written. The name itself is looked at (a
// link is not followed).
struct FileState {
    bool exists = false;
    bool regular = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    // Async-signal-safe.
    static FileState of(const char* path);
    // The same file as it was, or nothing there both times.
    bool sameAs(const FileState& other) const;
};
