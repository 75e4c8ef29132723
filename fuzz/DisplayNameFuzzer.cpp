// The text shown for a name's raw bytes. The input is the name.
#include "DisplayName.h"
#include "FuzzSupport.h"

using fuzz::Shown;
using fuzz::ShownBytes;

namespace {

constexpr char16_t Replacement = 0xFFFD;

// What a display acts on instead of showing: C0 and C1 controls and DEL (line breaks LF, CR and
// NEL, terminal escapes ESC and CSI), the line and paragraph separators, and the bidirectional
// embeddings, overrides and isolates.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

QString PrintableAscii(QStringView s) {
    QString out;
    for (QChar c : s)
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString shown = DisplayName(bytes);

    // Clean text: nothing a display acts on, no unpaired surrogate, never longer than the bytes
    // (the conversion's buffer relies on that).
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown[i];
        FUZZ_CHECK(!IsControl(c.unicode()), "control character in " + Shown(shown) + " from " + ShownBytes(bytes));
        if (c.isHighSurrogate()) {
            FUZZ_CHECK(i + 1 < shown.size() && shown[i + 1].isLowSurrogate(), "unpaired surrogate in " + Shown(shown));
            ++i;
        } else {
            FUZZ_CHECK(!c.isLowSurrogate(), "unpaired surrogate in " + Shown(shown));
        }
    }
    FUZZ_CHECK(shown.size() <= static_cast<qsizetype>(size), "longer than its bytes: " + ShownBytes(bytes));

    // Valid UTF-8 is shown as it is, what a display acts on aside.
    const QString decoded = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(size));
    if (decoded.toUtf8() == QByteArray(bytes.data(), static_cast<qsizetype>(size))) {
        QString want;
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            const QChar c = decoded[i];
            want += IsControl(c.unicode()) ? QChar(Replacement) : c;
        }
        FUZZ_CHECK(shown == want, "valid UTF-8 " + ShownBytes(bytes) + " shown as " + Shown(shown));
    }

    // Printable ASCII bytes are never swallowed by a broken sequence next to them.
    QString asciiIn;
    for (unsigned char b : bytes)
        if (b >= 0x20 && b < 0x7F) asciiIn += QChar(char16_t(b));
    FUZZ_CHECK(PrintableAscii(shown) == asciiIn, "ASCII lost or added in " + ShownBytes(bytes) + " -> " + Shown(shown));

    // Shown text is shown as itself.
    FUZZ_CHECK(DisplayName(shown.toUtf8().toStdString()) == shown, "not stable: " + Shown(shown));

    // No sequence reaches over a byte that starts one, so the text of two parts cut there is
    // the text of the whole.
    for (std::size_t cut : {size / 3, size / 2, size - size / 4}) {
        while (cut < size && IsContinuation(static_cast<unsigned char>(bytes[cut]))) ++cut;
        FUZZ_CHECK(DisplayName(bytes.substr(0, cut)) + DisplayName(bytes.substr(cut)) == shown,
                   "cut at " + std::to_string(cut) + " changes " + ShownBytes(bytes));
    }

    // Appending keeps what was there.
    QString line = QStringLiteral("  12．");
    AppendDisplayName(line, bytes);
    FUZZ_CHECK(line == QStringLiteral("  12．") + shown, "append lost the start of the line");
    return 0;
}
