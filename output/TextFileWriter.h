#pragma once
#include "IndexList.h"
#include "TextCharset.h"

#include <QString>

// Writes `lines` as a text file: each line followed by CR LF, in the locale's character set
// (a UTF-8 file begins with the byte-order mark), unrepresentable characters as "?". The
// target is replaced only once every byte is written; a link to a file is written through,
// a link that leads to no file and a pipe, socket or device under the name count as a file
// that cannot be created. Throws AppError on failure, with "Cannot create file "<path>".
// <reason>" when the file cannot be created.
void WriteTextFile(const IndexList& lines, const QString& path);
