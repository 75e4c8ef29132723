#include "SysCalls.h"
#include "UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// getxattrat/listxattrat arrived in Linux 6.13 and have no glibc wrapper yet. The numbers
// are the same on every architecture that uses the generic table.
constexpr long SysGetXattrAt = 464;
constexpr long SysListXattrAt = 465;

struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

// Set once the kernel answers ENOSYS; from then on the path-based calls are used.
std::atomic<bool> g_noXattrAt{false};

std::string pathOf(int dirfd, const char* name) {
    // /proc/self/fd/N/name resolves relative to the open folder without our own buffer.
    return "/proc/self/fd/" + std::to_string(dirfd) + "/" + name;
}

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Opens an absolute folder path one part at a time, so that each part's link is followed in
// a lookup of its own.
int openFolderByParts(const char* path) {
    UniqueFd dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return -errno;
    const char* p = path;
    for (;;) {
        while (*p == '/') ++p;
        if (*p == 0) return dir.release();
        const char* end = std::strchr(p, '/');
        if (!end) end = p + std::strlen(p);
        const std::string part(p, end);
        const int next = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return -errno;
        dir.reset(next);
        p = end;
    }
}

// Opens `name` for reading only if it is a regular file (a link to one counts), judged by the
// file opened and not by an earlier look at the name: the name can be given to a device or a
// FIFO in between, and opening a device can act on it (a tape rewinds, a watchdog starts).
// The name is first opened with O_PATH, which acts on nothing, and only the regular file that
// descriptor holds is then opened for reading, through /proc/self/fd. Returns the descriptor,
// -EINVAL for anything but a regular file, or -errno.
int openRegularFileAt(int dirfd, const char* name) {
    const UniqueFd path(::openat(dirfd, name, O_PATH | O_CLOEXEC));
    if (!path.valid()) return -errno;
    struct stat st;
    if (::fstat(path.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -EINVAL;
    UniqueFd fd(
        ::open(("/proc/self/fd/" + std::to_string(path.get())).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.valid()) return fd.release();
    if (errno != ENOENT) return -errno;
    // No /proc mounted: by the name again, and the file opened must be the one judged.
    fd.reset(::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return -errno;
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return -EINVAL;
    return fd.release();
}

}  // namespace

int SysCalls::openFolder(const char* path) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
    // One lookup follows at most 40 links. A folder reached through more of them (links
    // followed one after another down a tree) is still there: open it part by part.
    if (errno == ELOOP && path[0] == '/') return openFolderByParts(path);
    return -errno;
}

void SysCalls::closeFd(int fd) { ::close(fd); }

int SysCalls::readEntries(int dirfd, std::vector<RawEntry>& out, std::vector<char>& names) {
    alignas(8) static thread_local char buf[64 * 1024];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dirfd, buf, sizeof buf);
        if (n < 0) return -errno;
        if (n == 0) return 0;
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<LinuxDirent64*>(buf + off);
            off += d->d_reclen;
            const char* nm = d->d_name;
            if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
            const std::size_t length = std::strlen(nm);
            const std::size_t at = names.size();
            names.insert(names.end(), nm, nm + length + 1);
            out.push_back(RawEntry{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length), d->d_type});
        }
    }
}

int SysCalls::statxAt(int dirfd, const char* name, bool follow, struct statx* out) {
    int flags = AT_STATX_DONT_SYNC | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    unsigned mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_MTIME;
    return ::statx(dirfd, name, flags, mask, out) == 0 ? 0 : -errno;
}

long SysCalls::getXattrAt(int dirfd, const char* name, const char* attr, void* value, std::size_t size) {
    if (!g_noXattrAt) {
        XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
        long r = ::syscall(SysGetXattrAt, dirfd, name, 0, attr, &args, sizeof args);
        if (r >= 0) return r;
        if (errno != ENOSYS) return -errno;
        g_noXattrAt = true;
    }
    long r = ::getxattr(pathOf(dirfd, name).c_str(), attr, value, size);
    return r >= 0 ? r : -errno;
}

long SysCalls::listXattrAt(int dirfd, const char* name, char* list, std::size_t size) {
    if (!g_noXattrAt) {
        long r = ::syscall(SysListXattrAt, dirfd, name, 0, list, size);
        if (r >= 0) return r;
        if (errno != ENOSYS) return -errno;
        g_noXattrAt = true;
    }
    long r = ::listxattr(pathOf(dirfd, name).c_str(), list, size);
    return r >= 0 ? r : -errno;
}

long SysCalls::fsMagic(int dirfd) {
    struct statfs st;
    if (::fstatfs(dirfd, &st) != 0) return -errno;
    return static_cast<long>(static_cast<unsigned long>(st.f_type) & 0xffffffffUL);
}

int SysCalls::fatAttributes(int dirfd, const char* name, std::uint32_t* out) {
    const UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return -errno;
    return ::ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, out) == 0 ? 0 : -errno;
}

int SysCalls::hasHole(int dirfd, const char* name, std::uint64_t size) {
    const UniqueFd fd(openRegularFileAt(dirfd, name));
    if (!fd.valid()) return fd.get();
    const off_t hole = ::lseek(fd.get(), 0, SEEK_HOLE);
    if (hole < 0) return -errno;
    return static_cast<std::uint64_t>(hole) < size ? 1 : 0;
}

int SysCalls::readSmallFile(int dirfd, const char* name, std::string& out, std::size_t limit) {
    // Only a regular file is opened: opening a device can act on it, and a FIFO or socket
    // holds nothing to read.
    const UniqueFd fd(openRegularFileAt(dirfd, name));
    if (!fd.valid()) return fd.get();
    out.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd.get(), out.data() + got, limit - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.clear();
            return -errno;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return 0;
}

SysCalls& SysCalls::real() {
    static SysCalls instance;
    return instance;
}
