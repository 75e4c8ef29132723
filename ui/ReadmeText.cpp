#include "ReadmeText.h"
#include "AppError.h"
#include "TextCharset.h"
#include "UniqueFd.h"

#include <QFile>
#include <QStringDecoder>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString DecodeWithIconv(const QByteArray& bytes, const QByteArray& charset, bool cut) {
    // UTF-16 in this machine's byte order, so the buffer can be read as char16_t.
    const char* utf16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
    iconv_t cd = iconv_open(utf16, charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes);
    QString text;
    text.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char16_t buffer[4096];
    while (inLeft > 0) {
        char* out = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        text.append(QStringView(buffer, qsizetype((sizeof buffer - outLeft) / sizeof(char16_t))));
        if (r == size_t(-1) && errno == EINVAL && cut) break;  // the character the cut split
        if (r == size_t(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: one replacement character, then go on.
            text.append(QChar::ReplacementCharacter);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return text;
}

// A decoder keeps the bytes of an unfinished character for the next call; the start of a
// longer file has no next call, so they are simply not shown.
QString DecodeUnicode(QStringConverter::Encoding encoding, const QByteArray& bytes, bool cut) {
    QStringDecoder decoder(encoding, cut ? QStringConverter::Flag::Default : QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (cut && !text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    return text;
}

QString Decode(const QByteArray& bytes, const QByteArray& charset, bool cut) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return DecodeUnicode(QStringConverter::Utf8, bytes.mid(3), cut);
    if (bytes.startsWith("\xFF\xFE")) return DecodeUnicode(QStringConverter::Utf16LE, bytes.mid(2), cut);
    if (bytes.startsWith("\xFE\xFF")) return DecodeUnicode(QStringConverter::Utf16BE, bytes.mid(2), cut);
    const QByteArray name = charset.toUpper();
    if (name == "UTF-8" || name == "UTF8") return DecodeUnicode(QStringConverter::Utf8, bytes, cut);
    return DecodeWithIconv(bytes, charset, cut);
}

}  // namespace

QString ReadmeCutNote() { return QStringLiteral("……（Readme.txt超过1 MiB，只显示前1 MiB）"); }

QString DecodeReadme(const QByteArray& bytes, const QByteArray& charset, bool cut) {
    QString text = Decode(bytes, charset, cut);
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
    if (!fd.valid()) throw AppError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, SystemReason(errno)));
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // One byte past the limit tells whether there is more; the size could be stale, and a
    // sparse file of any size reads as zeros, so only the reading decides.
    FileHead head;
    head.bytes.resize(limit + 1);
    qsizetype got = 0;
    while (got < head.bytes.size()) {
        const ssize_t n = ::read(fd.get(), head.bytes.data() + got, static_cast<size_t>(head.bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw AppError(SystemReason(errno));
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
