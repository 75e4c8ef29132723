#pragma once
// A private LibreOffice world for one test: a temporary HOME, a private profile and a pipe
// name of its own, set in the environment the exporter passes to its helper. On destruction
// every office process still tied to that pipe or profile is killed (and the test told so
// through leftoverProcesses() before that).
#include "FixtureTree.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <vector>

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
    const QString& pipe() const { return pipe_; }
    const QString& profile() const { return profile_; }

    // Office processes (launcher or soffice.bin) whose command line names this sandbox's pipe
    // or profile.
    std::vector<pid_t> leftoverProcesses() const;

    // Starts an office of the test's own, as a user would have it running: the same profile,
    // `document` open, and accepting on the pipe when `onPipe`. Returns once the document is
    // loaded (its lock file is there).
    pid_t startOwnOffice(const QString& document, bool onPipe);
    // Kills and reaps the office of startOwnOffice().
    void stopOwnOffice();

    // The paragraphs of a document, read back by a separate headless office under a profile
    // of its own (converted to UTF-8 text, one paragraph a line).
    QStringList paragraphsOf(const QString& document);

private:
    FixtureTree tree_;
    QString pipe_;
    QString profile_;
    QProcessEnvironment saved_;
    pid_t ownOffice_ = 0;
};
