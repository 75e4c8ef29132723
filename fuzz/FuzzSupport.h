#pragma once
// Helpers shared by the fuzz targets: a property check that stops the run like a crash (so
// libFuzzer saves the input), and text made from input bytes over an alphabet dense in the
// characters the code under test treats specially.
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Printable form of a text for messages: ASCII as is, anything else as \uXXXX; a long text
// is shortened in the middle.
inline std::string Shown(QStringView text) {
    if (text.size() > 160)
        return Shown(text.left(60)) + "...(" + std::to_string(text.size()) + " units)..." + Shown(text.right(60));
    std::string out = "\"";
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != u'\\' && u != u'"') {
            out += static_cast<char>(u);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(u));
            out += buf;
        }
    }
    return out + "\"";
}

inline std::string ShownBytes(std::string_view bytes) {
    if (bytes.size() > 160)
        return ShownBytes(bytes.substr(0, 60)) + "...(" + std::to_string(bytes.size()) + " bytes)..." +
               ShownBytes(bytes.substr(bytes.size() - 60));
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(c));
            out += buf;
        }
    }
    return out + "\"";
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line, const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: property broken: %s\n  %s\n", file, line, what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// Splits the input at 0xFE bytes (a byte the text alphabet below does not use).
inline std::vector<std::string_view> Fields(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> out;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = all.find('\xFE', start);
        if (end == std::string_view::npos) {
            out.push_back(all.substr(start));
            return out;
        }
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
}

inline std::string_view Field(const std::vector<std::string_view>& fields, std::size_t i) {
    return i < fields.size() ? fields[i] : std::string_view();
}

// Bytes below 0x80 are the ASCII character itself (separators, dots, blanks, controls and
// markup all reachable in one byte). 0x80 to 0xFD pick from characters that matter to case
// folding, blanks, separators and encodings, including lone surrogate halves. 0xFF takes the
// next two bytes as one UTF-16 unit, little-endian.
inline QString TextOf(std::string_view bytes) {
    static constexpr char16_t Special[] = {
        0x00A0, 0x3000, 0xFEFF, 0x4E2D, 0x6587, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF0C, 0x00DF, 0x1E9E, 0x0130,
        0x0131, 0x017F, 0x212A, 0x00C5, 0x212B, 0x03A3, 0x03C2, 0x03C3, 0xFB00, 0x0085, 0x009B, 0x2028,
        0x2029, 0xFFFD, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00, 0xD801, 0xDC28, 0xFF0F, 0x2215,
        0xFF3C, 0x00E9, 0x0301, 0x0410, 0x0430, 0xFF21, 0xFF41, 0x0080, 0x009F, 0x00AD, 0x200B, 0x202E,
        0xFF1C, 0xFF1E, 0xFF06, 0x2024, 0x02D0, 0x01C5, 0x1F88, 0x0345, 0x03B9, 0x1FBE, 0x0049, 0x0069,
    };
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += QChar(char16_t(b));
        } else if (b == 0xFF) {
            if (i + 2 < bytes.size()) {
                out += QChar(
                    char16_t(static_cast<unsigned char>(bytes[i + 1]) | static_cast<unsigned char>(bytes[i + 2]) << 8));
                i += 2;
            }
        } else {
            out += QChar(Special[(b - 0x80) % std::size(Special)]);
        }
    }
    return out;
}

}  // namespace fuzz

// Checks a property; on failure prints `detail` (a std::string expression) and aborts.
#define FUZZ_CHECK(cond, detail)                                        \
    do {                                                                \
        if (!(cond)) ::fuzz::Fail(#cond, __FILE__, __LINE__, (detail)); \
    } while (0)
