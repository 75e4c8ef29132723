// vellomar-cli diff on snapshots of a tree before and after a change, and on files that are
// no snapshots.
#include "AppError.h"
#include "CliTestSupport.h"
#include "FixtureTree.h"
#include "OutputTestSupport.h"
#include "SnapshotDiff.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace {

// Snapshots of one tree, taken whenever asked, kept outside it.
class TreeHistory {
public:
    FixtureTree tree;
    std::string take(const std::string& name) {
        const std::string path = store_.path(name);
        // Read-only files are admitted too, so that a chmod is a change and not a removal.
        const CliResult r = RunCli({"index", tree.root(), "--allow", "readonly,archive,normal", "-o", path});
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }
    std::string path(const std::string& name) { return store_.path(name); }

private:
    FixtureTree store_;
};

void SetMtime(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each difference of a JSON Lines diff as "change path [from] [fields]".
std::set<std::string> Differences(const std::string& out, QJsonObject* summary) {
    std::set<std::string> found;
    for (const std::string& line : Lines(out)) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o.contains("summary")) {
            *summary = o["summary"].toObject();
            continue;
        }
        std::string d = o["change"].toString().toStdString() + " " + o["path"].toString().toStdString();
        if (o.contains("from")) d += " from " + o["from"].toString().toStdString();
        for (const auto& f : o["fields"].toArray()) d += " " + f.toString().toStdString();
        found.insert(d);
    }
    return found;
}

// A snapshot written by hand: its header, `records`, its summary.
std::string Snap(const std::string& records, int version = 1) {
    return "{\"type\":\"snapshot\",\"version\":" + std::to_string(version) + ",\"root\":\"/r\"}\n" + records +
           "{\"type\":\"summary\"}\n";
}

// One file's record; `extra` goes after its path ("path_base64").
std::string FileRecord(const std::string& path, int size, int ino, const std::string& extra = "",
                       const std::string& mtime = "2024-01-01T00:00:00.000000000Z") {
    return "{\"type\":\"file\",\"path\":\"" + path + "\"" + extra + ",\"size\":" + std::to_string(size) +
           ",\"mtime\":\"" + mtime + "\",\"attributes\":[\"archive\"],\"dev\":1,\"ino\":" + std::to_string(ino) +
           ",\"line\":\"\"}\n";
}

// One folder's record; `extra` as "unreadable" and "partial" keys.
std::string FolderRecord(const std::string& path, const std::string& extra = "") {
    return "{\"type\":\"folder\",\"path\":\"" + path +
           "\",\"size\":0,\"mtime\":\"2024-01-01T00:00:00.000000000Z\",\"attributes\":[\"directory\"],"
           "\"dev\":1,\"ino\":1,\"line\":\"\"" +
           extra + "}\n";
}

}  // namespace

