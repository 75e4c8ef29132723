/*
 * Keeps a history of folder scans in an SQLite database and turns it back into snapshots,
 * comparisons and index lines. A volume holds trees, a tree holds scans, and the entries below a
 * root are nodes whose states are versions, each valid from its first scan up to, but not
 * including, its end scan. Adding a scan walks the disk and stores what it meets in one
 * transaction; reading a scan back selects the versions whose range covers its id. Removing a scan
 * therefore has to stretch or drop the ranges that touch it. All of this goes through the one
 * connection the constructor opens.
 */
#include "Catalog.h"
#include "SystemErrorText.h"
#include "AppError.h"
#include "CatalogSchema.h"
#include "FileAttributes.h"
#include "FolderStore.h"
#include "IndexBuilder.h"
#include "NodePaths.h"
#include "ScanRecorder.h"
#include "ScanWriter.h"
#include "SnapshotDiff.h"
#include "SnapshotReader.h"
#include "SnapshotText.h"
#include "StoredFolderSource.h"
#include "VolumeIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sqlite3.h>
#include <unistd.h>
#include <sys/stat.h>
#include <deque>
#include <filesystem>
#include <system_error>
#include <set>

namespace {

// The order of these columns is a contract with scanFrom, which reads them by position from 0 to
// 13. The text ends in a space so that a WHERE clause can be appended directly.
constexpr const char* ScanColumns =
    "SELECT s.id, t.volume_id, s.tree_id, t.root, s.root_text, s.origin, s.host, s.started_s, s.started_ns, "
    "s.arguments, s.folders, s.files, s.bytes, s.unreadable FROM scan s JOIN tree t ON t.id = s.tree_id ";

// Text that is not a JSON array gives an empty list, and an element that is not a string becomes
// an empty one; neither is reported.
QStringList argumentsFrom(const QString& json) {
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) out << v.toString();
    return out;
}

}  // namespace

// Works in bytes throughout, so a folder name that is not valid UTF-8 survives. VELLOMAR_CATALOG
// is taken as it stands, even when relative, while XDG_DATA_HOME counts only when absolute. With
// neither set and a home of /home/u the result is /home/u/.local/share/vellomar/catalog.sqlite.
QByteArray Catalog::defaultFileName() {
    const QByteArray given = qgetenv("VELLOMAR_CATALOG");
    if (!given.isEmpty()) return given;
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (!data.startsWith('/')) data = QFile::encodeName(QDir::homePath()) + "/.local/share";
    return data + "/vellomar/catalog.sqlite";
}

QString Catalog::defaultFile() { return QFile::decodeName(defaultFileName()); }

Catalog::Catalog(const QString& file, Access access, const std::atomic<bool>* stop)
    : Catalog(QFile::encodeName(file), access, stop) {}

