// Path helpers and the path text checks, in both styles.
//
// Input: one flag byte, then fields split at 0xFE: a path, a name, an extension.
//   flag bit 0: Windows style; bit 1: check as a folder; bit 2: pad the path to about the
//   length limit (bits 4-7 move it a few units either side); bit 3: pad with a Chinese
//   character (3 UTF-8 bytes) instead of "a".
#include "AppError.h"
#include "FuzzSupport.h"
#include "PathServices.h"

#include <exception>

using namespace paths;
using fuzz::Shown;

namespace {

struct Rules {
    PathStyle style;

    bool windows() const { return style == PathStyle::Windows; }
    QChar sep() const { return windows() ? u'\\' : u'/'; }
    // Where NameOf and Combine split.
    bool splitsName(QChar c) const { return windows() ? c == u'\\' || c == u'/' || c == u':' : c == u'/'; }
    // What ends the reach of an extension (ExtensionOf).
    bool endsExtension(QChar c) const { return windows() ? c == u'\\' || c == u'/' : c == u'/'; }
    // What keeps ChangeExtension from replacing a dot before it.
    bool blocksChange(QChar c) const { return windows() ? c == u'\\' || c == u':' : c == u'/'; }
};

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

// Windows style only: the helpers' contracts disagree on ":" (NameOf splits there,
// ExtensionOf does not). A path that passes the format check has ":" only after a drive
// letter, where the difference cannot show.
bool FormatAccepted(const Rules& r, QStringView p) {
    if (!r.windows()) return true;
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (p[i] != u':') continue;
        const char16_t d = p[0].unicode();
        if (i != 1 || !((d >= u'a' && d <= u'z') || (d >= u'A' && d <= u'Z'))) return false;
    }
    return true;
}

// Bytes of the path as the system is given it: UTF-8, where Qt's encoder writes "?" for an
// unpaired surrogate.
qsizetype Utf8Bytes(QStringView p) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const char16_t u = p[i].unicode();
        if (u < 0x80) n += 1;
        else if (u < 0x800) n += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < p.size() && p[i + 1].isLowSurrogate()) { n += 4; ++i; }
        else if (QChar::isSurrogate(u)) n += 1;
        else n += 3;
    }
    return n;
}

QString ExpectedCheckError(const Rules& r, const QString& p, bool asFolder) {
    if (!r.windows()) {
        if (Utf8Bytes(p) >= PosixPathMax) return QString::fromUtf16(errors::PathTooLong);
        if (p.isEmpty()) return QString::fromUtf16(errors::InvalidChars);
        return {};
    }
    const int limit = asFolder ? WindowsFolderMax : WindowsFileMax;
    if (p.size() >= limit && !p.startsWith(u"\\\\?\\")) return QString::fromUtf16(errors::PathTooLong);
    if (!FormatAccepted(r, p)) return QString::fromUtf16(errors::PathFormat);
    bool blank = true, bad = false;
    for (QChar c : p) {
        if (c.unicode() > 0x20) blank = false;
        if (c.unicode() < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'|') bad = true;
    }
    if (blank || bad) return QString::fromUtf16(errors::InvalidChars);
    return {};
}

void CheckPathChecks(const Rules& r, const QString& p, bool asFolder) {
    QString got;
    try {
        CheckPathText(p, asFolder, r.style);
    } catch (const AppError& e) {
        got = e.text();
        FUZZ_CHECK(!got.isEmpty(), "an AppError without text for " + Shown(p));
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("CheckPathText threw ") + e.what() + " for " + Shown(p));
    } catch (...) {
        FUZZ_CHECK(false, "CheckPathText threw a non-standard exception for " + Shown(p));
    }
    const QString want = ExpectedCheckError(r, p, asFolder);
    FUZZ_CHECK(got == want, "CheckPathText(" + Shown(p) + ", folder=" + std::to_string(asFolder) + ", windows=" +
                                std::to_string(r.windows()) + ") gave " + Shown(got) + ", expected " + Shown(want));
}

