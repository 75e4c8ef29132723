#include "OfficeProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
// The running office's process group, where the export guard's watcher process sees it too:
// it takes the office down when the helper is killed outright.
volatile sig_atomic_t* sharedSlot()
{
    static volatile sig_atomic_t fallback = 0;
    void* page = mmap(nullptr, sizeof(sig_atomic_t), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? &fallback : static_cast<volatile sig_atomic_t*>(page);
}
volatile sig_atomic_t* const g_group = sharedSlot();
volatile sig_atomic_t g_launcher = 0;

void sleepMs(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}
}  // namespace

pid_t OfficeProcess::runningGroup()
{
    return *g_group;
}

void OfficeProcess::killGroup(pid_t group, pid_t launcher)
{
    if (group <= 0)
        return;
    ::kill(-group, SIGKILL);
    if (launcher > 0) {
        while (waitpid(launcher, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // soffice.bin is the launcher's child: once orphaned it is reaped by init. Until the group
    // is empty it may still be finishing a write into the document or its lock.
    for (int i = 0; i < 250 && ::kill(-group, 0) == 0; ++i)
        sleepMs(20);
}

void OfficeProcess::killRunning()
{
    // Cleared only once done: a handler that interrupts a kill under way kills again.
    killGroup(*g_group, g_launcher);
    *g_group = 0;
    g_launcher = 0;
}

OfficeProcess::~OfficeProcess()
{
    // An office that was started and is still running here is one whose end the helper did not
    // see (an error path); it must not outlive the helper unseen.
    kill();
}

bool OfficeProcess::start(const std::string& soffice, const std::string& pipeName,
                          const std::string& profileDir, std::string& error)
{
    if (access(soffice.c_str(), X_OK) != 0) {
        error = "cannot run " + soffice + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args{soffice, "--headless", "--invisible", "--norestore",
                                  "--nologo", "--nodefault", "--nolockcheck",
                                  "--accept=pipe,name=" + pipeName + ";urp;"};
    if (!profileDir.empty())
        args.push_back("-env:UserInstallation=file://" + profileDir);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2)
                close(null);
        }
        signal(SIGTERM, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    pid_ = pid;
    status_ = -1;
    reaped_ = false;
    *g_group = pid;
    g_launcher = pid;
    return true;
}

bool OfficeProcess::exited()
{
    if (!started() || reaped_)
        return true;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        reaped_ = true;
        status_ = (r == pid_ && WIFEXITED(st)) ? WEXITSTATUS(st) : 128;
        // The group lives on in whatever the launcher left behind; it is still ours to kill.
        g_launcher = 0;
    }
    return reaped_;
}

bool OfficeProcess::waitForExit(double seconds)
{
    for (double waited = 0; waited < seconds; waited += 0.05) {
        if (exited())
            return true;
        sleepMs(50);
    }
    return exited();
}

void OfficeProcess::kill()
{
    // A launcher that has ended may have left processes in its group (one that handed the
    // start over and returned, or died before its soffice.bin): they go too.
    if (!started() || *g_group != pid_)
        return;
    if (!reaped_)
        ::kill(pid_, SIGKILL);  // in case it has left its group
    killGroup(pid_, reaped_ ? 0 : pid_);
    *g_group = 0;
    g_launcher = 0;
    if (!reaped_)
        status_ = 128 + SIGKILL;
    reaped_ = true;
}

void OfficeProcess::detach()
{
    if (!started())
        return;
    reaped_ = true;
    *g_group = 0;
    g_launcher = 0;
}
