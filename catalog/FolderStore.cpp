#include "FolderStore.h"
#include "CatalogSchema.h"
#include "DisplayName.h"

#include <limits>

namespace {

// Room left between the places of neighbours, so that an entry that appears between two
// others takes a place of its own without moving them.
constexpr std::int64_t Gap = 1024;

bool sameFields(const StoredEntry& a, const StoredEntry& b) {
    return a.flags == b.flags && a.kinds == b.kinds && a.size == b.size && a.mtimeSeconds == b.mtimeSeconds &&
           a.mtimeNanoseconds == b.mtimeNanoseconds && a.dev == b.dev && a.ino == b.ino;
}

// Printable ASCII is shown as it is: its bytes are the display text's UTF-8.
bool shownAsIs(std::string_view name) {
    for (const char c : name)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

FolderStore::FolderStore(SqliteConnection& db, qint64 treeId, qint64 scanId, qint64 previousScan)
    : db_(db),
      tree_(treeId),
      scan_(scanId),
      previousScan_(previousScan),
      findRoot_(db.prepare("SELECT n.id, v.id, v.seq, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, v.dev, v.ino "
                           "FROM node n LEFT JOIN version v ON v.node_id = n.id AND v.last_scan = ?2 "
                           "WHERE n.tree_id = ?1 AND n.parent_id IS NULL")),
      previousChildren_(db.prepare(
          "SELECT n.id, n.name, v.id, v.seq, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, v.dev, v.ino "
          "FROM node n LEFT JOIN version v ON v.node_id = n.id AND v.last_scan = ?2 WHERE n.parent_id = ?1")),
      insertNode_(db.prepare("INSERT INTO node(tree_id, parent_id, name, display) VALUES (?1, ?2, ?3, ?4)")),
      extendVersion_(db.prepare("UPDATE version SET last_scan = ?2 WHERE id = ?1")),
      insertVersion_(db.prepare("INSERT INTO version(node_id, first_scan, last_scan, seq, flags, kinds, size, "
                                "mtime_s, mtime_ns, dev, ino) VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")),
      insertUnreadable_(
          db.prepare("INSERT OR REPLACE INTO unreadable(scan_id, node_id, reason, partial) VALUES (?1, ?2, ?3, ?4)")),
      indexNames_(db.prepare(std::string("INSERT INTO name_index(rowid, display) SELECT id, ") +
                             catalog_schema::IndexedName + " FROM node WHERE id > ?1 AND id <= ?2 ORDER BY id")) {
    Statement last = db.prepare("SELECT coalesce(max(id), 0) FROM node");
    last.step();
    indexedUpTo_ = lastNode_ = last.integer(0);
}

qint64 FolderStore::storeRoot(const StoredEntry& self) {
    rootDev_ = self.dev;
    ++folders_;
    findRoot_.bind(1, tree_).bind(2, previousScan_);
    if (findRoot_.step()) {
        Previous p;
        p.node = findRoot_.integer(0);
        p.version = findRoot_.isNull(1) ? 0 : findRoot_.integer(1);
        p.seq = findRoot_.integer(2);
        p.fields = StoredEntry{{},
                               static_cast<int>(findRoot_.integer(3)),
                               static_cast<std::uint16_t>(findRoot_.integer(4)),
                               static_cast<std::uint64_t>(findRoot_.integer(5)),
                               findRoot_.integer(6),
                               static_cast<std::uint32_t>(findRoot_.integer(7)),
                               findRoot_.isNull(8) ? rootDev_ : static_cast<std::uint64_t>(findRoot_.integer(8)),
                               static_cast<std::uint64_t>(findRoot_.integer(9))};
        findRoot_.reset();
        storeVersion(p.node, 0, self, &p);
        return p.node;
    }
    findRoot_.reset();
    insertNode_.bind(1, tree_).bindNull(2).bindBlob(3, "").bind(4, QString());
    insertNode_.run();
    const qint64 node = lastNode_ = db_.lastInsertId();
    storeVersion(node, 0, self, nullptr);
    return node;
}

void FolderStore::loadPrevious(qint64 parent) {
    previous_.clear();
    if (previousScan_ == 0) return;
    previousChildren_.bind(1, parent).bind(2, previousScan_);
    while (previousChildren_.step()) {
        Previous p;
        p.node = previousChildren_.integer(0);
        if (!previousChildren_.isNull(2)) {
            p.version = previousChildren_.integer(2);
            p.seq = previousChildren_.integer(3);
            p.fields.flags = static_cast<int>(previousChildren_.integer(4));
            p.fields.kinds = static_cast<std::uint16_t>(previousChildren_.integer(5));
            p.fields.size = static_cast<std::uint64_t>(previousChildren_.integer(6));
            p.fields.mtimeSeconds = previousChildren_.integer(7);
            p.fields.mtimeNanoseconds = static_cast<std::uint32_t>(previousChildren_.integer(8));
            p.fields.dev =
                previousChildren_.isNull(9) ? rootDev_ : static_cast<std::uint64_t>(previousChildren_.integer(9));
            p.fields.ino = static_cast<std::uint64_t>(previousChildren_.integer(10));
        }
        previous_.emplace(std::string(previousChildren_.blob(1)), p);
    }
    previousChildren_.reset();
}

void FolderStore::storeChildren(qint64 node, std::span<const StoredEntry> files,
                                std::span<const StoredEntry> subfolders, std::vector<qint64>& subfolderNodes) {
    loadPrevious(node);
    subfolderNodes.clear();
    storeGroup(node, files, false, nullptr);
    storeGroup(node, subfolders, true, &subfolderNodes);
    folders_ += static_cast<qint64>(subfolders.size());
}

void FolderStore::storeGroup(qint64 parent, std::span<const StoredEntry> group, bool folders,
                             std::vector<qint64>* nodes) {
    // The previous version of each entry, when it was in the same group.
    std::vector<const Previous*> before(group.size(), nullptr);
    for (std::size_t i = 0; i < group.size(); ++i) {
        auto it = previous_.find(std::string(group[i].name));
        if (it == previous_.end()) continue;
        before[i] = &it->second;
        // An entry that was a file and is a folder now (or the reverse) keeps no place.
        if (it->second.version != 0 && ((it->second.fields.flags & entry_flags::Subfolder) != 0) != folders)
            it->second.version = 0;
    }
    // Entries keep their old places while these still rise in listing order; the others get
    // new places between their kept neighbours.
    std::vector<std::int64_t> seq(group.size(), 0);
    std::vector<bool> kept(group.size(), false);
    std::int64_t last = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const Previous* p = before[i];
        if (p && p->version != 0 && p->seq > last) {
            kept[i] = true;
            seq[i] = last = p->seq;
        }
    }
    std::int64_t upper = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> nextKept(group.size());
    for (std::size_t i = group.size(); i-- > 0;) {
        nextKept[i] = upper;
        if (kept[i]) upper = seq[i];
    }
    bool renumber = false;
    last = 0;
    for (std::size_t i = 0; i < group.size() && !renumber; ++i) {
        if (kept[i]) {
            last = seq[i];
            continue;
        }
        const std::int64_t room =
            nextKept[i] == std::numeric_limits<std::int64_t>::max() ? 2 * Gap : nextKept[i] - last;
        if (room < 2) {
            renumber = true;
            break;
        }
        seq[i] = last = last + std::min(Gap, room / 2);
    }
    if (renumber)
        for (std::size_t i = 0; i < group.size(); ++i) seq[i] = static_cast<std::int64_t>(i + 1) * Gap;

    for (std::size_t i = 0; i < group.size(); ++i) {
        const StoredEntry& e = group[i];
        const qint64 node = nodeFor(parent, e, before[i]);
        const Previous* p = before[i];
        storeVersion(node, seq[i], e, p && p->version != 0 && p->seq == seq[i] ? p : nullptr);
        if (nodes) nodes->push_back(node);
        if (!folders) {
            ++files_;
            bytes_ += static_cast<qint64>(e.size);
        }
    }
}

qint64 FolderStore::nodeFor(qint64 parent, const StoredEntry& e, const Previous* previous) {
    if (previous) return previous->node;
    insertNode_.bind(1, tree_).bind(2, parent).bindBlob(3, e.name);
    if (shownAsIs(e.name)) {
        insertNode_.bind(4, e.name);
    } else {
        display_.resize(0);
        AppendDisplayName(display_, e.name);
        insertNode_.bind(4, display_);
    }
    insertNode_.run();
    return lastNode_ = db_.lastInsertId();
}

void FolderStore::storeVersion(qint64 node, std::int64_t seq, const StoredEntry& e, const Previous* previous) {
    if (previous && previous->version != 0 && previous->seq == seq && sameFields(previous->fields, e)) {
        extendVersion_.bind(1, previous->version).bind(2, scan_);
        extendVersion_.run();
        return;
    }
    insertVersion_.bind(1, node).bind(2, scan_).bind(3, seq).bind(4, e.flags).bind(5, e.kinds);
    insertVersion_.bind(6, static_cast<std::int64_t>(e.size)).bind(7, e.mtimeSeconds).bind(8, e.mtimeNanoseconds);
    if (e.dev == rootDev_)
        insertVersion_.bindNull(9);
    else
        insertVersion_.bind(9, static_cast<std::int64_t>(e.dev));
    insertVersion_.bind(10, static_cast<std::int64_t>(e.ino));
    insertVersion_.run();
}

void FolderStore::storeUnreadable(qint64 node, const QString& reason, bool partial) {
    ++unreadable_;
    insertUnreadable_.bind(1, scan_).bind(2, node).bind(3, reason).bind(4, partial ? 1 : 0);
    insertUnreadable_.run();
}

void FolderStore::indexNames() {
    if (lastNode_ == indexedUpTo_) return;
    indexNames_.bind(1, indexedUpTo_).bind(2, lastNode_);
    indexNames_.run();
    indexedUpTo_ = lastNode_;
}
