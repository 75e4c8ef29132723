/*
 * Runs whole index builds over real trees and compares the lines, their keys and the calls made on
 * the view. A finished list starts with a summary, followed by one header per folder with that
 * folder's entries below it, and each line has a key at the same position. Folder order on disk is
 * not fixed, so the tests ask for the listing order, accept either number or sort. Later tests
 * cover runs that end early, through an error or a stop request.
 */
#include "EngineTestSupport.h"
#include "FixtureTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Root A holding x.txt, y.doc and subfolder B holding z.txt; returns the two root files in
// listing order.
std::vector<std::string> MakeSmallTree(FixtureTree& t) {
    t.file("A/x.txt");
    t.file("A/y.doc");
    t.file("A/B/z.txt");
    std::vector<std::string> order;
    // B is left out because subfolders are listed after the root's own files, under their own
    // header.
    for (const auto& n : ListingOrder(t.path("A")))
        if (n != "B") order.push_back(n);
    return order;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TEST(IndexBuilder, EmptyRoot) {
    FixtureTree t;
    t.folder("Empty");
    const QString root = t.rootText() + "/Empty";
    RunResult r = RunIndex(root);
    EXPECT_EQ(r.error, "");
    // The root is folder 0 and is not counted among the subfolders, so an empty root still gives
    // two lines.
    EXPECT_EQ(r.lines, QStringList({"[" + root + U("]下的子目录共0个，文件共0个"), U("0．[") + root + U("]下无文件")}));
    // The summary and the headers have fixed words as keys; only file lines have a path.
    EXPECT_EQ(r.keys, QStringList({"AllFile", "Directory"}));
    // The view gets the lines in a single append after the work is done, between the two status
    // texts.
    EXPECT_EQ(r.calls, QStringList({"clear", U("status:正在索引"), "append", U("status:索引完毕")}));
    EXPECT_EQ(r.shown, r.lines);
}

TEST(IndexBuilder, NumberingStylesOnASmallTree) {
    FixtureTree t;
    const auto order = MakeSmallTree(t);
    const QString A = t.rootText() + "/A";
    const QString f1 = Q(order[0]), f2 = Q(order[1]);
    auto bare = [](const QString& n) { return n.left(n.lastIndexOf('.')); };

    struct C {
        Numbering numbering;
        bool strip;
        QStringList entries;  // f1, f2, z
    };
    // Continuous numbers run on across folders, so z.txt is 3. Per-folder numbers begin again
    // after the folder's own number, so z.txt is 1．1, the first file of folder 1.
    const C cases[] = {
        {Numbering::Continuous, false, {U("  1．") + f1, U("  2．") + f2, U("  3．z.txt")}},
        {Numbering::PerFolder, false, {U("  0．1  ") + f1, U("  0．2  ") + f2, U("  1．1  z.txt")}},
        {Numbering::Unnumbered, true, {"  " + bare(f1), "  " + bare(f2), "  z"}},
    };
    for (const C& c : cases) {
        IndexOptions o;
        o.Numbering = c.numbering;
        o.StripExtension = c.strip;
        RunResult r = RunIndex(A, o);
        EXPECT_EQ(r.lines,
                  QStringList({"[" + A + U("]下的子目录共1个，文件共3个"), U("0．[") + A + U("]下的文件共2个"),
                               c.entries[0], c.entries[1], U("1．[") + A + U("/B]下的文件共1个"), c.entries[2]}));
        // The keys are the same for all three styles: stripping the extension changes the line,
        // while the key keeps the full file name.
        EXPECT_EQ(r.keys,
                  QStringList({"AllFile", "Directory", A + "/" + f1, A + "/" + f2, "Directory", A + "/B/z.txt"}));

        // A caller that never reads the keys gets the same lines and no keys.
        o.KeepKeys = false;
        RunResult lean = RunIndex(A, o);
        EXPECT_EQ(lean.lines, r.lines);
        EXPECT_TRUE(lean.keys.isEmpty());
    }
}

TEST(IndexBuilder, RootAsTypedWithTrailingSlashAndSubfoldersOff) {
    FixtureTree t;
    const auto order = MakeSmallTree(t);
    // The root is shown as typed, slash included, and paths below it are joined without adding a
    // second one.
    const QString A = t.rootText() + "/A/";
    IndexOptions o;
    RunResult r = RunIndex(A, o);
    EXPECT_EQ(r.lines[0], "[" + A + U("]下的子目录共1个，文件共3个"));
    EXPECT_EQ(r.lines[1], U("0．[") + A + U("]下的文件共2个"));
    EXPECT_EQ(r.keys[2], A + Q(order[0]));  // one separator, not two
    EXPECT_EQ(r.lines[4], U("1．[") + A + U("B]下的文件共1个"));

    o.IncludeSubfolders = false;
    r = RunIndex(A, o);
    // The summary, the root's header and its two files remain. B is then missing from the
    // subfolder count as well.
    EXPECT_EQ(r.lines.size(), 4);
    EXPECT_EQ(r.lines[0], "[" + A + U("]下的子目录共0个，文件共2个"));
}

TEST(IndexBuilder, BreadthFirstFolderNumbers) {
    FixtureTree t;
    t.folder("R/A/A1");
    t.folder("R/B");
    const QString R = t.rootText() + "/R";
    RunResult r = RunIndex(R);
    ASSERT_EQ(r.lines.size(), 5);
    EXPECT_EQ(r.lines[0], "[" + R + U("]下的子目录共3个，文件共0个"));
    // A and B may come in either order, so each can be 1 or 2.
    const QStringList mid = {r.lines[2], r.lines[3]};
    EXPECT_TRUE(mid.contains(U("1．[") + R + U("/A]下无文件")) || mid.contains(U("2．[") + R + U("/A]下无文件")));
    // A whole level is numbered before the next one, so A1 is 3 even when A comes first; going
    // depth first would make it 2.
    EXPECT_EQ(r.lines[4], U("3．[") + R + U("/A/A1]下无文件"));
}

TEST(IndexBuilder, RootsWithoutDrivePartAreRefused) {
    // None of these starts with a slash, and "~" is not expanded.
    for (const char* root : {"docs/sub", "", "~/x", "C:\\x"}) {
        RunResult r = RunIndex(U(root));
        EXPECT_TRUE(r.lines.isEmpty());
        EXPECT_TRUE(r.keys.isEmpty());
        // The refusal goes to the view as a message before the run announces itself, so there is
        // no status call.
        EXPECT_EQ(r.calls, QStringList({"clear", U("message:路径非法")})) << root;
    }
}

TEST(IndexBuilder, ShowAttributesDescribesFoldersAndEntries) {
    FixtureTree t;
    t.file("A/x.txt");
    const QString A = t.rootText() + "/A";
    IndexOptions o;
    o.ShowAttributes = true;
    RunResult r = RunIndex(A, o);
    // For a folder the attributes go inside the brackets, for a file after its name. The summary
    // has none.
    EXPECT_EQ(r.lines, QStringList({"[" + A + U("]下的子目录共0个，文件共1个"),
                                    U("0．[") + A + U("；属性：目录]下的文件共1个"), U("  1．x.txt；属性：归档")}));
}

TEST(IndexBuilder, MissingRootEndsTheRunWithEmptyLists) {
    FixtureTree t;
    RunResult r = RunIndex(t.rootText() + "/nothing-here");
    EXPECT_EQ(r.error, "The specified path was not found");
    EXPECT_TRUE(r.lines.isEmpty());
    // Unlike a badly formed root, a missing one is noticed after the run has started, and the
    // error leaves the first status standing.
    EXPECT_EQ(r.calls, QStringList({"clear", U("status:正在索引")}));

    // A file in place of the root folder gives the same message as a missing path.
    t.file("plain");
    r = RunIndex(t.rootText() + "/plain");
    EXPECT_EQ(r.error, "The specified path was not found");
}

// A file deep enough that its path reaches 4096 bytes ends the run where it is met; what was
// gathered before stays, the folder in progress has no header and there is no summary.
TEST(IndexBuilder, TooLongPathEndsTheRunWithPartialLists) {
    FixtureTree t;
    t.file("R/a.txt");
    std::string rel = "R";
    const std::string part(250, 'd');
    std::vector<std::string> folders;
    // Adds folders of 251 bytes, slash included, until one file name of at most 255 bytes can fill
    // the path up to 4096. At least 256 bytes were free before the last step, so at least 5
    // remain.
    while (4096 - (t.root().size() + 1 + rel.size() + 1) > 255) {
        rel += "/" + part;
        folders.push_back(rel);
    }
    t.folder(rel);
    const std::size_t used = t.root().size() + 1 + rel.size() + 1;
    // With 100 bytes left this is 96 letters and ".doc". The checks below keep the name within the
    // system's limit and longer than its extension.
    const std::string longName = std::string(4096 - used - 4, 'f') + ".doc";  // path of 4096 bytes
    ASSERT_LT(longName.size(), 256u);
    ASSERT_GT(longName.size(), 4u);
    t.file(rel + "/" + longName);

    const QString R = t.rootText() + "/R";
    RunResult r = RunIndex(R);
    EXPECT_EQ(r.error, "The specified path is too long");
    QStringList expected = {U("0．[") + R + U("]下的文件共1个"), U("  1．a.txt")};
    // Stops one short of the deepest folder, which is still being read when the error comes. The
    // root is number 0, so the first nested folder is 1.
    for (std::size_t i = 0; i + 1 < folders.size(); ++i)
        expected << QString::number(i + 1) + U("．[") + t.rootText() + "/" + Q(folders[i]) + U("]下无文件");
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(r.keys.size(), r.lines.size());
    EXPECT_EQ(r.calls, QStringList({"clear", U("status:正在索引")}));  // nothing shown

    // The same file refused by the type test is never checked for length.
    IndexOptions o;
    // The long name ends in .doc, so the text filter drops it first and the run goes on to its
    // summary.
    o.AllFiles = false;
    o.TxtFiles = true;
    r = RunIndex(R, o);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.lines[0], "[" + R + U("]下的子目录共") + QString::number(folders.size()) + U("个，文件共1个"));
}

