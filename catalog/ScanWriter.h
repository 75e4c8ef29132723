#pragma once
#include "FolderStore.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// One folder as the walk met it, copied out of the walk's buffers for the writing thread.
struct RecordedFolder {
    std::string path;  // as the walk spells it: the root's bytes, then "/" and raw names
    int depth = 0;
    StoredEntry self;  // the root's own fields (depth 0 only)
    bool unreadable = false;
    QString reason;  // why it could not be read (C-locale text), when unreadable
    bool partial = false;
    std::vector<StoredEntry> files, subfolders;  // their names point into `names`
    std::vector<char> names;                     // (a vector keeps its buffer when moved)
};

// Stores a scan's folders on a thread of its own, so that the walk and the inserts go on at
// once on two cores. The walk hands folders over in walk order; they are stored in that
// order, within the transaction the caller holds (the connection is used only by this thread
// until finish()). A failure (a full disk, say) ends the writing: `failed()` turns true, later
// folders are dropped and finish() throws it.
class ScanWriter {
public:
    explicit ScanWriter(FolderStore& store);
    ~ScanWriter();
    ScanWriter(const ScanWriter&) = delete;
    ScanWriter& operator=(const ScanWriter&) = delete;

    // Waits while too much is queued, so memory stays bounded whatever the tree.
    void push(RecordedFolder folder);
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // Stores what is queued and the search index of the new names; rethrows a failure.
    void finish();

private:
    void loop();
    void store(const RecordedFolder& folder);
    void stopThread();

    FolderStore& store_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<RecordedFolder> queue_;
    std::size_t queuedEntries_ = 0;
    bool closing_ = false;
    std::atomic<bool> failed_{false};
    std::exception_ptr error_;
    // The node of each subfolder listed and not yet visited, by its path as the walk spells it.
    std::unordered_map<std::string, qint64> pending_;
    std::vector<qint64> nodes_;
    std::thread thread_;  // last: started once the rest is ready
};