// Added, removed, changed (each field named), moved (a file renamed, and a folder renamed
// with its files), and the unchanged counted.
TEST(SnapshotDiff, NamesEveryKindOfChange) {
    TreeHistory h;
    FixtureTree& t = h.tree;
    t.file("same.txt", "same");
    t.file("gone.txt");
    t.file("grow.txt", "1");
    t.file("touch.txt", "t");
    t.file("ro.txt", "r");
    t.file("a/moved.txt", "moving");
    t.folder("b");
    t.file("olddir/one.txt", "1");
    t.file("olddir/two.txt", "22");
    SetMtime(t.path("touch.txt"), 1000000000);
    const std::string before = h.take("before.jsonl");

    t.file("new.txt");
    ASSERT_EQ(std::remove(t.path("gone.txt").c_str()), 0);
    t.file("grow.txt", "12345");
    SetMtime(t.path("grow.txt"), 1000000000);  // size and mtime both
    SetMtime(t.path("touch.txt"), 1000000001);
    t.chmod("ro.txt", 0444);
    ASSERT_EQ(std::rename(t.path("a/moved.txt").c_str(), t.path("b/moved.txt").c_str()), 0);
    ASSERT_EQ(std::rename(t.path("olddir").c_str(), t.path("newdir").c_str()), 0);
    const std::string after = h.take("after.jsonl");

    const CliResult r = RunCli({"diff", before, after, "--format", "jsonl"});
    EXPECT_EQ(r.status, 1) << r.err;
    QJsonObject summary;
    EXPECT_EQ(Differences(r.out, &summary), (std::set<std::string>{
                                                "added new.txt",
                                                "removed gone.txt",
                                                "changed grow.txt size mtime",
                                                "changed touch.txt mtime",
                                                "changed ro.txt attributes",
                                                "moved b/moved.txt from a/moved.txt",
                                                "moved newdir/one.txt from olddir/one.txt",
                                                "moved newdir/two.txt from olddir/two.txt",
                                            }));
    EXPECT_EQ(summary["added"].toInt(), 1);
    EXPECT_EQ(summary["removed"].toInt(), 1);
    EXPECT_EQ(summary["changed"].toInt(), 3);
    EXPECT_EQ(summary["moved"].toInt(), 3);
    EXPECT_EQ(summary["unchanged"].toInt(), 1);

    // The text form: one line a difference, grouped in that order, then the count.
    const CliResult text = RunCli({"diff", before, after});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out,
              "added    new.txt\n"
              "removed  gone.txt\n"
              "changed  grow.txt (size, mtime)\n"
              "changed  ro.txt (attributes)\n"
              "changed  touch.txt (mtime)\n"
              "moved    a/moved.txt -> b/moved.txt\n"
              "moved    olddir/one.txt -> newdir/one.txt\n"
              "moved    olddir/two.txt -> newdir/two.txt\n"
              "1 added, 1 removed, 3 changed, 3 moved, 0 unknown, 1 unchanged\n");

    // Two snapshots of a tree that did not change agree, whatever their times of making.
    const std::string again = h.take("again.jsonl");
    const CliResult same = RunCli({"diff", after, again});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "0 added, 0 removed, 0 changed, 0 moved, 0 unknown, 8 unchanged\n");
}

// A file moved and rewritten to another size is no move: it is removed and added; nor is a
// file deleted and another of the same size made since, that took its inode (its time tells).
// Names that are no UTF-8 are compared by their bytes and shown safely.
TEST(SnapshotDiff, MovesNeedTheSameSizeAndTimeAndNamesKeepTheirBytes) {
    const Snapshot before = ParseSnapshot(
        Snap(FileRecord("a.txt", 1, 10) + FileRecord("bad\\ufffd", 5, 20, ",\"path_base64\":\"YmFk/w==\"") +
             FileRecord("bad\\ufffd", 6, 21, ",\"path_base64\":\"YmFk/g==\"") + FileRecord("old.txt", 0, 30)),
        "before");
    const Snapshot after = ParseSnapshot(
        Snap(FileRecord("b.txt", 2, 10) + FileRecord("bad\\ufffd", 5, 20, ",\"path_base64\":\"YmFk/w==\"") +
             FileRecord("new/made.txt", 0, 30, "", "2024-01-02T09:30:00.123456789Z")),
        "after");
    const SnapshotComparison c = CompareSnapshots(before, after);
    EXPECT_EQ(FormatComparison(c, false),
              QByteArray("added    b.txt\n"
                         "added    new/made.txt\n"
                         "removed  a.txt\n"
                         "removed  bad\xEF\xBF\xBD\n"
                         "removed  old.txt\n"
                         "2 added, 3 removed, 0 changed, 0 moved, 0 unknown, 1 unchanged\n"));
    ASSERT_EQ(c.removed.size(), 3u);
    EXPECT_EQ(c.removed[1]->path(), "bad\xfe");
    const QByteArray jsonl = FormatComparison(c, true);
    EXPECT_NE(jsonl.indexOf("\"path\":\"bad\xEF\xBF\xBD\",\"path_base64\":\"YmFk/g==\""), -1) << jsonl.constData();
}

