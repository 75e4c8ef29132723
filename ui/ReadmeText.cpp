#include "ReadmeText.h"
#include "SystemErrorText.h"
#include "AppError.h"
#include "CharsetDecoder.h"
#include "TextCharset.h"
#include "UniqueFd.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString ReadmeCutNote() { return QStringLiteral("……（Readme.txt超过1 MiB，只显示前1 MiB）"); }

QString DecodeReadme(const QByteArray& bytes, const QByteArray& charset, bool cut) {
    QString text = DecodeText(bytes, charset, cut);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n')) text.chop(1);
    return text;
}

std::optional<FileHead> ReadFileHead(const QString& path, qsizetype limit) {
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file is opened: opening a device can act on it (a tape rewinds, a
    // watchdog starts), and a pipe or socket holds no notes.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The name may be given to a pipe between that look and the opening: without O_NONBLOCK
    // the opening would wait for a writer that never comes. What was opened is what counts.
    const UniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT) return std::nullopt;  // gone since the look: as if never there
    if (!fd.valid()) throw AppError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, SystemErrorText(errno)));
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // One byte past the limit tells whether there is more; the size could be stale, and a
    // sparse file of any size reads as zeros, so only the reading decides.
    FileHead head;
    head.bytes.resize(limit + 1);
    qsizetype got = 0;
    while (got < head.bytes.size()) {
        const ssize_t n = ::read(fd.get(), head.bytes.data() + got, static_cast<size_t>(head.bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw AppError(SystemErrorText(errno));
        if (n == 0) break;
        got += n;
    }
    head.cut = got > limit;
    head.bytes.resize(std::min(got, limit));
    return head;
}

std::optional<QString> ReadmeNotes(const QString& path) {
    const std::optional<FileHead> head = ReadFileHead(path, ReadmeLimit);
    if (!head) return std::nullopt;
    QString text = DecodeReadme(head->bytes, OutputCharset(), head->cut);
    if (head->cut) text += u'\n' + ReadmeCutNote();
    return text;
}
