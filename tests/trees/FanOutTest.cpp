// Links that multiply paths: every folder holding two links to the next one doubles the paths
// at each level, so that following all of them never ends in practice. A run that enters each
// real folder once lists a second path to it as its header alone; where no folder can be
// reached by two paths, that run gives exactly the window's lines.
#include "IndexedFolder.h"
#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>

namespace {

std::string Level(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", i);
    return b;
}

// What the walk says of each folder beyond the lines: its path and the path it repeats.
struct RepeatsView : RecordingView {
    std::vector<std::pair<std::string, std::string>> folders;
    void folderIndexed(const IndexedFolder& f) override {
        folders.emplace_back(std::string(f.path), std::string(f.repeatOf));
    }
};

IndexOptions Once() {
    IndexOptions o;
    o.EnterEachFolderOnce = true;
    return o;
}

}  // namespace

// L00 .. L20 beside each other; L00 is the root; each Lnn holds fnn.txt and, but the last,
// links "a" and "b" to the next level: 2^20 paths to L20.
TEST(FanOut, TwoLinksATwentyLevelsEndWithEachFolderOnce) {
    constexpr int Levels = 20;
    FixtureTree t;
    for (int i = 0; i <= Levels; ++i) {
        t.file("L" + Level(i) + "/f" + Level(i) + ".txt");
        if (i < Levels) {
            t.link("L" + Level(i) + "/a", "../L" + Level(i + 1));
            t.link("L" + Level(i) + "/b", "../L" + Level(i + 1));
        }
    }
    const QString R = t.rootText() + "/L00";

    // Level by level: the link listed first leads on, the other is a header alone.
    QStringList expected = {U("[") + R + U("]下的子目录共40个，文件共21个"), U("0．[") + R + U("]下的文件共1个"),
                            U("  1．f00.txt")};
    std::vector<std::pair<std::string, std::string>> folders = {{t.path("L00"), ""}};
    QString path = R;
    std::string bytes = t.path("L00");
    for (int i = 1; i <= Levels; ++i) {
        std::string first, second;
        for (const std::string& n : ListingOrder(t.path("L" + Level(i - 1))))
            if (n == "a" || n == "b") (first.empty() ? first : second) = n;
        expected << QString("%1．[%2/%3]下的文件共1个").arg(2 * i - 1).arg(path, QString::fromStdString(first))
                 << QString("  %1．f%2.txt").arg(i + 1).arg(QString::fromStdString(Level(i)))
                 << QString("%1．[%2/%3]下无文件").arg(2 * i).arg(path, QString::fromStdString(second));
        folders.push_back({bytes + "/" + first, ""});
        folders.push_back({bytes + "/" + second, bytes + "/" + first});
        path += "/" + QString::fromStdString(first);
        bytes += "/" + first;
    }

    for (int threads : {1, 0}) {
        SCOPED_TRACE(threads == 1 ? "one thread" : "default threads");
        RepeatsView view;
        IndexList lines;
        IndexKeyList keys;
        const bool inTime = FinishesWithin(
            std::chrono::seconds(20), [&] { BuildIndex(R, Once(), view, lines, keys, SysCalls::real(), threads); },
            [] {});
        ASSERT_TRUE(inTime) << "the run did not end";
        EXPECT_EQ(lines.toStringList(), expected);
        EXPECT_EQ(view.folders, folders);
        RunResult r;
        r.lines = lines.toStringList();
        r.keys = keys.toStringList();
        r.calls = view.calls;
        r.shown = view.shown;
        CheckIndexShape(r, R, Once(), {});
    }
}

// Trees where no folder is reached by two paths, links or not: entering each folder once
// changes nothing. A second path to one folder is its header alone, where the window lists
// the folder again.
TEST(FanOut, EachFolderOnceKeepsTheWindowsLinesWithoutASecondPath) {
    const struct Tree {
        const char* what;
        std::function<void(FixtureTree&)> make;
    } trees[] = {
        {"plain folders",
         [](FixtureTree& t) {
             t.file("R/x.txt");
             t.file("R/A/a.txt");
             t.file("R/A/B/b.doc");
             t.file("R/C/c.txt");
             t.folder("R/D");
         }},
        {"links back to ancestors, to files and to nothing",
         [](FixtureTree& t) {
             t.file("R/x.txt");
             t.file("R/A/a.txt");
             t.link("R/A/up", "..");
             t.link("R/A/self", ".");
             t.link("R/A/B/top", "../..");
             t.file("R/A/B/b.txt");
             t.link("R/file-link.txt", "x.txt");
             t.link("R/nowhere", "missing");
         }},
        {"a link to a folder outside the root",
         [](FixtureTree& t) {
             t.file("R/x.txt");
             t.file("outside/o.txt");
             t.file("outside/deeper/d.txt");
             t.link("R/A/out", "../../outside");
         }},
    };
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.what);
        FixtureTree t;
        tree.make(t);
        const QString R = t.rootText() + "/R";
        IndexOptions described;
        described.ShowAttributes = true;
        described.Numbering = Numbering::PerFolder;
        for (IndexOptions o : {IndexOptions{}, described}) {
            const RunResult window = RunIndex(R, o);
            o.EnterEachFolderOnce = true;
            const RunResult once = RunIndex(R, o);
            ASSERT_EQ(window.error, "");
            EXPECT_EQ(once, window);
        }
    }

    // Two paths to one folder: the second, in walk order, shows no entries.
    FixtureTree t;
    t.file("R/x.txt");
    t.file("R/A/a.txt");
    t.file("R/A/sub/s.txt");
    t.link("R/B", "A");
    const QString R = t.rootText() + "/R";
    const RunResult window = RunIndex(R);
    const RunResult once = RunIndex(R, Once());
    ASSERT_EQ(once.error, "");
    EXPECT_EQ(window.lines[0], "[" + R + U("]下的子目录共4个，文件共5个"));
    EXPECT_EQ(once.lines[0], "[" + R + U("]下的子目录共3个，文件共3个"));
    const ParsedIndex p = CheckIndexShape(once, R, Once(), {});
    std::map<QString, std::size_t> entries;
    for (const ParsedFolder& f : p.folders) entries[f.path] = f.entries.size();
    // Whichever of A and B the listing gave first is entered; the other is a header alone.
    const bool viaA = entries[R + "/A"] == 1;
    EXPECT_EQ(entries,
              (std::map<QString, std::size_t>{
                  {R, 1}, {R + "/A", viaA ? 1 : 0}, {R + "/B", viaA ? 0 : 1}, {R + (viaA ? "/A/sub" : "/B/sub"), 1}}));
}
