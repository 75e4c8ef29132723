#pragma once
#include "FolderScanner.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Scans queued folders ahead of the walk on worker threads. The walk takes the folders back
// strictly in queue order, so what it builds from them is the same as a one-thread run;
// only the system calls overlap. With no workers every scan happens inside take().
class ScanPipeline {
public:
    // `takerScans`: takeNext() scans a folder nobody has claimed rather than wait (always so
    // with no workers).
    ScanPipeline(FolderSource& scanner, int workers, bool takerScans = true);
    ~ScanPipeline();
    ScanPipeline(const ScanPipeline&) = delete;
    ScanPipeline& operator=(const ScanPipeline&) = delete;

    // Queues a folder; folders are numbered in the order they are pushed, from 0. A folder
    // queued with `scan` false takes its turn but is never looked at: its result is empty.
    void push(std::string folderBytes, bool scan = true);
    // The scan of the next folder in queue order (blocks while a worker is on it).
    ScannedFolder takeNext();
    bool empty() const;

    // How many folders a worker may scan ahead of the walk (bounds memory).
    static constexpr std::size_t Lookahead = 64;

private:
    enum class State { Pending, Claimed, Ready };
    struct Slot {
        std::string bytes;
        State state = State::Pending;
        ScannedFolder result;
        std::exception_ptr error;
    };
    void work();
    void scanInto(Slot& slot, std::unique_lock<std::mutex>& lock);

    FolderSource& scanner_;
    bool takerScans_;
    mutable std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable slotReady_;
    std::deque<Slot> slots_;     // slots_[0] is folder number base_
    std::size_t base_ = 0;       // number of the next folder to take
    std::size_t nextClaim_ = 0;  // lowest folder number not yet claimed by anyone
    std::size_t pushed_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
