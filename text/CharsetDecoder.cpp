#include "CharsetDecoder.h"
#include "IconvConverter.h"
#include "TextCharset.h"

#include <QStringDecoder>
#include <cerrno>

namespace {

QString DecodeWithIconv(const QByteArray& bytes, const QByteArray& charset, bool cut) {
    IconvConverter iconv(IconvConverter::Utf16Host, charset.constData());
    if (!iconv.valid()) return QString::fromLatin1(bytes);
    QByteArray utf16;
    const char* in = bytes.constData();
    std::size_t inLeft = static_cast<std::size_t>(bytes.size());
    while (const int error = iconv.convert(in, inLeft, utf16, 2)) {
        if (error == EINVAL && cut) break;  // the character the cut split
        // An invalid or cut-off sequence: one replacement character, then go on after its
        // first byte.
        const char16_t replacement = QChar::ReplacementCharacter;
        utf16.append(reinterpret_cast<const char*>(&replacement), sizeof replacement);
        ++in;
        --inLeft;
        iconv.reset();
    }
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

// A decoder keeps the bytes of an unfinished character for the next call; the start of a
// longer file has no next call, so they are simply not shown.
QString DecodeUnicode(QStringConverter::Encoding encoding, const QByteArray& bytes, bool cut) {
    QStringDecoder decoder(encoding, cut ? QStringConverter::Flag::Default : QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (cut && !text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    return text;
}

}  // namespace

QString DecodeText(const QByteArray& bytes, const QByteArray& charset, bool cut) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return DecodeUnicode(QStringConverter::Utf8, bytes.mid(3), cut);
    if (bytes.startsWith("\xFF\xFE")) return DecodeUnicode(QStringConverter::Utf16LE, bytes.mid(2), cut);
    if (bytes.startsWith("\xFE\xFF")) return DecodeUnicode(QStringConverter::Utf16BE, bytes.mid(2), cut);
    if (IsUtf8Charset(charset)) return DecodeUnicode(QStringConverter::Utf8, bytes, cut);
    return DecodeWithIconv(bytes, charset, cut);
}
