/*
 * Starts a headless Chromium and drives it over the DevTools protocol, with NUL-terminated JSON
 * messages on two pipes. Requests go through command(), which sends one and reads until the reply
 * with its id arrives; open() uses it to prepare and load a page, evaluate() to run script there.
 * They share session_, which open() sets and page commands need, pending_, the bytes read but not
 * yet used, and error_, which tells a failure from an empty result and speaks of the latest
 * command only.
 */
#include "BrowserSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

BrowserSession::BrowserSession(const QString& chromium, const std::string& scratch, const char* timeZone) {
    // A browser that ends must fail the next command, not end this process.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of the browser. The copies that dup2 makes in the
    // child lack the flag, so 3 and 4 survive execv.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("pipe failed");
        return;
    }
    const std::string program = chromium.toStdString();
    const std::string profile = "--user-data-dir=" + scratch + "/chromium-profile";
    std::vector<std::string> args = {program,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-extensions",
                                     "--remote-debugging-pipe",
                                     profile,
                                     "about:blank"};
    // putenv keeps the pointer, not a copy, so both strings must live until execv. They are built
    // here, outside the child's branch.
    const std::string home = "HOME=" + scratch, tz = std::string("TZ=") + timeZone;
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child: descriptor 3 is what it reads, 4 what it writes. Both ends are first moved
        // above those numbers, where one of them may sit already (and would keep close-on-exec).
        const int reads = ::fcntl(in[0], F_DUPFD, 10), writes = ::fcntl(out[1], F_DUPFD, 10);
        ::dup2(reads, 3);
        ::dup2(writes, 4);
        // The browser's own output is dropped. Its new process group has the child's pid as its
        // id, which is what lets the destructor's kill(-pid_) reach helper processes too.
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::setpgid(0, 0);
        ::putenv(const_cast<char*>(home.c_str()));
        ::putenv(const_cast<char*>(tz.c_str()));
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // This process has closed its copy of the browser's write end, without which read() would
    // never report end of file after the browser is gone.
    toBrowser_ = in[1];
    fromBrowser_ = out[0];
    if (pid_ < 0) error_ = QStringLiteral("fork failed");
}

// Shuts down in steps: a close request if the last command went well, then end of input, then up
// to 50 waits of 100 ms, about 5 seconds, then SIGKILL. Once waitpid has collected the child, pid_
// becomes -1, because the system may give that number to another process.
BrowserSession::~BrowserSession() {
    if (pid_ > 0) {
        if (error_.isEmpty()) command(QStringLiteral("Browser.close"), {}, false, 5000);
        ::close(toBrowser_);
        // Give it a moment to end by itself, then end its whole group.
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            ::usleep(100 * 1000);
        }
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(fromBrowser_);
    }
}

bool BrowserSession::send(const QJsonObject& message) {
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\0');
    for (qsizetype at = 0; at < bytes.size();) {
        // write() may take part of the bytes: if 70 of 100 go out, at becomes 70 and the next turn
        // sends the other 30.
        const ssize_t n = ::write(toBrowser_, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = QStringLiteral("the browser's pipe closed");
            return false;
        }
        at += n;
    }
    return true;
}

QJsonObject BrowserSession::command(const QString& method, const QJsonObject& params, bool onPage, int timeoutMs) {
    if (pid_ <= 0) return {};
    error_.clear();
    const int id = nextId_++;
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    if (onPage && !session_.isEmpty()) message.insert("sessionId", session_);
    if (!send(message)) return {};
    // One deadline covers the whole wait, so a stream of events cannot extend it, and the steady
    // clock ignores changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Answers and events are separated by NUL; events are not needed here.
        for (std::size_t end; (end = pending_.find('\0')) != std::string::npos;) {
            const QJsonObject reply =
                QJsonDocument::fromJson(QByteArray::fromStdString(pending_.substr(0, end))).object();
            pending_.erase(0, end + 1);
            // An event has no id and reads as 0, so ids must not be 0. A late reply to a command
            // that timed out carries an older id and is dropped here as well.
            if (reply.value("id").toInt() != id) continue;
            if (reply.contains("error")) {
                error_ = method + ": " + reply.value("error").toObject().value("message").toString();
                return {};
            }
            return reply.value("result").toObject();
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error_ = method + ": no answer in time";
            return {};
        }
        // A timeout or a signal makes poll() return 0 or less. Both go round again, where the time
        // left is worked out afresh and ends the wait if it is used up.
        pollfd p{fromBrowser_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(fromBrowser_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = QStringLiteral("the browser ended");
            return {};
        }
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

bool BrowserSession::open(const QString& url, int width, int height, const QString& beforeLoad) {
    if (!targetId_.isEmpty()) {
        command(QStringLiteral("Target.closeTarget"), {{"targetId", targetId_}}, false);
        targetId_.clear();
        session_.clear();
    }
    targetId_ =
        command(QStringLiteral("Target.createTarget"), {{"url", "about:blank"}}, false).value("targetId").toString();
    if (targetId_.isEmpty()) return false;
    // With flatten, page traffic uses the same pipe and is told apart by a top-level sessionId,
    // which is where command() puts it.
    session_ = command(QStringLiteral("Target.attachToTarget"), {{"targetId", targetId_}, {"flatten", true}}, false)
                   .value("sessionId")
                   .toString();
    if (session_.isEmpty()) return false;
    // The size is set before the page loads, so that nothing is laid out twice.
    command(QStringLiteral("Emulation.setDeviceMetricsOverride"),
            {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
    if (!beforeLoad.isEmpty()) {
        command(QStringLiteral("Page.enable"));  // without it the script is kept but never run
        command(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"), {{"source", beforeLoad}});
    }
    command(QStringLiteral("Page.navigate"), {{"url", url}});
    if (!error_.isEmpty()) return false;
    // Until the new document answers (the blank one may still, or none while it is replaced).
    const QString target = url.section(u'#', 0, 0);
    // The sleeps alone add up to 60 seconds. An evaluation that fails while the document is being
    // replaced is simply tried again.
    for (int i = 0; i < 6000; ++i) {
        const QJsonValue href = evaluate(QStringLiteral("location.href"), 10000);
        // Fragments are cut from both sides, so page.html#a matches page.html. The rest of url
        // must be spelled as the browser reports it.
        if (error_.isEmpty() && href.toString().section(u'#', 0, 0) == target) return true;
        ::usleep(10 * 1000);
    }
    error_ = QStringLiteral("the page did not open: ") + url;
    return false;
}

// A promise is awaited and its value comes back as plain JSON. Callers need error_ to tell a
// failure from a script without a value.
QJsonValue BrowserSession::evaluate(const QString& expression, int timeoutMs) {
    const QJsonObject r =
        command(QStringLiteral("Runtime.evaluate"),
                {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, true, timeoutMs);
    if (r.contains("exceptionDetails")) {
        const QJsonObject d = r.value("exceptionDetails").toObject();
        error_ = d.value("exception").toObject().value("description").toString();
        // A thrown value that is not an object, such as a string, has no description, so the
        // general text stands in.
        if (error_.isEmpty()) error_ = d.value("text").toString();
        return {};
    }
    return r.value("result").toObject().value("value");
}
