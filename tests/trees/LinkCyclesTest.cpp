// One hundred links between fifty real folders, every one of them part of a cycle. Links are
// followed, and a folder is entered again by every path that reaches it, except when it is
// one of the folders on that very path (same device and inode): then it is neither queued nor
// indexed. So the run ends, and what it visits can be counted from the graph alone.
#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Name(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "c%02d", i);
    return b;
}

}  // namespace

// R holds c01..c50, each with its own file fNN.txt and two links: "next" to the following
// folder and "back" to the one before; c50's next and c01's back lead to R itself. From each
// folder a path can only go on in one direction (turning back reaches the folder it came
// from), so every folder is visited from R directly and once by way of each other folder:
// 50 × 50 visits below R, each listing that folder's one file. The longest paths go through
// 49 links, more than one path lookup follows (40): such folders are still listed in full.
TEST(LinkCycles, HundredLinksEndWithEachFolderOncePerPath) {
    constexpr int Count = 50;
    FixtureTree t;
    t.folder("R");
    for (int i = 1; i <= Count; ++i) {
        const std::string c = "R/" + Name(i);
        t.file(c + "/f" + Name(i).substr(1) + ".txt");
        t.link(c + "/next", i == Count ? ".." : "../" + Name(i + 1));
        t.link(c + "/back", i == 1 ? ".." : "../" + Name(i - 1));
    }
    const QString R = t.rootText() + "/R";

    // Every path the rule allows: start at a folder, then go on by "next" or by "back" until
    // the end of the row.
    std::map<QString, int> expected;  // header path -> the real folder it shows
    for (int start = 1; start <= Count; ++start) {
        QString path = R + "/" + Q(Name(start));
        expected[path] = start;
        for (int i = start + 1; i <= Count; ++i) expected[path += "/next"] = i;
        path = R + "/" + Q(Name(start));
        for (int i = start - 1; i >= 1; --i) expected[path += "/back"] = i;
    }
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(Count * Count));

    RunResult first;
    for (int threads : {1, 0}) {
        SCOPED_TRACE(threads == 1 ? "one thread" : "default threads");
        const MeasuredRun m = RunMeasured(R, {}, threads);
        const std::string label = threads == 1 ? "link cycles, one thread" : "link cycles, default threads";
        Report(label + ": run", m.ms, "ms");
        Report(label + ": peak memory growth", m.peakGrowthMiB, "MiB");
        ASSERT_EQ(m.result.error, "");
        EXPECT_EQ(m.result.lines[0], "[" + R + U("]下的子目录共2500个，文件共2500个"));
        const ParsedIndex p = CheckIndexShape(m.result, R, {}, {});
        ASSERT_EQ(p.folders.size(), static_cast<std::size_t>(Count * Count + 1));
        EXPECT_TRUE(p.folders[0].entries.empty());
        std::map<QString, int> seen;
        for (std::size_t i = 1; i < p.folders.size(); ++i) {
            const ParsedFolder& f = p.folders[i];
            const auto it = expected.find(f.path);
            if (it == expected.end()) {
                ADD_FAILURE() << "visited by a path the rule refuses: " << f.path.toStdString();
                continue;
            }
            ++seen[f.path];
            ASSERT_EQ(f.entries.size(), 1u) << f.path.toStdString();
            EXPECT_EQ(f.entries[0].name, "f" + Q(Name(it->second).substr(1)) + ".txt") << f.path.toStdString();
        }
        EXPECT_EQ(seen.size(), expected.size());
        if (threads == 1) {
            first = m.result;
        } else {
            EXPECT_EQ(m.result.lines, first.lines);
            EXPECT_EQ(m.result.keys, first.keys);
        }
    }
}
