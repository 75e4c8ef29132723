#pragma once
// A private LibreOffice world for one test: a temporary HOME, a private profile and a pipe
// name of its own, set in the environment the exporter passes to its helper. On destruction
// every office process still tied to that pipe or profile is killed (and the test told so
// through leftoverProcesses() before that).
#include "FixtureTree.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <ostream>
#include <sys/types.h>
#include <vector>

// A folder's contents in a failure message: each name with its size and first bytes.
void PrintTo(const QMap<QString, QByteArray>& contents, std::ostream* os);

class OfficeSandbox {
public:
    OfficeSandbox();
    ~OfficeSandbox();
    OfficeSandbox(const OfficeSandbox&) = delete;
    OfficeSandbox& operator=(const OfficeSandbox&) = delete;

    static bool officeInstalled();
    static QString soffice();

    // A folder inside the sandbox, created on demand.
    QString folder(const QString& name) const;
    // An executable shell script `name` in the sandbox's "scripts" folder running `body`.
    QString script(const QString& name, const QByteArray& body) const;

    static void writeFile(const QString& path, const QByteArray& content);
    // The first four bytes of a file (D0 CF 11 E0 for a Word 97 document).
    static QByteArray head(const QString& path);
    // Each entry of `folder`, hidden ones included, with its content ("<folder>" for a
    // folder): what a failed export must leave as it found it.
    static QMap<QString, QByteArray> contents(const QString& folder);
    const QString& pipe() const { return pipe_; }
    const QString& profile() const { return profile_; }

    // Processes that run for this sandbox: offices whose command line names its pipe or
    // profile, and anything started from the test (helper, fake office, their children),
    // recognised by the sandbox's mark in their environment. Zombies do not count.
    std::vector<pid_t> leftoverProcesses() const;
    // leftoverProcesses() once it is empty, or what is left after `ms`.
    std::vector<pid_t> waitForNoLeftovers(int ms) const;
    // "pid: command line", one a line, for a failure message.
    static QString describe(const std::vector<pid_t>& pids);

    // Starts an office of the test's own, as a user would have it running: the same profile,
    // `document` open, and accepting on the pipe when `onPipe`. Returns once the document is
    // loaded (its lock file is there).
    pid_t startOwnOffice(const QString& document, bool onPipe);
    // Asks the office of startOwnOffice() to quit (kills it if it does not) and reaps it.
    void stopOwnOffice();
    // Kills the office of startOwnOffice() outright, as a crash would: its locks stay behind.
    void killOwnOffice();

    // The paragraphs of a document, read back by a separate headless office under a profile
    // of its own (converted to UTF-8 text, one paragraph a line).
    QStringList paragraphsOf(const QString& document);

private:
    FixtureTree tree_;
    QString pipe_;
    QString profile_;
    QProcessEnvironment saved_;
    QSet<QString> officeSocketsBefore_;
    pid_t ownOffice_ = 0;
};
