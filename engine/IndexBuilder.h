#pragma once
#include "IndexLines.h"
#include "IndexKeyList.h"
#include "IndexList.h"
#include "IndexOptions.h"
#include "IndexView.h"
#include "FolderSource.h"
#include "SysCalls.h"

#include <QString>

// The spelling of each line and key: IndexLines.h.
using index_lines::KeyAllFile;
using index_lines::KeyDirectory;

// One indexing run over the tree at `rootText`: empties and refills `lines` and `keys`,
// reporting through `view`. Errors of the file-system checks end the run (AppError) and
// leave the lists as far as they got. A run stopped through the view's stopFlag() ends
// between two folders: the lists keep the folders done so far, headers and entries, without
// the summary; they are shown and the status line says "索引已中止". `threads` is how many
// threads read attributes (0: two per core); the result never depends on it.
void BuildIndex(const QString& rootText, const IndexOptions& options, IndexView& view, IndexList& lines,
                IndexKeyList& keys, SysCalls& sys = SysCalls::real(), int threads = 0);

// The same run over folders given by `source` instead of the disk (a tree stored earlier):
// every folder is taken from it on the calling thread, in walk order.
void BuildIndexFrom(FolderSource& source, const QString& rootText, const IndexOptions& options, IndexView& view,
                    IndexList& lines, IndexKeyList& keys);
