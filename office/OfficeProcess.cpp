#include "OfficeProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
volatile sig_atomic_t g_group = 0;

void sleepMs(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}
}  // namespace

pid_t OfficeProcess::runningGroup()
{
    return g_group;
}

OfficeProcess::~OfficeProcess()
{
    // An office that was started and is still running here is one whose end the helper did not
    // see (an error path); it must not outlive the helper unseen.
    if (started() && !reaped_ && !exited())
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
    g_group = pid;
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
        g_group = 0;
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
    if (!started() || reaped_)
        return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = 128 + SIGKILL;
    g_group = 0;
}

void OfficeProcess::detach()
{
    if (!started() || reaped_)
        return;
    reaped_ = true;
    g_group = 0;
}
