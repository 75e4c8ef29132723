// Path helpers and the path text check.
//
// Input: one flag byte, then fields split at 0xFE: a path, a name, an extension.
//   flag bits 0 and 1: unused (older corpus entries set them); bit 2: pad the path to about
//   the length limit (bits 4-7 move it a few units either side); bit 3: pad with a Chinese
//   character (3 UTF-8 bytes) instead of "a".
#include "AppError.h"
#include "FuzzSupport.h"
#include "PathServices.h"

#include <exception>

using namespace paths;
using fuzz::Shown;

namespace {

// What the helpers treat as a separator: "/" alone.
bool IsSep(QChar c) { return c == u'/'; }

// Searches from the end, so the first hit is the last match. The -1 for no match is relied on:
// callers add 1 to get the start of the last path part, which is then 0 for a path without a
// separator. "/a/b" gives 2, so its last part starts at 3.
template <typename Pred>
qsizetype LastWhere(QStringView s, Pred pred) {
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (pred(s[i])) return i;
    return -1;
}

template <typename Pred>
bool AnyWhere(QStringView s, Pred pred) {
    return LastWhere(s, pred) >= 0;
}

// Bytes of the path as the system is given it: UTF-8, where Qt's encoder writes "?" for an
// unpaired surrogate.
qsizetype Utf8Bytes(QStringView p) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const char16_t u = p[i].unicode();
        if (u < 0x80)
            n += 1;
        else if (u < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < p.size() && p[i + 1].isLowSurrogate()) {
            // A surrogate pair is one character of 4 bytes. The low half is stepped over, or the
            // next round would count it again as a lone surrogate.
            n += 4;
            ++i;
        } else if (QChar::isSurrogate(u))
            n += 1;
        else
            n += 3;
    }
    return n;
}

// An empty result means the path has to be accepted. The limit itself is already refused, so the
// longest path that passes has PathMax - 1 bytes.
QString ExpectedCheckError(const QString& p) {
    if (Utf8Bytes(p) >= qsizetype(PathMax)) return QString::fromUtf16(errors::PathTooLong);
    if (p.isEmpty()) return QString::fromUtf16(errors::InvalidChars);
    return {};
}

void CheckPathChecks(const QString& p) {
    QString got;
    try {
        CheckPathText(p.toUtf8().toStdString());
    } catch (const AppError& e) {
        got = e.text();
        // An empty `got` stands for "nothing thrown" in the comparison below, so an error with
        // empty text would pass for acceptance.
        FUZZ_CHECK(!got.isEmpty(), "an AppError without text for " + Shown(p));
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("CheckPathText threw ") + e.what() + " for " + Shown(p));
    } catch (...) {
        FUZZ_CHECK(false, "CheckPathText threw a non-standard exception for " + Shown(p));
    }
    const QString want = ExpectedCheckError(p);
    FUZZ_CHECK(got == want, "CheckPathText(" + Shown(p) + ") gave " + Shown(got) + ", expected " + Shown(want));
}

void CheckNameParts(const QString& p) {
    const QString name = NameOf(p);
    // Where the name starts in the path. "/a/b.txt" has 8 units and its name 5, so the cut is 3
    // and the unit before it must be the separator. The endsWith test comes first because it rules
    // out a negative cut before p[cut - 1] is read.
    const qsizetype cut = p.size() - name.size();
    FUZZ_CHECK(p.endsWith(name) && !AnyWhere(name, IsSep) && (cut == 0 || IsSep(p[cut - 1])),
               "NameOf(" + Shown(p) + ") = " + Shown(name));
    FUZZ_CHECK(NameOf(name) == name, "NameOf not idempotent on " + Shown(p));

    const QString ext = ExtensionOf(p);
    // Exactly one dot, at the front, together with being the path's end means the extension starts
    // at the last dot. A lone "." passes, as for "a.".
    const bool wellFormed = ext.isEmpty() || (ext[0] == u'.' && ext.count(u'.') == 1 && !AnyWhere(ext, IsSep));
    FUZZ_CHECK(p.endsWith(ext) && wellFormed, "ExtensionOf(" + Shown(p) + ") = " + Shown(ext));
    if (ext.isEmpty()) {
        // Only dots after the last separator count: "dir.d/file" may have no extension, since
        // "file" holds no dot.
        const qsizetype reach = LastWhere(p, IsSep) + 1;
        FUZZ_CHECK(!p.mid(reach).contains(u'.'), "ExtensionOf(" + Shown(p) + ") missed a dot");
    }

    const QString bare = BareNameOf(p);
    // What the bare name leaves off, again from the last dot on: "a.tar.gz" splits into "a.tar"
    // and ".gz", and ".txt" into an empty bare name and ".txt".
    const QString rest = name.mid(bare.size());
    FUZZ_CHECK(
        name.startsWith(bare) && (rest.isEmpty() ? !name.contains(u'.') : rest[0] == u'.' && rest.count(u'.') == 1),
        "BareNameOf(" + Shown(p) + ") = " + Shown(bare) + " with NameOf " + Shown(name));
    FUZZ_CHECK(bare + ext == name, "BareNameOf + ExtensionOf != NameOf for " + Shown(p));
    FUZZ_CHECK(ExtensionOf(name) == ext, "ExtensionOf(NameOf) != ExtensionOf for " + Shown(p));
}

