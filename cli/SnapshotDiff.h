#pragma once
#include "SnapshotReader.h"

#include <QByteArray>
#include <vector>

// What differs between two snapshots, file by file. A file is matched by its path; one that
// left a path while a file with the same device, inode and size arrived under another is
// moved, not removed and added.
struct SnapshotDifference {
    enum class Change { Added, Removed, Changed, Moved };
    enum Field : unsigned { Size = 1, Mtime = 2, Attributes = 4 };
    Change change;
    std::string path;     // the new path (the old one for a removed file)
    std::string from;     // a moved file's old path
    unsigned fields = 0;  // a changed file: which of Size, Mtime, Attributes
};

struct SnapshotComparison {
    // Added first, then removed, changed and moved; each by path.
    std::vector<SnapshotDifference> differences;
    qint64 added = 0, removed = 0, changed = 0, moved = 0, unchanged = 0;
};

// Puts the files in path order, which CompareSnapshots needs (it sorts what is not).
void SortByPath(Snapshot& snapshot);

SnapshotComparison CompareSnapshots(const Snapshot& before, const Snapshot& after);

// The differences and the summary as lines of text, or as JSON Lines.
QByteArray FormatComparison(const SnapshotComparison& comparison, bool jsonl);
