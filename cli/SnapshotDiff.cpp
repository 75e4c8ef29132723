/*
 * Compares two snapshots by walking their sorted file lists side by side, then pairs the paths
 * left over on either side into moves, and sorts what remains into added, removed or unknown. The
 * result holds only pointers into the snapshots, and the writers turn it into text, JSON Lines or
 * CSV through a callback that receives pieces of about 64 KiB. Both writers take the groups in the
 * same order, and within a group the order CompareSnapshots left.
 */
#include "SnapshotDiff.h"
#include "DisplayName.h"
#include "SnapshotText.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <set>

namespace {

using Comparison = SnapshotComparison;

// What identifies a file apart from its path; an inode number means something only together with
// its device.
struct FileId {
    std::uint64_t dev, ino;
    bool operator==(const FileId&) const = default;
};
// Device 8 and inode 100 give 100 * 31 + 8 = 3108 before hashing. Overflow merely wraps, and pairs
// that share a hash are told apart by the equality above.
struct FileIdHash {
    std::size_t operator()(const FileId& id) const { return std::hash<std::uint64_t>()(id.ino * 31 + id.dev); }
};

// The folders of either snapshot whose listing is missing or cut short.
class UnlistedFolders {
public:
    // Takes the folders of both snapshots: a gap in the older one makes an arrival doubtful, a gap
    // in the newer one a disappearance.
    UnlistedFolders(const Snapshot& a, const Snapshot& b) {
        for (const Snapshot* s : {&a, &b})
            for (const UnreadableFolder& f : s->unreadable) {
                // "." is no prefix of a path such as "a/b", so an unlisted root needs a flag of
                // its own that covers everything.
                if (f.path == ".") all_ = true;
                paths_.insert(f.path);
            }
    }
    // Whether `path` lies at any depth below one of them.
    bool cover(std::string_view path) const {
        if (all_) return true;
        if (paths_.empty()) return false;
        // Tries each folder above the path, cutting only at slashes: "a/b/c.txt" looks up "a" and
        // "a/b". So "ab/x" is not taken to lie under "a", and the path itself is not looked up.
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
            if (paths_.contains(path.substr(0, slash))) return true;
        return false;
    }

private:
    std::set<std::string, std::less<>> paths_;  // looked up by a view, no copy per path
    bool all_ = false;
};

void AppendDisplay(QByteArray& out, std::string_view bytes) { out.append(DisplayName(bytes).toUtf8()); }

}  // namespace