TEST(IndexBuilder, OddNamesAreListedByTheirBytesAndShownReadably) {
    FixtureTree t;
    const std::string names[] = {"中文 名.txt", "with \"quotes\".txt", "line\nbreak.txt", "bad\xff.txt",
                                 "a:b\\c<d>|.txt"};
    for (const auto& n : names) t.file("R/" + n);
    const QString R = t.rootText() + "/R";
    IndexOptions o;
    o.Numbering = Numbering::Unnumbered;
    RunResult r = RunIndex(R, o);
    ASSERT_EQ(r.error, "");
    // Leaves out the summary and the root's header.
    QStringList entries = r.lines.mid(2);
    entries.sort();
    QStringList expected = {U("  中文 名.txt"), U("  with \"quotes\".txt"), U("  line\uFFFDbreak.txt"),
                            U("  bad\uFFFD.txt"), U("  a:b\\c<d>|.txt")};
    expected.sort();
    EXPECT_EQ(entries, expected);
    // A line break in a name would otherwise split one entry into two lines.
    for (const QString& line : r.lines) EXPECT_FALSE(line.contains('\n'));
    // The key has the replacement character as well, not the original byte.
    EXPECT_TRUE(r.keys.contains(R + U("/bad\uFFFD.txt")));
}

TEST(IndexBuilder, LinksCountByTheirTargetAndCyclesEnd) {
    FixtureTree t;
    t.file("R/real.txt");
    t.file("outside/o.txt");
    t.link("R/to-file.txt", t.path("R/real.txt"));
    // Neither this link nor the one to itself has a reachable target. Both are left out of the
    // list and the count, and the run does not fail.
    t.link("R/dangling.txt", t.path("R/missing"));
    t.link("R/loop.txt", "loop.txt");
    t.link("R/sub/up", "..");             // back to R
    t.link("R/sub/deeper/top", "../..");  // back to R again, twice in the tree
    t.link("R/sub/self", ".");
    // Leads out of the root but not back to an ancestor, so it is entered like an ordinary folder.
    t.link("R/outside", t.path("outside"));
    const QString R = t.rootText() + "/R";
    IndexOptions o;
    o.Numbering = Numbering::Unnumbered;
    RunResult r = RunIndex(R, o);
    ASSERT_EQ(r.error, "");
    // R, R/sub, R/outside, R/sub/deeper: links back to an ancestor are not entered.
    EXPECT_EQ(r.lines[0], "[" + R + U("]下的子目录共3个，文件共3个"));
    QStringList entries;
    for (const QString& l : r.lines)
        if (l.startsWith("  ")) entries << l.trimmed();
    entries.sort();
    // A link to a file counts as a file of its own, so real.txt and to-file.txt both appear.
    EXPECT_EQ(entries, QStringList({"o.txt", "real.txt", "to-file.txt"}));
    // The key follows the path through the link, not the place the link points to.
    EXPECT_TRUE(r.keys.contains(R + "/outside/o.txt"));
}

