#pragma once
#include "FolderSource.h"
#include "IndexOptions.h"
#include "SnapshotDiff.h"
#include "SnapshotReader.h"
#include "Sqlite.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IndexView;
class IndexList;
class IndexKeyList;

// A file system the catalog knows, mounted now or not.
// Two scans as snapshots and what differs between them; the differences point into the two.
struct ScanComparison {
    Snapshot before;
    Snapshot after;
    SnapshotComparison differences;
};

struct CatalogVolume {
    qint64 id = 0;
    QString key;   // "uuid:…", "net:…" or "path:<host>:<folder>" (VolumeIdentity.h)
    QString kind;  // "uuid", "network", "path"
    QString uuid, label, source, fsType, host;
    QString lastMountPoint;  // where it was mounted at its last scan
    bool online = false;
    QString mountPoint;  // where it is mounted now, when online
};

// One scan of a folder tree on a volume.
struct CatalogScan {
    qint64 id = 0;
    qint64 volumeId = 0;
    qint64 treeId = 0;
    std::string relativeRoot;  // the root inside its volume ("" for the volume's top)
    QString rootText;          // the root as it was given (a byte that is no UTF-8 as U+FFFD)
    std::string rootBytes;     // the same as its exact bytes
    QString origin;            // "add" or "import"
    QString host;
    qint64 startedSeconds = 0;
    quint32 startedNanoseconds = 0;
    QStringList arguments;  // the index options it was made with, as command-line arguments
    qint64 folders = 0, files = 0, bytes = 0, unreadable = 0;
};

struct AddRequest {
    QString root;           // an absolute path
    std::string rootBytes;  // the same as its exact bytes, when they are no UTF-8 (else empty)
    IndexOptions index;     // what the walk enters follows Exclude, MaxDepth and IncludeSubfolders
    QStringList arguments;  // the same options as typed, kept with the scan for its exports
    QString label;          // replaces the volume's label when not empty
    int threads = 0;
};

struct AddResult {
    qint64 scanId = 0;
    qint64 volumeId = 0;
    bool stopped = false;                    // the stop flag ended it: nothing was stored
    QString message;                         // the walk's own failure ("路径不存在"...): nothing stored
    std::string messagePath;                 // the path it is about, when it names one
    std::vector<QString> unreadable;         // folders that could not be read (stored as such)
    std::vector<QString> unreadableReasons;  // why, for each of them (the system's text)
};

struct SearchQuery {
    QStringList words;  // every one must be in the name (or the path, with wholePath)
    // Words given as bytes that are no UTF-8: each must be in the name's (or path's) exact bytes.
    std::vector<std::string> byteWords;
    bool wholePath = false;  // match the path below the scan's root instead of the name
    std::optional<qint64> volume;
    std::optional<qint64> scan;  // default: the latest scan of each tree
    std::optional<std::uint64_t> minSize, maxSize;
    std::optional<qint64> newer, older;  // modification time, seconds since 1970 (UTC)
    std::optional<IndexOptions> types;   // the type test of an index run (files only)
    qint64 limit = 100;
};

// Where a page of results ended; pass it back for the next page. Results come volume by
// volume, then tree by tree, then in the order the entries were first seen.
struct SearchKey {
    qint64 treeOrder = 0;  // the position of the tree in the query's tree list
    qint64 nodeId = 0;     // the last entry given
};

struct SearchHit {
    qint64 volumeId = 0, scanId = 0, nodeId = 0;
    QString volumeLabel;  // the label, or else the UUID or source
    bool online = false;
    bool folder = false;
    QString rootText;  // the scan's root as given
    std::string rootBytes;
    std::string path;  // raw bytes below the root
    std::uint64_t size = 0;
    qint64 mtimeSeconds = 0;
    quint32 mtimeNanoseconds = 0;
    quint16 kinds = 0;
};

struct SearchPage {
    std::vector<SearchHit> hits;
    std::optional<SearchKey> next;  // null: nothing more
};

