#include "DisplayName.h"

#include <iterator>
#include <memory>

namespace {

constexpr char16_t Replacement = 0xFFFD;

// Length of the valid UTF-8 sequence starting at s[i] and its code point, or 0.
int decodeOne(std::string_view s, std::size_t i, char32_t* cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    int len;
    char32_t v;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        v = c & 0x07;
    } else
        return 0;
    if (i + static_cast<std::size_t>(len) > s.size()) return 0;
    for (int k = 1; k < len; ++k) {
        const unsigned char t = b(i + static_cast<std::size_t>(k));
        if ((t & 0xC0) != 0x80) return 0;
        v = v << 6 | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return len;
}

// Characters a display acts on instead of showing: C0 and C1 controls (line breaks such as LF,
// CR and NEL, and the starts of terminal escapes: ESC, CSI), the Unicode line and paragraph
// separators, and the bidirectional embeddings, overrides and isolates. These last reorder the
// text after them to the end of the line: "report<U+202E>fdp.exe" would be shown as
// "reportexe.pdf", and the attribute text the index line goes on with would be reversed.
bool ActsOnDisplay(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

void AppendDisplayName(QString& out, std::string_view s) {
    // Decoded into a local buffer and appended once: a name never has more UTF-16 units
    // than bytes.
    char16_t stack[512];
    std::unique_ptr<char16_t[]> heap;
    char16_t* buf = stack;
    if (s.size() > std::size(stack)) {
        heap = std::make_unique_for_overwrite<char16_t[]>(s.size());
        buf = heap.get();
    }
    std::size_t n = 0, i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            buf[n++] = c;
            ++i;
            continue;
        }
        char32_t cp;
        const int len = decodeOne(s, i, &cp);
        if (len == 0 || ActsOnDisplay(cp)) {
            buf[n++] = Replacement;
            i += len == 0 ? 1 : static_cast<std::size_t>(len);
            continue;
        }
        if (cp >= 0x10000) {
            buf[n++] = QChar::highSurrogate(cp);
            buf[n++] = QChar::lowSurrogate(cp);
        } else {
            buf[n++] = static_cast<char16_t>(cp);
        }
        i += static_cast<std::size_t>(len);
    }
    out.append(QStringView(buf, static_cast<qsizetype>(n)));
}

bool ShownAsItsBytes(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            ++i;
            continue;
        }
        char32_t cp;
        const int len = decodeOne(s, i, &cp);
        if (len == 0 || ActsOnDisplay(cp)) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

QString DisplayName(std::string_view bytes) {
    QString out;
    AppendDisplayName(out, bytes);
    return out;
}
