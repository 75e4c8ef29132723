#include "EngineTestSupport.h"
#include "FixtureTree.h"
#include "IndexKeyList.h"
#include "QuietIndexView.h"

#include <gtest/gtest.h>

// Keys hold a path as its folder and a view of the name inside the entry line. Whatever the
// line shows (a bare name, attributes after it, any numbering), the key is the full path, and
// it stays readable after the lines are emptied, refilled or freed.
TEST(IndexKeyList, KeysAreFullPathsWhateverTheLinesShowAndOutliveThem) {
    FixtureTree t;
    const char* names[] = {"a.txt",        "noext",    "c.tar.gz", "x；属性y.doc",
                           "<b>&amp;.htm", "名字.TXT", "s/d.txt",  "s/t/e"};
    for (const char* n : names) t.file(std::string("R/") + n);
    t.chmod("R/c.tar.gz", 0444);
    const QString R = t.rootText() + "/R";
    IndexOptions all;
    all.AllowedAttributes.insert(AttributeKind::ReadOnly);
    const RunResult plain = RunIndex(R, all, SysCalls::real(), 1);
    ASSERT_EQ(plain.error, "");
    // The plain run's keys against its own lines: the folder of the header above, the name.
    QString folder;
    for (qsizetype i = 0; i < plain.lines.size(); ++i) {
        const QString& line = plain.lines[i];
        if (i == 0) {
            EXPECT_EQ(plain.keys[i], "AllFile");
        } else if (!line.startsWith(u"  ")) {
            EXPECT_EQ(plain.keys[i], "Directory");
            folder = line.mid(line.indexOf(u'[') + 1, line.indexOf(u"]下") - line.indexOf(u'[') - 1);
        } else {
            EXPECT_EQ(plain.keys[i], folder + "/" + line.mid(line.indexOf(u'．') + 1)) << line.toStdString();
        }
    }
    ASSERT_EQ(plain.keys.size(), 1 + 3 + 8);

    for (const bool strip : {false, true})
        for (const bool attributes : {false, true})
            for (const Numbering numbering : {Numbering::Continuous, Numbering::Unnumbered, Numbering::PerFolder}) {
                SCOPED_TRACE(testing::Message() << strip << attributes << static_cast<int>(numbering));
                IndexOptions o = all;
                o.StripExtension = strip;
                o.ShowAttributes = attributes;
                o.Numbering = numbering;
                QuietIndexView view;
                IndexList lines;
                IndexKeyList keys;
                BuildIndex(R, o, view, lines, keys, SysCalls::real(), 1);
                EXPECT_EQ(keys.toStringList(), plain.keys);
                // The names the keys point at must not be written over or freed with the lines.
                lines.clearKeepingMemory();
                for (int i = 0; i < 50; ++i) lines.append(u"overwritten overwritten overwritten");
                EXPECT_EQ(keys.toStringList(), plain.keys);
                lines.clear();
                EXPECT_EQ(keys.toStringList(), plain.keys);
            }
}

// The list holding a page: it then gives the page's lines, until it is cleared and holds keys
// again.
TEST(IndexKeyList, HoldsAPageAndThenKeysAgain) {
    struct TwoLines : LinePage {
        qsizetype count() const override { return 2; }
        void appendLine(qsizetype i, TextStage& out) const override {
            out.append(i == 0 ? QStringView(u"<html>") : QStringView(u"</html>"));
        }
    };
    IndexList lines;
    lines.append(u"  1．a.txt");
    IndexKeyList keys;
    keys.append(u"AllFile");
    keys.beginFolder(u"/r/");
    keys.appendPath(lines.at(0).mid(4), lines, 0);
    keys.appendPath(u"b.tar.gz");
    keys.insert(1, u"Directory");
    EXPECT_EQ(keys.toStringList(), QStringList({"AllFile", "Directory", "/r/a.txt", "/r/b.tar.gz"}));
    EXPECT_EQ(keys.page(), nullptr);

    keys.setPage(std::make_unique<TwoLines>());
    ASSERT_NE(keys.page(), nullptr);
    EXPECT_EQ(keys.toStringList(), QStringList({"<html>", "</html>"}));

    keys.clear();
    EXPECT_EQ(keys.page(), nullptr);
    EXPECT_EQ(keys.count(), 0);
    keys.append(u"AllFile");
    EXPECT_EQ(keys.at(0), "AllFile");
}
