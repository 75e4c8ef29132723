#pragma once
#include "AtomicFile.h"

#include <QByteArray>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

// Writes chunks of a file on a thread of its own while the caller makes the next one: the
// copy into the system's cache then overlaps the conversion instead of following it. One
// chunk is in flight at a time; a failure to write is raised to the caller at its next call.
class ChunkWriter {
public:
    explicit ChunkWriter(AtomicFile& file) : file_(file) {}
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Takes the bytes to write and leaves `bytes` empty (with the room of an earlier chunk).
    void hand(QByteArray& bytes);
    // Waits until every chunk handed is written; raises a failure.
    void finish();

private:
    void run();
    void waitIdle(std::unique_lock<std::mutex>& lock);
    AtomicFile& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    QByteArray pending_;
    bool busy_ = false;  // pending_ holds a chunk not yet written
    bool done_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};
