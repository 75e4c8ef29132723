/*
 * Passes every call on to the real system calls except at the chosen step for path_, which yields
 * -error_. Only openFolder() sees a path, so it stores the descriptor in failing_ and the others
 * compare with that.
 */
#include "FailingFolder.h"

#include <algorithm>
#include <cstring>

int FailingFolder::openFolder(const char* path) {
    if (path_ == path && step_ == Step::Open) return -error_;
    const int fd = SysCalls::openFolder(path);
    if (path_ == path && fd >= 0) failing_.store(fd);
    return fd;
}

void FailingFolder::closeFd(int fd) {
    int open = fd;
    // Forgotten before the close, because the system reuses descriptor numbers and another folder
    // could get this one.
    failing_.compare_exchange_strong(open, -1);
    SysCalls::closeFd(fd);
}

int FailingFolder::statxAt(int dirfd, const char* name, bool follow, struct statx* out) {
    if (step_ == Step::Look && dirfd == failing_.load() && std::strcmp(name, ".") == 0) return -error_;
    return SysCalls::statxAt(dirfd, name, follow, out);
}

int FailingFolder::readEntries(int dirfd, std::vector<RawEntry>& out, std::vector<char>& names) {
    const int r = SysCalls::readEntries(dirfd, out, names);
    if (step_ != Step::List || dirfd != failing_.load() || r < 0) return r;
    // Sorted so that the survivors do not depend on listing order: c, a, b with keep_ 2 leaves a,
    // b.
    std::sort(out.begin(), out.end(),
              [&](const RawEntry& a, const RawEntry& b) { return std::strcmp(a.name(names), b.name(names)) < 0; });
    out.resize(std::min(keep_, out.size()));
    return -error_;
}
