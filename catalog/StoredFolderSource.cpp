#include "StoredFolderSource.h"
#include "CatalogSchema.h"
#include "FolderScanner.h"
#include "PathServices.h"

#include <algorithm>
#include <cerrno>

StoredFolderSource::StoredFolderSource(SqliteConnection& db, qint64 scanId, const IndexOptions& options)
    : snapshot_(db),
      opt_(options),
      scan_(scanId),
      // Unordered: scan() puts the rows in place order, cheaper than SQL's temporary b-tree
      // for each folder.
      children_(db.prepare("SELECT n.id, n.name, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, v.dev, v.ino, v.seq "
                           "FROM node n JOIN version v ON v.node_id = n.id "
                           "WHERE n.parent_id = ?1 AND v.first_scan <= ?2 AND v.end_scan > ?2")) {
    Statement s = db.prepare("SELECT root_dev, root_kinds FROM scan WHERE id = ?1");
    s.bind(1, scanId);
    if (!s.step()) throw CatalogError(QStringLiteral("there is no scan %1 in the catalog").arg(scanId));
    rootDev_ = static_cast<std::uint64_t>(s.integer(0));
    rootKinds_ = AttributeSet::fromBits(static_cast<std::uint16_t>(s.integer(1)));
    Statement root = db.prepare(
        "SELECT n.id, v.size, v.mtime_s, v.mtime_ns, v.dev, v.ino FROM scan s JOIN node n ON n.tree_id = s.tree_id "
        "AND n.parent_id IS NULL JOIN version v ON v.node_id = n.id AND v.first_scan <= s.id AND v.end_scan > s.id "
        "WHERE s.id = ?1");
    root.bind(1, scanId);
    if (root.step()) {
        Known k{root.integer(0),
                static_cast<std::uint64_t>(root.integer(1)),
                root.isNull(4) ? rootDev_ : static_cast<std::uint64_t>(root.integer(4)),
                static_cast<std::uint64_t>(root.integer(5)),
                root.integer(2),
                static_cast<std::uint32_t>(root.integer(3))};
        folders_.emplace(std::string(), k);  // renamed to the root's bytes by setRoot
    }
    Statement bad = db.prepare("SELECT node_id, reason, partial FROM unreadable WHERE scan_id = ?1");
    bad.bind(1, scanId);
    while (bad.step()) unreadable_.emplace(bad.integer(0), Unreadable{bad.text(1), bad.integer(2) != 0});
}

void StoredFolderSource::setRoot(const std::string& rootBytes) {
    rootLength_ = rootBytes.size();
    auto it = folders_.find(std::string());
    if (it == folders_.end()) return;
    const Known root = it->second;
    folders_.erase(it);
    folders_.emplace(rootBytes, root);
}

AttributeSet StoredFolderSource::rootKinds(const QString&) { return rootKinds_; }

