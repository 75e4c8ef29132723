#pragma once
#include "FolderSource.h"
#include "IndexOptions.h"
#include "Sqlite.h"

#include <mutex>
#include <string>
#include <unordered_map>

// The folders of one stored scan, handed to the index builder as FolderScanner hands over
// those of the disk: the same entries in the same order, judged by the run's options.
class StoredFolderSource : public FolderSource {
public:
    StoredFolderSource(SqliteConnection& db, qint64 scanId, const IndexOptions& options);

    void setRoot(const std::string& rootBytes) override;
    ScannedFolder scan(const std::string& folderBytes) override;
    AttributeSet rootKinds(const QString& rootText) override;
    // One thread reads the next folders from SQLite while the walk makes lines of the last.
    int threadsAhead() const override { return 1; }
    bool walkScansToo() const override { return false; }

private:
    struct Known {
        qint64 node = 0;
        std::uint64_t size = 0, dev = 0, ino = 0;
        std::int64_t mtimeSeconds = 0;
        std::uint32_t mtimeNanoseconds = 0;
    };

    ReadTransaction snapshot_;  // first: every folder read from one snapshot, the last to end
    const IndexOptions& opt_;
    qint64 scan_;
    std::uint64_t rootDev_ = 0;
    AttributeSet rootKinds_;
    std::size_t rootLength_ = 0;
    Statement children_;
    struct Unreadable {
        QString reason;
        bool partial = false;
    };
    std::unordered_map<qint64, Unreadable> unreadable_;  // by node
    std::unordered_map<std::string, Known> folders_;     // listed, not yet scanned
    // Guards the connection and folders_: scan() is called from the walk's thread and the
    // one ahead of it. A folder is only asked for after its parent's scan() returned.
    std::mutex mutex_;
};
