/*
 * Turns stored attribute values, either fixed four-byte words or Samba's text and binary forms,
 * into one 32-bit word, giving nullopt for input that does not fit.
 */
#include "DosAttributes.h"

#include <cstring>

namespace dos {
namespace {

std::uint32_t le32(const unsigned char* p) {
    // Each byte is widened before its shift, so a high bit in p[3] does not land in a signed int's
    // sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Parses "0x" and one to eight hex digits, stopping at the first other character: "0x21" and "0x21
// " both give 33. A ninth digit is refused even if the leading ones are zeros.
std::optional<std::uint32_t> parseHexText(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
    std::uint64_t v = 0;
    std::size_t i = 2, digits = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v << 4 | unsigned(d);
        if (++digits > 8) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<std::uint32_t> ParseNtfsAttribBe(std::string_view value) {
    if (value.size() != 4) return std::nullopt;
    auto* p = reinterpret_cast<const unsigned char*>(value.data());
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::optional<std::uint32_t> ParseCifsDosAttrib(std::string_view value) {
    if (value.size() != 4) return std::nullopt;
    std::uint32_t v;
    std::memcpy(&v, value.data(), 4);
    return v;
}

// The binary word is preferred; the text before the NUL is the fallback when the blob is cut
// short, has another version or marks its word as not valid.
std::optional<std::uint32_t> ParseSambaDosAttrib(std::string_view value) {
    auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t n = value.size();
    std::size_t nul = value.find('\0');
    std::string_view text = value.substr(0, nul == std::string_view::npos ? n : nul);
    if (nul == std::string_view::npos) return parseHexText(text);

    // The binary form: text, align to 2, u16 version, u16 level, align to 4, then the info.
    std::size_t pos = (nul + 1 + 1) & ~std::size_t(1);
    if (pos + 4 <= n) {
        std::uint16_t version = le16(p + pos);
        pos = (pos + 4 + 3) & ~std::size_t(3);
        if (version == 1) {
            if (pos + 4 <= n) return le32(p + pos);
        } else if (version >= 2 && version <= 5) {
            if (pos + 8 <= n) {
                std::uint32_t flags = le32(p + pos);
                // Version 3 yields its word only with bit 0 of the flags set.
                if (version != 3 || (flags & 1)) return le32(p + pos + 4);
            }
        }
    }
    return parseHexText(text);
}

}  // namespace dos
