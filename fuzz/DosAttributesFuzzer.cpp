// The parsers of the DOS attribute word: the 4-byte words of ntfs-3g/ntfs3 and CIFS, and
// Samba's user.DOSATTRIB in all its versions, and the mapping of the word to kinds.
//
// The whole input is first parsed as it is (no read outside the value, no answer without a
// reason). Then it drives the making of a well-formed user.DOSATTRIB blob, cut anywhere, whose
// word is known from how it was made.
#include "AttributeKind.h"
#include "DosAttributes.h"
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

using fuzz::ShownBytes;

namespace {

std::string Shown(std::optional<std::uint32_t> w) { return w ? std::to_string(*w) : std::string("none"); }

// The legacy text: "0x" and one to eight hex digits; whatever follows the digits is ignored.
std::optional<std::uint32_t> TextWord(std::string_view t) {
    if (t.size() < 3 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return std::nullopt;
    std::size_t digits = 0;
    while (2 + digits < t.size() && std::isxdigit(static_cast<unsigned char>(t[2 + digits]))) ++digits;
    if (digits == 0 || digits > 8) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(std::string(t.substr(2, digits)), nullptr, 16));
}

void CheckAsItIs(std::string_view value) {
    const auto ntfs = dos::ParseNtfsAttribBe(value);
    const auto cifs = dos::ParseCifsDosAttrib(value);
    if (value.size() == 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(value.data());
        std::uint32_t host;
        std::memcpy(&host, p, 4);
        FUZZ_CHECK(ntfs == (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]),
                   "ntfs word of " + ShownBytes(value) + " = " + Shown(ntfs));
        FUZZ_CHECK(cifs == host, "cifs word of " + ShownBytes(value) + " = " + Shown(cifs));
    } else {
        FUZZ_CHECK(!ntfs && !cifs, "a 4-byte word from " + std::to_string(value.size()) + " bytes");
    }

    const auto samba = dos::ParseSambaDosAttrib(value);
    const std::size_t nul = value.find('\0');
    if (nul == std::string_view::npos) {
        FUZZ_CHECK(samba == TextWord(value), "legacy text " + ShownBytes(value) + " gave " + Shown(samba));
    } else if (samba && !TextWord(value.substr(0, nul))) {
        // Without a usable text, the word can only come from the binary part: a known version
        // whose fields were all there.
        const std::size_t verPos = (nul + 2) & ~std::size_t(1);
        FUZZ_CHECK(verPos + 4 <= value.size(), "a word from a blob too short for its version: " + ShownBytes(value));
        const unsigned version =
            static_cast<unsigned char>(value[verPos]) | static_cast<unsigned char>(value[verPos + 1]) << 8;
        const std::size_t infoPos = (verPos + 4 + 3) & ~std::size_t(3);
        FUZZ_CHECK(version >= 1 && version <= 5 && infoPos + (version == 1 ? 4 : 8) <= value.size(),
                   "a word from version " + std::to_string(version) + " in " + ShownBytes(value));
    }
    if (samba) {
        const AttributeSet kinds = FromWindowsAttributeWord(*samba);
        // 0x10 directory, 0x40 reparse/link, 0x400: never Device or ReparsePoint.
        FUZZ_CHECK(!kinds.contains(AttributeKind::Device) && !kinds.contains(AttributeKind::ReparsePoint),
                   "kinds never met on Linux from word " + Shown(samba));
    }
}

void PutLe(std::string& blob, std::size_t pos, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) blob[pos + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k) & 0xFF);
}

