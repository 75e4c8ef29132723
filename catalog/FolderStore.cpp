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

// Rows a statement inserts or ends at once. SQLite allows 32,766 parameters a statement;
// a version row takes nine.
constexpr std::size_t Batch = 64;

// `rows` copies of `row`, separated by commas, each '#' in them the next parameter from ?2 on
// (?1 is the statement's own, the same for every row).
std::string numberedRows(std::string_view row, std::size_t rows) {
    std::string out;
    int next = 2;
    for (std::size_t r = 0; r < rows; ++r) {
        if (r) out += ',';
        for (const char c : row) {
            if (c != '#') {
                out += c;
                continue;
            }
            out += '?';
            out += std::to_string(next++);
        }
    }
    return out;
}

// The columns each row binds, in the order of `row` in numberedRows.
constexpr char NodeRow[] = "(#,?1,#,#,#)";
constexpr int NodeWidth = 4;
constexpr char VersionRow[] = "(#,?1,#,#,#,#,#,#,#,#)";
constexpr int VersionWidth = 9;

// OR FAIL: a statement of many rows that may stop half-way would otherwise keep a journal of
// its own in a temporary file, so that it could be undone alone (as many bytes written again
// as the scan stores). Any failure rolls back the whole scan anyway.
std::string insertNodes(std::size_t rows) {
    return "INSERT OR FAIL INTO node(id, tree_id, parent_id, name, display) VALUES " + numberedRows(NodeRow, rows);
}
std::string insertVersions(std::size_t rows) {
    return "INSERT OR FAIL INTO version(node_id, first_scan, seq, flags, kinds, size, mtime_s, mtime_ns, dev, ino) "
           "VALUES " +
           numberedRows(VersionRow, rows);
}
std::string endVersions(std::size_t rows) {
    return "UPDATE OR FAIL version SET end_scan = ?1 WHERE id IN (" + numberedRows("#", rows) + ")";
}

// Runs the batches of `rows` (and with `all` the rows short of a batch, one by one) and takes
// them out. `bindRow(statement, firstParameter, row)` binds one row.
template <class Row, class BindRow>
void runRows(std::vector<Row>& rows, bool all, Statement& batch, Statement& single, std::int64_t shared, int width,
             BindRow bindRow) {
    std::size_t i = 0;
    for (; rows.size() - i >= Batch; i += Batch) {
        batch.bind(1, shared);
        for (std::size_t k = 0; k < Batch; ++k) bindRow(batch, 2 + static_cast<int>(k) * width, rows[i + k]);
        batch.run();
    }
    for (; all && i < rows.size(); ++i) {
        single.bind(1, shared);
        bindRow(single, 2, rows[i]);
        single.run();
    }
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace

FolderStore::FolderStore(SqliteConnection& db, qint64 treeId, qint64 scanId, qint64 previousScan)
    : db_(db),
      tree_(treeId),
      scan_(scanId),
      previousScan_(previousScan),
      // The versions still open (ending after this scan) are those of the tree's previous scan.
      findRoot_(db.prepare("SELECT n.id, v.id, v.seq, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, v.dev, v.ino "
                           "FROM node n LEFT JOIN version v ON v.node_id = n.id AND v.end_scan > ?2 "
                           "AND v.first_scan < ?2 WHERE n.tree_id = ?1 AND n.parent_id IS NULL")),
      previousChildren_(
          db.prepare("SELECT n.id, n.name, v.id, v.seq, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, v.dev, v.ino "
                     "FROM node n LEFT JOIN version v ON v.node_id = n.id AND v.end_scan > ?2 AND v.first_scan < ?2 "
                     "WHERE n.parent_id = ?1")),
      insertUnreadable_(
          db.prepare("INSERT OR REPLACE INTO unreadable(scan_id, node_id, reason, partial) VALUES (?1, ?2, ?3, ?4)")),
      indexNames_(db.prepare(std::string("INSERT INTO name_index(rowid, display) SELECT id, ") +
                             catalog_schema::IndexedName + " FROM node WHERE id > ?1 AND id <= ?2 ORDER BY id")),
      // Everything still open below a folder: its children, and below each of them that was a
      // folder the walk entered, theirs.
      endBelow_(db.prepare("WITH RECURSIVE below(id) AS (SELECT id FROM node WHERE parent_id = ?1 "
                           "UNION ALL SELECT n.id FROM below b JOIN version v ON v.node_id = b.id AND v.end_scan > ?2 "
                           "AND v.flags & 1 JOIN node n ON n.parent_id = b.id) "
                           "UPDATE OR FAIL version SET end_scan = ?2 WHERE end_scan > ?2 AND first_scan < ?2 "
                           "AND node_id IN (SELECT id FROM below)")),
      insertNodes_(db.prepare(insertNodes(Batch))),
      insertNode_(db.prepare(insertNodes(1))),
      insertVersions_(db.prepare(insertVersions(Batch))),
      insertVersion_(db.prepare(insertVersions(1))),
      endVersions_(db.prepare(endVersions(Batch))),
      endVersion_(db.prepare(endVersions(1))) {
    Statement last = db.prepare("SELECT coalesce(max(id), 0) FROM node");
    last.step();
    indexedUpTo_ = lastNode_ = last.integer(0);
}

qint64 FolderStore::storeRoot(const StoredEntry& self) {
    rootDev_ = self.dev;
    ++folders_;
    findRoot_.bind(1, tree_).bind(2, scan_);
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
        storeVersion(p.node, 0, self, p.version != 0 ? &p : nullptr);
        if (p.version != 0 && !p.kept) ended_.push_back(p.version);
        return p.node;
    }
    findRoot_.reset();
    const qint64 node = ++lastNode_;
    newNodes_.push_back({node, 0, {}, {}});
    storeVersion(node, 0, self, nullptr);
    return node;
}

