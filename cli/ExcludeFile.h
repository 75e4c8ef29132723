#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

// The most an --exclude-from file may hold: thousands of patterns fit many times over, and
// every entry of the tree is matched against each of them.
inline constexpr qsizetype MaxExcludeFileBytes = 4 * 1024 * 1024;

// The text of an --exclude-from file, which may be a pipe (<(...)) as well as a file. Throws
// AppError naming the file when it cannot be read or holds more than MaxExcludeFileBytes
// (/dev/zero would else fill the memory); InputStopped when `stopped` says so.
QByteArray ReadExcludeFile(const QString& name, const std::function<bool()>& stopped);
