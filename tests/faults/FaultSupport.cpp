/*
 * Sets up real failures of file operations (a full or read-only disk, an immutable file, a capped
 * file size) and takes the readings that show leaks: open descriptors and resident memory. The
 * disk and the size cap undo their changes in their destructors. Mounting needs root; otherwise
 * the disk is just a temporary directory and cannot be made read-only.
 */
#include "FaultSupport.h"
#include "FixtureTree.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <malloc.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Mounts made after this are seen by this process only and vanish with it. Fails quietly
// where the process may not (not root, or threads already running): the mounts are then
// shared, and each is still unmounted when its test ends.
void EnterOwnMountNamespace() {
    // The static initialiser runs once per process, so later disks reuse the namespace of the
    // first.
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNS) != 0) return false;
        // Without this the new mounts would still spread back to the namespace we came from.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    (void)entered;
}

}  // namespace

ScratchDisk::ScratchDisk(std::size_t bytes) {
    // mkdtemp writes the final name over the X's in place, hence a modifiable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vellomar-disk-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    if (::geteuid() != 0) return;
    EnterOwnMountNamespace();
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("vellomar-test", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

ScratchDisk::~ScratchDisk() {
    // A detached unmount succeeds even while a file on the disk is open. It must come before the
    // removal, because a mount point cannot be deleted.
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

bool ScratchDisk::setReadOnly(bool readOnly) {
    if (!mounted_) return false;
    // A remount sets the flags anew, so nosuid and nodev are repeated to keep them.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, root_.c_str(), nullptr, flags, nullptr) == 0;
}

void ScratchDisk::fill(std::size_t leaveBytes) {
    const std::string filler = path(".filler");
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create filler: " + std::string(std::strerror(errno)));
    // tmpfs hands out whole pages: write pages until no more than `leaveBytes` stay free.
    static const std::string page(4096, 'f');
    // With 16384 bytes free and leaveBytes 10000, two writes leave 8192. A failed write also ends
    // the loop.
    for (;;) {
        struct statvfs s {};
        ::fstatvfs(fd, &s);
        const unsigned long long freeBytes = static_cast<unsigned long long>(s.f_bavail) * s.f_frsize;
        if (freeBytes <= leaveBytes) break;
        if (::write(fd, page.data(), page.size()) <= 0) break;
    }
    ::close(fd);
}

bool SetImmutable(const std::string& path, bool on) {
    // Reading access is enough for the ioctls, and an immutable file could not be opened for
    // writing to clear its flag. O_NONBLOCK keeps a FIFO from blocking the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Changes one bit of the flags just read, so the file's others survive.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

FileSizeCap::FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ kills the process. Ignored, it lets the oversized write fail with EFBIG.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = old_;
    // Only the soft limit drops, so the destructor can raise it again without privileges.
    cap.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &cap);
}

// The limit goes back before the handler, so the cap is never in force with the old signal action.
FileSizeCap::~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
}

std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return {"<cannot list /proc/self/fd>"};
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        // Skips the descriptor opened for this listing, which is closed again before returning.
        if (fd == own) continue;
        char target[4096];
        // readlinkat adds no closing null, so the text is built from the returned length.
        const ssize_t n = ::readlinkat(own, e->d_name, target, sizeof target - 1);
        out.push_back(std::string(e->d_name) + " -> " + (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?"));
    }
    ::closedir(dir);
    // Sorted as text, so "10" comes before "3"; the fixed order lets two listings be compared.
    std::sort(out.begin(), out.end());
    return out;
}

// Trimming first returns freed heap memory to the system, so it is not counted as still in use.
// Gives -1 if no VmRSS line is found.
long ResidentKiB() {
    ::malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Indexes keep the names distinct: 3 folders with 2 files each give 6 empty files.
void FillTree(FixtureTree& tree, int folders, int filesPerFolder) {
    for (int d = 0; d < folders; ++d) {
        const std::string folder = "folder-" + std::to_string(d) + "-with-a-name-of-some-length";
        tree.folder(folder);
        for (int f = 0; f < filesPerFolder; ++f)
            tree.file(folder + "/entry-" + std::to_string(f) + "-of-a-folder-index-that-is-long.txt", "");
    }
}
