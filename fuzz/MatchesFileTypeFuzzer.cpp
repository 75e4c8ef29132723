// The type test with any text in the "other extension" box.
//
// Input: one flag byte (bit 0 all files, 1 txt, 2 doc, 3 html), then fields split at 0xFE:
// the box's text and the extension of the file being tested.
#include "FuzzSupport.h"
#include "IndexOptions.h"

#include <array>

using fuzz::Shown;

namespace {

// One step of case folding, code point by code point (simple Unicode folding, as the type
// test's comparison promises); unpaired surrogates stay as they are.
QString Folded(QStringView s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t cp = s[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        const char32_t f = QChar::toCaseFolded(cp);
        if (QChar::requiresSurrogates(f)) {
            out += QChar(QChar::highSurrogate(f));
            out += QChar(QChar::lowSurrogate(f));
        } else {
            out += QChar(char16_t(f));
        }
    }
    return out;
}

bool SameIgnoringCase(QStringView a, QStringView b) { return Folded(a) == Folded(b); }

// ASCII letters of `s` with their case flipped where `mask` says so (cycled).
QString FlipAsciiCase(QStringView s, std::string_view mask) {
    QString out = s.toString();
    if (mask.empty()) return out;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        if (!(static_cast<unsigned char>(mask[static_cast<std::size_t>(i) % mask.size()]) & (1u << (i % 8)))) continue;
        if (c >= u'a' && c <= u'z')
            out[i] = QChar(char16_t(c - 32));
        else if (c >= u'A' && c <= u'Z')
            out[i] = QChar(char16_t(c + 32));
    }
    return out;
}

QString Trimmed(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20) ++b;
    while (e > b && s[e - 1].unicode() <= 0x20) --e;
    return s.mid(b, e - b).toString();
}

// What the options admit, from their description rather than from the code: the named types
// by case-insensitive equality, the extra extension as typed ("pdf", ".pdf", "*.pdf" and
// "a.pdf" all mean .pdf), and files without an extension when nothing at all is chosen.
bool Expected(const IndexOptions& o, const QString& ext) {
    if (o.AllFiles) return true;
    if (o.TxtFiles && SameIgnoringCase(ext, u".txt")) return true;
    if (o.DocFiles && (SameIgnoringCase(ext, u".doc") || SameIgnoringCase(ext, u".docx"))) return true;
    if (o.HtmlFiles && (SameIgnoringCase(ext, u".htm") || SameIgnoringCase(ext, u".html"))) return true;
    const QString other = Trimmed(o.OtherExtension);
    if (other.isEmpty()) return ext.isEmpty() && !o.TxtFiles && !o.DocFiles && !o.HtmlFiles;
    const qsizetype dot = other.lastIndexOf(u'.');
    const bool hasExt = dot >= 0 && !other.mid(dot).contains(u'/');
    return SameIgnoringCase(ext, hasExt ? other.mid(dot) : QStringLiteral(".") + other);
}

std::string Describe(const IndexOptions& o, const QString& ext) {
    return "all=" + std::to_string(o.AllFiles) + " txt=" + std::to_string(o.TxtFiles) +
           " doc=" + std::to_string(o.DocFiles) + " html=" + std::to_string(o.HtmlFiles) +
           " other=" + Shown(o.OtherExtension) + " ext=" + Shown(ext);
}

void CheckOne(const IndexOptions& o, const QString& ext, std::string_view mask) {
    const bool got = MatchesFileType(o, ext);
    FUZZ_CHECK(got == Expected(o, ext), "MatchesFileType gave " + std::to_string(got) + " for " + Describe(o, ext));

    // Each choice can only admit more, except that files without an extension pass only
    // while no type at all is chosen.
    const bool onlyForNoChoice = !o.AllFiles && !o.TxtFiles && !o.DocFiles && !o.HtmlFiles &&
                                 Trimmed(o.OtherExtension).isEmpty() && ext.isEmpty();
    for (bool IndexOptions::*flag :
         {&IndexOptions::AllFiles, &IndexOptions::TxtFiles, &IndexOptions::DocFiles, &IndexOptions::HtmlFiles}) {
        IndexOptions more = o;
        more.*flag = true;
        FUZZ_CHECK(!got || onlyForNoChoice || MatchesFileType(more, ext),
                   "choosing one more type refused " + Describe(more, ext));
    }
    // Blanks around the typed extension do not count; neither does the case of ASCII letters
    // or a case-folding step on either side.
    IndexOptions padded = o;
    padded.OtherExtension = QStringLiteral(" \t") + o.OtherExtension + QStringLiteral("\r\n");
    FUZZ_CHECK(MatchesFileType(padded, ext) == got, "blanks changed the verdict for " + Describe(padded, ext));
    IndexOptions flipped = o;
    flipped.OtherExtension = FlipAsciiCase(o.OtherExtension, mask);
    FUZZ_CHECK(MatchesFileType(flipped, FlipAsciiCase(ext, mask.substr(mask.empty() ? 0 : 1))) == got,
               "ASCII case changed the verdict for " + Describe(o, ext));
    IndexOptions folded = o;
    folded.OtherExtension = Folded(o.OtherExtension);
    FUZZ_CHECK(MatchesFileType(folded, Folded(ext)) == got, "case folding changed the verdict for " + Describe(o, ext));
    // Anything admitted by the extra extension alone looks like an extension.
    IndexOptions onlyOther;
    onlyOther.AllFiles = false;
    onlyOther.OtherExtension = o.OtherExtension;
    if (MatchesFileType(onlyOther, ext) && !Trimmed(o.OtherExtension).isEmpty())
        FUZZ_CHECK(ext.startsWith(u'.'), "admitted a name that is no extension: " + Describe(onlyOther, ext));
}

// The ways a user may type one extension, each selecting "." + x.
void CheckTypedForms(const QString& raw) {
    QString x;
    for (QChar c : raw)
        if (c != u'.' && c != u'/') x += c;
    x = Trimmed(x);
    if (x.isEmpty()) return;
    const QString ext = QStringLiteral(".") + x;
    const QString forms[] = {x,
                             ext,
                             QStringLiteral("*.") + x,
                             QStringLiteral("a.") + x,
                             QStringLiteral("  ") + x + QStringLiteral("\t"),
                             QStringLiteral("dir/list.") + x};
    for (const QString& typed : forms) {
        IndexOptions o;
        o.AllFiles = false;
        o.OtherExtension = typed;
        FUZZ_CHECK(MatchesFileType(o, ext), "typed " + Shown(typed) + " does not select " + Shown(ext));
        FUZZ_CHECK(!MatchesFileType(o, ext + QStringLiteral("z")),
                   "typed " + Shown(typed) + " selects " + Shown(ext + QStringLiteral("z")));
        FUZZ_CHECK(!MatchesFileType(o, QString()), "typed " + Shown(typed) + " selects files without extension");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto fields = fuzz::Fields(data + 1, size - 1);
    IndexOptions o;
    o.AllFiles = data[0] & 1;
    o.TxtFiles = data[0] & 2;
    o.DocFiles = data[0] & 4;
    o.HtmlFiles = data[0] & 8;
    o.OtherExtension = fuzz::TextOf(fuzz::Field(fields, 0));
    const QString ext = fuzz::TextOf(fuzz::Field(fields, 1));
    const std::string_view mask = fuzz::Field(fields, 2);

    CheckOne(o, ext, mask);
    // The same extension as the file's own, the usual case when a user types what they see.
    IndexOptions same = o;
    same.OtherExtension = ext;
    CheckOne(same, ext, mask);
    CheckTypedForms(o.OtherExtension);
    return 0;
}
