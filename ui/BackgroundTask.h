#pragma once
#include "IndexView.h"
#include "SaveIndex.h"

#include <QString>
#include <atomic>
#include <functional>
#include <thread>

class QObject;

// One run or save on a thread of its own, so that the window's event loop stays in charge:
// the window repaints, every box it opens takes input, and Esc or closing the window can stop
// the work. The work reports through this object, which hands each call on to the window's
// own views, queued onto the window's thread in the order made.
class BackgroundTask final : public IndexView, public SaveView {
public:
    enum class End { Done, Stopped, Failed };
    using Work = std::function<void(BackgroundTask& view)>;
    // Called on the window's thread once the work has returned and its thread is joined, after
    // every call the work made has been handed on. `error` is the text of a failure. The task
    // may be destroyed from inside it.
    using Ended = std::function<void(End end, const QString& error)>;

    // `receiver` lives on the window's thread and outlives the task; `index` and `save` are
    // called on that thread only. `stop` is cleared here and set by requestStop(); the window
    // owns it so that its Word exporter can watch the same flag.
    BackgroundTask(QObject* receiver, IndexView& index, SaveView& save, std::atomic<bool>& stop, Work work,
                   Ended ended);
    // Stops the work and waits for its thread.
    ~BackgroundTask() override;
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // From the window's thread: the work ends as soon as it can (a run at the next folder, a
    // Word export by stopping its helper).
    void requestStop() { stop_.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }
    const std::atomic<bool>* stopFlag() const override { return &stop_; }

    // IndexView and SaveView, called by the work on its thread.
    void clearList() override;
    void showMessage(const QString& text) override;
    void setStatus(const QString& text) override;
    void appendLines(const IndexList& lines) override;
    void progress(qint64 foldersVisited, qint64 filesAdmitted) override;
    void folderUnreadable(const QString& folder, const QString& reason, bool partial) override;
    void showErrorDialog(const QString& text) override;
    void wordExportStarted() override;

private:
    void post(std::function<void()> call);
    void finish(End end, const QString& error);

    QObject* receiver_;
    IndexView& index_;
    SaveView& save_;
    Ended ended_;
    std::atomic<bool>& stop_;
    std::thread thread_;
};
