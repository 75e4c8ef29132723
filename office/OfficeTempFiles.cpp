/*
 * Removes the temporary files an export left in a folder and spares those that were there before.
 * noteExisting() must run first: it records the folder, the time and the device and inode of up to
 * MaxNoted matches. removeNew() then scans again through the same forEach() and unlinks what it
 * does not recognise.
 */
#include "OfficeTempFiles.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool isOfficeTempName(const char* name) {
    const std::size_t n = std::strlen(name);
    // Something must stand between the two parts: "lu7.tmp" (7) passes, "lu.tmp" (6) does not.
    return n > 6 && name[0] == 'l' && name[1] == 'u' && std::strcmp(name + n - 4, ".tmp") == 0;
}
}  // namespace

template <typename Visit>
bool OfficeTempFiles::forEach(Visit visit) const {
    const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    alignas(8) char buffer[8192];
    for (;;) {
        const ssize_t n = getdents64(folder, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            struct stat st;
            // A link is reported as itself, so removeNew() rejects it by its mode.
            if (isOfficeTempName(entry->d_name) && fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                visit(folder, entry->d_name, st);
        }
    }
    close(folder);
    return true;
}

bool OfficeTempFiles::notedBefore(dev_t dev, ino_t ino) const {
    for (int i = 0; i < count_; ++i)
        if (noted_[i].dev == dev && noted_[i].ino == ino) return true;
    return false;
}

void OfficeTempFiles::noteExisting(const std::string& folder) {
    folder_ = folder;
    count_ = 0;
    overflow_ = false;
    // Wall-clock time, comparable with st_ctim, taken before the scan starts.
    clock_gettime(CLOCK_REALTIME, &notedAt_);
    forEach([this](int, const char*, const struct stat& st) {
        if (count_ < MaxNoted)
            noted_[count_++] = FileId{st.st_dev, st.st_ino};
        else
            overflow_ = true;
    });
}

void OfficeTempFiles::removeNew() const {
    const uid_t self = geteuid();
    forEach([this, self](int folder, const char* name, const struct stat& st) {
        if (!S_ISREG(st.st_mode) || st.st_uid != self || notedBefore(st.st_dev, st.st_ino)) return;
        // After an overflow an unrecognised file may be old: with notedAt_ at 100 s 500 ns, one
        // changed at 100 s 499 ns stays.
        if (overflow_ && (st.st_ctim.tv_sec < notedAt_.tv_sec ||
                          (st.st_ctim.tv_sec == notedAt_.tv_sec && st.st_ctim.tv_nsec < notedAt_.tv_nsec)))
            return;
        unlinkat(folder, name, 0);
    });
}
