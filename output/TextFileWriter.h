#pragma once
#include "IndexList.h"
#include "TextCharset.h"

#include <QString>

// Writes `lines` as a text file: each line followed by CR LF, in OutputCharset() (a UTF-8
// file begins with the byte-order mark), unrepresentable characters as "?". The new text is
// written beside the target and takes its name only once every byte is written, as a rename
// does: whatever the name held, a file or a link (to a file, a folder, or nothing), is
// replaced, and what a link led to is never touched. A folder, pipe, socket or device under
// the name, and an old file the user may not write, count as a file that cannot be created.
// Where the folder refuses new files but the old file may be written, that file is written in
// place. Throws AppError on failure: "Cannot create file "<path>". <reason>" when the file
// cannot be created, "Cannot write file "<path>". <reason>" when writing it fails.
void WriteTextFile(const IndexList& lines, const QString& path);