// The checks before the opening exist to give the user a precise message; the opening itself still
// decides. Missing parent folders are made only when the catalog is opened for writing.
Catalog::Catalog(const QByteArray& file, Access access, const std::atomic<bool>* stop)
    : readOnly_(access == Access::ReadOnly) {
    const QString shown = QString::fromUtf8(file);  // for messages: U+FFFD where no UTF-8
    // SQLite would call a folder an I/O error; the user named the wrong thing.
    struct stat st;
    if (::stat(file.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        throw CatalogError(QStringLiteral("%1: is a folder, not a catalog file").arg(shown), SQLITE_CANTOPEN);
    // Without this a read-only command on a fresh machine would report SQLite's bare opening error
    // instead of telling the user how to make a catalog.
    if (readOnly_ && ::access(file.constData(), F_OK) != 0)
        throw CatalogError(QStringLiteral("%1: there is no catalog yet (\"catalog add\" makes one)").arg(shown));
    if (!readOnly_) {
        std::error_code ignored;  // a folder that cannot be made fails as the file's opening
        std::filesystem::create_directories(std::filesystem::path(file.toStdString()).parent_path(), ignored);
        // Only a file that exists but refuses writing is stopped here; one that does not exist yet
        // passes and is left to the opening. errno still holds the reason of the second access
        // call, the last one made.
        if (::access(file.constData(), F_OK) == 0 && ::access(file.constData(), W_OK) != 0)
            throw CatalogError(
                QStringLiteral("%1: the catalog file may not be written (%2)").arg(shown, SystemErrorText(errno)),
                SQLITE_READONLY);
    }
    db_ = std::make_unique<SqliteConnection>(file, readOnly_);
    db_->setStop(stop);
    try {
        schema_ = catalog_schema::Prepare(*db_, readOnly_);
    } catch (const CatalogError& e) {
        // A catalog on read-only media (a disc, a share mounted read-only) is still read.
        if (!readOnly_ || e.code() != SQLITE_CANTOPEN) throw;
        // The second attempt replaces the connection and prepares the schema anew. It is made only
        // for a read-only catalog that failed with SQLITE_CANTOPEN; a failure of this attempt goes
        // to the caller.
        db_ = std::make_unique<SqliteConnection>(file, true, true);
        schema_ = catalog_schema::Prepare(*db_, true);
    }
}

Catalog::~Catalog() = default;

// Reads the nine columns in the order volumes() selects them. `mounted` maps a volume's key to its
// present mount point.
CatalogVolume Catalog::volumeFrom(Statement& row, const std::map<QString, QString>& mounted) const {
    CatalogVolume v;
    v.id = row.integer(0);
    v.key = row.text(1);
    v.kind = row.text(2);
    v.uuid = row.text(3);
    v.label = row.text(4);
    v.source = row.text(5);
    v.fsType = row.text(6);
    v.lastMountPoint = row.text(7);
    v.host = row.text(8);
    // A volume known only by path has no entry to look up among the mounted ones, so its key is
    // tested directly and its last mount point is reported as the present one. When a volume of
    // either sort is offline, mountPoint stays empty and only lastMountPoint tells where it was.
    if (v.kind == u"path") {
        v.online = PathVolumeOnline(v.key);
        if (v.online) v.mountPoint = v.lastMountPoint;
    } else if (auto it = mounted.find(v.key); it != mounted.end()) {
        v.online = true;
        v.mountPoint = it->second;
    }
    return v;
}

std::vector<CatalogVolume> Catalog::volumes() {
    // Taken once before the rows are read, so that the whole list is judged against the same state
    // of the mounts.
    const std::map<QString, QString> mounted = MountedVolumes();
    Statement s =
        db_->prepare("SELECT id, key, kind, uuid, label, source, fs_type, mount_point, host FROM volume ORDER BY id");
    std::vector<CatalogVolume> out;
    while (s.step()) out.push_back(volumeFrom(s, mounted));
    return out;
}

CatalogScan Catalog::scanFrom(Statement& row) const {
    CatalogScan c;
    c.id = row.integer(0);
    c.volumeId = row.integer(1);
    c.treeId = row.integer(2);
    // The root is kept as raw bytes; rootText is only for display, since decoding replaces bytes
    // that are not UTF-8 and cannot be undone.
    c.relativeRoot = std::string(row.blob(3));
    c.rootBytes = std::string(row.blob(4));
    c.rootText = QString::fromUtf8(c.rootBytes.data(), static_cast<qsizetype>(c.rootBytes.size()));
    c.origin = row.text(5);
    c.host = row.text(6);
    c.startedSeconds = row.integer(7);
    c.startedNanoseconds = static_cast<quint32>(row.integer(8));
    c.arguments = argumentsFrom(row.text(9));
    c.folders = row.integer(10);
    c.files = row.integer(11);
    c.bytes = row.integer(12);
    c.unreadable = row.integer(13);
    return c;
}

std::vector<CatalogScan> Catalog::scans(std::optional<qint64> volume) {
    Statement s =
        db_->prepare(std::string(ScanColumns) + "WHERE ?1 IS NULL OR t.volume_id = ?1 ORDER BY t.volume_id, s.id");
    // A parameter left unbound is NULL in SQLite, so without a volume the test \"?1 IS NULL\"
    // holds for every row and all scans are listed.
    if (volume) s.bind(1, *volume);
    std::vector<CatalogScan> out;
    while (s.step()) out.push_back(scanFrom(s));
    return out;
}

std::optional<CatalogScan> Catalog::scan(qint64 id) {
    Statement s = db_->prepare(std::string(ScanColumns) + "WHERE s.id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return scanFrom(s);
}

// Everything from the volume's row to the final counts is written in one transaction. A refused
// root, a stop or a failed walk comes back in the result, while a database error is thrown; in
// either case the transaction ends without a commit and the catalog stays as it was.
AddResult Catalog::addScan(const AddRequest& request, const std::atomic<bool>* stop,
                           std::function<void(qint64, qint64)> progress) {
    AddResult result;
    // The bytes win over the text when both are given, because only they can name a root that is
    // not valid UTF-8.
    const std::string rootBytes = request.rootBytes.empty() ? request.root.toUtf8().toStdString() : request.rootBytes;
    if (!rootBytes.starts_with('/')) {
        result.message = QStringLiteral("路径非法");
        return result;
    }
    AttributeSet rootKinds;
    try {
        // Read before the transaction begins, so a root that cannot be read is refused without
        // waiting for the catalog or writing to it.
        rootKinds = GetAttributesOfBytes(rootBytes, true);
    } catch (const AppError& e) {
        result.message = e.text();
        result.messagePath = e.path().empty() ? rootBytes : e.path();
        return result;
    }
    const VolumeIdentity volume = IdentifyVolume(rootBytes);
    // The start is noted before the transaction is asked for, so time spent waiting for another
    // program does not shift it.
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);

    // An optional, so that a failure to begin can be caught here while the transaction itself
    // lives until the function returns.
    std::optional<Transaction> t;
    try {
        t.emplace(*db_);
    } catch (const CatalogError&) {
        // Stopped while another program held the catalog: nothing was begun.
        if (!stop || !stop->load()) throw;
        result.stopped = true;
        return result;
    }
    // A known key updates its row. A label given in the request (?9 is 1) replaces the stored one;
    // otherwise the volume's own label only fills a gap: with \"Backup\" stored, \"DATA\" on the
    // volume and none requested, \"Backup\" stays. Kind, uuid and host keep the values of the
    // first insertion.
    Statement upsert = db_->prepare(
        "INSERT INTO volume(key, kind, uuid, label, source, fs_type, mount_point, host) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(key) DO UPDATE SET "
        "label = CASE WHEN ?9 THEN excluded.label ELSE coalesce(volume.label, excluded.label) END, "
        "source = excluded.source, fs_type = excluded.fs_type, mount_point = excluded.mount_point "
        "RETURNING id");
    const QString label = request.label.isEmpty() ? volume.label : request.label;
    upsert.bind(1, volume.key).bind(2, KindName(volume.kind)).bind(5, volume.source).bind(6, volume.fsType);
    upsert.bind(7, volume.mountPoint).bind(8, QSysInfo::machineHostName()).bind(9, request.label.isEmpty() ? 0 : 1);
    // An empty uuid or label is left unbound and so stored as NULL; an empty string would count as
    // a label in the coalesce above and block a later one.
    if (!volume.uuid.isEmpty()) upsert.bind(3, volume.uuid);
    if (!label.isEmpty()) upsert.bind(4, label);
    upsert.step();
    result.volumeId = upsert.integer(0);
    // The returned row leaves the statement active, and it lives on past the commit below, so it
    // is ended here.
    upsert.reset();

    const qint64 treeId = treeFor(result.volumeId, volume.relativeRoot);
    // Has to be read before the new scan is inserted, or the new scan would be found as its own
    // predecessor. It is 0 for a tree's first scan.
    const qint64 previous = latestScan(treeId);

    // The row is needed now because its id marks what the walk stores. The device and the counts
    // are zeros until the walk has finished and the UPDATE below fills them in; no other
    // connection sees them before the commit.
    Statement insertScan = db_->prepare(
        "INSERT INTO scan(tree_id, origin, root_text, host, started_s, started_ns, arguments, root_dev, root_kinds, "
        "folders, files, bytes, unreadable) VALUES (?1, 'add', ?2, ?3, ?4, ?5, ?6, 0, ?7, 0, 0, 0, 0)");
    insertScan.bind(1, treeId).bind(3, QSysInfo::machineHostName());
    BindRootText(insertScan, 2, rootBytes);
    insertScan.bind(4, static_cast<std::int64_t>(started.tv_sec)).bind(5, static_cast<std::int64_t>(started.tv_nsec));
    insertScan.bind(
        6,
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(request.arguments)).toJson(QJsonDocument::Compact)));
    insertScan.bind(7, rootKinds.bits());
    insertScan.run();
    result.scanId = db_->lastInsertId();

    // The walk enters what the scan's own options enter, and records every entry it meets
    // with every kind: the filters are applied again at each export.
    IndexOptions walk = request.index;
    walk.AllFiles = true;
    walk.TxtFiles = walk.DocFiles = walk.HtmlFiles = false;
    walk.OtherExtension.clear();
    walk.AllowedAttributes = AttributeSet::all();
    walk.AllKinds = true;
    walk.KeepKeys = false;
    walk.ShowAttributes = false;
    walk.StripExtension = false;
    // The catalog's own files, when they lie in the tree, are left out of its scans as the
    // index leaves out its own output: caught in the middle of this very write, they would
    // differ in every scan. Their names: the database's, and SQLite's beside it.
    const std::string self = sqlite3_db_filename(db_->handle(), "main");
    // The files are matched by device and inode, so they are recognised under whatever path the
    // walk reaches them. Those that do not exist at this moment are skipped.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        struct stat st;
        if (!self.empty() && ::stat((self + suffix).c_str(), &st) == 0) walk.LeftOut.emplace_back(st.st_dev, st.st_ino);
    }

    FolderStore store(*db_, treeId, result.scanId, previous);
    ScanWriter writer(store);
    ScanRecorder recorder(writer, stop, std::move(progress));
    IndexList lines;
    IndexKeyList keys;
    try {
        // The lines and keys are demanded by the builder but not used here; the outcome of the
        // walk is what passes through the recorder to the writer and the store.
        BuildIndexOfBytes(rootBytes, walk, recorder, lines, keys, SysCalls::real(), request.threads);
    } catch (const AppError& e) {
        result.message = e.text();
        result.messagePath = e.path();
    }
    // A failure of the writer (a full disk) is thrown from here: nothing is stored.
    writer.finish();
    // The walk's own error takes precedence over one the recorder noted.
    if (result.message.isEmpty()) result.message = recorder.message();
    // A stop that arrives after the last entry was walked still discards the scan, as long as it
    // is seen here.
    if (stop && stop->load()) result.stopped = true;
    if (result.stopped || !result.message.isEmpty()) {
        // The id was handed out inside the transaction and names nothing once that is rolled back.
        result.scanId = 0;
        return result;  // rolled back
    }
    Statement finish = db_->prepare(
        "UPDATE scan SET root_dev = ?2, folders = ?3, files = ?4, bytes = ?5, unreadable = ?6 WHERE id = ?1");
    finish.bind(1, result.scanId).bind(2, static_cast<std::int64_t>(store.rootDev())).bind(3, store.folders() - 1);
    finish.bind(4, store.files()).bind(5, store.bytes()).bind(6, store.unreadable());
    finish.run();
    t->commit();
    // The two lists run in parallel: a reason belongs to the folder at the same index.
    for (const ScanRecorder::Unreadable& u : recorder.unreadable()) {
        result.unreadable.push_back(u.folder);
        result.unreadableReasons.push_back(u.reason);
    }
    return result;
}

