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
              "1 added, 1 removed, 3 changed, 3 moved, 1 unchanged\n");

    // Two snapshots of a tree that did not change agree, whatever their times of making.
    const std::string again = h.take("again.jsonl");
    const CliResult same = RunCli({"diff", after, again});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "0 added, 0 removed, 0 changed, 0 moved, 8 unchanged\n");
}

// A file moved and rewritten to another size is no move: it is removed and added. Names that
// are no UTF-8 are compared by their bytes and shown safely.
TEST(SnapshotDiff, MovesNeedTheSameSizeAndNamesKeepTheirBytes) {
    const auto snap = [](const std::string& files) {
        return "{\"type\":\"snapshot\",\"version\":1,\"root\":\"/r\"}\n" + files + "{\"type\":\"summary\"}\n";
    };
    const auto file = [](const std::string& path, int size, int ino, const std::string& extra = "") {
        return "{\"type\":\"file\",\"path\":\"" + path + "\"" + extra + ",\"size\":" + std::to_string(size) +
               ",\"mtime\":\"2024-01-01T00:00:00.000000000Z\",\"attributes\":[\"archive\"],\"dev\":1,\"ino\":" +
               std::to_string(ino) + ",\"line\":\"\"}\n";
    };
    const Snapshot before =
        ParseSnapshot(snap(file("a.txt", 1, 10) + file("bad\\ufffd", 5, 20, ",\"path_base64\":\"YmFk/w==\"") +
                           file("bad\\ufffd", 6, 21, ",\"path_base64\":\"YmFk/g==\"")),
                      "before");
    const Snapshot after =
        ParseSnapshot(snap(file("b.txt", 2, 10) + file("bad\\ufffd", 5, 20, ",\"path_base64\":\"YmFk/w==\"")), "after");
    const SnapshotComparison c = CompareSnapshots(before, after);
    ASSERT_EQ(c.differences.size(), 3u);
    EXPECT_EQ(c.differences[0].change, SnapshotDifference::Change::Added);
    EXPECT_EQ(c.differences[0].path, "b.txt");
    EXPECT_EQ(c.differences[1].change, SnapshotDifference::Change::Removed);
    EXPECT_EQ(c.differences[1].path, "a.txt");
    EXPECT_EQ(c.differences[2].change, SnapshotDifference::Change::Removed);
    EXPECT_EQ(c.differences[2].path, "bad\xfe");
    EXPECT_EQ(c.unchanged, 1);
    const QByteArray jsonl = FormatComparison(c, true);
    EXPECT_NE(jsonl.indexOf("\"path\":\"bad\xEF\xBF\xBD\",\"path_base64\":\"YmFk/g==\""), -1) << jsonl.constData();
    EXPECT_NE(FormatComparison(c, false).indexOf("removed  bad\xEF\xBF\xBD\n"), -1);
}

// Anything but two complete snapshots of one format version ends with status 2 and a message
// that says what is wrong with which file.
TEST(SnapshotDiff, RefusesWhatIsNoCompleteSnapshot) {
    TreeHistory h;
    h.tree.file("a.txt");
    const std::string good = h.take("good.jsonl");
    const std::string text = ReadBytes(good);
    const std::string firstLine = text.substr(0, text.find('\n') + 1);
    const std::string rest = text.substr(firstLine.size());
    std::string v2 = firstLine;
    v2.replace(v2.find("\"version\":2"), 11, "\"version\":3");
    const std::string cut = text.substr(0, text.rfind("{\"type\":\"summary\""));
    struct Case {
        const char* name;
        std::string content;  // empty: the file does not exist
        const char* message;
    } cases[] = {
        {"missing.jsonl", "", "cannot be read"},
        {"empty.jsonl", "\n", "the file is empty"},
        {"plain.jsonl", "hello\n", "not a Vellomar snapshot"},
        {"other.jsonl", "{\"type\":\"report\"}\n", "not a Vellomar snapshot"},
        {"cut.jsonl", cut, "the snapshot is incomplete"},
        {"broken.jsonl", firstLine + "{\"type\":\"file\",\"path\":\n" + rest, "line 2 is not a valid snapshot record"},
        {"lacking.jsonl", firstLine + "{\"type\":\"file\",\"path\":\"x\"}\n" + rest, "line 2 lacks"},
        {"v2.jsonl", v2 + rest, "different format versions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = h.path(c.name);
        if (!c.content.empty()) WriteBytes(path, c.content == "\n" ? "" : c.content);
        const CliResult r = RunCli({"diff", good, path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Both of a version this program does not read.
    const std::string v2file = h.path("v2.jsonl");
    const CliResult both = RunCli({"diff", v2file, v2file});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("format version 3; this program reads version 2"), std::string::npos) << both.err;
}
