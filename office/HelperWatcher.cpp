#include "HelperWatcher.h"
#include "DetachedChild.h"

#include "OfficeProcess.h"
#include "PipeSocket.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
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

void HelperWatcher::start(void (*onHelperKilled)()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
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
        // document.
        const pid_t group = OfficeProcess::runningGroup();
        if (group > 0) {
            kill(-group, SIGKILL);
            for (int i = 0; i < 250 && groupRuns(group); ++i) usleep(10000);
        }
        pipe_socket::removeStale();
        onHelperKilled();
        _exit(0);
    }
    close(fds[0]);
    alive_ = fds[1];
    pid_ = pid;
}

void HelperWatcher::release() {
    if (alive_ < 0) return;
    char c = 'x';
    while (write(alive_, &c, 1) < 0 && errno == EINTR) {
    }
    close(alive_);
    alive_ = -1;
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
}
