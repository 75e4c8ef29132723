#pragma once
// Small helpers shared by the output tests.
#include "IndexList.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

inline QString U(const char16_t* s) { return QString::fromUtf16(s); }

IndexList ListOf(const QStringList& lines);
// The whole file as bytes; "<missing>" when it cannot be read.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// Names in a folder, sorted.
QStringList FolderNames(const std::string& dir);
// Runs `body` where file permissions apply: as is for an ordinary user; as root, in a child
// process that has become "nobody". Returns what `body` returned.
std::string RunUnprivileged(const std::function<std::string()>& body);
// The text of the AppError `body` throws, or "" when it throws none.
std::string ErrorOf(const std::function<void()>& body);