// The join is purely textual. An empty first part still gets a separator, so "" and "b" give "/b",
// and a second part that starts with "/" does not replace the first: "x" and "/y" give "x//y".
void CheckCombine(const QString& a, const QString& b) {
    const QString c = Combine(a, b);
    const bool joined = !a.isEmpty() && IsSep(a.back());
    FUZZ_CHECK(c == (joined ? a + b : a + u'/' + b), "Combine(" + Shown(a) + ", " + Shown(b) + ") = " + Shown(c));
    // With a separator inside b, the name of the result is only the last part of b, so the
    // comparisons below would not hold.
    if (AnyWhere(b, IsSep)) return;
    FUZZ_CHECK(NameOf(c) == b, "NameOf(Combine(" + Shown(a) + ", " + Shown(b) + ")) = " + Shown(NameOf(c)));
    FUZZ_CHECK(BareNameOf(c) == BareNameOf(b), "BareNameOf(Combine(" + Shown(a) + ", " + Shown(b) + "))");
    FUZZ_CHECK(ExtensionOf(c) == ExtensionOf(b),
               "ExtensionOf(Combine(" + Shown(a) + ", " + Shown(b) + ")) = " + Shown(ExtensionOf(c)));
}

void CheckChangeExtension(const QString& p, const QString& e) {
    const QString got = ChangeExtension(p, e);
    // The folder part is never touched.
    const qsizetype folderEnd = LastWhere(p, IsSep) + 1;
    const qsizetype dot = p.lastIndexOf(u'.');
    // A dot in the folder part is no extension: "a.b/c" with ".txt" becomes "a.b/c.txt", as does
    // "a.b/c.d".
    const QString stem = dot >= folderEnd ? p.left(dot) : p;
    FUZZ_CHECK(got.startsWith(p.left(folderEnd)) && got == stem + e,
               "ChangeExtension(" + Shown(p) + ", " + Shown(e) + ") = " + Shown(got));

    // An ordinary extension: one dot, no separator.
    const bool plain = e.startsWith(u'.') && e.count(u'.') == 1 && !AnyWhere(e, IsSep);
    // The checks below fail for other extensions. ".tar.gz" on "x" gives "x.tar.gz", whose
    // extension is ".gz", and a second change gives "x.tar.tar.gz".
    if (!plain) return;
    FUZZ_CHECK(ExtensionOf(got) == e, "ExtensionOf(ChangeExtension(" + Shown(p) + ", " + Shown(e) + "))");
    FUZZ_CHECK(ChangeExtension(got, e) == got, "ChangeExtension twice differs for " + Shown(p) + ", " + Shown(e));
    FUZZ_CHECK(NameOf(got) == BareNameOf(p) + e,
               "NameOf(ChangeExtension(" + Shown(p) + ", " + Shown(e) + ")) = " + Shown(NameOf(got)));
}

void CheckSeparatorAndDrive(const QString& p, const QString& b) {
    const QString w = WithTrailingSeparator(p);
    FUZZ_CHECK(w == (p.endsWith(u'/') ? p : p + u'/'), "WithTrailingSeparator(" + Shown(p) + ") = " + Shown(w));
    FUZZ_CHECK(WithTrailingSeparator(w) == w && NameOf(w).isEmpty() && Combine(w, b) == w + b,
               "a folder with its separator, " + Shown(w));
    const QString d = RootPartOf(p);
    FUZZ_CHECK(d == (p.startsWith(u'/') ? QStringLiteral("/") : QString()),
               "RootPartOf(" + Shown(p) + ") = " + Shown(d));
}

void CheckTrimBlanks(const QString& t) {
    const QString got = TrimBlanks(t);
    // For text of blanks alone, first ends at the size and last stays at size - 1, so the expected
    // length is 0. Only units up to 0x20 are blanks here; 0x00A0 and 0x3000 stay.
    qsizetype first = 0, last = t.size() - 1;
    while (first < t.size() && t[first].unicode() <= 0x20) ++first;
    while (last >= first && t[last].unicode() <= 0x20) --last;
    FUZZ_CHECK(got == t.mid(first, last - first + 1), "TrimBlanks(" + Shown(t) + ") = " + Shown(got));
    FUZZ_CHECK(TrimBlanks(got) == got, "TrimBlanks not idempotent on " + Shown(t));
}

QString PaddedToLimit(QString p, bool chinese, int delta) {
    const QChar fill = chinese ? QChar(0x4E2D) : QChar(u'a');
    const qsizetype target = qsizetype(PathMax) + delta;
    const qsizetype have = Utf8Bytes(p);
    // The division rounds up for the 3-byte character, so the result can pass the target by up to
    // 2 bytes: 4 missing bytes take two characters, 6 bytes. A path already at the target is left
    // alone.
    if (have < target) p += QString((target - have + (chinese ? 2 : 0)) / (chinese ? 3 : 1), fill);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a flag byte, data[0] is out of bounds and size - 1 wraps around. One byte is enough,
    // as absent fields read as empty text.
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const auto fields = fuzz::Fields(data + 1, size - 1);
    QString p = fuzz::TextOf(fuzz::Field(fields, 0));
    const QString b = fuzz::TextOf(fuzz::Field(fields, 1));
    const QString e = fuzz::TextOf(fuzz::Field(fields, 2));
    // The shift ranges from -3 to 3. For a short path padded with "a", upper bits of 2 give -1,
    // the longest accepted length, and 3 gives 0, the shortest refused.
    if (flags & 4) p = PaddedToLimit(p, flags & 8, (flags >> 4) % 7 - 3);

    CheckPathChecks(p);
    CheckPathChecks(Combine(p, b));
    CheckNameParts(p);
    CheckNameParts(b);
    CheckCombine(p, b);
    CheckChangeExtension(p, e);
    CheckChangeExtension(b, e);
    CheckSeparatorAndDrive(p, b);
    CheckTrimBlanks(p);
    return 0;
}