// Anything but two complete snapshots of a version this program reads ends with status 2 and
// a message that names the file, and the line where one is to blame.
TEST(SnapshotDiff, RefusesWhatIsNoCompleteSnapshot) {
    TreeHistory h;
    h.tree.file("a.txt");
    const std::string good = h.take("good.jsonl");
    const std::string text = ReadBytes(good);
    const std::string firstLine = text.substr(0, text.find('\n') + 1);
    const std::string rest = text.substr(firstLine.size());
    const std::string summary = text.substr(text.rfind("{\"type\":\"summary\""));
    const std::string cut = text.substr(0, text.size() - summary.size());
    // The header of the snapshot written, with another version number.
    const auto header = [&](const std::string& version) {
        std::string line = firstLine;
        const std::size_t at = line.find("\"version\":") + 10;
        line.replace(at, line.find_first_not_of("0123456789", at) - at, version);
        return line;
    };
    struct Case {
        const char* name;
        std::string content;  // empty: the file does not exist
        const char* message;
    } cases[] = {
        {"missing.jsonl", "", "cannot be read"},
        {"empty.jsonl", "\n", "the file is empty"},
        {"plain.jsonl", "hello\n", "not a Vellomar snapshot"},
        {"other.jsonl", "{\"type\":\"report\"}\n", "not a Vellomar snapshot"},
        {"blank-first.jsonl", "\n" + rest, "line 1 is blank"},
        {"blank-before-header.jsonl", "\n" + text, "line 1 is blank"},
        {"cut.jsonl", cut, "the snapshot is incomplete"},
        {"broken.jsonl", firstLine + "{\"type\":\"file\",\"path\":\n" + rest, "line 2 is not a valid snapshot record"},
        {"lacking.jsonl", firstLine + "{\"type\":\"file\",\"path\":\"x\"}\n" + rest, "line 2 lacks"},
        {"v3.jsonl", header("3") + rest, "has format version 3; this program reads versions 1 to 2"},
        {"v0.jsonl", header("0") + rest, "has format version 0;"},
        // 2^32 + 1, which a reader that keeps an int takes for version 1.
        {"v4294967297.jsonl", header("4294967297") + rest, "has format version 4294967297;"},
        {"v-float.jsonl", header("1.0") + rest, "not a Vellomar snapshot"},
        {"duplicate.jsonl", cut + FileRecord("a.txt", 3, 99) + summary, "line 4 names the file of line 3 again"},
        {"duplicate-bytes.jsonl",
         firstLine + FileRecord("x\\ufffd", 1, 5, ",\"path_base64\":\"eP8=\"") +
             FileRecord("x\\ufffd", 1, 6, ",\"path_base64\":\"eP8=\"") + summary,
         "line 3 names the file of line 2 again"},
        {"nul.jsonl", firstLine + FileRecord("a\\u0000b", 1, 5) + summary, "line 2 has a path with a NUL byte"},
        {"nul-base64.jsonl", firstLine + FileRecord("a\\ufffdb", 1, 5, ",\"path_base64\":\"YQBi\"") + summary,
         "line 2 has a path with a NUL byte"},
        {"base64.jsonl", firstLine + FileRecord("a\\ufffd", 1, 5, ",\"path_base64\":\"Y*Fi\"") + summary,
         "line 2 holds a \"path_base64\" that is not valid base64"},
        {"empty-path.jsonl", firstLine + FileRecord("", 1, 5) + summary, "line 2 has an empty path"},
        {"long.jsonl", firstLine + std::string(1u << 20, ' ') + "x\n" + rest, "line 2 is longer than 1 MiB"},
        {"long-unended.jsonl", firstLine + rest + std::string((1u << 20) + 1, 'x'), "line 5 is longer than 1 MiB"},
        {"reason.jsonl", firstLine + FolderRecord(".", ",\"unreadable\":\"\"") + summary,
         "line 2 gives an empty reason"},
        {"partial.jsonl",
         firstLine + FolderRecord(".", ",\"unreadable\":\"Input/output error\",\"partial\":\"yes\"") + summary,
         "line 2 is not a valid snapshot record"},
        {"repeat.jsonl", firstLine + FolderRecord("a", ",\"repeat_of\":7") + summary,
         "line 2 is not a valid snapshot record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = h.path(c.name);
        if (!c.content.empty()) WriteBytes(path, c.content == "\n" ? "" : c.content);
        const CliResult r = RunCli({"diff", good, path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(path + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A file in one snapshot only, below a folder either snapshot could not list (or not to its
// end), is unknown, never added or removed; files of that folder in both are compared, a move
// out of it is still a move, and a folder named alike ("ab" beside "a") is not covered.
TEST(SnapshotDiff, FilesBelowUnreadableFoldersAreUnknown) {
    FixtureTree store;
    const std::string before = store.path("before.jsonl"), after = store.path("after.jsonl");
    WriteBytes(before, Snap(FolderRecord(".") + FileRecord("top.txt", 1, 1) + FolderRecord("a") +
                                FileRecord("a/x", 1, 2) + FileRecord("a/y", 1, 3) + FolderRecord("a/deep") +
                                FileRecord("a/deep/z", 1, 4) + FolderRecord("ab") + FileRecord("ab/gone", 1, 5) +
                                FolderRecord("b") + FileRecord("b/gone", 1, 6) + FolderRecord("c") +
                                FileRecord("c/old", 1, 7) + FolderRecord("d", ",\"unreadable\":\"Permission denied\""),
                            2));
    WriteBytes(after, Snap(FolderRecord(".") + FileRecord("top.txt", 1, 1) + FileRecord("moved.txt", 1, 3) +
                               FileRecord("new.txt", 1, 8) +
                               FolderRecord("a", ",\"unreadable\":\"Input/output error\",\"partial\":true") +
                               FileRecord("a/x", 2, 2) + FolderRecord("ab") + FolderRecord("b") +
                               FolderRecord("c", ",\"unreadable\":\"Permission denied\"") + FolderRecord("d") +
                               FolderRecord("d/loop", ",\"repeat_of\":\".\"") + FileRecord("d/fresh", 1, 9),
                           2));
    const CliResult text = RunCli({"diff", before, after});
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_EQ(text.out,
              "added    new.txt\n"
              "removed  ab/gone\n"
              "removed  b/gone\n"
              "changed  a/x (size)\n"
              "moved    a/y -> moved.txt\n"
              "unknown  a/deep/z\n"
              "unknown  c/old\n"
              "unknown  d/fresh\n"
              "1 added, 2 removed, 1 changed, 1 moved, 3 unknown, 1 unchanged\n");
    const CliResult jsonl = RunCli({"diff", before, after, "--format", "jsonl"});
    EXPECT_EQ(jsonl.status, 1) << jsonl.err;
    QJsonObject summary;
    const std::set<std::string> found = Differences(jsonl.out, &summary);
    EXPECT_TRUE(found.contains("unknown a/deep/z") && found.contains("unknown d/fresh")) << jsonl.out;
    EXPECT_EQ(summary["unknown"].toInt(), 3);
    EXPECT_EQ(summary["removed"].toInt(), 2);

    // A root that could not be read at all leaves every file of the other snapshot unknown;
    // an old snapshot of version 1 is compared with one of version 2.
    const std::string unreadableRoot = store.path("root.jsonl"), old = store.path("old.jsonl");
    WriteBytes(old,
               Snap(FolderRecord(".") + FileRecord("top.txt", 1, 1) + FolderRecord("a") + FileRecord("a/x", 1, 2)));
    WriteBytes(unreadableRoot, Snap(FolderRecord(".", ",\"unreadable\":\"Permission denied\""), 2));
    const CliResult root = RunCli({"diff", old, unreadableRoot});
    EXPECT_EQ(root.status, 1) << root.err;
    EXPECT_EQ(root.out,
              "unknown  a/x\n"
              "unknown  top.txt\n"
              "0 added, 0 removed, 0 changed, 0 moved, 2 unknown, 0 unchanged\n");
}
