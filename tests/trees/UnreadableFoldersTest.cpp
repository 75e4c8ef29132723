// Folders whose listing cannot be made, or breaks off partway: the run goes on, indexes what
// could be read under the same lines as ever, and tells its view which folder and why.
#include "FailingFolder.h"
#include "TreeTestSupport.h"

#include <gtest/gtest.h>

TEST(UnreadableFolders, AreIndexedWithWhatWasReadAndReported) {
    using Step = FailingFolder::Step;
    FixtureTree t;
    t.file("R/x.txt");
    t.file("R/A/a1.txt");
    t.file("R/A/a2.txt");
    t.file("R/A/C/c.txt");
    const QString R = t.rootText() + "/R";
    const QStringList emptyA = {U("[{R}]下的子目录共1个，文件共1个"), U("0．[{R}]下的文件共1个"), U("  1．x.txt"),
                                U("1．[{R}/A]下无文件")};
    const struct Case {
        const char* what;
        const char* folder;
        Step step;
        int error;
        std::size_t keep;
        QStringList lines;  // "{R}" stands for the root
        QString reported;
    } cases[] = {
        {"a folder that cannot be opened", "R/A", Step::Open, EACCES, 0, emptyA, U("{R}/A: Permission denied")},
        {"a folder that can be listed but not searched", "R/A", Step::Look, EACCES, 0, emptyA,
         U("{R}/A: Permission denied")},
        {"a listing that fails at once", "R/A", Step::List, EIO, 0, emptyA, U("{R}/A: Input/output error")},
        // "C" sorts before "a1.txt": the subfolder and one file were read before the error.
        {"a listing that breaks off after two entries",
         "R/A",
         Step::List,
         EIO,
         2,
         {U("[{R}]下的子目录共2个，文件共3个"), U("0．[{R}]下的文件共1个"), U("  1．x.txt"),
          U("1．[{R}/A]下的文件共1个"), U("  2．a1.txt"), U("2．[{R}/A/C]下的文件共1个"), U("  3．c.txt")},
         U("{R}/A: Input/output error (partial)")},
        {"a root that cannot be opened",
         "R",
         Step::Open,
         EACCES,
         0,
         {U("[{R}]下的子目录共0个，文件共0个"), U("0．[{R}]下无文件")},
         U("{R}: Permission denied")},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 0}) {
            SCOPED_TRACE(std::string(c.what) + (threads == 1 ? ", one thread" : ", default threads"));
            FailingFolder sys(t.path(c.folder), c.step, c.error, c.keep);
            const RunResult r = RunIndex(R, {}, sys, threads);
            EXPECT_EQ(r.error, "");
            QStringList expected;
            for (const QString& l : c.lines) expected << QString(l).replace("{R}", R);
            EXPECT_EQ(r.lines, expected);
            EXPECT_EQ(r.unreadable, QStringList{QString(c.reported).replace("{R}", R)});
            CheckIndexShape(r, R, {}, {});
        }
    }
    // The run's own account counts them; the same tree read whole reports nothing.
    FailingFolder sys(t.path("R/A"), FailingFolder::Step::Open, EACCES);
    RecordingView view;
    IndexList lines;
    IndexKeyList keys;
    const IndexRunResult counted = BuildIndex(R, {}, view, lines, keys, sys);
    EXPECT_EQ(counted.end, IndexRunResult::End::Completed);
    EXPECT_EQ(counted.unreadable, 1);
    EXPECT_EQ(RunIndex(R).unreadable, QStringList());
}
