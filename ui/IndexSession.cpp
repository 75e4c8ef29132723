/*
 * Runs an index build or a save as a single background task and turns its callbacks into signals
 * for the window. A run refills the line and key lists that a later save and the window read, so
 * one piece of work is allowed at a time. Both kinds pass through one starter, which drops the
 * finished task before the outcome is reported.
 */
#include "IndexSession.h"

IndexSession::IndexSession(std::unique_ptr<WordExporter> word, QObject* parent)
    : QObject(parent), word_(std::move(word)) {
    if (word_) word_->setStopFlag(&stop_);
}

IndexSession::~IndexSession() {
    // The work must not outlive the lists it fills.
    stop();
    task_.reset();
}

void IndexSession::start(std::function<void(BackgroundTask&)> work,
                         std::function<void(BackgroundTask::End, const QString&)> ended) {
    // The view bases are private, so the conversions are made here; inside make_unique they would
    // not be accessible.
    IndexView& indexView = *this;
    SaveView& saveView = *this;
    task_ = std::make_unique<BackgroundTask>(
        this, indexView, saveView, stop_, std::move(work),
        [this, ended = std::move(ended)](BackgroundTask::End end, const QString& error) {
            // The task goes first, so isBusy() is already false for whoever hears the signals: a
            // window closing itself on the outcome would otherwise be refused as busy.
            task_.reset();
            emit busyChanged(false);
            ended(end, error);
        });
    emit busyChanged(true);
}

bool IndexSession::startRun(const QString& root, const IndexOptions& options) {
    if (isBusy()) return false;
    // The list lets go of the lines before the run's thread starts refilling them.
    emit listCleared();
    root_ = root;
    // BuildIndex's result is assigned only when it returns, so a run that throws reports this
    // fresh value, not the previous run's counts.
    runResult_ = IndexRunResult{};
    unreadable_.clear();
    start([this, root, options](BackgroundTask& view) { runResult_ = BuildIndex(root, options, view, lines_, keys_); },
          [this](BackgroundTask::End end, const QString& error) {
              RunOutcome outcome{RunOutcome::End::Completed, runResult_.folders, runResult_.files, error,
                                 std::move(unreadable_)};
              // A moved-from list has no promised content, hence the clear.
              unreadable_.clear();
              if (end == BackgroundTask::End::Failed) {
                  // The progress counts go; the status line is left as the run began.
                  outcome.end = RunOutcome::End::Failed;
                  // Progress never writes status_, so sending it again replaces the counts on
                  // display with the last real status.
                  emit statusChanged(status_);
              } else if (runResult_.end == IndexRunResult::End::Stopped) {
                  outcome.end = RunOutcome::End::Stopped;
              } else if (runResult_.end == IndexRunResult::End::Refused) {
                  outcome.end = RunOutcome::End::Refused;
              }
              emit runEnded(outcome);
          });
    return true;
}

bool IndexSession::startSave(OutputKind kind, const QString& path) {
    if (isBusy()) return false;
    statusBeforeWord_ = status_;
    wordStatusShown_ = false;
    start([this, kind, path](BackgroundTask& view) { SaveIndex(kind, path, lines_, page_, view, word_.get()); },
          [this](BackgroundTask::End end, const QString& error) {
              SaveOutcome outcome{SaveOutcome::End::Done, error};
              if (end == BackgroundTask::End::Stopped) {
                  outcome.end = SaveOutcome::End::Stopped;
                  wordStatusShown_ = false;
                  setStatus(QStringLiteral("Word索引文件未保存"));
              } else {
                  if (end == BackgroundTask::End::Failed) outcome.end = SaveOutcome::End::Failed;
                  endWordStatus();
              }
              emit saveEnded(outcome);
          });
    return true;
}

// Only asks: the task stays, and isBusy() holds, until its end is reported.
void IndexSession::stop() {
    if (task_) task_->requestStop();
}

void IndexSession::clear() {
    page_.clear();
    keys_.clear();
    lines_.clear();
}

void IndexSession::clearList() { emit listCleared(); }

void IndexSession::showMessage(const QString& text) { emit messageRequested(text); }

void IndexSession::setStatus(const QString& text) {
    // A newer status cancels the pending restore, so endWordStatus cannot overwrite it with the
    // older text.
    wordStatusShown_ = false;
    status_ = text;
    emit statusChanged(text);
}

void IndexSession::appendLines(const IndexList& lines) { emit linesReady(lines); }

void IndexSession::progress(qint64 foldersVisited, qint64 filesAdmitted) {
    // A stop asked for is not undone by a count that was on its way.
    if (stopRequested()) return;
    emit progressed(foldersVisited, filesAdmitted);
}

void IndexSession::folderUnreadable(const QString& folder, const QString& reason, bool partial) {
    unreadable_.append(FolderReadFailure{folder, reason, partial});
}

void IndexSession::showErrorDialog(const QString& text) {
    // Restored before the signal, since a slot may hold a modal box open.
    endWordStatus();
    emit errorRequested(text);
}

void IndexSession::wordExportStarted() {
    if (stopRequested()) return;
    setStatus(QStringLiteral("正在保存Word索引文件"));
    // Must follow setStatus, which resets the flag.
    wordStatusShown_ = true;
}

// With "A" showing before the export, a failure brings "A" back; a save that never showed the Word
// status changes nothing.
void IndexSession::endWordStatus() {
    if (wordStatusShown_) setStatus(statusBeforeWord_);
}
