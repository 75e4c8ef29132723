#include "TextFileWriter.h"
#include "AppError.h"
#include "CharsetEncoder.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// UTF-16 units gathered before one conversion call, and bytes gathered before one write:
// a million-line index then costs a few dozen calls instead of millions.
constexpr std::size_t StageUnits = 256 * 1024;
constexpr qsizetype WriteBytes = 4 * 1024 * 1024;

QString FullPath(const QString& path) {
    return QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
}

QString SystemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// QSaveFile words two refusals itself (a folder in the way, an existing file it may not
// write); the user is shown the system's reason for those too, as for every other file that
// cannot be created.
QString CreateFailureReason(const QString& path, const QSaveFile& file) {
    const QFileInfo info(path);
    if (info.isDir()) return SystemReason(EISDIR);
    if (info.exists() && ::access(QFile::encodeName(path).constData(), W_OK) != 0) return SystemReason(errno);
    return file.errorString();
}

// A link that leads nowhere names no file: writing through it would create one under another
// name, perhaps in another folder, and a loop of links would be replaced by a plain file. The
// user is told instead, with the reason the system gives for the name.
void RefuseBrokenLink(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
    if (::stat(name.constData(), &st) == 0) return;
    throw AppError(QStringLiteral("Cannot create file \"%1\". %2").arg(FullPath(path), SystemReason(errno)));
}

[[noreturn]] void FailWriting(QSaveFile& file, const QString& path, int err) {
    const QString reason = SystemReason(err);
    file.cancelWriting();
    throw AppError(QStringLiteral("Cannot write file \"%1\". %2").arg(FullPath(path), reason));
}

// Writes straight to the descriptor so that a failure reports the system's own reason
// (QFileDevice keeps only a generic text once errno has moved on).
void WriteChunk(QSaveFile& file, const QString& path, const QByteArray& bytes) {
    const int fd = file.handle();
    const char* p = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailWriting(file, path, n < 0 ? errno : ENOSPC);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Start writing back what is there while the next chunk is converted, so the final
    // flush has little left to wait for. Only a hint: its failure changes nothing.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}
}  // namespace

QByteArray OutputCharset() {
    QByteArray name(nl_langinfo(CODESET));
    // The C and POSIX locales promise only ASCII, which would turn every Chinese mark of the
    // index into "?". Qt reads and writes file names as UTF-8 there, so the index does too.
    if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII") return QByteArrayLiteral("UTF-8");
    return name;
}

void WriteTextFile(const IndexList& lines, const QString& path) {
    RefuseBrokenLink(path);
    CharsetEncoder encoder(OutputCharset());

    // A temporary file in the same folder replaces the target only once every byte is
    // written and flushed, so a failed save leaves the previous file as it was. Where the
    // folder refuses new files but the file itself may be written, it is written in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Cannot create file \"%1\". %2").arg(FullPath(path), CreateFailureReason(path, file)));

    QByteArray bytes;
    bytes.reserve(WriteBytes + static_cast<qsizetype>(StageUnits) * 4 + 64);
    if (encoder.isUtf8()) bytes.append("\xEF\xBB\xBF");

    std::u16string stage;
    stage.reserve(StageUnits + 1024);
    auto flushStage = [&] {
        encoder.encode(QStringView(stage.data(), static_cast<qsizetype>(stage.size())), bytes);
        stage.clear();
        if (bytes.size() >= WriteBytes) {
            WriteChunk(file, path, bytes);
            bytes.resize(0);  // keeps the buffer for the next chunk
        }
    };
    for (qsizetype i = 0; i < lines.count(); ++i) {
        const QStringView line = lines.at(i);
        if (encoder.isUtf8()) {
            // UTF-8 has no per-call set-up: encode each line in place, no staging copy.
            encoder.encode(line, bytes);
            bytes.append("\r\n", 2);
            if (bytes.size() >= WriteBytes) {
                WriteChunk(file, path, bytes);
                bytes.resize(0);
            }
            continue;
        }
        stage.append(line.utf16(), static_cast<std::size_t>(line.size()));
        stage.append(u"\r\n");
        if (stage.size() >= StageUnits) flushStage();
    }
    flushStage();
    encoder.finish(bytes);
    if (!bytes.isEmpty()) WriteChunk(file, path, bytes);
    // A full disk or an I/O error may show only when the data reaches the disk; flushing here
    // reports it with its reason (commit flushes too, then finds nothing left to do).
    while (::fdatasync(file.handle()) != 0) {
        if (errno != EINTR) FailWriting(file, path, errno);
    }

    if (!file.commit())
        throw AppError(QStringLiteral("Cannot write file \"%1\". %2").arg(FullPath(path), file.errorString()));
}
