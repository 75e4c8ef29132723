#pragma once
#include "IndexKeyList.h"
#include "IndexList.h"
#include "TextCharset.h"

#include <QString>

class AtomicFile;

// Writes `lines` as a text file: each line followed by CR LF, in OutputCharset() (a UTF-8
// file begins with the byte-order mark), unrepresentable characters as "?". The file is
// written through AtomicFile: it takes the name only once complete, a link under the name is
// replaced and never written through, and failures throw AppError ("Cannot create file" or
// "Cannot write file" with the path and the system's reason).
void WriteTextFile(const IndexList& lines, const QString& path);
// The same for lines made on demand (a page).
void WriteTextFile(const LinePage& page, const QString& path);
// The same into a file the caller opened (a command line's output, say), committed here.
void WriteTextFile(const IndexList& lines, AtomicFile& file);
void WriteTextFile(const LinePage& page, AtomicFile& file);
