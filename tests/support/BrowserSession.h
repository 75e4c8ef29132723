#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <string>
#include <sys/types.h>

// A headless Chromium driven over its DevTools pipe (--remote-debugging-pipe: commands on
// descriptor 3, answers on 4), for tests and benchmarks that read what a page does. One page
// at a time; nothing is fetched from a network.
class BrowserSession {
public:
    // Starts `chromium` with a fresh profile under `scratch`; `timeZone` (e.g. "Asia/Shanghai")
    // fixes the page's local time. ok() is false when it could not be started.
    BrowserSession(const QString& chromium, const std::string& scratch, const char* timeZone = "UTC");
    ~BrowserSession();
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    bool ok() const { return pid_ > 0 && error_.isEmpty(); }
    // What went wrong in the last command; empty when it went well.
    const QString& error() const { return error_; }
    pid_t pid() const { return pid_; }

    // Opens `url` in a new page of `width` x `height` pixels (closing the one before), makes it
    // the one evaluate() reads and waits until its document is the one asked for. `beforeLoad`,
    // when given, is script that runs in the page before any of its own.
    bool open(const QString& url, int width = 1280, int height = 900, const QString& beforeLoad = {});
    // The value of `expression` in the page, promises awaited; an exception or a timeout sets
    // error() and gives an undefined value.
    QJsonValue evaluate(const QString& expression, int timeoutMs = 60000);
    // One DevTools command on the page's session, its result.
    QJsonObject command(const QString& method, const QJsonObject& params = {}, bool onPage = true,
                        int timeoutMs = 60000);

private:
    bool send(const QJsonObject& message);
    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int nextId_ = 1;
    std::string pending_;
    QString targetId_;
    QString session_;
    QString error_;
};