SnapshotComparison CompareSnapshots(const Snapshot& before, const Snapshot& after) {
    Comparison c;
    const std::vector<SnapshotFile>& old = before.files;
    const std::vector<SnapshotFile>& now = after.files;
    std::vector<const SnapshotFile*> gone, arrived;
    std::size_t i = 0, j = 0;
    // A merge of two sorted lists: the smaller path exists on its side only and that side
    // advances; equal paths advance both. An unsorted list would make common files look gone and
    // arrived.
    while (i < old.size() || j < now.size()) {
        // A list that has run out counts as the greater, so the rest of the other is taken: with
        // `old` at its end the order is 1 and the file has arrived.
        const int order = i == old.size() ? 1 : j == now.size() ? -1 : old[i].path().compare(now[j].path());
        if (order < 0) {
            gone.push_back(&old[i++]);
        } else if (order > 0) {
            arrived.push_back(&now[j++]);
        } else {
            const SnapshotFile& a = old[i++];
            const SnapshotFile& b = now[j++];
            // One bit for each difference: a new size and a new time give 1 | 2 = 3. Device and
            // inode are not compared, so a file replaced by one of equal size, time and attributes
            // counts as unchanged.
            unsigned fields = 0;
            if (a.size != b.size) fields |= Comparison::Size;
            if (a.mtimeSeconds != b.mtimeSeconds || a.mtimeNanoseconds != b.mtimeNanoseconds)
                fields |= Comparison::Mtime;
            if (a.kinds != b.kinds) fields |= Comparison::Attributes;
            if (fields)
                c.changed.push_back({&b, fields});
            else
                ++c.unchanged;
        }
    }

    // Moves: a file that left one path and turned up, the same file (device, inode, size and
    // modification time, which a rename keeps), under a path that is new. The time tells a
    // moved file from one deleted and another made since that took its inode.
    std::unordered_map<FileId, std::size_t, FileIdHash> left;
    left.reserve(gone.size());
    // For hard links that share an id, emplace keeps the first, the one with the smallest path;
    // `k` is the index into `gone` and `moved` alike.
    for (std::size_t k = 0; k < gone.size(); ++k) left.emplace(FileId{gone[k]->dev, gone[k]->ino}, k);
    std::vector<bool> moved(gone.size(), false);
    const UnlistedFolders unlisted(before, after);
    std::vector<const SnapshotFile*> unknownNew;
    for (const SnapshotFile* f : arrived) {
        const auto it = left.find(FileId{f->dev, f->ino});
        // Each old path serves for one move only. If two new paths carry its id, the first in path
        // order gets the move and the second is treated as an arrival.
        const SnapshotFile* was = it != left.end() && !moved[it->second] ? gone[it->second] : nullptr;
        if (was && was->size == f->size && was->mtimeSeconds == f->mtimeSeconds &&
            was->mtimeNanoseconds == f->mtimeNanoseconds) {
            moved[it->second] = true;
            // A proven move is settled before the unlisted folders are asked about, so it stays a
            // move even below one of them.
            c.moved.push_back({gone[it->second], f});
        } else {
            (unlisted.cover(f->path()) ? unknownNew : c.added).push_back(f);
        }
    }
    std::vector<const SnapshotFile*> unknownOld;
    // What no arrival claimed is removed, or unknown when a folder above it was not fully listed.
    for (std::size_t k = 0; k < gone.size(); ++k)
        if (!moved[k]) (unlisted.cover(gone[k]->path()) ? unknownOld : c.removed).push_back(gone[k]);
    // One list in path order; a path is never in both halves.
    c.unknown.reserve(unknownOld.size() + unknownNew.size());
    // Merging needs both halves sorted; they are, since each was picked in order from a sorted
    // list.
    std::merge(unknownOld.begin(), unknownOld.end(), unknownNew.begin(), unknownNew.end(),
               std::back_inserter(c.unknown),
               [](const SnapshotFile* a, const SnapshotFile* b) { return a->path() < b->path(); });
    return c;
}

void WriteComparison(const SnapshotComparison& c, bool jsonl, const std::function<void(const QByteArray&)>& write) {
    static const std::pair<unsigned, const char*> FieldNames[] = {
        {Comparison::Size, "size"}, {Comparison::Mtime, "mtime"}, {Comparison::Attributes, "attributes"}};
    constexpr qsizetype Piece = 64 * 1024;
    QByteArray out;
    out.reserve(Piece + 16 * 1024);
    // Writes one difference; `from` is given for moves only and `fields` is nonzero for changes
    // only, so the other groups leave those parts out.
    const auto line = [&](const char* change, const SnapshotFile& file, const SnapshotFile* from, unsigned fields) {
        if (jsonl) {
            out.append("{\"change\":\"").append(change).append("\",");
            snapshot::AppendJsonPath(out, "path", file.path());
            if (from) {
                out.append(',');
                snapshot::AppendJsonPath(out, "from", from->path());
            }
            if (fields) {
                out.append(",\"fields\":[");
                const char* sep = "";
                for (auto [bit, field] : FieldNames)
                    if (fields & bit) {
                        out.append(sep).append('"').append(field).append('"');
                        sep = ",";
                    }
                out.append(']');
            }
            out.append("}\n");
        } else {
            // Names shown as the index shows them: no control character reaches the terminal.
            out.append(change).append(QByteArray(9 - static_cast<qsizetype>(std::strlen(change)), ' '));
            if (from) {
                AppendDisplay(out, from->path());
                out.append(" -> ");
            }
            AppendDisplay(out, file.path());
            if (fields) {
                out.append(" (");
                const char* sep = "";
                for (auto [bit, field] : FieldNames)
                    if (fields & bit) {
                        out.append(sep).append(field);
                        sep = ", ";
                    }
                out.append(')');
            }
            out.append('\n');
        }
        // Checked after a whole line, so a piece always ends at a line's end and may run somewhat
        // over the limit.
        if (out.size() >= Piece) {
            write(out);
            out.clear();
        }
    };
    for (const SnapshotFile* f : c.added) line("added", *f, nullptr, 0);
    for (const SnapshotFile* f : c.removed) line("removed", *f, nullptr, 0);
    for (const Comparison::Changed& d : c.changed) line("changed", *d.file, nullptr, d.fields);
    for (const Comparison::Moved& d : c.moved) line("moved", *d.to, d.from, 0);
    for (const SnapshotFile* f : c.unknown) line("unknown", *f, nullptr, 0);

    const QString format =
        jsonl ? QStringLiteral(
                    "{\"summary\":{\"added\":%1,\"removed\":%2,\"changed\":%3,\"moved\":%4,"
                    "\"unknown\":%5,\"unchanged\":%6}}\n")
              : QStringLiteral("%1 added, %2 removed, %3 changed, %4 moved, %5 unknown, %6 unchanged\n");
    // Each arg() fills the lowest marker still open, so the order of the calls must match %1 to
    // %6.
    out.append(format.arg(c.added.size())
                   .arg(c.removed.size())
                   .arg(c.changed.size())
                   .arg(c.moved.size())
                   .arg(c.unknown.size())
                   .arg(c.unchanged)
                   .toUtf8());
    // Reached even when nothing differs, so `write` gets the summary at least.
    write(out);
}

