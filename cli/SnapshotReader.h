#pragma once
#include "AttributeKind.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The longest line a snapshot may hold: far above any real record (a path is at most 4096
// bytes, a name 255, each perhaps written three times over as escapes, base64 and the index
// line), and a bound on what a file that is no snapshot (/dev/zero) can make the reader hold.
inline constexpr std::size_t MaxSnapshotLine = 1u << 20;

// The format versions this program reads.
inline constexpr int OldestSnapshotVersion = 1;
inline constexpr int NewestSnapshotVersion = 2;

// The files of one snapshot, kept compact for the diff: a million files cost their path bytes
// and 64 bytes each.
struct SnapshotFile {
    const char* pathBytes = nullptr;  // in the snapshot's path store
    std::uint64_t line = 0;           // where the record stands in its file
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint32_t pathLength = 0;
    std::uint32_t mtimeNanoseconds = 0;
    std::uint16_t kinds = 0;  // AttributeSet bits

    std::string_view path() const { return {pathBytes, pathLength}; }
};

// Path bytes one after the other in blocks that never move: the store grows without the
// copy (and the twice the memory) of a string that doubles.
class PathStore {
public:
    std::string_view add(std::string_view bytes);

private:
    static constexpr std::size_t BlockSize = 16u << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = BlockSize;  // in the last block
};

// A folder the walk could not list, or not to its end.
struct UnreadableFolder {
    std::string path;  // "." for the root
    std::string reason;
    bool partial = false;
};

struct Snapshot {
    int version = 0;
    PathStore store;
    std::vector<SnapshotFile> files;  // in path order (bytes compared)
    std::vector<UnreadableFolder> unreadable;
};

// Reads a snapshot file, given by the exact bytes of its name. Throws AppError with a message
// naming the file and the line when it cannot be read, is no snapshot (first line), is of a
// version this program does not read, is cut short (no summary object at the end), holds a
// line that is not a valid record or longer than MaxSnapshotLine, or names a file twice.
// Throws InputStopped as soon as `stopped` says so, whatever the read is waiting on.
Snapshot ReadSnapshot(const QByteArray& fileName, const std::function<bool()>& stopped = {});

class InputFile;
// Hands `take` each line of `in` (without its line end; a last one without it too), from a
// buffer of fixed size. A line that grows past MaxSnapshotLine is handed over as soon as it
// does, before its end is waited for: `take` must throw then.
void ReadSnapshotLines(InputFile& in, const std::function<void(std::string_view line)>& take);
// The same from text in memory; `name` is used in messages.
Snapshot ParseSnapshot(std::string_view text, const QString& name);
