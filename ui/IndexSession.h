#pragma once
#include "BackgroundTask.h"
#include "IndexBuilder.h"
#include "IndexKeyList.h"
#include "IndexList.h"
#include "IndexOptions.h"
#include "IndexView.h"
#include "SaveIndex.h"

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

// A folder a run could not list, or not to its end; its lines show what was read.
struct FolderReadFailure {
    QString path;    // as the index shows it
    QString reason;  // the system's words
    bool partial = false;
};

// How a run ended, as the window learns it.
struct RunOutcome {
    enum class End { Completed, Stopped, Refused, Failed };
    End end = End::Completed;
    qint64 folders = 0;
    qint64 files = 0;
    QString error;                       // the failure's text
    QList<FolderReadFailure> unreadable;  // in the order they were met
};

// How a save ended.
struct SaveOutcome {
    enum class End { Done, Stopped, Failed };
    End end = End::Done;
    QString error;
};

// The index the window shows and what works on it: the two lists, the root the lines were
// made from, the stop flag and the run or save under way on a thread of its own. It reports
// by signals on the window's thread; the window lays out, forwards and shows.
class IndexSession : public QObject, private IndexView, private SaveView {
    Q_OBJECT
public:
    // `word` exports Word documents; without one, saving as Word reports it cannot.
    explicit IndexSession(std::unique_ptr<WordExporter> word, QObject* parent = nullptr);
    ~IndexSession() override;

    // Each returns false, doing nothing, while a run or save is under way.
    bool startRun(const QString& root, const IndexOptions& options);
    bool startSave(OutputKind kind, const QString& path);
    // The work under way ends as soon as it can: a run at the next folder, a Word export by
    // stopping its helper.
    void stop();
    bool isBusy() const { return task_ != nullptr; }
    bool stopRequested() const { return task_ && task_->stopRequested(); }

    const IndexList& lines() const { return lines_; }
    const IndexKeyList& keys() const { return keys_; }
    // The root folder the lines were made from (the summary line stands for it).
    const QString& root() const { return root_; }
    // What the status line should say; progress counts come on top of it by `progressed`.
    const QString& status() const { return status_; }

    // Empties both lists (the window's list must have let go of them first).
    void clear();

signals:
    void listCleared();
    // `lines` (the session's own) may be shown now, after what is already shown.
    void linesReady(const IndexList& lines);
    void statusChanged(const QString& text);
    void progressed(qint64 foldersVisited, qint64 filesAdmitted);
    // A message box with the application's title and no icon.
    void messageRequested(const QString& text);
    // The error-type box (title "Error", error icon).
    void errorRequested(const QString& text);
    void busyChanged(bool busy);
    void runEnded(const RunOutcome& outcome);
    void saveEnded(const SaveOutcome& outcome);

private:
    // IndexView and SaveView, called on the window's thread by the task.
    void clearList() override;
    void showMessage(const QString& text) override;
    void setStatus(const QString& text) override;
    void appendLines(const IndexList& lines) override;
    void progress(qint64 foldersVisited, qint64 filesAdmitted) override;
    void folderUnreadable(const QString& folder, const QString& reason, bool partial) override;
    void showErrorDialog(const QString& text) override;
    void wordExportStarted() override;

    void start(std::function<void(BackgroundTask&)> work,
               std::function<void(BackgroundTask::End, const QString&)> ended);
    // The status a Word export showed while it ran goes back to what it replaced.
    void endWordStatus();

    IndexList lines_;
    IndexKeyList keys_;
    // The HTML page of the last save; kept apart from the keys so they still name the files.
    IndexKeyList page_;
    QString root_;
    QString status_;
    QString statusBeforeWord_;
    bool wordStatusShown_ = false;
    IndexRunResult runResult_;
    QList<FolderReadFailure> unreadable_;
    std::unique_ptr<WordExporter> word_;
    // Set to stop the work under way; its Word export watches it too.
    std::atomic<bool> stop_{false};
    std::unique_ptr<BackgroundTask> task_;
};