void CheckNameParts(const Rules& r, const QString& p) {
    const QString name = NameOf(p, r.style);
    const qsizetype cut = p.size() - name.size();
    FUZZ_CHECK(p.endsWith(name) && !AnyWhere(name, [&](QChar c) { return r.splitsName(c); }) &&
                   (cut == 0 || r.splitsName(p[cut - 1])),
               "NameOf(" + Shown(p) + ") = " + Shown(name));
    FUZZ_CHECK(NameOf(name, r.style) == name, "NameOf not idempotent on " + Shown(p));

    const QString ext = ExtensionOf(p, r.style);
    const bool wellFormed = ext.isEmpty() || (ext[0] == u'.' && ext.count(u'.') == 1 &&
                                              !AnyWhere(ext, [&](QChar c) { return r.endsExtension(c); }));
    FUZZ_CHECK(p.endsWith(ext) && wellFormed, "ExtensionOf(" + Shown(p) + ") = " + Shown(ext));
    if (ext.isEmpty()) {
        const qsizetype reach = LastWhere(p, [&](QChar c) { return r.endsExtension(c); }) + 1;
        FUZZ_CHECK(!p.mid(reach).contains(u'.'), "ExtensionOf(" + Shown(p) + ") missed a dot");
    }

    const QString bare = BareNameOf(p, r.style);
    const QString rest = name.mid(bare.size());
    FUZZ_CHECK(name.startsWith(bare) &&
                   (rest.isEmpty() ? !name.contains(u'.') : rest[0] == u'.' && rest.count(u'.') == 1),
               "BareNameOf(" + Shown(p) + ") = " + Shown(bare) + " with NameOf " + Shown(name));

    if (FormatAccepted(r, p)) {
        FUZZ_CHECK(bare + ext == name, "BareNameOf + ExtensionOf != NameOf for " + Shown(p));
        FUZZ_CHECK(ExtensionOf(name, r.style) == ext, "ExtensionOf(NameOf) != ExtensionOf for " + Shown(p));
    }
}

void CheckCombine(const Rules& r, const QString& a, const QString& b) {
    const QString c = Combine(a, b, r.style);
    const bool joined = !a.isEmpty() && r.splitsName(a.back());
    FUZZ_CHECK(c == (joined ? a + b : a + r.sep() + b), "Combine(" + Shown(a) + ", " + Shown(b) + ") = " + Shown(c));
    if (AnyWhere(b, [&](QChar ch) { return r.splitsName(ch); })) return;
    FUZZ_CHECK(NameOf(c, r.style) == b, "NameOf(Combine(" + Shown(a) + ", " + Shown(b) + ")) = " + Shown(NameOf(c, r.style)));
    FUZZ_CHECK(BareNameOf(c, r.style) == BareNameOf(b, r.style), "BareNameOf(Combine(" + Shown(a) + ", " + Shown(b) + "))");
    if (FormatAccepted(r, c))
        FUZZ_CHECK(ExtensionOf(c, r.style) == ExtensionOf(b, r.style),
                   "ExtensionOf(Combine(" + Shown(a) + ", " + Shown(b) + ")) = " + Shown(ExtensionOf(c, r.style)));
}

void CheckChangeExtension(const Rules& r, const QString& p, const QString& e) {
    const QString got = ChangeExtension(p, e, r.style);
    // The folder part, as far as this rule sees separators, is never touched.
    const qsizetype folderEnd = LastWhere(p, [&](QChar c) { return r.blocksChange(c); }) + 1;
    const qsizetype dot = p.lastIndexOf(u'.');
    const QString stem = dot >= folderEnd ? p.left(dot) : p;
    FUZZ_CHECK(got.startsWith(p.left(folderEnd)) && got == stem + e,
               "ChangeExtension(" + Shown(p) + ", " + Shown(e) + ") = " + Shown(got));

    // An ordinary extension: one dot, no separator.
    const bool plain = e.startsWith(u'.') && e.count(u'.') == 1 && !AnyWhere(e, [&](QChar c) { return r.splitsName(c); });
    if (!plain) return;
    FUZZ_CHECK(ExtensionOf(got, r.style) == e, "ExtensionOf(ChangeExtension(" + Shown(p) + ", " + Shown(e) + "))");
    FUZZ_CHECK(ChangeExtension(got, e, r.style) == got, "ChangeExtension twice differs for " + Shown(p) + ", " + Shown(e));
    // Windows style: ChangeExtension does not stop at "/" (as its contract says), so a "/" in
    // the last part makes its idea of the name differ from NameOf's.
    if (!p.mid(folderEnd).contains(u'/'))
        FUZZ_CHECK(NameOf(got, r.style) == BareNameOf(p, r.style) + e,
                   "NameOf(ChangeExtension(" + Shown(p) + ", " + Shown(e) + ")) = " + Shown(NameOf(got, r.style)));
}

