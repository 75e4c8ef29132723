#pragma once
#include <QByteArray>

// The character-set rule of the program's own text files, written or read: the saved index
// and page, and a Readme.txt without byte-order mark. Everything that encodes, decodes or
// declares such a file asks here.
//
// The set is the locale's (LC_CTYPE, e.g. "UTF-8", "GB18030"), except under the C and POSIX
// locales, which promise only ASCII: there it is UTF-8, as Qt reads and writes file names
// there. So under the C locale a save is UTF-8 with its byte-order mark, the page declares
// "utf-8", and a Readme.txt without a mark is read as UTF-8.
QByteArray OutputCharset();

// Names as systems spell them differ ("UTF-8", "utf8", "UTF_8"): two names are the same set
// when these keys (upper case, without "-" and "_") are equal.
QByteArray CharsetKey(const QByteArray& name);
bool IsUtf8Charset(const QByteArray& name);
// GB2312, GBK, GB18030 and their other names: one family, each a superset of the one before.
bool IsGbCharset(const QByteArray& name);
