/*
 * Snapshots a name with lstat and compares two such snapshots; a failed lstat, whatever its cause,
 * leaves the defaults and so counts as nothing there.
 */
#include "FileState.h"

FileState FileState::of(const char* path) {
    FileState s;
    struct stat st;
    if (lstat(path, &st) == 0) {
        s.exists = true;
        s.regular = S_ISREG(st.st_mode);
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

bool FileState::sameAs(const FileState& o) const {
    if (exists != o.exists) return false;
    return !exists || (dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
                       mtime.tv_nsec == o.mtime.tv_nsec);
}
