#include "CharsetEncoder.h"
#include "AppError.h"
#include "TextCharset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cerrno>

CharsetEncoder::CharsetEncoder(const QByteArray& charset) : utf8_(IsUtf8Charset(charset)) {
    if (utf8_) return;
    iconv_ = std::make_unique<IconvConverter>(charset.constData(), IconvConverter::Utf16Host);
    if (!iconv_->valid())
        throw AppError(QStringLiteral("No conversion to the character set %1").arg(QString::fromLatin1(charset)));
}

void CharsetEncoder::encode(QStringView text, QByteArray& out) {
    if (text.isEmpty()) return;
    if (utf8_)
        encodeUtf8(text, out);
    else
        encodeIconv(text, out);
}

// Hand-rolled rather than QStringEncoder, which writes U+FFFD for a lone surrogate where every
// other set here writes "?". QStringView::toUtf8 writes the same bytes as fast, but the
// temporary it makes for each line let the window's memory creep over long use; this loop
// writes straight into the buffer.
void CharsetEncoder::encodeUtf8(QStringView text, QByteArray& out) {
    const qsizetype start = out.size();
    out.resize(start + text.size() * 3);
    auto* d = reinterpret_cast<unsigned char*>(out.data() + start);
    const char16_t* s = text.utf16();
    const char16_t* const end = s + text.size();
    while (s < end) {
        // Index text is mostly ASCII (markup, digits, Latin names): four units at a time.
        if (end - s >= 4) {
            std::uint64_t four;
            std::memcpy(&four, s, sizeof four);
            if ((four & 0xFF80FF80FF80FF80ULL) == 0) {
                d[0] = static_cast<unsigned char>(s[0]);
                d[1] = static_cast<unsigned char>(s[1]);
                d[2] = static_cast<unsigned char>(s[2]);
                d[3] = static_cast<unsigned char>(s[3]);
                d += 4;
                s += 4;
                continue;
            }
        }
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
    const char* in = reinterpret_cast<const char*>(text.utf16());
    std::size_t inLeft = static_cast<std::size_t>(text.size()) * 2;
    // Two bytes of output a byte of UTF-16 covers GB18030, the widest of the sets a locale uses.
    while (iconv_->convert(in, inLeft, out, 2) != 0) {
        // EILSEQ (the set lacks the character, or a lone surrogate) or EINVAL (a high
        // surrogate at the very end): write "?" in its place and go on after it.
        out += '?';
        replaced = true;
        const char16_t* at = reinterpret_cast<const char16_t*>(in);
        const bool pair = at + 1 < end && at[0] >= 0xD800 && at[0] < 0xDC00 && at[1] >= 0xDC00 && at[1] <= 0xDFFF;
        const std::size_t skip = pair ? 4 : 2;
        in += skip;
        inLeft -= skip;
    }
    return replaced;
}

void CharsetEncoder::finish(QByteArray& out) {
    if (!utf8_) iconv_->finish(out);
}
