#include "TextFileWriter.h"
#include "AppError.h"
#include "CharsetEncoder.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/statvfs.h>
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

// The name must lead to a regular file, or to nothing yet. A link that leads nowhere would
// create a file under another name, perhaps in another folder; a loop of links, a pipe, a
// socket or a device would be replaced by a plain file. The user is told instead, with the
// system's reason for a broken link and "File exists" for a file of another kind. A folder
// gets its own reason when the file is opened.
void RefuseWhatIsNoFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) return;  // nothing there: opening says why if it must
    int err = 0;
    if (::stat(name.constData(), &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        err = EEXIST;
    if (err != 0) throw AppError(QStringLiteral("Cannot create file \"%1\". %2").arg(FullPath(path), SystemReason(err)));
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

// Encodes `lines` in the text file form into `bytes`, calling `flush` (which empties them)
// whenever they reach `chunk` bytes; what is left at the end stays in `bytes`.
template <typename Flush>
void EncodeLines(const IndexList& lines, CharsetEncoder& encoder, QByteArray& bytes, qsizetype chunk, Flush flush) {
    if (encoder.isUtf8()) bytes.append("\xEF\xBB\xBF");
    std::u16string stage;
    if (!encoder.isUtf8()) stage.reserve(StageUnits + 1024);
    auto flushStage = [&] {
        encoder.encode(QStringView(stage.data(), static_cast<qsizetype>(stage.size())), bytes);
        stage.clear();
        if (bytes.size() >= chunk) flush();
    };
    for (qsizetype i = 0; i < lines.count(); ++i) {
        const QStringView line = lines.at(i);
        if (encoder.isUtf8()) {
            // UTF-8 has no per-call set-up: encode each line in place, no staging copy.
            encoder.encode(line, bytes);
            bytes.append("\r\n", 2);
            if (bytes.size() >= chunk) flush();
            continue;
        }
        stage.append(line.utf16(), static_cast<std::size_t>(line.size()));
        stage.append(u"\r\n");
        if (stage.size() >= StageUnits) flushStage();
    }
    flushStage();
    encoder.finish(bytes);
}

// QSaveFile could not place its temporary file. Where that is because the folder refuses new
// files to this user while the file itself may be written, the file is written in place.
bool MayBeWrittenOnlyInPlace(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || ::access(QFile::encodeName(real).constData(), W_OK) != 0) return false;
    return ::access(QFile::encodeName(QFileInfo(real).absolutePath()).constData(), W_OK) != 0 && errno == EACCES;
}

// Overwriting in place cannot be atomic, so the whole text is made first and its room on the
// disk is taken before the old text is touched: a full disk or a file-size limit then fails
// with the old file as it was.
void WriteInPlace(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw AppError(QStringLiteral("Cannot create file \"%1\". %2").arg(FullPath(path), SystemReason(errno)));
    auto fail = [&](int err) {
        ::close(fd);
        throw AppError(QStringLiteral("Cannot write file \"%1\". %2").arg(FullPath(path), SystemReason(err)));
    };
    struct stat old {};
    if (::fstat(fd, &old) != 0) fail(errno);
    const off_t size = static_cast<off_t>(bytes.size());
    rlimit cap {};
    if (::getrlimit(RLIMIT_FSIZE, &cap) == 0 && cap.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(size) > cap.rlim_cur)
        fail(EFBIG);
    if (size > 0) {
        int rc;
        while ((rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size)) != 0 && errno == EINTR) {
        }
        if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            const int err = errno;
            (void)::ftruncate(fd, old.st_size);  // gives back what was taken past the old end
            fail(err);
        }
        // A file system that cannot reserve room: at least the free space must cover the growth.
        struct statvfs disk {};
        const off_t growth = size - static_cast<off_t>(old.st_blocks) * 512;
        if (rc != 0 && growth > 0 && ::fstatvfs(fd, &disk) == 0 &&
            static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < static_cast<unsigned long long>(growth))
            fail(ENOSPC);
    }
    const char* p = bytes.constData();
    off_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, p + done, static_cast<std::size_t>(size - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (::ftruncate(fd, size) != 0) fail(errno);
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) fail(errno);
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw AppError(QStringLiteral("Cannot write file \"%1\". %2").arg(FullPath(path), SystemReason(errno)));
}
}  // namespace

void WriteTextFile(const IndexList& lines, const QString& path) {
    RefuseWhatIsNoFile(path);
    CharsetEncoder encoder(OutputCharset());

    // A temporary file in the same folder replaces the target only once every byte is
    // written and flushed, so a failed save leaves the previous file as it was. QSaveFile's
    // own fallback for a folder that refuses new files is not used: it empties the old file
    // before the new text is known to fit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (!MayBeWrittenOnlyInPlace(path))
            throw AppError(QStringLiteral("Cannot create file \"%1\". %2").arg(FullPath(path), CreateFailureReason(path, file)));
        QByteArray bytes;
        EncodeLines(lines, encoder, bytes, std::numeric_limits<qsizetype>::max(), [] {});
        WriteInPlace(path, bytes);
        return;
    }

    QByteArray bytes;
    bytes.reserve(WriteBytes + static_cast<qsizetype>(StageUnits) * 4 + 64);
    EncodeLines(lines, encoder, bytes, WriteBytes, [&] {
        WriteChunk(file, path, bytes);
        bytes.resize(0);  // keeps the buffer for the next chunk
    });
    if (!bytes.isEmpty()) WriteChunk(file, path, bytes);
    // A full disk or an I/O error may show only when the data reaches the disk; flushing here
    // reports it with its reason (commit flushes too, then finds nothing left to do).
    while (::fdatasync(file.handle()) != 0) {
        if (errno != EINTR) FailWriting(file, path, errno);
    }

    if (!file.commit())
        throw AppError(QStringLiteral("Cannot write file \"%1\". %2").arg(FullPath(path), file.errorString()));
}
