#include "ReadmeText.h"
#include "AppError.h"

#include <QFile>
#include <QStringDecoder>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

namespace {

QString DecodeWithIconv(const QByteArray& bytes, const QByteArray& charset) {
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

QString Decode(const QByteArray& bytes, const QByteArray& charset) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF")) return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
    const QByteArray name = charset.toUpper();
    if (name == "UTF-8" || name == "UTF8") return QString::fromUtf8(bytes);
    return DecodeWithIconv(bytes, charset);
}

}  // namespace

QString DecodeReadme(const QByteArray& bytes, const QByteArray& localeCharset) {
    QString text = Decode(bytes, localeCharset);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n')) text.chop(1);
    return text;
}

QByteArray LocaleCharset() { return QByteArray(nl_langinfo(CODESET)); }

QByteArray ReadWholeFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw AppError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw AppError(QString::fromLocal8Bit(std::strerror(error)));
        }
        if (n == 0) break;
        bytes.append(chunk, n);
    }
    ::close(fd);
    return bytes;
}
