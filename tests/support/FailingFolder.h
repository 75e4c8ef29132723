#pragma once
// One folder whose reading fails, through the engine's system-call seam: the same for every
// account (root ignores modes), and an I/O error without a broken disk.
#include "SysCalls.h"

#include <atomic>
#include <cerrno>
#include <string>

// Makes the folder at `path` (as the walk gives it to the system) fail at one step: its
// opening, the look at its own "." (a folder that may be listed but not searched), or its
// listing, which then gives its first `keep` entries by name and fails with `error`.
class FailingFolder : public SysCalls {
public:
    enum class Step { Open, Look, List };
    FailingFolder(std::string path, Step step, int error, std::size_t keep = 0)
        : path_(std::move(path)), step_(step), error_(error), keep_(keep) {}

    int openFolder(const char* path) override;
    void closeFd(int fd) override;
    int statxAt(int dirfd, const char* name, bool follow, struct statx* out) override;
    int readEntries(int dirfd, std::vector<RawEntry>& out, std::vector<char>& names) override;

private:
    std::string path_;
    Step step_;
    int error_;
    std::size_t keep_;
    std::atomic<int> failing_{-1};  // the folder's descriptor while it is open
};
