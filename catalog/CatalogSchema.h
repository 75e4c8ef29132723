#pragma once
#include "Sqlite.h"
#include "SnapshotReader.h"

// The catalog's tables (docs/catalog.md describes each column). PRAGMA user_version holds
// the schema's version: 0 for a new, empty file.
namespace catalog_schema {

inline constexpr int Version = 4;
// From version 3 every name is in the search index with "//" behind it (CatalogSchema.cpp):
// what goes in for a node, in SQL over its row.
inline constexpr int PaddedNameIndex = 3;
inline constexpr char IndexedName[] = "display || '//'";
// From version 4 a version ends at a scan (version.end_scan) instead of naming its last.
inline constexpr int EndedVersions = 4;
// version.end_scan of a version still valid in its tree's latest scan (CatalogSchema.cpp).
inline constexpr qint64 OpenEnd = 2147483647;

// Makes a new file's tables, or upgrades an older catalog; refuses a newer one, a file that
// is no catalog and a damaged one (CatalogError), writing nothing to them. A read-only
// connection is only checked. Returns the version the file has then.
int Prepare(SqliteConnection& db, bool readOnly);

// What unreadable.reason is taken for when empty: a scan stored before reasons were kept.
inline constexpr char UnknownReason[] = "Unknown error";

}  // namespace catalog_schema

// A file as a stored version gives it: the row's columns from `kindsColumn` on are version.kinds,
// size, mtime_s, mtime_ns, dev, ino; a device left out is the scan's root device. `stored` is the
// path, already in its snapshot's store. (Catalog.cpp)
SnapshotFile StoredFile(const Statement& row, int kindsColumn, std::uint64_t rootDev, std::string_view stored);

// Bits of version.flags.
namespace entry_flags {
inline constexpr int Subfolder = 1;  // the walk took it for a folder (a link to one included)
inline constexpr int IsFolder = 2;   // still a folder when looked up
inline constexpr int Missing = 4;    // vanished between the listing and its lookup
inline constexpr int TooLong = 8;    // its path reached the path limit: nothing read
}  // namespace entry_flags
