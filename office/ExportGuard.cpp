#include "ExportGuard.h"
#include "OfficeProtocol.h"
#include "DetachedChild.h"

#include "OfficeProcess.h"
#include "PipeSocket.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace export_guard {
namespace {

struct Snapshot {
    bool exists = false;
    bool regular = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
};

Snapshot snapshot(const char* path) {
    Snapshot s;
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

bool same(const Snapshot& a, const Snapshot& b) {
    if (a.exists != b.exists) return false;
    return !a.exists || (a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
                         a.mtime.tv_nsec == b.mtime.tv_nsec);
}

bool copyFile(const char* from, const char* to, std::string& error) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) {
        error = std::strerror(errno);
        if (in >= 0) close(in);
        return false;
    }
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int out = open(to, flags, st.st_mode & 07777);
    if (out < 0 && errno == EEXIST && unlink(to) == 0)  // left by a helper and watcher both killed
        out = open(to, flags, st.st_mode & 07777);
    bool ok = out >= 0;
    char buffer[1 << 16];
    while (ok) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += ok ? w : 0;
        }
    }
    if (!ok) error = std::strerror(errno);
    if (out >= 0 && close(out) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    close(in);
    if (!ok && out >= 0) unlink(to);
    return ok;
}

// Set by prepare() before the watcher is forked and any signal handler can run; read only
// afterwards (the watcher has its own copy).
std::string g_target;  // the name the office writes the document under
std::string g_folder;  // the folder holding it
std::string g_lock;    // LibreOffice's lock file for the name the office is given
std::string g_aside;   // the previous document's copy, or the link that held the name
Snapshot g_targetBefore;
Snapshot g_lockBefore;
bool g_prepared = false;
bool g_haveCopy = false;
bool g_linkAside = false;
int g_alive = -1;  // the watcher reads end of file from it when the helper dies
pid_t g_watcher = 0;

// LibreOffice saves into a temporary file "lu<pid><token>.tmp" beside the document and renames
// it over the document at the end; an office killed before the rename leaves it there. The
// ones that were there before the export are noted (as inodes, in fixed storage: restore()
// must not allocate) and never touched.
struct FileId {
    dev_t dev;
    ino_t ino;
};
constexpr int MaxTempsBefore = 1024;
FileId g_tempsBefore[MaxTempsBefore];
int g_tempCount = 0;
// More were there than noted: an unnoted one counts as the export's only when it is younger
// than the export.
bool g_tempsOverflow = false;
timespec g_preparedAt{};

bool isOfficeTempName(const char* name) {
    const std::size_t n = std::strlen(name);
    return n > 6 && name[0] == 'l' && name[1] == 'u' && std::strcmp(name + n - 4, ".tmp") == 0;
}

bool notedBefore(dev_t dev, ino_t ino) {
    for (int i = 0; i < g_tempCount; ++i)
        if (g_tempsBefore[i].dev == dev && g_tempsBefore[i].ino == ino) return true;
    return false;
}

// Calls `visit(folder, name, st)` for each entry of the target's folder whose name is that of
// an office temporary file, with its own lstat. Stack buffer and system calls only: it runs in
// signal handlers and in the watcher. False when the folder cannot be read.
template <typename Visit>
bool forEachTempName(Visit visit) {
    const int folder = open(g_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
            if (isOfficeTempName(entry->d_name) && fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                visit(folder, entry->d_name, st);
        }
    }
    close(folder);
    return true;
}

void noteTempsBefore() {
    g_tempCount = 0;
    g_tempsOverflow = false;
    clock_gettime(CLOCK_REALTIME, &g_preparedAt);
    forEachTempName([](int, const char*, const struct stat& st) {
        if (g_tempCount < MaxTempsBefore)
            g_tempsBefore[g_tempCount++] = FileId{st.st_dev, st.st_ino};
        else
            g_tempsOverflow = true;
    });
}

// The temporary files the export's office made: new since prepare(), regular files of this
// user. A link or a folder under such a name, or another user's file, is not the office's.
void removeNewTemps() {
    const uid_t self = geteuid();
    forEachTempName([self](int folder, const char* name, const struct stat& st) {
        if (!S_ISREG(st.st_mode) || st.st_uid != self || notedBefore(st.st_dev, st.st_ino)) return;
        if (g_tempsOverflow && (st.st_ctim.tv_sec < g_preparedAt.tv_sec || (st.st_ctim.tv_sec == g_preparedAt.tv_sec &&
                                                                            st.st_ctim.tv_nsec < g_preparedAt.tv_nsec)))
            return;
        unlinkat(folder, name, 0);
    });
}