void CheckMadeBlob(FuzzedDataProvider& in) {
    // The text Samba writes ("0x" + hex), its upper-case form, or any text.
    const std::uint32_t textWord = in.ConsumeIntegral<std::uint32_t>();
    std::string text;
    char buf[16];
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        std::snprintf(buf, sizeof buf, "0x%x", unsigned(textWord));
        text = buf;
        break;
    case 1:
        std::snprintf(buf, sizeof buf, "0X%X", unsigned(textWord));
        text = buf;
        break;
    case 2: text = in.ConsumeRandomLengthString(24); break;
    default: break;
    }
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    const auto fromText = TextWord(text);

    const bool legacy = in.ConsumeBool();
    const std::uint8_t versionPick = in.ConsumeIntegral<std::uint8_t>();
    const std::uint16_t version = versionPick < 224 ? versionPick % 7 : in.ConsumeIntegral<std::uint16_t>();
    const std::uint16_t level = in.ConsumeBool() ? version : in.ConsumeIntegral<std::uint16_t>();
    const std::uint32_t flags = in.ConsumeIntegral<std::uint32_t>();
    const std::uint32_t attrib = in.ConsumeIntegral<std::uint32_t>();
    const std::size_t tail = in.ConsumeIntegralInRange<std::size_t>(0, 40);

    std::string blob = text;
    const std::size_t verPos = (text.size() + 2) & ~std::size_t(1);
    const std::size_t infoPos = (verPos + 4 + 3) & ~std::size_t(3);
    std::optional<std::uint32_t> want = fromText;
    if (!legacy) {
        blob.resize(infoPos + 8 + tail, '\0');
        for (std::size_t i = infoPos; i < blob.size(); ++i)
            blob[i] = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
        PutLe(blob, verPos, version, 2);
        PutLe(blob, verPos + 2, level, 2);
        if (version == 1) {
            PutLe(blob, infoPos, attrib, 4);
        } else {
            PutLe(blob, infoPos, flags, 4);
            PutLe(blob, infoPos + 4, attrib, 4);
        }
        // Cut anywhere after the text's end: a field that is not whole is not read.
        const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(text.size() + 1, blob.size());
        blob.resize(cut);
        const bool known = version >= 1 && version <= 5 && (version != 3 || (flags & 1));
        if (known && cut >= infoPos + (version == 1 ? 4 : 8)) want = attrib;
    }
    const auto got = dos::ParseSambaDosAttrib(blob);
    FUZZ_CHECK(got == want, "user.DOSATTRIB version " + std::to_string(version) + " flags " + std::to_string(flags) +
                                " text " + ShownBytes(text) + " blob " + ShownBytes(blob) + " gave " + Shown(got) +
                                ", expected " + Shown(want));

    // The 4-byte words of a known word.
    const unsigned char be[4] = {static_cast<unsigned char>(attrib >> 24), static_cast<unsigned char>(attrib >> 16),
                                 static_cast<unsigned char>(attrib >> 8), static_cast<unsigned char>(attrib)};
    FUZZ_CHECK(dos::ParseNtfsAttribBe(std::string_view(reinterpret_cast<const char*>(be), 4)) == attrib, "ntfs word");
    FUZZ_CHECK(dos::ParseCifsDosAttrib(std::string_view(reinterpret_cast<const char*>(&attrib), 4)) == attrib,
               "cifs word");

    // Each flag of the word maps to its kind, as the attribute table lists them.
    static constexpr std::pair<std::uint32_t, AttributeKind> Table[] = {
        {0x1, AttributeKind::ReadOnly},     {0x2, AttributeKind::Hidden},      {0x4, AttributeKind::System},
        {0x10, AttributeKind::Directory},   {0x20, AttributeKind::Archive},    {0x40, AttributeKind::SymLink},
        {0x80, AttributeKind::Normal},      {0x100, AttributeKind::Temporary}, {0x200, AttributeKind::Sparse},
        {0x800, AttributeKind::Compressed}, {0x1000, AttributeKind::Offline},  {0x2000, AttributeKind::NotIndexed},
        {0x4000, AttributeKind::Encrypted},
    };
    AttributeSet expected;
    for (const auto& [flag, kind] : Table)
        if (attrib & flag) expected.insert(kind);
    FUZZ_CHECK(FromWindowsAttributeWord(attrib) == expected, "kinds of word " + std::to_string(attrib));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckAsItIs(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider in(data, size);
    CheckMadeBlob(in);
    return 0;
}
