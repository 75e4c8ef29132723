#pragma once
// The grammar of an index: which lines there are, how each is spelled and how each is keyed.
// The walk decides what goes into the index; this file decides how it reads. Everything that
// reads lines back (the HTML page) asks here rather than looking at the text itself.
//
//   summary  "[ROOT]下的子目录共N个，文件共M个"                    key "AllFile"   (first line)
//   header   "N．[FOLDER]下的文件共K个" or "N．[FOLDER]下无文件"      key "Directory"
//            with "；属性…" after FOLDER when attributes are shown
//   entry    two blanks, a number by the numbering option, the name  key: folder + "/" + name
//              continuous  "  T．name"      (T counts the run's entries from 1)
//              unnumbered  "  name"
//              per folder  "  N．K  name"   (N: the folder's header number, K from 1 in it)
//            with "；属性…" after the name when attributes are shown
//
// Folders are numbered from 0 (the root) in the order they are listed. A header comes just
// before its folder's entries. Only entries start with two blanks: a header starts with a
// digit and the summary with "[".
#include "IndexOptions.h"

#include <QString>
#include <QStringView>

namespace index_lines {

inline const char16_t* const KeyAllFile = u"AllFile";
inline const char16_t* const KeyDirectory = u"Directory";

// The summary line of a run over `root` that listed `subfolders` folders below it and
// admitted `files` files.
QString Summary(QStringView root, qint64 subfolders, qint64 files);

// A folder's header. `attributes` is the "：word" list of its kinds, or null when the run
// does not show attributes.
QString Header(qint64 folderNumber, QStringView folder, const QString* attributes, qint64 files);

// Replaces `out` by the entry line of `name` (keeping its buffer). `total` is the entry's
// number in the run, `folderNumber` its folder's and `inFolder` its number in the folder.
// Returns where `name` starts in the line.
qsizetype SetEntry(QString& out, Numbering numbering, qint64 total, qint64 folderNumber, qint64 inFolder,
                   QStringView name, const QString* attributes);

// True for an entry line, false for the summary and the headers.
inline bool IsEntry(QStringView line) { return line.size() >= 2 && line[0] == u' ' && line[1] == u' '; }

// `n` in decimal digits after what `out` holds.
void AppendNumber(QString& out, qint64 n);

}  // namespace index_lines
