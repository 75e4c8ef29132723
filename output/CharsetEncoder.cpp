#include "CharsetEncoder.h"
#include "AppError.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>

namespace {
constexpr const char* Utf16Host = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

QByteArray Normalized(const QByteArray& name) {
    QByteArray n = name.toUpper();
    n.replace('-', "").replace('_', "");
    return n;
}
}  // namespace

bool CharsetEncoder::IsUtf8Name(const QByteArray& charset) { return Normalized(charset) == "UTF8"; }

CharsetEncoder::CharsetEncoder(const QByteArray& charset) : utf8_(IsUtf8Name(charset)) {
    if (utf8_) return;
    cd_ = iconv_open(charset.constData(), Utf16Host);
    if (cd_ == reinterpret_cast<iconv_t>(-1))
        throw AppError(QStringLiteral("No conversion to the character set %1").arg(QString::fromLatin1(charset)));
}

CharsetEncoder::~CharsetEncoder() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
}

void CharsetEncoder::encode(QStringView text, QByteArray& out) {
    if (text.isEmpty()) return;
    if (utf8_)
        encodeUtf8(text, out);
    else
        encodeIconv(text, out);
}

// Hand-rolled rather than QStringEncoder so that a lone surrogate becomes "?" like in every
// other character set, and so that ASCII (most of an index: paths, digits) is copied in a
// tight loop without per-call set-up.
void CharsetEncoder::encodeUtf8(QStringView text, QByteArray& out) {
    const qsizetype start = out.size();
    out.resize(start + text.size() * 3);
    auto* d = reinterpret_cast<unsigned char*>(out.data() + start);
    const char16_t* s = text.utf16();
    const char16_t* const end = s + text.size();
    while (s < end) {
        const char32_t c = *s++;
        if (c < 0x80) {
            *d++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *d++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *d++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            *d++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *d++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *d++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0xDC00 && s < end && *s >= 0xDC00 && *s <= 0xDFFF) {
            // A surrogate pair: 4 bytes for 2 units, so the 3-per-unit room suffices.
            const char32_t u = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
            *d++ = static_cast<unsigned char>(0xF0 | (u >> 18));
            *d++ = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
            *d++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            *d++ = '?';
        }
    }
    out.resize(reinterpret_cast<char*>(d) - out.data());
}

void CharsetEncoder::encodeIconv(QStringView text, QByteArray& out) {
    // glibc converts in steps (UTF-16 to UCS-4 to the target); when a later step meets a
    // character it cannot hold, the earlier step converts its input again up to that point,
    // so each such character costs in proportion to the slice it is in. Slices shrink after
    // one that held such characters and grow back after clean ones: plain text goes in large
    // slices, names full of emoji in small ones.
    constexpr qsizetype SmallSlice = 128, LargeSlice = 4096;
    for (qsizetype from = 0; from < text.size();) {
        qsizetype n = std::min(slice_, text.size() - from);
        if (from + n < text.size() && text[from + n - 1].isHighSurrogate() && text[from + n].isLowSurrogate()) --n;
        const bool replaced = encodeSlice(text.mid(from, n), out);
        slice_ = replaced ? SmallSlice : std::min(slice_ * 2, LargeSlice);
        from += n;
    }
}

bool CharsetEncoder::encodeSlice(QStringView text, QByteArray& out) {
    bool replaced = false;
    const char16_t* const end = text.utf16() + text.size();
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.utf16()));
    std::size_t inLeft = static_cast<std::size_t>(text.size()) * 2;
    qsizetype used = out.size();
    // Four bytes a unit covers GB18030, the widest of the sets a locale uses; E2BIG grows it.
    out.resize(used + text.size() * 4 + 16);
    while (inLeft > 0) {
        char* o = out.data() + used;
        std::size_t outLeft = static_cast<std::size_t>(out.size() - used);
        const std::size_t rc = iconv(cd_, &in, &inLeft, &o, &outLeft);
        used = o - out.data();
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() + std::max<qsizetype>(64, static_cast<qsizetype>(inLeft) * 2));
            continue;
        }
        // EILSEQ (the set lacks the character, or a lone surrogate) or EINVAL (a high
        // surrogate at the very end): write "?" in its place and go on after it.
        if (out.size() - used < 1) out.resize(out.size() + 64);
        out[used++] = '?';
        replaced = true;
        const char16_t* at = reinterpret_cast<const char16_t*>(in);
        const bool pair = at + 1 < end && at[0] >= 0xD800 && at[0] < 0xDC00 && at[1] >= 0xDC00 && at[1] <= 0xDFFF;
        const std::size_t skip = pair ? 4 : 2;
        in += skip;
        inLeft -= skip;
    }
    out.resize(used);
    return replaced;
}

void CharsetEncoder::finish(QByteArray& out) {
    if (utf8_) return;
    char buf[32];
    char* o = buf;
    std::size_t left = sizeof buf;
    iconv(cd_, nullptr, nullptr, &o, &left);
    out.append(buf, o - buf);
}
