#pragma once
#include <string>
#include <sys/types.h>

// An office the helper started itself: soffice in a session of its own (so that the whole
// tree, the launcher and soffice.bin, can be signalled at once), stdin and stdout on /dev/null.
// The helper reaps it; it is never left a zombie.
class OfficeProcess {
public:
    OfficeProcess() = default;
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;
    ~OfficeProcess();

    // Starts `soffice` headless, accepting UNO connections on `pipeName`. `profileDir` empty
    // means the user's own profile. False (with `error`) when it cannot even be started.
    bool start(const std::string& soffice, const std::string& pipeName, const std::string& profileDir,
               std::string& error);
    // Asks the office running with that profile to stop accepting on `pipeName`: a start
    // request of its own that the running office takes over, as it took over the one that
    // opened the pipe. Returns once the request is handed over; kills what it started if no
    // office took it over within `seconds` (the launcher was starting an office of its own).
    static void closePipe(const std::string& soffice, const std::string& pipeName, const std::string& profileDir,
                          double seconds);

    bool started() const { return pid_ > 0; }
    // Non-blocking: true once the launcher has ended (it is reaped then).
    bool exited();
    // The launcher's exit status once exited() (127: it could not be executed).
    int exitStatus() const { return status_; }
    // Waits up to `seconds` for the launcher to end after the office was asked to quit.
    bool waitForExit(double seconds);
    // SIGKILL to the whole session, also when the launcher has ended already; reaps the
    // launcher and returns once no process of the session is left (or after 5 s).
    void kill();
    // Leaves a running office to itself (it still serves others); it is no longer killed.
    void detach();

    // The process group of the started office until it is killed or detached, 0 otherwise.
    // Shared with processes forked after start-up (the export guard's watcher).
    static pid_t runningGroup();
    // kill() for a signal handler: only async-signal-safe calls.
    static void killRunning();
private:
    // SIGKILL to `group`; returns once none of its processes is left (or after 5 s).
    static void killGroup(pid_t group);
    bool launch(const std::string& soffice, const std::string& pipeOption, const std::string& profileDir,
                std::string& error);

    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
};
