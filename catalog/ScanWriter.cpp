/*
 * Passes folders from the walk's thread to a writer thread through a bounded queue. push() adds a
 * folder's entries to the count and waits on room_ when there are too many; loop() takes the whole
 * queue, stores it outside the lock, then lowers the count and wakes push(). mutex_ guards the
 * queue, the count and closing_, while pending_ and nodes_ are used by the writer thread alone.
 */
#include "ScanWriter.h"

#include <pthread.h>

namespace {

// At most this many entries wait for the writer: a few megabytes, whatever the tree.
constexpr std::size_t MaxQueuedEntries = 64 * 1024;
// The search index takes the new names in chunks of this many, beside the walk.
constexpr qint64 IndexChunk = 32 * 1024;

// Must spell a path as the walk does, since pending_ is searched by it. "/" and "a" give "/a",
// "/srv" and "a" give "/srv/a".
std::string childPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += name;
    return path;
}

// The 1 is for the folder itself, so that an empty folder also counts towards the bound.
std::size_t entriesOf(const RecordedFolder& f) { return f.files.size() + f.subfolders.size() + 1; }

}  // namespace

ScanWriter::ScanWriter(FolderStore& store) : store_(store), thread_([this] { loop(); }) {}

ScanWriter::~ScanWriter() { stopThread(); }

void ScanWriter::stopThread() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    ready_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ScanWriter::push(RecordedFolder folder) {
    if (failed()) return;
    const std::size_t entries = entriesOf(folder);
    {
        std::unique_lock lock(mutex_);
        // One folder larger than the bound still goes, alone.
        room_.wait(lock,
                   [&] { return queuedEntries_ == 0 || queuedEntries_ + entries <= MaxQueuedEntries || failed(); });
        if (failed()) return;
        queuedEntries_ += entries;
        queue_.push_back(std::move(folder));
    }
    ready_.notify_one();
}

void ScanWriter::loop() {
    ::pthread_setname_np(::pthread_self(), "catalog-writer");
    std::deque<RecordedFolder> taken;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;  // closing, all stored
            // queuedEntries_ stays as it is until these are stored, because they still take up
            // memory.
            taken.swap(queue_);
        }
        try {
            std::size_t entries = 0;
            for (const RecordedFolder& f : taken) {
                store(f);
                entries += entriesOf(f);
            }
            taken.clear();
            {
                std::lock_guard lock(mutex_);
                queuedEntries_ -= entries;
            }
            room_.notify_all();
            if (store_.namesToIndex() >= IndexChunk) store_.indexNames();
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            failed_.store(true);
            // With the count at zero and failed_ set, a push() waiting for room wakes and returns.
            queue_.clear();
            queuedEntries_ = 0;
            room_.notify_all();
            return;
        }
    }
}

void ScanWriter::store(const RecordedFolder& folder) {
    qint64 node = 0;
    if (folder.depth == 0) {
        node = store_.storeRoot(folder.self);
    } else {
        auto it = pending_.find(folder.path);
        if (it == pending_.end()) return;  // cannot happen: every folder visited was listed first
        node = it->second;
        pending_.erase(it);
    }
    if (folder.unreadable) store_.storeUnreadable(node, folder.reason, folder.partial);
    // nodes_ comes back in the order of `subfolders`; the loop below pairs the two by index.
    store_.storeChildren(node, folder.files, folder.subfolders, nodes_);
    for (std::size_t i = 0; i < folder.subfolders.size(); ++i)
        pending_.emplace(childPath(folder.path, folder.subfolders[i].name), nodes_[i]);
}

void ScanWriter::finish() {
    stopThread();
    // The thread has been joined, so error_ is read without the lock.
    if (error_) std::rethrow_exception(error_);
    store_.finish();
}