void FolderStore::loadPrevious(qint64 parent) {
    previous_.clear();
    if (previousScan_ == 0) return;
    previousChildren_.bind(1, parent).bind(2, scan_);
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
            if (p.fields.flags & entry_flags::Subfolder) unlisted_.insert(p.node);
        }
        previous_.emplace(std::string(previousChildren_.blob(1)), p);
    }
    previousChildren_.reset();
}

void FolderStore::storeChildren(qint64 node, std::span<const StoredEntry> files,
                                std::span<const StoredEntry> subfolders, std::vector<qint64>& subfolderNodes) {
    unlisted_.erase(node);
    loadPrevious(node);
    subfolderNodes.clear();
    storeGroup(node, files, false, nullptr);
    storeGroup(node, subfolders, true, &subfolderNodes);
    folders_ += static_cast<qint64>(subfolders.size());
    endUnkept();
}

void FolderStore::endUnkept() {
    for (const auto& [name, p] : previous_) {
        if (p.version == 0 || p.kept) continue;
        ended_.push_back(p.version);
        if (ended_.size() >= Batch) storeEnds(false);
    }
}

void FolderStore::storeGroup(qint64 parent, std::span<const StoredEntry> group, bool folders,
                             std::vector<qint64>* nodes) {
    // The node of each entry that had one, and its previous version when it was in the same
    // group: an entry that was a file and is a folder now (or the reverse) keeps no place.
    std::vector<Previous*> before(group.size(), nullptr);
    std::vector<Previous*> sameGroup(group.size(), nullptr);
    for (std::size_t i = 0; i < group.size(); ++i) {
        auto it = previous_.find(std::string(group[i].name));
        if (it == previous_.end()) continue;
        before[i] = &it->second;
        if (it->second.version != 0 && ((it->second.fields.flags & entry_flags::Subfolder) != 0) == folders)
            sameGroup[i] = &it->second;
    }
    // Entries keep their old places while these still rise in listing order; the others get
    // new places between their kept neighbours.
    std::vector<std::int64_t> seq(group.size(), 0);
    std::vector<bool> kept(group.size(), false);
    std::int64_t last = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const Previous* p = sameGroup[i];
        if (p && p->seq > last) {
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
        Previous* p = sameGroup[i];
        storeVersion(node, seq[i], e, p && p->seq == seq[i] ? p : nullptr);
        if (nodes) nodes->push_back(node);
        if (!folders) {
            ++files_;
            bytes_ += static_cast<qint64>(e.size);
        }
    }
}

