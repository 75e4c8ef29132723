#pragma once
#include "AttributeReader.h"
#include "FolderSource.h"
#include "IndexOptions.h"
#include "SysCalls.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <linux/stat.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// One entry of a scanned folder, with everything the system said about it. Its texts live in
// the folder's pools (ScannedFolder), which they point into.
struct ScannedEntry {
    std::string_view name;   // raw bytes, followed by a NUL
    QStringView display;     // shown text; set for files that pass the type test and for subfolders
    bool typeMatch = false;  // files: the type test admits it
    bool tooLong = false;    // its full path reaches the path limit
    bool missing = false;    // vanished between listing and lookup (not a dangling link)
    bool isFolder = false;   // subfolders: still a folder when looked up
    AttributeSet kinds;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t size = 0;  // from the same statx as dev and ino
    struct statx_timestamp mtime {};
};

// A folder's listing and the attribute reads of its entries: all the system calls of one
// folder, made ahead of (and apart from) the ordering work, so that several folders can be
// scanned at once. Errors are recorded, not thrown, and raised later in walk order. It moves
// but is never copied: its entries point into its pools.
struct ScannedFolder {
    ScannedFolder() = default;
    ScannedFolder(ScannedFolder&&) noexcept = default;
    ScannedFolder& operator=(ScannedFolder&&) noexcept = default;
    ScannedFolder(const ScannedFolder&) = delete;
    ScannedFolder& operator=(const ScannedFolder&) = delete;

    // NotFound: gone, or no longer a folder, when it was to be opened. Unreadable: it could not
    // be opened or searched, and has no entries.
    enum class Status { Listed, TooLong, Empty, NotFound, Unreadable } status = Status::Listed;
    // Unreadable, or a listing that broke off: the errno of the call that failed; 0 when the
    // listing is complete.
    int error = 0;
    // The listing broke off after some entries, which are kept.
    bool partial = false;
    // The text of `error` when the folder comes from a record that kept the text, not the
    // number (a stored scan, perhaps made on another system); empty: the text of `error`.
    QString reason;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t size = 0;
    struct statx_timestamp mtime {};
    std::vector<ScannedEntry> files;
    std::vector<ScannedEntry> subfolders;
    // One allocation each for the names of the whole folder instead of two per entry; a vector's
    // and a QString's buffer stay where they are when the folder is moved.
    std::vector<char> names;
    QString displays;
};

// Fills a ScannedFolder's entries as its listing is read, from the disk or from a stored scan:
// each entry placed as a file or a subfolder with its display text in the folder's one pool,
// a file's type checked. The display views are taken by finish(), once the pool stops growing.
class FolderEntryPlacer {
public:
    FolderEntryPlacer(ScannedFolder& out, const IndexOptions& options, std::size_t expectedFiles);
    // The entry made for `name`; null for a file of a type the options do not ask for, which
    // keeps its place (typeMatch false) and needs nothing more read.
    ScannedEntry* place(std::string_view name, bool subfolder);
    void finish();

private:
    ScannedFolder& out_;
    const IndexOptions& options_;
    // Where each entry's display text is in the pool.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fileTexts_, folderTexts_;
};

// Why the folder could not be read or was read only in part: the C library's English text
// ("Permission denied"), as snapshots and messages give it. Only for `error` != 0.
QString UnreadableReason(const ScannedFolder& folder);

class FolderScanner : public FolderSource {
public:
    // A scan gives up early, with a partial result, once `stop` is set (it may be null).
    FolderScanner(const IndexOptions& options, SysCalls& sys, const std::atomic<bool>* stop = nullptr);
    // Thread-safe: scans may run on several threads at once.
    ScannedFolder scan(const std::string& folderBytes) override;
    // The root of the walk, which exclude patterns are relative to; set before any scan.
    void setRoot(const std::string& rootBytes) override { rootLength_ = rootBytes.size(); }
    AttributeSet rootKinds(const QString& rootText) override;

private:
    // `prefix` is the length of the folder path with its trailing "/".
    void classify(FolderContext& ctx, std::size_t prefix, const std::string& relative, ScannedFolder& out);

    const IndexOptions& opt_;
    AttributeSet folderAllowed_;
    SysCalls& sys_;
    const std::atomic<bool>* stop_;
    AttributeReader reader_;
    std::size_t rootLength_ = 0;
};
