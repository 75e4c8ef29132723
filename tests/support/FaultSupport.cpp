/*
 * Makes saves fail in controlled ways and measures what a process leaves behind. ScratchDisk,
 * SetImmutable() and FileSizeCap change the state of the system or the process, and the two
 * classes put it back when they go out of scope, while the flag has to be cleared by a second
 * call. SnapshotOf() turns a tree into comparable text, taking regular files through
 * FileContent(). HangGuard runs a watcher thread beside the test, and the remaining functions
 * report descriptors and memory, build trees or shape names.
 */
#include "FaultSupport.h"
#include "FixtureTree.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <malloc.h>
#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Mounts made after this are seen by this process only and vanish with it. Fails quietly
// where the process may not (not root, or threads already running): the mounts are then
// shared, and each is still unmounted when its test ends.
void EnterOwnMountNamespace() {
    // The static initialiser runs once, so later disks do not ask for another namespace.
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNS) != 0) return false;
        // Without this the new mounts would still spread back to the namespace we came from.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    (void)entered;
}

}  // namespace

// Without root rights, or when the mount fails, mounted_ stays false and root_ remains a plain
// temporary folder. mkdtemp() writes the final name into tmpl itself, so root_ is taken from it
// afterwards.
ScratchDisk::ScratchDisk(std::size_t bytes) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vellomar-disk-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    if (::geteuid() != 0) return;
    EnterOwnMountNamespace();
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("vellomar-test", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

ScratchDisk::~ScratchDisk() {
    // Unmounting comes first, since a folder that is a mount point cannot be removed. MNT_DETACH
    // lets it succeed even while a descriptor on the disk is still open.
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

bool ScratchDisk::setReadOnly(bool readOnly) {
    if (!mounted_) return false;
    // A remount sets the flags anew, so nosuid and nodev are given again or they would be lost.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, root_.c_str(), nullptr, flags, nullptr) == 0;
}

// Check mounted() first: on a plain folder the pages would go to the file system that holds the
// temporary folder. The space left may end up to a page below the target: with 12288 bytes free
// and leaveBytes 10000, one more page is written and 8192 remain.
void ScratchDisk::fill(std::size_t leaveBytes) {
    const std::string filler = path(".filler");
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create filler: " + std::string(std::strerror(errno)));
    // tmpfs hands out whole pages: write pages until no more than `leaveBytes` stay free.
    static const std::string page(4096, 'f');
    for (;;) {
        struct statvfs s {};
        ::fstatvfs(fd, &s);
        const unsigned long long freeBytes = static_cast<unsigned long long>(s.f_bavail) * s.f_frsize;
        if (freeBytes <= leaveBytes) break;
        // A full disk or a failed write ends the loop too, so leaveBytes 0 cannot spin.
        if (::write(fd, page.data(), page.size()) <= 0) break;
    }
    ::close(fd);
}

bool SetImmutable(const std::string& path, bool on) {
    // Read-only access is enough for the ioctls, and an immutable file could not be opened for
    // writing when its flag is to be cleared. O_NONBLOCK keeps the open from waiting on a pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes and the others are
    // written back as they were.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

FileSizeCap::FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // The default action of SIGXFSZ ends the process, so it is ignored before the cap takes
    // effect. The destructor goes the other way round, limit first and handler second, so the cap
    // is never in force with the signal live.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = old_;
    // Only the soft limit is lowered; the hard limit stays, so an unprivileged process can raise
    // it again.
    cap.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &cap);
}

FileSizeCap::~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
}

namespace {

// A file's bytes as text for a snapshot: small files whole, larger ones as size and a digest of
// the data runs, found with SEEK_DATA so that a sparse file of gigabytes costs nothing.
std::string FileContent(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::string("<cannot open: ") + std::strerror(errno) + ">";
    std::string out;
    // Up to 64 bytes appear in quotes, so a failed test shows the content itself; a failed read
    // shows as empty quotes.
    if (size <= 64) {
        char buf[64];
        const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        out = "\"" + std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0) + "\"";
    } else {
        std::uint64_t digest = 1469598103934665603ULL;  // FNV-1a over offsets and data
        auto mix = [&](const char* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) digest = (digest ^ static_cast<unsigned char>(p[i])) * 1099511628211ULL;
        };
        std::vector<char> buf(1 << 16);
        off_t at = 0;
        // Each round handles one data run. With a single run at 8192 to 12288 in a file of 1 GiB,
        // the first round reads 4096 bytes and moves to 12288; the next SEEK_DATA finds nothing
        // and the loop ends.
        while (at < size) {
            const off_t data = ::lseek(fd, at, SEEK_DATA);
            if (data < 0) break;  // only a hole is left
            const off_t hole = ::lseek(fd, data, SEEK_HOLE);
            const off_t end = hole < 0 ? size : hole;
            // The run's offset goes into the digest as well, so the same bytes moved to another
            // place give a different result.
            mix(reinterpret_cast<const char*>(&data), sizeof data);
            for (off_t p = data; p < end;) {
                const ssize_t n =
                    ::pread(fd, buf.data(), static_cast<std::size_t>(std::min<off_t>(end - p, buf.size())), p);
                if (n <= 0) break;
                mix(buf.data(), static_cast<std::size_t>(n));
                p += n;
            }
            at = end;
        }
        out = std::to_string(size) + " bytes, digest " + std::to_string(digest);
    }
    ::close(fd);
    return out;
}

}  // namespace

