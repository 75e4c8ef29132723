#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// The program's arguments as the exact bytes it was given. Qt's own list decodes them, and a
// byte that is no UTF-8 then becomes U+FFFD: "-o $'o\xff.jsonl'" would name another file, and
// a ROOT with such a byte none at all. Paths are used as these bytes; other values (formats,
// patterns, numbers) are read as text with ArgumentText.
QList<QByteArray> ArgumentBytes(int argc, char** argv);
// An argument that is no path, as text in the locale's encoding.
QString ArgumentText(const QByteArray& argument);
