#pragma once
#include "IndexLines.h"
#include "IndexKeyList.h"
#include "IndexList.h"
#include "IndexOptions.h"
#include "IndexView.h"
#include "FolderSource.h"
#include "SysCalls.h"

#include <QString>
#include <string>

// One indexing run over the tree at `rootText`: empties and refills `lines` and `keys`,
// reporting through `view`. Errors of the file-system checks end the run (AppError) and
// leave the lists as far as they got. An entry that vanishes between its folder's listing
// and its own lookup is left out, and the run goes on; a folder that cannot be opened or read
// (or whose listing breaks off) is indexed with what was read and reported to the view
// (folderUnreadable), its lines the same as ever. A run stopped through the view's
// stopFlag() ends between two folders: the lists keep the folders done so far, headers and entries, without
// the summary; they are shown and the status line says "索引已中止". `threads` is how many
// threads read attributes (0: two per core); the result never depends on it.
// How a run ended, for callers that act on it; failures are thrown, never returned.
struct IndexRunResult {
    enum class End { Completed, Stopped, Refused };
    End end = End::Completed;
    qint64 folders = 0;     // folders listed, the root included
    qint64 files = 0;       // entries listed
    qint64 unreadable = 0;  // folders reported to the view's folderUnreadable()
};

IndexRunResult BuildIndex(const QString& rootText, const IndexOptions& options, IndexView& view, IndexList& lines,
                          IndexKeyList& keys, SysCalls& sys = SysCalls::real(), int threads = 0);
// The same for a root given as the exact bytes of its path (a command line's argument, which
// need not be UTF-8); the lines show it decoded, a byte that is no UTF-8 as U+FFFD.
IndexRunResult BuildIndexOfBytes(const std::string& rootBytes, const IndexOptions& options, IndexView& view,
                                 IndexList& lines, IndexKeyList& keys, SysCalls& sys = SysCalls::real(),
                                 int threads = 0);

// The same run over folders given by `source` instead of the disk (a tree stored earlier):
// every folder is taken from it on the calling thread, in walk order.
IndexRunResult BuildIndexFrom(FolderSource& source, const QString& rootText, const IndexOptions& options,
                              IndexView& view, IndexList& lines, IndexKeyList& keys);
// The same with the root as the exact bytes of its path.
IndexRunResult BuildIndexOfBytesFrom(FolderSource& source, const std::string& rootBytes, const IndexOptions& options,
                                     IndexView& view, IndexList& lines, IndexKeyList& keys);