// Unlike the other writer it adds no summary and no count of unchanged files; without differences
// only the header row goes out.
void WriteComparisonTable(const SnapshotComparison& c, const std::function<void(const QByteArray&)>& write) {
    constexpr qsizetype Piece = 64 * 1024;
    // The literal is split after the mark because "c" is a hex digit: joined, the escape \xBF
    // would swallow it.
    QByteArray out(
        "\xEF\xBB\xBF"
        "change,path,path_base64,from,from_base64,fields\r\n");
    const auto row = [&](const char* change, const SnapshotFile& file, const SnapshotFile* from, unsigned fields) {
        out.append(change).append(',');
        snapshot::AppendCsvPath(out, file.path());
        out.append(',');
        snapshot::AppendCsvPathBytes(out, file.path());
        out.append(',');
        if (from) {
            snapshot::AppendCsvPath(out, from->path());
            out.append(',');
            snapshot::AppendCsvPathBytes(out, from->path());
        } else {
            // Stands for the comma between the two empty "from" columns, so that every row keeps
            // six columns.
            out.append(',');
        }
        out.append(',');
        const char* sep = "";
        for (auto [bit, field] :
             {std::pair{unsigned(Comparison::Size), "size"}, std::pair{unsigned(Comparison::Mtime), "mtime"},
              std::pair{unsigned(Comparison::Attributes), "attributes"}})
            if (fields & bit) {
                out.append(sep).append(field);
                // A space, not a comma, keeps several names in one column: "size mtime".
                sep = " ";
            }
        out.append("\r\n");
        if (out.size() >= Piece) {
            write(out);
            out.clear();
        }
    };
    for (const SnapshotFile* f : c.added) row("added", *f, nullptr, 0);
    for (const SnapshotFile* f : c.removed) row("removed", *f, nullptr, 0);
    for (const Comparison::Changed& d : c.changed) row("changed", *d.file, nullptr, d.fields);
    for (const Comparison::Moved& d : c.moved) row("moved", *d.to, d.from, 0);
    for (const SnapshotFile* f : c.unknown) row("unknown", *f, nullptr, 0);
    write(out);
}

// Joins the pieces into one array, so here the whole text does sit in memory.
QByteArray FormatComparison(const SnapshotComparison& c, bool jsonl) {
    QByteArray all;
    WriteComparison(c, jsonl, [&](const QByteArray& piece) { all.append(piece); });
    return all;
}