ScannedFolder StoredFolderSource::scan(const std::string& bytes) {
    ScannedFolder out;
    switch (paths::FaultOf(bytes)) {
    case paths::PathFault::TooLong: out.status = ScannedFolder::Status::TooLong; return out;
    case paths::PathFault::Empty: out.status = ScannedFolder::Status::Empty; return out;
    case paths::PathFault::None: break;
    }
    std::unique_lock lock(mutex_);
    auto found = folders_.find(bytes);
    if (found == folders_.end()) {
        // Never entered by the scan (below its depth limit, say): nothing is known of it.
        out.status = ScannedFolder::Status::Unreadable;
        return out;
    }
    const Known self = found->second;
    folders_.erase(found);
    out.dev = self.dev;
    out.ino = self.ino;
    out.size = self.size;
    out.mtime.tv_sec = self.mtimeSeconds;
    out.mtime.tv_nsec = self.mtimeNanoseconds;
    if (auto bad = unreadable_.find(self.node); bad != unreadable_.end()) {
        // The stored text is what is told; the number only says that there was an error (it
        // may come from another system's snapshot). A scan stored before reasons were kept
        // has none.
        out.error = EIO;
        out.reason =
            bad->second.reason.isEmpty() ? QString::fromLatin1(catalog_schema::UnknownReason) : bad->second.reason;
        out.partial = bad->second.partial;
        // Entries read before a listing broke off are kept, as the walk kept them.
        if (!out.partial) out.status = ScannedFolder::Status::Unreadable;
    }

    // The names first, into the folder's one pool; entries point into it once it is complete.
    struct Row {
        qint64 node;
        std::uint32_t nameAt, nameLength;
        int flags;
        std::uint16_t kinds;
        std::uint64_t size, dev, ino;
        std::int64_t mtimeSeconds;
        std::uint32_t mtimeNanoseconds;
        std::int64_t seq;
    };
    std::vector<Row> rows;
    children_.bind(1, self.node).bind(2, scan_);
    while (children_.step()) {
        const std::string_view name = children_.blob(1);
        Row r{children_.integer(0),
              static_cast<std::uint32_t>(out.names.size()),
              static_cast<std::uint32_t>(name.size()),
              static_cast<int>(children_.integer(2)),
              static_cast<std::uint16_t>(children_.integer(3)),
              static_cast<std::uint64_t>(children_.integer(4)),
              children_.isNull(7) ? rootDev_ : static_cast<std::uint64_t>(children_.integer(7)),
              static_cast<std::uint64_t>(children_.integer(8)),
              children_.integer(5),
              static_cast<std::uint32_t>(children_.integer(6)),
              children_.integer(9)};
        out.names.insert(out.names.end(), name.begin(), name.end());
        out.names.push_back('\0');
        rows.push_back(r);
    }
    children_.reset();
    lock.unlock();
    // Places are unique among a folder's files and among its subfolders, which are placed
    // apart: a file and a subfolder sharing a place may come in either order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.seq < b.seq; });

    // As FolderScanner::classify judges a listing, from the stored fields.
    std::string relative;
    if (!opt_.Exclude.empty() && bytes.size() > rootLength_) {
        const std::size_t from = bytes.find_first_not_of('/', rootLength_);
        if (from != std::string::npos) relative = bytes.substr(from) + '/';
    }
    const std::size_t prefix = bytes.size() + (bytes.back() == '/' ? 0 : 1);
    FolderEntryPlacer placer(out, opt_, rows.size());
    std::vector<std::pair<std::string, Known>> subfolders;
    for (const Row& r : rows) {
        const std::string_view name(out.names.data() + r.nameAt, r.nameLength);
        const bool dir = r.flags & entry_flags::Subfolder;
        if (dir && !opt_.IncludeSubfolders) continue;
        if (!opt_.Exclude.empty() && opt_.Exclude.excludes(relative + std::string(name), dir)) continue;
        ScannedEntry* placed = placer.place(name, dir);
        if (!placed) continue;
        ScannedEntry& e = *placed;
        e.tooLong = paths::TooLong(prefix + name.size());
        if (e.tooLong) continue;
        if (r.flags & entry_flags::Missing) {
            e.missing = true;
            continue;
        }
        e.kinds = AttributeSet::fromBits(r.kinds);
        e.isFolder = r.flags & entry_flags::IsFolder;
        e.dev = static_cast<dev_t>(r.dev);
        e.ino = static_cast<ino_t>(r.ino);
        e.size = r.size;
        e.mtime.tv_sec = r.mtimeSeconds;
        e.mtime.tv_nsec = r.mtimeNanoseconds;
        if (dir) {
            std::string path = bytes;
            if (path.back() != '/') path.push_back('/');
            path += name;
            subfolders.emplace_back(std::move(path),
                                    Known{r.node, r.size, r.dev, r.ino, r.mtimeSeconds, r.mtimeNanoseconds});
        }
    }
    placer.finish();
    lock.lock();
    for (auto& [path, known] : subfolders) folders_.emplace(std::move(path), known);
    return out;
}
