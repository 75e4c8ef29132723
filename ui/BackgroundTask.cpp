/*
 * Runs one piece of work on its own thread and turns each view call it makes into a queued call on
 * the receiver's thread. The end of the work takes the same queue, so it is handled after all the
 * reports that came before it. The only state both threads share by design is the stop flag.
 */
#include "BackgroundTask.h"
#include "AppError.h"

#include <QMetaObject>
#include <QObject>
#include <exception>

BackgroundTask::BackgroundTask(QObject* receiver, IndexView& index, SaveView& save, std::atomic<bool>& stop, Work work,
                               Ended ended)
    : receiver_(receiver), index_(index), save_(save), ended_(std::move(ended)), stop_(stop) {
    // Cleared before the thread starts: a stop left from an earlier run would end this one at
    // once, and clearing it later could wipe out a new request.
    stop_.store(false);
    thread_ = std::thread([this, work = std::move(work)] {
        try {
            work(*this);
        } catch (const SaveStopped&) {
            finish(End::Stopped, QString());
            return;
        } catch (const AppError& e) {
            finish(End::Failed, e.text());
            return;
        } catch (const std::exception& e) {
            finish(End::Failed, QString::fromLocal8Bit(e.what()));
            return;
        }
        finish(End::Done, QString());
    });
}

// After a normal end finish() has already joined the thread, so joinable() is false and nothing is
// waited for.
BackgroundTask::~BackgroundTask() {
    requestStop();
    if (thread_.joinable()) thread_.join();
}

void BackgroundTask::post(std::function<void()> call) {
    // Queued to the receiver: dropped, not run, if it is gone by then.
    QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}

// The join is inside the queued call because a thread cannot join itself.
void BackgroundTask::finish(End end, const QString& error) {
    post([this, end, error] {
        // The work has returned; its thread ends right after posting this.
        thread_.join();
        // Moved to a local first: if the callback destroys the task, ended_ goes with it, and the
        // function must not be destroyed while it runs.
        Ended ended = std::move(ended_);
        ended(end, error);  // may destroy this task
    });
}

void BackgroundTask::clearList() {
    post([this] { index_.clearList(); });
}

void BackgroundTask::showMessage(const QString& text) {
    post([this, text] { index_.showMessage(text); });
}

void BackgroundTask::setStatus(const QString& text) {
    post([this, text] { index_.setStatus(text); });
}

void BackgroundTask::appendLines(const IndexList& lines) {
    // The lists belong to the window; the work does not touch them again once it shows them.
    post([this, &lines] { index_.appendLines(lines); });
}

void BackgroundTask::progress(qint64 foldersVisited, qint64 filesAdmitted) {
    post([this, foldersVisited, filesAdmitted] { index_.progress(foldersVisited, filesAdmitted); });
}

void BackgroundTask::folderUnreadable(const QString& folder, const QString& reason, bool partial) {
    post([this, folder, reason, partial] { index_.folderUnreadable(folder, reason, partial); });
}

void BackgroundTask::showErrorDialog(const QString& text) {
    post([this, text] { save_.showErrorDialog(text); });
}

void BackgroundTask::wordExportStarted() {
    post([this] { save_.wordExportStarted(); });
}
