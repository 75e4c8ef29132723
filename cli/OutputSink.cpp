#include "OutputSink.h"
#include "AppError.h"
#include "AtomicFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool IsStream(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

[[noreturn]] void Fail(const char* what, const QString& path, int err) {
    throw AppError(QStringLiteral("%1 \"%2\". %3")
                       .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(err))));
}
}  // namespace

OutputSink::OutputSink(const QString& path) : path_(path) {
    buffer_.reserve(FlushBytes + 64 * 1024);
    if (path.isEmpty() || path == u"-") {
        fd_ = STDOUT_FILENO;
        return;
    }
    // A device or pipe the user names ("/dev/null", a FIFO, "/dev/stdout") is written to as it
    // is. Through a link only when the link is the user's own or the system's: a link someone
    // else planted under the output name is replaced like any old file, never written through.
    const QByteArray name = QFile::encodeName(path);
    struct stat self {
    }, target{};
    bool stream = false;
    if (::lstat(name.constData(), &self) == 0) {
        if (IsStream(self.st_mode))
            stream = true;
        else if (S_ISLNK(self.st_mode) && (self.st_uid == ::geteuid() || self.st_uid == 0) &&
                 ::stat(name.constData(), &target) == 0 && IsStream(target.st_mode))
            stream = true;
    }
    if (!stream) {
        file_ = std::make_unique<AtomicFile>(path);
        return;
    }
    fd_ = ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) Fail("Cannot create file", path, errno);
    ownsFd_ = true;
}

OutputSink::~OutputSink() {
    if (ownsFd_) ::close(fd_);
}

void OutputSink::flush() {
    if (file_) {
        file_->write(buffer_);
    } else {
        const char* p = buffer_.constData();
        std::size_t left = static_cast<std::size_t>(buffer_.size());
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                Fail("Cannot write file", path_.isEmpty() ? QStringLiteral("-") : path_, n < 0 ? errno : ENOSPC);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    buffer_.resize(0);  // keeps the room for the next chunk
}

void OutputSink::commit() {
    flush();
    if (file_) file_->commit();
}