// Whether a process of `group` still runs. The office's processes, orphaned by the kill, are
// left to init to reap, which can take a second; as zombies they no longer write anything.
bool groupRuns(pid_t group) {
    DIR* proc = opendir("/proc");
    if (!proc) return kill(-group, 0) == 0;
    bool runs = false;
    while (dirent* entry = readdir(proc)) {
        if (runs || entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char stat[512];
        ssize_t n = read(fd, stat, sizeof stat - 1);
        close(fd);
        if (n <= 0) continue;
        stat[n] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold anything but ends at the last ')'.
        const char* rest = std::strrchr(stat, ')');
        char state = 0;
        int parent = 0;
        int processGroup = 0;
        if (rest && std::sscanf(rest + 1, " %c %d %d", &state, &parent, &processGroup) == 3)
            runs = processGroup == group && state != 'Z' && state != 'X';
    }
    closedir(proc);
    return runs;
}

}  // namespace

bool prepare(const std::string& target, std::string& error) {
    const auto slash = target.rfind('/');
    g_folder = slash == 0 ? std::string("/") : target.substr(0, slash);
    const std::string dir = target.substr(0, slash + 1);
    g_target = target;
    g_lock = office_protocol::LockFileOf(target);
    g_aside = dir + ".~vellomar-" + std::to_string(getpid()) + ".Doc";
    g_targetBefore = snapshot(g_target.c_str());
    g_lockBefore = snapshot(g_lock.c_str());
    struct stat st;
    if (lstat(g_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The office would write into whatever the link leads to (a file elsewhere, one the
        // user cannot write, a folder, nothing yet). The document takes the name's place
        // instead: the link goes aside while the export runs, like a previous document's copy,
        // and comes back if the export fails.
        // A link left aside by a helper and watcher both killed goes first.
        if ((unlink(g_aside.c_str()) != 0 && errno != ENOENT) || rename(g_target.c_str(), g_aside.c_str()) != 0) {
            error = "cannot move the link " + target + " aside: " + std::strerror(errno);
            return false;
        }
        g_linkAside = true;
    } else if (g_targetBefore.regular) {
        if (!copyFile(g_target.c_str(), g_aside.c_str(), error)) {
            error = "cannot keep a copy of " + target + " while the new one is written: " + error;
            return false;
        }
        g_haveCopy = true;
    }
    noteTempsBefore();
    g_prepared = true;
    return true;
}

void watch() {
    int fds[2];
    if (!g_prepared || pipe2(fds, O_CLOEXEC) != 0) return;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        detachForkedChild();
        close(fds[1]);
        char c;
        ssize_t n;
        do n = read(fds[0], &c, 1);
        while (n < 0 && errno == EINTR);
        if (n == 1) _exit(0);  // the helper ended by itself and has cleaned up
        // The helper is gone without a word: killed. Its office must not go on holding the
        // document, and what they wrote goes, at once: the user may be trying again already.
        const pid_t group = OfficeProcess::runningGroup();
        if (group > 0) {
            kill(-group, SIGKILL);
            for (int i = 0; i < 250 && groupRuns(group); ++i) usleep(10000);
        }
        pipe_socket::removeStale();
        restore();
        _exit(0);
    }
    close(fds[0]);
    g_alive = fds[1];
    g_watcher = pid;
}

void restore() {
    if (!g_prepared) return;
    const Snapshot target = snapshot(g_target.c_str());
    const bool written = !same(target, g_targetBefore);
    if (g_linkAside) {
        // The link takes its name back, over the document the office may have begun there.
        // Once back, its rename is a no-op failure: restore() may run twice.
        rename(g_aside.c_str(), g_target.c_str());
    } else if (written) {
        if (g_haveCopy)
            rename(g_aside.c_str(), g_target.c_str());
        else if (target.regular)
            unlink(g_target.c_str());
    }
    if (g_haveCopy) unlink(g_aside.c_str());
    // A lock that is new, or one that the office took over to write the document, is the
    // export's. An unchanged one, or one an office that refused to write changed, is not.
    const Snapshot lock = snapshot(g_lock.c_str());
    if (lock.exists && !same(lock, g_lockBefore) && (!g_lockBefore.exists || written)) unlink(g_lock.c_str());
    removeNewTemps();
}

void keep() {
    if (g_haveCopy || g_linkAside) unlink(g_aside.c_str());
    g_haveCopy = false;
    g_linkAside = false;
}

bool lockedBeforehand() { return g_lockBefore.exists && same(snapshot(g_lock.c_str()), g_lockBefore); }

void release() {
    if (g_alive < 0) return;
    char c = 'x';
    while (write(g_alive, &c, 1) < 0 && errno == EINTR) {
    }
    close(g_alive);
    g_alive = -1;
    while (waitpid(g_watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
    g_watcher = 0;
}

}  // namespace export_guard
