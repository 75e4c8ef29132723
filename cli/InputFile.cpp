#include "InputFile.h"
#include "SystemErrorText.h"
#include "AppError.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
// How long a wait lasts before the stop request is looked at again.
constexpr int PollMilliseconds = 50;
}  // namespace

InputFile::InputFile(const QByteArray& path, std::function<bool()> stopped, QString failure)
    : name_(QFile::decodeName(path)), stopped_(std::move(stopped)), failure_(std::move(failure)) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, deaf to any signal; with it, the
    // wait moves into read(), where poll() keeps it interruptible.
    for (;;) {
        fd_ = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) break;
        if (errno != EINTR) fail(errno);
        if (stopped_ && stopped_()) throw InputStopped{};
    }
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InputFile::fail(int error) const {
    throw AppError(QStringLiteral("%1: %2").arg(failure_.arg(name_), SystemErrorText(error)));
}

std::size_t InputFile::read(char* into, std::size_t n) {
    for (;;) {
        if (stopped_ && stopped_()) throw InputStopped{};
        // A FIFO opened before its writer reads as ended at once; poll() instead waits for
        // data or for a writer that came and went, which is the end.
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, PollMilliseconds);
        if (ready < 0 && errno != EINTR) fail(errno);
        if (ready <= 0) continue;
        const ssize_t got = ::read(fd_, into, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR && errno != EAGAIN) fail(errno);
    }
}