// One catalog file: every volume and every scan of each. Not thread-safe: one per thread.
class Catalog {
public:
    enum class Access { ReadOnly, ReadWrite };
    // VELLOMAR_CATALOG, else $XDG_DATA_HOME/vellomar/catalog.sqlite.
    static QString defaultFile();
    // The same as its exact bytes (VELLOMAR_CATALOG may name a file that is no UTF-8).
    static QByteArray defaultFileName();
    // Throws CatalogError: no catalog (read-only), not SQLite, damaged, newer schema, no access.
    // `file` as its exact bytes; the text form is for callers that only have a text. `stop`
    // (Ctrl-C, the window's stop) ends a wait for another program's lock on the file: what
    // waited fails with CatalogError, and an add returns as stopped.
    Catalog(const QByteArray& file, Access access, const std::atomic<bool>* stop = nullptr);
    Catalog(const QString& file, Access access, const std::atomic<bool>* stop = nullptr);
    ~Catalog();

    std::vector<CatalogVolume> volumes();
    std::vector<CatalogScan> scans(std::optional<qint64> volume = std::nullopt);
    std::optional<CatalogScan> scan(qint64 id);

    // Walks the tree and stores it as a new scan, all in one transaction: a failure, a stop
    // or a killed process leaves the catalog as it was. `progress` is called now and then.
    AddResult addScan(const AddRequest& request, const std::atomic<bool>* stop = nullptr,
                      std::function<void(qint64 folders, qint64 files)> progress = {});
    // Stores a snapshot file (JSON Lines; a pipe too) as a scan of the volume of its host and
    // root. Throws AppError for a file that is no usable snapshot, InputStopped when `stop`
    // ends the reading (nothing is stored then).
    qint64 importSnapshot(const QByteArray& file, const std::atomic<bool>* stop = nullptr);  // its exact bytes
    qint64 importSnapshot(const QString& file, const std::atomic<bool>* stop = nullptr);

    // Removes scans (their entries that no other scan shares) or a whole volume. Throws
    // CatalogError naming the first id that does not exist; then nothing is removed.
    void removeScans(const std::vector<qint64>& ids);
    void removeVolume(qint64 id);

    SearchPage search(const SearchQuery& query, const SearchKey& after = {});

    // The files of a scan as a snapshot (paths below its root), for CompareSnapshots.
    Snapshot snapshotOf(qint64 scanId);
    // What differs between two scans, as CompareSnapshots finds it: a file in one scan only,
    // below a folder that one of them could not read, is unknown, never added or removed. For
    // two scans of one tree, `before` and `after` hold only the files that differ.
    ScanComparison compare(qint64 before, qint64 after);
    // The paths (below the root) of the folders the scan could not read.
    std::vector<std::string> unreadableFolders(qint64 scanId);
    // The same with why each could not be read (the system's text; "Unknown error" for a scan
    // stored before reasons were kept) and whether its listing broke off after some entries;
    // the root is ".", as in a snapshot.
    std::vector<UnreadableFolder> unreadableOf(qint64 scanId);
    // The folders of the scan as the walk met them, for BuildIndexFrom with any options; its
    // root text is the scan's. Valid while the catalog is.
    std::unique_ptr<FolderSource> folderSource(qint64 scanId, const IndexOptions& options);
    // The index lines of a stored scan, as a run over the tree gave them then.
    void exportLines(qint64 scanId, const IndexOptions& options, IndexView& view, IndexList& lines, IndexKeyList& keys);

    SqliteConnection& connection() { return *db_; }

private:
    CatalogVolume volumeFrom(Statement& row, const std::map<QString, QString>& mounted) const;
    CatalogScan scanFrom(Statement& row) const;
    void removeScanRows(qint64 id);
    // Two scans of one tree compared by their versions alone (ScanChanges.cpp); nullopt for
    // scans of two trees.
    std::optional<ScanComparison> compareWithinTree(qint64 before, qint64 after);
    // The tree of `root` on the volume, made when new; the tree's latest scan (0: none).
    qint64 treeFor(qint64 volumeId, std::string_view root);
    qint64 latestScan(qint64 treeId);
    void reclaim();

    std::unique_ptr<SqliteConnection> db_;
    bool readOnly_;
    int schema_ = 0;  // the file's schema version once opened (a reader leaves an older one as it is)
};
