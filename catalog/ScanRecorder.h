#pragma once
#include "FolderStore.h"
#include "IndexView.h"

#include <QString>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

struct ScannedFolder;
struct ScannedEntry;

// The view of a catalog scan's walk: stores each folder as the walk hands it over.
class ScanRecorder : public IndexView {
public:
    ScanRecorder(FolderStore& store, const std::atomic<bool>* stop, std::function<void(qint64, qint64)> progress);

    void clearList() override {}
    void showMessage(const QString& text) override { message_ = text; }
    void setStatus(const QString&) override {}
    void appendLines(const IndexList&) override {}
    void progress(qint64 folders, qint64 files) override {
        if (progress_) progress_(folders, files);
    }
    void folderIndexed(const IndexedFolder& folder) override;
    const std::atomic<bool>* stopFlag() const override { return stop_; }

    const QString& message() const { return message_; }
    const std::vector<QString>& unreadable() const { return unreadable_; }

    static StoredEntry entryOf(const ScannedEntry& e, bool subfolder);

private:
    FolderStore& store_;
    const std::atomic<bool>* stop_;
    std::function<void(qint64, qint64)> progress_;
    QString message_;
    std::vector<QString> unreadable_;
    // The node of each subfolder listed and not yet visited, by its path as the walk spells it.
    std::unordered_map<std::string, qint64> pending_;
    std::vector<StoredEntry> files_, subfolders_;
    std::vector<qint64> nodes_;
};
