#pragma once
#include <QString>

#include <cstddef>
#include <string_view>

// Path text helpers for Linux paths: "/" is the only separator, and ":" and "\" are ordinary
// characters of a name.
namespace paths {

QString Combine(const QString& a, const QString& b);
QString ExtensionOf(const QString& path);
QString NameOf(const QString& path);
QString BareNameOf(const QString& path);
// "/" for an absolute path, empty for any other: a run starts only from an absolute root.
QString RootPartOf(const QString& path);
QString WithTrailingSeparator(const QString& path);
QString ChangeExtension(const QString& path, const QString& ext);
QString TrimBlanks(const QString& text);

// PATH_MAX counts the closing NUL: a path of this many bytes or more is refused.
inline constexpr std::size_t PathMax = 4096;
inline bool TooLong(std::size_t pathBytes) { return pathBytes >= PathMax; }

// The one check made on a path's bytes before the system is asked about it: its length
// first, then that there is a path at all.
enum class PathFault { None, TooLong, Empty };
PathFault FaultOf(std::string_view pathBytes);
// The same check, throwing AppError with the text the user is shown.
void CheckPathText(std::string_view pathBytes);

}  // namespace paths
