#include "PathServices.h"
#include "AppError.h"

namespace paths {
namespace {

bool isSep(QChar c, PathStyle s, bool colonSeparates) {
    if (s == PathStyle::Posix) return c == u'/';
    return c == u'\\' || c == u'/' || (colonSeparates && c == u':');
}

// Index of the last separator, or -1.
qsizetype lastSep(const QString& p, PathStyle s, bool colonSeparates) {
    for (qsizetype i = p.size() - 1; i >= 0; --i)
        if (isSep(p[i], s, colonSeparates)) return i;
    return -1;
}

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

QString Combine(const QString& a, const QString& b, PathStyle style) {
    if (!a.isEmpty() && isSep(a.back(), style, true)) return a + b;
    return a + (style == PathStyle::Posix ? u'/' : u'\\') + b;
}

QString ExtensionOf(const QString& path, PathStyle style) {
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < lastSep(path, style, false)) return {};
    return path.mid(dot);
}

QString NameOf(const QString& path, PathStyle style) {
    return path.mid(lastSep(path, style, true) + 1);
}

QString BareNameOf(const QString& path, PathStyle style) {
    const QString name = NameOf(path, style);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString DrivePartOf(const QString& path, PathStyle style) {
    if (style == PathStyle::Posix) return path.startsWith(u'/') ? QStringLiteral("/") : QString();
    if (path.size() >= 2 && path[1] == u':') return path.left(2);
    if (path.size() >= 2 && isSep(path[0], style, false) && isSep(path[1], style, false)) {
        // Server and share: up to the separator that follows the share name.
        int seps = 0;
        qsizetype i = 2;
        for (; i < path.size(); ++i) {
            if (isSep(path[i], style, false) && ++seps == 2) break;
        }
        return path.left(i);
    }
    return {};
}

QString WithTrailingSeparator(const QString& path, PathStyle style) {
    const QChar sep = style == PathStyle::Posix ? u'/' : u'\\';
    return path.endsWith(sep) ? path : path + sep;
}

QString ChangeExtension(const QString& path, const QString& ext, PathStyle style) {
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot >= 0) {
        bool blocked = false;
        for (qsizetype i = dot + 1; i < path.size() && !blocked; ++i) {
            const QChar c = path[i];
            blocked = style == PathStyle::Posix ? c == u'/' : (c == u'\\' || c == u':');
        }
        if (!blocked) return path.left(dot) + ext;
    }
    return path + ext;
}

QString TrimBlanks(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 0x20) ++b;
    while (e > b && text[e - 1].unicode() <= 0x20) --e;
    return text.mid(b, e - b);
}

void CheckPathText(const QString& path, bool asFolder, PathStyle style) {
    if (style == PathStyle::Posix) {
        if (path.toUtf8().size() >= PosixPathMax) throw AppError(QString::fromUtf16(errors::PathTooLong));
        if (path.isEmpty()) throw AppError(QString::fromUtf16(errors::InvalidChars));
        return;
    }
    const int limit = asFolder ? WindowsFolderMax : WindowsFileMax;
    if (path.size() >= limit && !path.startsWith(u"\\\\?\\"))
        throw AppError(QString::fromUtf16(errors::PathTooLong));
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == u':' && !(i == 1 && isAsciiLetter(path[0])))
            throw AppError(QString::fromUtf16(errors::PathFormat));
    }
    bool bad = TrimBlanks(path).isEmpty();
    for (QChar c : path)
        if (c.unicode() < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'|') bad = true;
    if (bad) throw AppError(QString::fromUtf16(errors::InvalidChars));
}

}  // namespace paths
