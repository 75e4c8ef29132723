/*
 * Takes paths apart and joins them purely as text, without asking the file system whether anything
 * exists. The fault check works on raw bytes instead of a QString, because the length limit counts
 * bytes; CheckPathText turns its verdict into an exception.
 */
#include "PathServices.h"
#include "AppError.h"

namespace paths {
namespace {

// Index of the last separator, or -1.
qsizetype lastSep(const QString& p) { return p.lastIndexOf(u'/'); }

}  // namespace

QString Combine(const QString& a, const QString& b) {
    if (!a.isEmpty() && a.back() == u'/') return a + b;
    return a + u'/' + b;
}

// The dot is part of the result, and a dot in a folder's name doesn't count: "/a.d/b" gives
// nothing, "/a/.rc" gives ".rc".
QString ExtensionOf(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < lastSep(path)) return {};
    return path.mid(dot);
}

QString NameOf(const QString& path) { return path.mid(lastSep(path) + 1); }

QString BareNameOf(const QString& path) {
    const QString name = NameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString RootPartOf(const QString& path) { return path.startsWith(u'/') ? QStringLiteral("/") : QString(); }

QString WithTrailingSeparator(const QString& path) { return path.endsWith(u'/') ? path : path + u'/'; }

// `ext` brings its own dot; an empty one strips the extension.
QString ChangeExtension(const QString& path, const QString& ext) {
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot >= 0 && dot > lastSep(path)) return path.left(dot) + ext;
    return path + ext;
}

// Control characters go as well as spaces, but wider blanks such as U+3000 stay. All-blank text
// leaves b == e, hence an empty result.
QString TrimBlanks(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 0x20) ++b;
    while (e > b && text[e - 1].unicode() <= 0x20) --e;
    return text.mid(b, e - b);
}

PathFault FaultOf(std::string_view pathBytes) {
    if (TooLong(pathBytes.size())) return PathFault::TooLong;
    if (pathBytes.empty()) return PathFault::Empty;
    return PathFault::None;
}

void CheckPathText(std::string_view pathBytes) {
    switch (FaultOf(pathBytes)) {
    case PathFault::TooLong: throw AppError(QString::fromUtf16(errors::PathTooLong));
    case PathFault::Empty: throw AppError(QString::fromUtf16(errors::InvalidChars));
    case PathFault::None: break;
    }
}

}  // namespace paths
