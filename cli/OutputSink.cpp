/*
 * Gathers output in a buffer and passes it on in chunks, to an AtomicFile when a path was given,
 * else to standard output. commit() comes last, since it writes out what is still buffered before
 * it commits the file.
 */
#include "OutputSink.h"
#include "SystemErrorText.h"
#include "AppError.h"
#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

OutputSink::OutputSink(const QByteArray& path, const std::atomic<bool>* stop) {
    buffer_.reserve(FlushBytes + 64 * 1024);
    if (path.isEmpty() || path == "-") return;
    file_ = std::make_unique<AtomicFile>(path, AtomicFile::Options{AtomicFile::Streams::WrittenTo, stop});
}

OutputSink::~OutputSink() = default;

void WriteStandardOutput(QByteArrayView bytes) {
    const char* p = bytes.data();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes 0 bytes sets no errno, so it is reported as ENOSPC rather than tried
        // again without end.
        if (n <= 0)
            throw AppError(
                QStringLiteral("Cannot write to standard output. %1").arg(SystemErrorText(n < 0 ? errno : ENOSPC)));
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void OutputSink::flush() {
    if (file_)
        file_->write(buffer_);
    else
        WriteStandardOutput(buffer_);
    buffer_.resize(0);  // keeps the room for the next chunk
}

void OutputSink::commit() {
    flush();
    if (file_) file_->commit();
}
