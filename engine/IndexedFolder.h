#pragma once
#include "FolderScanner.h"
#include "IndexList.h"

#include <span>
#include <string_view>

// One folder as a run has just written it into the index, for views that keep more than the
// lines (the command-line program's snapshot and table). Valid only during the call.
struct IndexedFolder {
    std::string_view path;                       // as given to the system: the root's text, then "/" and raw names
    int depth = 0;                               // 0 for the root
    const ScannedFolder& scan;                   // the folder's own dev, ino, size and mtime; its error
    AttributeSet kinds;                          // the folder's kinds; empty for the root, which the walk never judges
    const IndexList& lines;                      // the run's lines so far
    qsizetype header = 0;                        // the folder's header line in `lines`; its files follow it
    std::span<const ScannedEntry* const> files;  // the admitted files, in the order of their lines
    // With EnterEachFolderOnce: the path (as `path`) by which this real folder was entered
    // first; this one is listed as its header only. Empty otherwise.
    std::string_view repeatOf;
};
