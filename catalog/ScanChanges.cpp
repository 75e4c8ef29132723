// Catalog::compareWithinTree: two scans of one tree compared through the scan ranges of the
// stored versions. A version valid for both scans is the same file, unchanged, by the way a
// scan is stored (an entry that changes gets a new version); only the versions valid for one
// of the two are read, given their paths and compared. A rescan of a million files with a
// thousand changed reads a thousand paths, not two million.
#include "Catalog.h"
#include "CatalogSchema.h"
#include "NodePaths.h"
#include "SnapshotDiff.h"

#include <algorithm>

std::optional<ScanComparison> Catalog::compareWithinTree(qint64 beforeId, qint64 afterId) {
    struct Side {
        qint64 tree = 0;
        std::uint64_t rootDev = 0;
    };
    auto sideOf = [&](qint64 id) -> std::optional<Side> {
        Statement s = db_->prepare("SELECT tree_id, root_dev FROM scan WHERE id = ?1");
        s.bind(1, id);
        if (!s.step()) throw CatalogError(QStringLiteral("there is no scan %1 in the catalog").arg(id));
        return Side{s.integer(0), static_cast<std::uint64_t>(s.integer(1))};
    };
    const std::optional<Side> before = sideOf(beforeId), after = sideOf(afterId);
    if (before->tree != after->tree || beforeId == afterId) return std::nullopt;

    ScanComparison out;
    out.before.version = out.after.version = NewestSnapshotVersion;
    // Every version of the tree whose range meets the span between the two scans; the rest are
    // valid for neither.
    Statement rows = db_->prepare(
        "SELECT n.parent_id, n.name, v.first_scan, v.end_scan, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, "
        "v.dev, v.ino FROM version v JOIN node n ON n.id = v.node_id "
        "WHERE v.end_scan > ?1 AND v.first_scan <= ?2 AND n.tree_id = ?3");
    rows.bind(1, std::min(beforeId, afterId)).bind(2, std::max(beforeId, afterId)).bind(3, before->tree);
    NodePaths paths(*db_);
    qint64 unchanged = 0;
    while (rows.step()) {
        const int flags = static_cast<int>(rows.integer(4));
        if (flags & (entry_flags::Subfolder | entry_flags::Missing | entry_flags::TooLong)) continue;
        const qint64 first = rows.integer(2), end = rows.integer(3);
        const bool inBefore = first <= beforeId && beforeId < end;
        const bool inAfter = first <= afterId && afterId < end;
        if (inBefore && inAfter) {
            ++unchanged;
            continue;
        }
        if (!inBefore && !inAfter) continue;
        Snapshot& into = inBefore ? out.before : out.after;
        const std::string_view stored = into.store.add(paths.child(rows.integer(0), rows.blob(1)));
        into.files.push_back(StoredFile(rows, 5, inBefore ? before->rootDev : after->rootDev, stored));
    }
    for (Snapshot* s : {&out.before, &out.after}) {
        std::sort(s->files.begin(), s->files.end(),
                  [](const SnapshotFile& x, const SnapshotFile& y) { return x.path() < y.path(); });
    }
    for (auto [id, into] : {std::pair{beforeId, &out.before}, std::pair{afterId, &out.after}})
        into->unreadable = unreadableOf(id);
    out.differences = CompareSnapshots(out.before, out.after);
    out.differences.unchanged += unchanged;
    return out;
}
