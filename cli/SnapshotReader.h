#pragma once
#include "AttributeKind.h"

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The files of one snapshot, kept compact for the diff: a million files cost their path bytes
// and about fifty bytes each.
struct SnapshotFile {
    std::uint64_t pathOffset = 0;  // in Snapshot::paths
    std::uint32_t pathLength = 0;
    std::uint16_t kinds = 0;  // AttributeSet bits
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::uint32_t mtimeNanoseconds = 0;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
};

struct Snapshot {
    int version = 0;
    std::string paths;  // every file's path bytes, one after the other
    std::vector<SnapshotFile> files;

    std::string_view path(const SnapshotFile& f) const {
        return std::string_view(paths).substr(f.pathOffset, f.pathLength);
    }
};

// Reads a snapshot file. Throws AppError with a message naming the file and the line when it
// cannot be read, is no snapshot (first object), is cut short (no summary object at the end)
// or holds a line that is not a valid record.
Snapshot ReadSnapshot(const QString& fileName);
// The same from text in memory; `name` is used in messages.
Snapshot ParseSnapshot(std::string_view text, const QString& name);