// The update on conflict changes nothing, but it makes RETURNING deliver the id of a tree that
// already exists; DO NOTHING would return no row.
qint64 Catalog::treeFor(qint64 volumeId, std::string_view root) {
    Statement tree = db_->prepare(
        "INSERT INTO tree(volume_id, root) VALUES (?1, ?2) ON CONFLICT(volume_id, root) DO UPDATE SET root = root "
        "RETURNING id");
    tree.bind(1, volumeId).bindBlob(2, root);
    tree.step();
    return tree.integer(0);
}

// Gives 0 when the tree has no scan yet, where a bare max() would be NULL.
qint64 Catalog::latestScan(qint64 treeId) {
    Statement last = db_->prepare("SELECT coalesce(max(id), 0) FROM scan WHERE tree_id = ?1");
    last.bind(1, treeId);
    last.step();
    return last.integer(0);
}

// Expects the caller's transaction to be open, as the steps only make sense together. With scans
// 3, 5 and 8 in the tree and 5 removed, a version 5 to 8 is deleted, 5 to open becomes 8 to open
// and 3 to 5 becomes 3 to 8. With 5 the latest, 5 to open is deleted and 3 to 5 becomes 3 to open.
void Catalog::removeScanRows(qint64 id) {
    Statement find = db_->prepare("SELECT tree_id FROM scan WHERE id = ?1");
    find.bind(1, id);
    if (!find.step()) throw CatalogError(QStringLiteral("there is no scan %1 in the catalog").arg(id));
    const qint64 treeId = find.integer(0);
    Statement next = db_->prepare("SELECT coalesce(min(id), 0) FROM scan WHERE tree_id = ?1 AND id > ?2");
    next.bind(1, treeId).bind(2, id);
    next.step();
    const qint64 after = next.integer(0);
    // A version valid for this scan alone goes (it ended at the next scan, or is still open
    // when there is none); one that began with it begins with the next. One that this scan
    // ended ends at the next, or, when this was the tree's latest scan, is open again: the
    // latest scan now is the one before, which had it.
    const qint64 end = after != 0 ? after : catalog_schema::OpenEnd;
    // Has to come before the updates: moved first, a version 5 to 8 would turn into the empty
    // range 8 to 8 and no longer match.
    db_->prepare("DELETE FROM version WHERE first_scan = ?1 AND end_scan = ?2").bind(1, id).bind(2, end).run();
    // When there is no later scan, `after` is 0, but then no row matches: a version that began
    // with the latest scan is still open and was just deleted.
    db_->prepare("UPDATE version SET first_scan = ?2 WHERE first_scan = ?1").bind(1, id).bind(2, after).run();
    db_->prepare("UPDATE version SET end_scan = ?2 WHERE end_scan = ?1").bind(1, id).bind(2, end).run();
    // Nodes hang on their versions, so this can only follow the deletion above. It covers the
    // whole tree, not just the entries of this scan.
    db_->prepare(
           "DELETE FROM node WHERE tree_id = ?1 AND NOT EXISTS (SELECT 1 FROM version v WHERE v.node_id = node.id)")
        .bind(1, treeId)
        .run();
    db_->prepare("DELETE FROM unreadable WHERE scan_id = ?1").bind(1, id).run();
    db_->prepare("DELETE FROM scan WHERE id = ?1").bind(1, id).run();
    // The tree goes with its last scan; the volume's row stays, even when it has no tree left.
    db_->prepare("DELETE FROM tree WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM scan WHERE tree_id = ?1)")
        .bind(1, treeId)
        .run();
}

