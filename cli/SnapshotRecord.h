#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// What one snapshot line says, for the keys the diff reads; every other key is checked and
// skipped. Strings are views into the line, or into the record's own room when they held an
// escape; they last until the next line is parsed into the same record.
struct SnapshotRecord {
    std::string_view type, path, pathBase64, mtime;
    bool hasPath = false, hasBase64 = false;
    std::string_view version;  // the header's digits as written, empty when it has none
    std::uint64_t size = 0, dev = 0, ino = 0;
    bool hasSize = false, hasDev = false, hasIno = false;
    std::uint16_t kinds = 0;
    bool hasKinds = false;
    // A folder whose listing could not be made or was cut short, and why.
    std::string_view unreadable;
    bool hasUnreadable = false;
    bool partial = false;
    // A folder entered before under another path, and that path.
    std::string_view repeatOf;
    bool hasRepeatOf = false;
    // The summary's count of unreadable folders.
    std::uint64_t unreadableCount = 0;
    bool hasUnreadableCount = false;

    std::string typeRoom, pathRoom, base64Room, mtimeRoom, keyRoom, kindRoom, unreadableRoom, repeatRoom;

    // Ready for the next line; the rooms keep their memory.
    void reset();
};

// Reads one line as a JSON object into `record`; false when it is none, or when a key the
// diff reads holds a value of the wrong type.
bool ParseSnapshotRecord(std::string_view line, SnapshotRecord& record);