void CheckSeparatorAndDrive(const Rules& r, const QString& p, const QString& b) {
    const QString w = WithTrailingSeparator(p, r.style);
    FUZZ_CHECK(w == (p.endsWith(r.sep()) ? p : p + r.sep()), "WithTrailingSeparator(" + Shown(p) + ") = " + Shown(w));
    FUZZ_CHECK(WithTrailingSeparator(w, r.style) == w && NameOf(w, r.style).isEmpty() && Combine(w, b, r.style) == w + b,
               "a folder with its separator, " + Shown(w));

    const QString d = DrivePartOf(p, r.style);
    FUZZ_CHECK(p.startsWith(d), "DrivePartOf(" + Shown(p) + ") = " + Shown(d) + " is not its start");
    if (!r.windows()) {
        FUZZ_CHECK(d == (p.startsWith(u'/') ? QStringLiteral("/") : QString()), "DrivePartOf(" + Shown(p) + ") = " + Shown(d));
        return;
    }
    if (p.size() >= 2 && p[1] == u':') {
        FUZZ_CHECK(d == p.left(2), "drive letter part of " + Shown(p) + " = " + Shown(d));
    } else if (p.size() >= 2 && r.endsExtension(p[0]) && r.endsExtension(p[1])) {
        // Server and share: up to, not including, the separator after the share.
        const QStringView shareAndServer = QStringView(d).mid(2);
        qsizetype seps = 0;
        for (QChar c : shareAndServer) seps += r.endsExtension(c);
        FUZZ_CHECK(d.size() >= 2 && seps <= 1 && (d.size() == p.size() || (seps == 1 && r.endsExtension(p[d.size()]))),
                   "UNC part of " + Shown(p) + " = " + Shown(d));
    } else {
        FUZZ_CHECK(d.isEmpty(), "DrivePartOf(" + Shown(p) + ") = " + Shown(d));
    }
}

void CheckTrimBlanks(const QString& t) {
    const QString got = TrimBlanks(t);
    qsizetype first = 0, last = t.size() - 1;
    while (first < t.size() && t[first].unicode() <= 0x20) ++first;
    while (last >= first && t[last].unicode() <= 0x20) --last;
    FUZZ_CHECK(got == t.mid(first, last - first + 1), "TrimBlanks(" + Shown(t) + ") = " + Shown(got));
    FUZZ_CHECK(TrimBlanks(got) == got, "TrimBlanks not idempotent on " + Shown(t));
}

QString PaddedToLimit(const Rules& r, QString p, bool asFolder, bool chinese, int delta) {
    const QChar fill = chinese ? QChar(0x4E2D) : QChar(u'a');
    if (r.windows()) {
        const qsizetype target = (asFolder ? WindowsFolderMax : WindowsFileMax) + delta;
        if (p.size() < target) p += QString(target - p.size(), fill);
    } else {
        const qsizetype target = PosixPathMax + delta;
        const qsizetype have = Utf8Bytes(p);
        if (have < target) p += QString((target - have + (chinese ? 2 : 0)) / (chinese ? 3 : 1), fill);
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const auto fields = fuzz::Fields(data + 1, size - 1);
    const Rules r{(flags & 1) ? PathStyle::Windows : PathStyle::Posix};
    const bool asFolder = flags & 2;
    QString p = fuzz::TextOf(fuzz::Field(fields, 0));
    const QString b = fuzz::TextOf(fuzz::Field(fields, 1));
    const QString e = fuzz::TextOf(fuzz::Field(fields, 2));
    if (flags & 4) p = PaddedToLimit(r, p, asFolder, flags & 8, (flags >> 4) % 7 - 3);

    CheckPathChecks(r, p, asFolder);
    CheckPathChecks(r, Combine(p, b, r.style), asFolder);
    CheckNameParts(r, p);
    CheckNameParts(r, b);
    CheckCombine(r, p, b);
    CheckChangeExtension(r, p, e);
    CheckChangeExtension(r, b, e);
    CheckSeparatorAndDrive(r, p, b);
    CheckTrimBlanks(p);
    return 0;
}
