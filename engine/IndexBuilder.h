#pragma once
#include "IndexLines.h"
#include "IndexKeyList.h"
#include "IndexList.h"
#include "IndexOptions.h"
#include "IndexView.h"
#include "SysCalls.h"

#include <QString>

// One indexing run over the tree at `rootText`: empties and refills `lines` and `keys`,
// reporting through `view`. Errors of the file-system checks end the run (AppError) and
// leave the lists as far as they got. A run stopped through the view's stopFlag() ends
// between two folders: the lists keep the folders done so far, headers and entries, without
// the summary; they are shown and the status line says "索引已中止". `threads` is how many
// threads read attributes (0: two per core); the result never depends on it.
// How a run ended, for callers that act on it; failures are thrown, never returned.
struct IndexRunResult {
    enum class End { Completed, Stopped, Refused };
    End end = End::Completed;
    qint64 folders = 0;  // folders listed, the root included
    qint64 files = 0;    // entries listed
};

IndexRunResult BuildIndex(const QString& rootText, const IndexOptions& options, IndexView& view, IndexList& lines,
                          IndexKeyList& keys, SysCalls& sys = SysCalls::real(), int threads = 0);
