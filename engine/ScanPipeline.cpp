#include "ScanPipeline.h"

ScanPipeline::ScanPipeline(FolderSource& scanner, int workers, bool takerScans)
    : scanner_(scanner), takerScans_(takerScans || workers == 0) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

ScanPipeline::~ScanPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (auto& t : threads_) t.join();
}

void ScanPipeline::push(std::string folderBytes, bool scan) {
    {
        std::lock_guard lock(mutex_);
        slots_.push_back(Slot{std::move(folderBytes), scan ? State::Pending : State::Ready, {}, {}});
        ++pushed_;
    }
    if (!threads_.empty()) workReady_.notify_one();
}

bool ScanPipeline::empty() const {
    std::lock_guard lock(mutex_);
    return base_ == pushed_;
}

void ScanPipeline::scanInto(Slot& slot, std::unique_lock<std::mutex>& lock) {
    if (slot.state == State::Ready) return;  // queued not to be scanned
    // deque references stay valid across push_back, and a claimed slot is only popped
    // after it is Ready, so the slot can be filled without the lock.
    slot.state = State::Claimed;
    std::string bytes = slot.bytes;
    lock.unlock();
    ScannedFolder result;
    std::exception_ptr error;
    try {
        result = scanner_.scan(bytes);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    slot.result = std::move(result);
    slot.error = error;
    slot.state = State::Ready;
}

void ScanPipeline::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        workReady_.wait(lock, [this] { return stopping_ || (nextClaim_ < pushed_ && nextClaim_ < base_ + Lookahead); });
        if (stopping_) return;
        Slot& slot = slots_[nextClaim_ - base_];
        ++nextClaim_;
        scanInto(slot, lock);
        slotReady_.notify_all();
    }
}

ScannedFolder ScanPipeline::takeNext() {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_.front();
    // Rather than wait for a worker, scan what nobody has taken yet: the front itself when
    // it is free, or else the next folder in line, which the walk will want soon.
    while (slot.state != State::Ready) {
        if (takerScans_ && nextClaim_ < pushed_ && nextClaim_ < base_ + Lookahead) {
            Slot& next = slots_[nextClaim_ - base_];
            ++nextClaim_;
            scanInto(next, lock);
            slotReady_.notify_all();
        } else {
            slotReady_.wait(lock);
        }
    }
    ScannedFolder result = std::move(slot.result);
    std::exception_ptr error = slot.error;
    slots_.pop_front();
    ++base_;
    // A folder queued not to be scanned is ready without being claimed.
    if (nextClaim_ < base_) nextClaim_ = base_;
    lock.unlock();
    // The window moved: a worker may claim one more.
    if (!threads_.empty()) workReady_.notify_one();
    if (error) std::rethrow_exception(error);
    return result;
}
