#pragma once
#include <QByteArray>

// The character set of the program's own text files, written or read: the saved index and
// page, and a Readme.txt without byte-order mark. It is the locale's (LC_CTYPE, e.g. "UTF-8",
// "GB18030"), except under the C and POSIX locales, which promise only ASCII: there it is
// UTF-8, as Qt reads and writes file names there.
QByteArray OutputCharset();
