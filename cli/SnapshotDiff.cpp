#include "SnapshotDiff.h"
#include "DisplayName.h"
#include "SnapshotText.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

using Change = SnapshotDifference::Change;

// The snapshot's files in path order (the walk writes them breadth first).
std::vector<const SnapshotFile*> byPath(const Snapshot& s) {
    std::vector<const SnapshotFile*> v;
    v.reserve(s.files.size());
    for (const SnapshotFile& f : s.files) v.push_back(&f);
    const auto less = [&](const SnapshotFile* a, const SnapshotFile* b) { return s.path(*a) < s.path(*b); };
    if (!std::is_sorted(v.begin(), v.end(), less)) std::sort(v.begin(), v.end(), less);
    return v;
}

struct FileId {
    std::uint64_t dev, ino;
    bool operator==(const FileId&) const = default;
};
struct FileIdHash {
    std::size_t operator()(const FileId& id) const { return std::hash<std::uint64_t>()(id.ino * 31 + id.dev); }
};

void appendDisplay(QByteArray& out, std::string_view bytes) { out.append(DisplayName(bytes).toUtf8()); }

}  // namespace

void SortByPath(Snapshot& s) {
    std::sort(s.files.begin(), s.files.end(),
              [&](const SnapshotFile& a, const SnapshotFile& b) { return s.path(a) < s.path(b); });
}

SnapshotComparison CompareSnapshots(const Snapshot& before, const Snapshot& after) {
    SnapshotComparison c;
    const auto old = byPath(before);
    const auto now = byPath(after);
    std::vector<const SnapshotFile*> gone, arrived;
    std::vector<SnapshotDifference> changed;
    std::size_t i = 0, j = 0;
    while (i < old.size() || j < now.size()) {
        const int order = i == old.size()   ? 1
                          : j == now.size() ? -1
                                            : before.path(*old[i]).compare(after.path(*now[j]));
        if (order < 0) {
            gone.push_back(old[i++]);
        } else if (order > 0) {
            arrived.push_back(now[j++]);
        } else {
            const SnapshotFile& a = *old[i++];
            const SnapshotFile& b = *now[j++];
            unsigned fields = 0;
            if (a.size != b.size) fields |= SnapshotDifference::Size;
            if (a.mtimeSeconds != b.mtimeSeconds || a.mtimeNanoseconds != b.mtimeNanoseconds)
                fields |= SnapshotDifference::Mtime;
            if (a.kinds != b.kinds) fields |= SnapshotDifference::Attributes;
            if (fields)
                changed.push_back({Change::Changed, std::string(after.path(b)), {}, fields});
            else
                ++c.unchanged;
        }
    }

    // Moves: a file that left one path and turned up, the same file (device, inode, size),
    // under a path that is new.
    std::unordered_map<FileId, std::size_t, FileIdHash> left;
    left.reserve(gone.size());
    for (std::size_t k = 0; k < gone.size(); ++k) left.emplace(FileId{gone[k]->dev, gone[k]->ino}, k);
    std::vector<bool> moved(gone.size(), false);
    std::vector<SnapshotDifference> added, moves;
    for (const SnapshotFile* f : arrived) {
        const auto it = left.find(FileId{f->dev, f->ino});
        if (it != left.end() && !moved[it->second] && gone[it->second]->size == f->size) {
            moved[it->second] = true;
            moves.push_back(
                {Change::Moved, std::string(after.path(*f)), std::string(before.path(*gone[it->second])), 0});
        } else {
            added.push_back({Change::Added, std::string(after.path(*f)), {}, 0});
        }
    }
    c.added = static_cast<qint64>(added.size());
    c.changed = static_cast<qint64>(changed.size());
    c.moved = static_cast<qint64>(moves.size());
    c.differences = std::move(added);
    for (std::size_t k = 0; k < gone.size(); ++k) {
        if (moved[k]) continue;
        c.differences.push_back({Change::Removed, std::string(before.path(*gone[k])), {}, 0});
        ++c.removed;
    }
    for (auto* group : {&changed, &moves})
        for (SnapshotDifference& d : *group) c.differences.push_back(std::move(d));
    return c;
}

QByteArray FormatComparison(const SnapshotComparison& c, bool jsonl) {
    static const char* const ChangeNames[] = {"added", "removed", "changed", "moved"};
    static const std::pair<unsigned, const char*> FieldNames[] = {{SnapshotDifference::Size, "size"},
                                                                  {SnapshotDifference::Mtime, "mtime"},
                                                                  {SnapshotDifference::Attributes, "attributes"}};
    QByteArray out;
    for (const SnapshotDifference& d : c.differences) {
        const char* name = ChangeNames[static_cast<int>(d.change)];
        if (jsonl) {
            out.append("{\"change\":\"").append(name).append("\",");
            snapshot::AppendJsonPath(out, "path", d.path);
            if (d.change == Change::Moved) {
                out.append(',');
                snapshot::AppendJsonPath(out, "from", d.from);
            }
            if (d.change == Change::Changed) {
                out.append(",\"fields\":[");
                const char* sep = "";
                for (auto [bit, field] : FieldNames)
                    if (d.fields & bit) {
                        out.append(sep).append('"').append(field).append('"');
                        sep = ",";
                    }
                out.append(']');
            }
            out.append("}\n");
            continue;
        }
        // Names shown as the index shows them: no control character reaches the terminal.
        out.append(name).append(QByteArray(9 - static_cast<qsizetype>(std::strlen(name)), ' '));
        if (d.change == Change::Moved) {
            appendDisplay(out, d.from);
            out.append(" -> ");
        }
        appendDisplay(out, d.path);
        if (d.change == Change::Changed) {
            out.append(" (");
            const char* sep = "";
            for (auto [bit, field] : FieldNames)
                if (d.fields & bit) {
                    out.append(sep).append(field);
                    sep = ", ";
                }
            out.append(')');
        }
        out.append('\n');
    }
    const QString format = jsonl ? QStringLiteral(
                                       "{\"summary\":{\"added\":%1,\"removed\":%2,\"changed\":%3,\"moved\":%4,"
                                       "\"unchanged\":%5}}\n")
                                 : QStringLiteral("%1 added, %2 removed, %3 changed, %4 moved, %5 unchanged\n");
    out.append(format.arg(c.added).arg(c.removed).arg(c.changed).arg(c.moved).arg(c.unchanged).toUtf8());
    return out;
}
