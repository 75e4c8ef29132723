#include "OfficeProcess.h"
#include "DetachedChild.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
// The running office's process group, where the export guard's watcher process sees it too:
// it takes the office down when the helper is killed outright.
volatile sig_atomic_t* sharedSlot() {
    static volatile sig_atomic_t fallback = 0;
    void* page = mmap(nullptr, sizeof(sig_atomic_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? &fallback : static_cast<volatile sig_atomic_t*>(page);
}
volatile sig_atomic_t* const g_group = sharedSlot();

void sleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}
}  // namespace

pid_t OfficeProcess::runningGroup() { return *g_group; }

void OfficeProcess::killGroup(pid_t group) {
    if (group <= 0) return;
    ::kill(-group, SIGKILL);
    // Every process of the group descends from the launcher, and this process is their
    // subreaper: each one's end, soffice.bin's too, is reaped here as soon as it comes.
    for (;;) {
        if (waitpid(-group, nullptr, 0) > 0 || errno == EINTR) continue;
        break;
    }
    // Where this process cannot be a subreaper (before Linux 3.4) the orphans go to init:
    // wait for the group to be empty, up to 5 s.
    for (int i = 0; i < 250 && ::kill(-group, 0) == 0; ++i) sleepMs(20);
}

void OfficeProcess::killRunning() {
    // Cleared only once done: a handler that interrupts a kill under way kills again.
    killGroup(*g_group);
    *g_group = 0;
}

OfficeProcess::~OfficeProcess() {
    // An office that was started and is still running here is one whose end the helper did not
    // see (an error path); it must not outlive the helper unseen.
    kill();
}

bool OfficeProcess::start(const std::string& soffice, const std::string& pipeName, const std::string& profileDir,
                          std::string& error) {
    return launch(soffice, "--accept=pipe,name=" + pipeName + ";urp;", profileDir, error);
}

void OfficeProcess::closePipe(const std::string& soffice, const std::string& pipeName, const std::string& profileDir,
                              double seconds) {
    OfficeProcess request;
    std::string ignored;
    if (request.launch(soffice, "--unaccept=pipe,name=" + pipeName + ";urp;", profileDir, ignored) &&
        !request.waitForExit(seconds))
        request.kill();
}

bool OfficeProcess::launch(const std::string& soffice, const std::string& pipeOption, const std::string& profileDir,
                           std::string& error) {
    if (access(soffice.c_str(), X_OK) != 0) {
        error = "cannot run " + soffice + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args{soffice,    "--headless",  "--invisible",   "--norestore",
                                  "--nologo", "--nodefault", "--nolockcheck", pipeOption};
    if (!profileDir.empty()) args.push_back("-env:UserInstallation=file://" + profileDir);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // soffice.bin is the launcher's child: when a kill orphans it, it comes here to be reaped,
    // so its end is seen at once and not whenever init gets to it (a second and more here).
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        detachForkedChild();
        signal(SIGTERM, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    pid_ = pid;
    status_ = -1;
    reaped_ = false;
    *g_group = pid;
    return true;
}

bool OfficeProcess::exited() {
    if (!started() || reaped_) return true;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        reaped_ = true;
        status_ = (r == pid_ && WIFEXITED(st)) ? WEXITSTATUS(st) : 128;
    }
    return reaped_;
}

bool OfficeProcess::waitForExit(double seconds) {
    for (double waited = 0; waited < seconds; waited += 0.05) {
        if (exited()) return true;
        sleepMs(50);
    }
    return exited();
}

void OfficeProcess::kill() {
    // A launcher that has ended may have left processes in its group (one that handed the
    // start over and returned, or died before its soffice.bin): they go too.
    if (!started() || *g_group != pid_) return;
    if (!reaped_) ::kill(pid_, SIGKILL);  // in case it has left its group
    killGroup(pid_);
    if (!reaped_) waitpid(pid_, nullptr, 0);
    *g_group = 0;
    if (!reaped_) status_ = 128 + SIGKILL;
    reaped_ = true;
}

void OfficeProcess::detach() {
    if (!started()) return;
    reaped_ = true;
    *g_group = 0;
}
