#include "ChunkWriter.h"
#include "LargeMemory.h"

ChunkWriter::~ChunkWriter() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ChunkWriter::waitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !busy_; });
    if (error_) std::rethrow_exception(error_);
}

void ChunkWriter::hand(QByteArray& bytes) {
    {
        std::unique_lock lock(mutex_);
        waitIdle(lock);
        pending_.swap(bytes);
        busy_ = true;
    }
    bytes.resize(0);  // keeps the room for the next chunk
    // The second buffer, made as large as the first at once.
    if (bytes.capacity() < pending_.capacity()) {
        bytes.reserve(pending_.capacity());
        large_memory::prefault(bytes.data(), static_cast<std::size_t>(bytes.capacity()));
    }
    // Started with the first chunk: a small file is written in one piece by finish().
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
}

void ChunkWriter::finish() {
    std::unique_lock lock(mutex_);
    waitIdle(lock);
}

void ChunkWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || done_; });
        if (!busy_) return;
        lock.unlock();
        std::exception_ptr error;
        try {
            file_.write(pending_);  // the caller leaves pending_ alone while busy_
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) error_ = error;
        busy_ = false;
        changed_.notify_all();
    }
}
