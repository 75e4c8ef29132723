#pragma once
#include "FolderStore.h"
#include "IndexView.h"

#include <QString>
#include <atomic>
#include <functional>
#include <vector>

class ScanWriter;
struct ScannedEntry;

// The view of a catalog scan's walk: copies each folder as the walk hands it over and gives it
// to the writer, which stores it on its own thread.
class ScanRecorder : public IndexView {
public:
    ScanRecorder(ScanWriter& writer, const std::atomic<bool>* stop, std::function<void(qint64, qint64)> progress);

    void clearList() override {}
    void showMessage(const QString& text) override { message_ = text; }
    void setStatus(const QString&) override {}
    void appendLines(const IndexList&) override {}
    void progress(qint64 folders, qint64 files) override;
    void folderIndexed(const IndexedFolder& folder) override;
    void folderUnreadable(const QString& folder, const QString& reason, bool partial) override;
    // Set by the caller's stop flag, and by a failure of the writer: the walk then ends at the
    // next folder instead of walking on for nothing.
    const std::atomic<bool>* stopFlag() const override { return &halt_; }

    const QString& message() const { return message_; }
    struct Unreadable {
        QString folder, reason;
    };
    const std::vector<Unreadable>& unreadable() const { return unreadable_; }

    static StoredEntry entryOf(const ScannedEntry& e, bool subfolder);

private:
    void checkHalt();

    ScanWriter& writer_;
    const std::atomic<bool>* stop_;
    std::atomic<bool> halt_{false};
    std::function<void(qint64, qint64)> progress_;
    QString message_;
    std::vector<Unreadable> unreadable_;
};
