#pragma once
#include "SysCalls.h"

#include <unistd.h>
#include <utility>

// An open descriptor, closed however the scope that holds it is left. One opened through
// SysCalls is closed through it too, so that a test's SysCalls sees every close it answers
// for. A negative value (an -errno answer) holds nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(int fd, SysCalls& sys) : fd_(fd), sys_(&sys) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)), sys_(other.sys_) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
            sys_ = other.sys_;
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor to the caller, who closes it from then on.
    int release() { return std::exchange(fd_, -1); }

    // Takes `fd` into its care; the descriptor held before is closed.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            if (sys_)
                sys_->closeFd(fd_);
            else
                ::close(fd_);
        }
        fd_ = fd;
    }

    // Closes now and returns close's own answer (0, or -1 with errno), for the callers that
    // must see its error: NFS reports a failed write as late as that.
    int close() {
        const int fd = std::exchange(fd_, -1);
        if (fd < 0) return 0;
        if (sys_) {
            sys_->closeFd(fd);
            return 0;
        }
        return ::close(fd);
    }

private:
    int fd_ = -1;
    SysCalls* sys_ = nullptr;
};