qint64 FolderStore::nodeFor(qint64 parent, const StoredEntry& e, const Previous* previous) {
    if (previous) return previous->node;
    const qint64 id = ++lastNode_;
    NewNode& n = newNodes_.emplace_back(NewNode{id, parent, std::string(e.name), {}});
    if (!ShownAsItsBytes(e.name)) {
        display_.resize(0);
        AppendDisplayName(display_, e.name);
        n.display = display_.toStdString();
    }
    if (newNodes_.size() >= Batch) storeNodes(false);  // `n` is gone then
    return id;
}

void FolderStore::storeVersion(qint64 node, std::int64_t seq, const StoredEntry& e, Previous* previous) {
    if (previous && previous->version != 0 && previous->seq == seq && sameFields(previous->fields, e)) {
        previous->kept = true;  // nothing to write: its version stays open
        return;
    }
    NewVersion& v = newVersions_.emplace_back(NewVersion{node, seq, e});
    v.fields.name = {};
    if (newVersions_.size() >= Batch) storeVersions(false);
}

void FolderStore::storeNodes(bool all) {
    runRows(newNodes_, all, insertNodes_, insertNode_, tree_, NodeWidth, [](Statement& s, int p, const NewNode& n) {
        s.bind(p, n.id);
        if (n.parent == 0)
            s.bindNull(p + 1);
        else
            s.bind(p + 1, n.parent);
        // The rows stay until the statement has run.
        s.bindUncopiedBlob(p + 2, n.name);
        s.bindUncopied(p + 3, std::string_view(n.display.empty() ? n.name : n.display));
    });
}

void FolderStore::storeVersions(bool all) {
    runRows(newVersions_, all, insertVersions_, insertVersion_, scan_, VersionWidth,
            [this](Statement& s, int p, const NewVersion& v) {
                const StoredEntry& e = v.fields;
                s.bind(p, v.node).bind(p + 1, v.seq).bind(p + 2, e.flags).bind(p + 3, e.kinds);
                s.bind(p + 4, static_cast<std::int64_t>(e.size)).bind(p + 5, e.mtimeSeconds);
                s.bind(p + 6, e.mtimeNanoseconds);
                if (e.dev == rootDev_)
                    s.bindNull(p + 7);
                else
                    s.bind(p + 7, static_cast<std::int64_t>(e.dev));
                s.bind(p + 8, static_cast<std::int64_t>(e.ino));
            });
}

void FolderStore::storeEnds(bool all) {
    runRows(ended_, all, endVersions_, endVersion_, scan_, 1,
            [](Statement& s, int p, qint64 version) { s.bind(p, version); });
}

void FolderStore::storeUnreadable(qint64 node, const QString& reason, bool partial) {
    ++unreadable_;
    insertUnreadable_.bind(1, scan_).bind(2, node).bind(3, reason).bind(4, partial ? 1 : 0);
    insertUnreadable_.run();
}

void FolderStore::indexNames() {
    storeNodes(true);
    storeVersions(true);
    storeEnds(true);
    if (lastNode_ == indexedUpTo_) return;
    indexNames_.bind(1, indexedUpTo_).bind(2, lastNode_);
    indexNames_.run();
    indexedUpTo_ = lastNode_;
}

void FolderStore::finish() {
    indexNames();
    for (const qint64 folder : unlisted_) {
        endBelow_.bind(1, folder).bind(2, scan_);
        endBelow_.run();
    }
    unlisted_.clear();
}