TEST(IndexBuilder, AttributeFiltersOnRealFiles) {
    FixtureTree t;
    t.file("R/plain.txt");
    t.file("R/.dotfile");
    t.file("R/listed-hidden.txt");
    // Each line of a .hidden file names a neighbour to be treated as hidden, although that name
    // has no leading dot.
    t.file("R/.hidden", "listed-hidden.txt\n");
    t.file("R/readonly.txt");
    t.chmod("R/readonly.txt", 0444);
    t.file("R/.dotdir/inside.txt");
    t.fifo("R/pipe");
    t.sparse("R/holes.img", 8 << 20);
    // A file of size 0 must not be mistaken for a sparse one.
    t.file("R/empty.txt", "");
    t.file("R/noindex.txt");
    // The file system must accept user attributes; without them the expectations below would mean
    // nothing.
    ASSERT_TRUE(t.xattr("R/noindex.txt", "user.xdg.robots.index", "false"));
    t.file("R/nobackup.txt");
    // Refusing backup takes the archive kind away, which leaves the file normal.
    ASSERT_TRUE(t.xattr("R/nobackup.txt", "user.xdg.robots.backup", "false"));
    const QString R = t.rootText() + "/R";

    auto entriesWith = [&](const AttributeBoxes& boxes) {
        IndexOptions o;
        o.Numbering = Numbering::Unnumbered;
        o.ShowAttributes = true;
        o.AllowedAttributes = ReadAttributeOptions(boxes);
        RunResult r = RunIndex(R, o);
        EXPECT_EQ(r.error, "");
        QStringList entries;
        for (const QString& l : r.lines)
            if (l.startsWith("  ")) entries << l.mid(2);
        entries.sort();
        return entries;
    };

    // Each of the other items has at least one kind that the default boxes refuse.
    EXPECT_EQ(entriesWith(AttributeBoxes{}),
              QStringList({U("empty.txt；属性：归档"), U("nobackup.txt；属性：正常"), U("plain.txt；属性：归档")}));

    AttributeBoxes every{true, true, true, true, true, true, true, true, true};
    // inside.txt is an ordinary file that appears only now, because its hidden folder is entered
    // once hidden is allowed.
    EXPECT_EQ(entriesWith(every), QStringList({
                                      U(".dotfile；属性：隐藏：归档"),
                                      U(".hidden；属性：隐藏：归档"),
                                      U("empty.txt；属性：归档"),
                                      U("holes.img；属性：归档：共享"),
                                      U("inside.txt；属性：归档"),
                                      U("listed-hidden.txt；属性：隐藏：归档"),
                                      U("nobackup.txt；属性：正常"),
                                      U("noindex.txt；属性：归档：不索引"),
                                      U("pipe；属性：系统"),
                                      U("plain.txt；属性：归档"),
                                      U("readonly.txt；属性：只读：归档"),
                                  }));
}

