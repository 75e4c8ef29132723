#pragma once
#include "SnapshotReader.h"

#include <QByteArray>
#include <functional>
#include <vector>

// What differs between two snapshots, file by file. A file is matched by its path; one that
// left a path while a file with the same device, inode and size arrived under another is
// moved, not removed and added. A file in one snapshot only that lies under a folder one of
// them could not list (or not to its end) is unknown: nobody can say whether it came or went.
//
// Every list points into the two snapshots, which must outlive it; no path is copied.
struct SnapshotComparison {
    enum Field : unsigned { Size = 1, Mtime = 2, Attributes = 4 };
    struct Changed {
        const SnapshotFile* file;  // in the newer snapshot
        unsigned fields;           // which of Size, Mtime, Attributes
    };
    struct Moved {
        const SnapshotFile* from;
        const SnapshotFile* to;
    };
    // Each in path order (a move by its new path).
    std::vector<const SnapshotFile*> added, removed, unknown;
    std::vector<Changed> changed;
    std::vector<Moved> moved;
    qint64 unchanged = 0;

    bool differs() const {
        return !added.empty() || !removed.empty() || !changed.empty() || !moved.empty() || !unknown.empty();
    }
};

// Both snapshots' files must be in path order, as ReadSnapshot leaves them.
SnapshotComparison CompareSnapshots(const Snapshot& before, const Snapshot& after);

// The differences, grouped as added, removed, changed, moved, unknown, then the summary: as
// lines of text or as JSON Lines. Handed to `write` a piece at a time, so the whole never sits
// in memory; `write` may throw to stop.
void WriteComparison(const SnapshotComparison& comparison, bool jsonl,
                     const std::function<void(const QByteArray&)>& write);
// The same as a CSV table (UTF-8 with a byte order mark, CRLF): change, path, its exact bytes
// in base64 where they are no UTF-8, where it moved from (likewise), the fields that changed.
void WriteComparisonTable(const SnapshotComparison& comparison, const std::function<void(const QByteArray&)>& write);
// All of it at once.
QByteArray FormatComparison(const SnapshotComparison& comparison, bool jsonl);
