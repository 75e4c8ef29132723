#pragma once
#include <QString>

// Path text helpers. The program uses the Posix style on Linux ("/" the only separator,
// ":" and "\" ordinary characters). The Windows style keeps the drive-letter and UNC rules
// ("\", "/" and ":" separate) so the same index logic can run against Windows paths.
enum class PathStyle { Posix, Windows };

namespace paths {

QString Combine(const QString& a, const QString& b, PathStyle style = PathStyle::Posix);
QString ExtensionOf(const QString& path, PathStyle style = PathStyle::Posix);
QString NameOf(const QString& path, PathStyle style = PathStyle::Posix);
QString BareNameOf(const QString& path, PathStyle style = PathStyle::Posix);
QString DrivePartOf(const QString& path, PathStyle style = PathStyle::Posix);
QString WithTrailingSeparator(const QString& path, PathStyle style = PathStyle::Posix);
QString ChangeExtension(const QString& path, const QString& ext, PathStyle style = PathStyle::Posix);
QString TrimBlanks(const QString& text);

// The checks made on a path before the file system is asked about it, in their order:
// length, format, characters. Throws AppError with the matching text. `pathBytes` is the
// length of the path as the system sees it (Posix: its encoded bytes).
void CheckPathText(const QString& path, bool asFolder, PathStyle style = PathStyle::Posix);

// Posix limit: a path of this many bytes or more is refused.
inline constexpr int PosixPathMax = 4096;
// Windows limits, in characters, unless the path starts with "\\?\".
inline constexpr int WindowsFolderMax = 260;
inline constexpr int WindowsFileMax = 248;

}  // namespace paths