void Catalog::reclaim() { db_->exec("PRAGMA incremental_vacuum"); }

// All or nothing: an unknown id throws and leaves the transaction uncommitted, so the scans
// removed before it stay in the catalog.
void Catalog::removeScans(const std::vector<qint64>& ids) {
    {
        Transaction t(*db_);
        // A scan named twice is removed once, not refused the second time as unknown.
        std::set<qint64> removed;
        for (qint64 id : ids)
            if (removed.insert(id).second) removeScanRows(id);
        t.commit();
    }
    // The block above has closed the transaction, so the removal is already stored when the free
    // pages are given back, whatever becomes of this step.
    reclaim();
}

void Catalog::removeVolume(qint64 id) {
    {
        Transaction t(*db_);
        Statement exists = db_->prepare("SELECT 1 FROM volume WHERE id = ?1");
        exists.bind(1, id);
        if (!exists.step()) throw CatalogError(QStringLiteral("there is no volume %1 in the catalog").arg(id));
        exists.reset();
        // The ids are gathered before anything is removed, since removeScanRows deletes from the
        // scan and tree tables this query reads, and SQLite does not define what a running query
        // sees of such changes.
        std::vector<qint64> ids;
        Statement scans =
            db_->prepare("SELECT s.id FROM scan s JOIN tree t ON t.id = s.tree_id WHERE t.volume_id = ?1");
        scans.bind(1, id);
        while (scans.step()) ids.push_back(scans.integer(0));
        scans.reset();
        for (qint64 scanId : ids) removeScanRows(scanId);
        // removeScanRows already drops a tree with its last scan; this takes those that had no
        // scan at all.
        db_->prepare("DELETE FROM tree WHERE volume_id = ?1").bind(1, id).run();
        db_->prepare("DELETE FROM volume WHERE id = ?1").bind(1, id).run();
        t.commit();
    }
    reclaim();
}