std::string SnapshotOf(const std::string& root, const std::vector<std::string>& leftOut) {
    namespace fs = std::filesystem;
    std::vector<std::string> entries;
    std::error_code ec;
    // Links to folders are not followed, so the walk stays inside root. With ec, errors do not
    // throw: a root that cannot be opened gives an empty snapshot.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string path = it->path().string();
        const std::string rel = it->path().lexically_relative(root).string();
        // This drops the entry's own line only. For a folder the walk still goes down, so leaving
        // out "a" keeps "a/b".
        if (std::find(leftOut.begin(), leftOut.end(), rel) != leftOut.end()) continue;
        struct stat st {};
        // lstat() looks at a link itself, which lets a dangling one be listed like any other.
        if (::lstat(path.c_str(), &st) != 0) {
            entries.push_back(rel + " <gone>");
            continue;
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        std::string line = rel;
        if (S_ISLNK(st.st_mode))
            line += " -> " + fs::read_symlink(it->path(), ec).string();
        else if (S_ISDIR(st.st_mode))
            line += "/ " + std::string(mode);
        else if (S_ISREG(st.st_mode))
            line += " " + std::string(mode) + ": " + FileContent(path, st.st_size);
        else
            line += S_ISFIFO(st.st_mode) ? " (pipe)" : S_ISSOCK(st.st_mode) ? " (socket)" : " (device)";
        entries.push_back(line);
    }
    // Directory order may differ between two walks of the same tree; sorting keeps that out of the
    // comparison.
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const std::string& e : entries) out += "  " + e + "\n";
    return out;
}

// Shared by the guard and its watcher thread: done is read and written under mutex, and over wakes
// the watcher early.
struct HangGuard::State {
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    std::thread watcher;
};

HangGuard::HangGuard(std::string what, int seconds) : state_(new State) {
    state_->watcher = std::thread([state = state_, what = std::move(what), seconds] {
        std::unique_lock lock(state->mutex);
        // The predicate is checked before waiting and after each wake-up, so a guard that ends
        // before the watcher starts to wait is still noticed, and a spurious wake-up is not taken
        // for the end.
        if (state->over.wait_for(lock, std::chrono::seconds(seconds), [&] { return state->done; })) return;
        std::fprintf(stderr, "\nFAILED: still waiting after %d s: %s\n", seconds, what.c_str());
        std::fflush(stderr);
        // _Exit() runs no destructors or exit handlers, which might wait for the very thing that
        // hangs.
        std::_Exit(1);
    });
}

HangGuard::~HangGuard() {
    {
        std::lock_guard lock(state_->mutex);
        state_->done = true;
    }
    state_->over.notify_all();
    // The watcher still uses the state until it returns, so the delete has to come after the join.
    state_->watcher.join();
    delete state_;
}

std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return {"<cannot list /proc/self/fd>"};
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        // The descriptor opened for this listing is left out, as it is gone once the function
        // returns.
        if (fd == own) continue;
        char target[4096];
        const ssize_t n = ::readlinkat(own, e->d_name, target, sizeof target - 1);
        out.push_back(std::string(e->d_name) + " -> " +
                      (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?"));
    }
    ::closedir(dir);
    // The order is that of text, not numbers: "10 -> ..." comes before "2 -> ...".
    std::sort(out.begin(), out.end());
    return out;
}

long ResidentKiB() {
    ::malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number follows the six characters of the label; strtol() skips the blanks before it
        // and stops at the unit. -1 means that no such line was found.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

long HeapInUseKiB() {
    const struct mallinfo2 m = ::mallinfo2();
    // hblkhd counts large blocks served by mmap, which uordblks does not include.
    return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

void FillTree(FixtureTree& tree, int folders, int filesPerFolder) {
    for (int d = 0; d < folders; ++d) {
        const std::string folder = "folder-" + std::to_string(d) + "-with-a-name-of-some-length";
        tree.folder(folder);
        for (int f = 0; f < filesPerFolder; ++f)
            tree.file(folder + "/entry-" + std::to_string(f) + "-of-a-folder-index-that-is-long.txt", "");
    }
}

// Bytes outside ASCII letters and digits separate words, apart from the apostrophe: "target's
// file.txt" gives "TargetsFileTxt". Different texts can meet in one name, as "a-b" and "a b" both
// give "AB", so the cases of one suite need texts that differ in more than punctuation.
std::string CaseName(const std::string& text) {
    std::string name;
    bool wordStart = true;
    for (const char c : text) {
        if (c == '\'') continue;  // "target's" is one word
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            wordStart = true;
            continue;
        }
        name += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return name;
}
