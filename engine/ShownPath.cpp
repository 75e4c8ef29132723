/*
 * Alternates two steps until the bytes run out: convert the longest valid UTF-8 run in one go,
 * then escape the single byte that stopped it. Validity is settled before Qt decodes, so no byte
 * turns into a replacement character.
 */
#include "ShownPath.h"

namespace {
// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t SequenceLength(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // The bounds test makes a sequence cut off by the end invalid instead of reading past it.
    const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogates
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;
        // Beyond U+10FFFF.
        if (c == 0xF4 && b(1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}
}  // namespace

QString ShownPath(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t valid = i;
        while (valid < bytes.size()) {
            const std::size_t n = SequenceLength(bytes.substr(valid));
            if (n == 0) break;
            valid += n;
        }
        out += QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(valid - i));
        if (valid < bytes.size()) {
            static const char Hex[] = "0123456789ABCDEF";
            const auto c = static_cast<unsigned char>(bytes[valid]);
            out += u"\\x";
            out += QLatin1Char(Hex[c >> 4]);
            out += QLatin1Char(Hex[c & 15]);
            // Only one byte is passed over, so the next is judged afresh: E4 41 becomes "\xE4A",
            // keeping the A.
            ++valid;
        }
        i = valid;
    }
    return out;
}