// Reads six neighbouring columns from `kindsColumn` on: kinds, size, the two parts of the time,
// device and inode. snapshotOf passes 3, so the device is column 7 and the inode 8. A NULL device
// means the root's own. The path is not copied: the bytes behind `stored` must outlive the result.
SnapshotFile StoredFile(const Statement& row, int kindsColumn, std::uint64_t rootDev, std::string_view stored) {
    SnapshotFile f;
    f.pathBytes = stored.data();
    f.pathLength = static_cast<std::uint32_t>(stored.size());
    const int k = kindsColumn;
    f.kinds = static_cast<std::uint16_t>(row.integer(k));
    f.size = static_cast<std::uint64_t>(row.integer(k + 1));
    f.mtimeSeconds = row.integer(k + 2);
    f.mtimeNanoseconds = static_cast<std::uint32_t>(row.integer(k + 3));
    f.dev = row.isNull(k + 4) ? rootDev : static_cast<std::uint64_t>(row.integer(k + 4));
    f.ino = static_cast<std::uint64_t>(row.integer(k + 5));
    return f;
}

// Walks the stored tree breadth first from the root node, with one query per folder, and collects
// the files that were valid in the scan.
Snapshot Catalog::snapshotOf(qint64 scanId) {
    // Several statements follow, and a scan removed by another program between them would leave a
    // mixture. compare() already holds such a transaction when it calls this, so they have to
    // nest.
    const ReadTransaction snapshot(*db_);
    Statement root = db_->prepare(
        "SELECT n.id FROM scan s JOIN node n ON n.tree_id = s.tree_id AND n.parent_id IS NULL "
        "WHERE s.id = ?1");
    root.bind(1, scanId);
    if (!root.step()) throw CatalogError(QStringLiteral("there is no scan %1 in the catalog").arg(scanId));
    Statement dev = db_->prepare("SELECT root_dev FROM scan WHERE id = ?1");
    dev.bind(1, scanId);
    dev.step();
    const auto rootDev = static_cast<std::uint64_t>(dev.integer(0));
    // A version counts when first_scan <= scan < end_scan: one from 3 to 8 belongs to scans 3 and
    // 5, but not to 8.
    Statement children = db_->prepare(
        "SELECT n.id, n.name, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, v.dev, v.ino "
        "FROM node n JOIN version v ON v.node_id = n.id "
        "WHERE n.parent_id = ?1 AND v.first_scan <= ?2 AND v.end_scan > ?2 ORDER BY v.seq");
    Snapshot out;
    out.version = NewestSnapshotVersion;
    // The root's prefix is empty, which makes the paths relative to it: \"a\", then \"a/b\",
    // without a leading slash.
    std::deque<std::pair<qint64, std::string>> folders{{root.integer(0), std::string()}};
    while (!folders.empty()) {
        auto [node, prefix] = std::move(folders.front());
        folders.pop_front();
        children.bind(1, node).bind(2, scanId);
        while (children.step()) {
            std::string path =
                prefix.empty() ? std::string(children.blob(1)) : prefix + '/' + std::string(children.blob(1));
            const int flags = static_cast<int>(children.integer(2));
            if (flags & entry_flags::Subfolder) {
                folders.emplace_back(children.integer(0), std::move(path));
                continue;
            }
            // These entries are on record but do not stand for a file with usable data, so the
            // snapshot omits them.
            if (flags & (entry_flags::Missing | entry_flags::TooLong)) continue;
            // The path goes into the snapshot's own store first, because the file entry only
            // points at its bytes and `path` ends with this pass of the loop.
            out.files.push_back(StoredFile(children, 3, rootDev, out.store.add(path)));
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset, and the
        // next folder binds again.
        children.reset();
    }
    // The walk yields files level by level in stored order, so \"z\" can precede \"a/b\"; sorting
    // puts them in path order.
    std::sort(out.files.begin(), out.files.end(),
              [](const SnapshotFile& x, const SnapshotFile& y) { return x.path() < y.path(); });
    out.unreadable = unreadableOf(scanId);
    return out;
}

// Turns the \".\" that unreadableOf uses for the root back into an empty path, the form callers of
// this method get.
std::vector<std::string> Catalog::unreadableFolders(qint64 scanId) {
    std::vector<std::string> out;
    for (UnreadableFolder& f : unreadableOf(scanId)) out.push_back(f.path == "." ? std::string() : std::move(f.path));
    return out;
}

// The root's empty path becomes \".\" and a missing reason the UnknownReason text, so neither
// field is left empty. A scan id that does not exist gives an empty list, not an error.
std::vector<UnreadableFolder> Catalog::unreadableOf(qint64 scanId) {
    NodePaths paths(*db_);
    Statement s = db_->prepare("SELECT node_id, reason, partial FROM unreadable WHERE scan_id = ?1");
    s.bind(1, scanId);
    std::vector<UnreadableFolder> out;
    while (s.step()) {
        std::string path = paths.of(s.integer(0));
        const std::string_view reason = s.blob(1);
        out.push_back(UnreadableFolder{
            path.empty() ? std::string(".") : std::move(path),
            reason.empty() ? std::string(catalog_schema::UnknownReason) : std::string(reason), s.integer(2) != 0});
    }
    return out;
}

// compareWithinTree is asked first and may decline by returning nothing; only then are both
// snapshots built in full and compared.
ScanComparison Catalog::compare(qint64 beforeId, qint64 afterId) {
    const ReadTransaction snapshot(*db_);  // both scans from one snapshot, paths looked up cheaply
    // Files below a folder either scan could not read are told apart as unknown by the
    // comparison itself, from each snapshot's unreadable folders.
    if (std::optional<ScanComparison> quick = compareWithinTree(beforeId, afterId)) return std::move(*quick);
    ScanComparison out{snapshotOf(beforeId), snapshotOf(afterId), {}};
    out.differences = CompareSnapshots(out.before, out.after);
    return out;
}

std::unique_ptr<FolderSource> Catalog::folderSource(qint64 scanId, const IndexOptions& options) {
    return std::make_unique<StoredFolderSource>(*db_, scanId, options);
}

// Runs the index builder over the stored folders instead of the disk, with the options given now
// rather than those of the scan. The root is passed as the bytes recorded at the time of the scan.
void Catalog::exportLines(qint64 scanId, const IndexOptions& options, IndexView& view, IndexList& lines,
                          IndexKeyList& keys) {
    const std::optional<CatalogScan> s = scan(scanId);
    if (!s) throw CatalogError(QStringLiteral("there is no scan %1 in the catalog").arg(scanId));
    StoredFolderSource source(*db_, scanId, options);
    BuildIndexOfBytesFrom(source, s->rootBytes, options, view, lines, keys);
}
