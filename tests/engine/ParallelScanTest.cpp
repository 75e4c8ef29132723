#include "EngineTestSupport.h"
#include "FixtureTree.h"

#include <gtest/gtest.h>

#include <random>

// Reading attributes on several threads must change nothing the user can see: the same
// lines, keys, view calls, and on an error the same text and the same partial lists.
namespace {

void ExpectSameOnAnyThreadCount(const QString& root, const IndexOptions& o) {
    const RunResult one = RunIndex(root, o, SysCalls::real(), 1);
    for (int threads : {2, 4, 8}) {
        const RunResult many = RunIndex(root, o, SysCalls::real(), threads);
        EXPECT_EQ(many.error, one.error) << threads;
        EXPECT_EQ(many.lines, one.lines) << threads;
        EXPECT_EQ(many.keys, one.keys) << threads;
        EXPECT_EQ(many.calls, one.calls) << threads;
    }
}

// A few hundred folders with mixed names and attributes, deterministic.
void MakeMixedTree(FixtureTree& t, const std::string& top) {
    std::mt19937 rng(7);
    const char* exts[] = {".txt", ".doc", ".htm", "", ".pdf", ".Txt"};
    for (int d = 0; d < 120; ++d) {
        std::string folder = top + "/d" + std::to_string(d % 12) + "/e" + std::to_string(d);
        if (d % 17 == 0) folder += "/.hid";
        t.folder(folder);
        const int files = static_cast<int>(rng() % 25);
        for (int f = 0; f < files; ++f) {
            std::string name = (f % 5 == 0 ? "文件" : "file") + std::to_string(f) + exts[rng() % 6];
            if (f % 11 == 0) name = "." + name;
            t.file(folder + "/" + name);
            if (f % 13 == 0) t.chmod(folder + "/" + name, 0444);
            if (f % 7 == 0) t.xattr(folder + "/" + name, "user.xdg.robots.index", "false");
        }
        if (d % 9 == 0) t.link(folder + "/up", "../..");
    }
}

}  // namespace

TEST(ParallelScan, SameResultOnAGeneratedTree) {
    FixtureTree t;
    MakeMixedTree(t, "T");
    const QString root = t.rootText() + "/T";
    IndexOptions o;
    ExpectSameOnAnyThreadCount(root, o);
    o.ShowAttributes = true;
    o.Numbering = Numbering::PerFolder;
    o.AllowedAttributes = AttributeSet::all();
    ExpectSameOnAnyThreadCount(root, o);
    o.AllFiles = false;
    o.TxtFiles = true;
    o.OtherExtension = "pdf";
    ExpectSameOnAnyThreadCount(root, o);
}

TEST(ParallelScan, SamePartialListsWhenARunEnds) {
    FixtureTree t;
    MakeMixedTree(t, "T");
    // A file deep in the walk whose path is too long ends every run at the same place.
    std::string rel = "T/d3/e3";
    while (4096 - (t.root().size() + 1 + rel.size() + 1) > 255) rel += "/" + std::string(250, 'x');
    const std::size_t used = t.root().size() + 1 + rel.size() + 1;
    t.file(rel + "/" + std::string(4096 - used, 'f'));
    const RunResult one = RunIndex(t.rootText() + "/T", {}, SysCalls::real(), 1);
    ASSERT_EQ(one.error, "The specified path is too long");
    ASSERT_GT(one.lines.size(), 10);
    ExpectSameOnAnyThreadCount(t.rootText() + "/T", {});
}