TEST(IndexBuilder, HiddenAndReadOnlyFoldersAreNotEntered) {
    FixtureTree t;
    t.file("R/.git/objects/x.txt");
    t.file("R/shown/y.txt");
    const QString R = t.rootText() + "/R";
    RunResult r = RunIndex(R);
    // A refused folder takes its whole subtree with it: neither .git nor anything below it is
    // counted.
    EXPECT_EQ(r.lines[0], "[" + R + U("]下的子目录共1个，文件共1个"));
    IndexOptions o;
    o.AllowedAttributes.insert(AttributeKind::Hidden);
    r = RunIndex(R, o);
    // The three are .git, .git/objects and shown.
    EXPECT_EQ(r.lines[0], "[" + R + U("]下的子目录共3个，文件共2个"));
}

// Asks the run to stop when the system is asked to open the `stopAt`-th folder (from 1):
// a stop that arrives while a folder is being read.
struct StopOnOpen : SysCalls {
    explicit StopOnOpen(int stopAt) : stopAt_(stopAt) {}
    int openFolder(const char* path) override {
        // The flag is set before the real open, so the folder is still read and the builder has to
        // notice the stop afterwards. The counter is atomic because several workers may open
        // folders at once.
        if (++opened_ >= stopAt_) stop.store(true);
        return SysCalls::real().openFolder(path);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> opened_{0};
    int stopAt_;
};

// Hands the builder the flag to watch. The view only borrows it, so the object holding the flag
// must outlive the run.
struct StoppableView : RecordingView {
    const std::atomic<bool>* flag = nullptr;
    const std::atomic<bool>* stopFlag() const override { return flag; }
};

// A stopped run ends between folders: the lists hold whole folders (header and entries) and
// no summary, they are shown, and the status says so.
TEST(IndexBuilder, AStoppedRunKeepsWholeFoldersWithoutTheSummary) {
    FixtureTree t;
    t.file("R/x.txt");
    t.file("R/A/a1.txt");
    t.file("R/A/a2.txt");
    t.file("R/B/b.txt");
    const QString R = t.rootText() + "/R";
    // Stopping at the first folder loses even the root's lines. Stopping at the second keeps the
    // root complete and drops the folder being read.
    const struct {
        int stopAt;
        QStringList lines;
    } cases[] = {
        {1, {}},
        {2, {U("0．[") + R + U("]下的文件共1个"), U("  1．x.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAt);
        StopOnOpen sys(c.stopAt);
        StoppableView view;
        view.flag = &sys.stop;
        IndexList lines;
        IndexKeyList keys;
        BuildIndex(R, {}, view, lines, keys, sys, 1);
        EXPECT_EQ(lines.toStringList(), c.lines);
        EXPECT_EQ(keys.count(), lines.count());
        EXPECT_EQ(view.shown, c.lines);
        // The append call is made even when there are no lines to show.
        EXPECT_EQ(view.calls, QStringList({"clear", "status:" + U("正在索引"), "append", "status:" + U("索引已中止")}));
    }

    // With workers reading ahead the stop may come at any folder, never inside one.
    for (int stopAt = 1; stopAt <= 3; ++stopAt) {
        SCOPED_TRACE(stopAt);
        StopOnOpen sys(stopAt);
        StoppableView view;
        view.flag = &sys.stop;
        IndexList lines;
        IndexKeyList keys;
        BuildIndex(R, {}, view, lines, keys, sys, 3);
        EXPECT_EQ(view.calls.last(), "status:" + U("索引已中止"));
        // Counts the entries still owed by the latest header. It must be back at 0 before the next
        // header and at the end, whatever folder the stop fell on.
        qsizetype expected = 0;
        for (qsizetype i = 0; i < lines.count(); ++i) {
            const QString line = lines.at(i).toString();
            if (line.startsWith(u"  ")) {
                --expected;
                continue;
            }
            EXPECT_EQ(expected, 0) << "a folder cut short before " << line.toStdString();
            ASSERT_FALSE(line.startsWith(u'[')) << "a summary in a stopped run";
            // Takes the text after the last 共, so "共2个" leaves "2个", and without its final
            // character 2. Using the last one keeps a path with the same character from being
            // misread.
            expected = line.endsWith(U("下无文件")) ? 0 : line.section(U("共"), -1).chopped(1).toInt();
        }
        EXPECT_EQ(expected, 0);
    }
}
