// The save command's Word form with the office exporter behind it: what the user is told when
// no office is there, and that an empty index never starts the helper.
#include "FixtureTree.h"
#include "IndexList.h"
#include "OfficeSandbox.h"
#include "OfficeWordExporter.h"
#include "SaveIndex.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Both tests run SaveIndex with a real OfficeWordExporter and read the outcome from a view that
// keeps status and dialog texts in separate lists. Comparing whole lists also catches a message
// that is repeated or sent to the wrong place.
struct RecordingView : SaveView {
    void setStatus(const QString& text) override { status << text; }
    void showErrorDialog(const QString& text) override { dialogs << text; }
    QStringList status;
    QStringList dialogs;
};

TEST(SaveWord, WithoutAnOfficeSaysWordMayBeMissingAndWritesNothing) {
    OfficeSandbox sandbox;
    // Naming a path with no office behind it gives the same result whether or not LibreOffice is
    // installed, so this test needs no skip.
    qputenv("VELLOMAR_SOFFICE", QFile::encodeName(sandbox.folder("no-office") + "/soffice"));
    OfficeWordExporter word{QStringLiteral(VELLOMAR_OFFICE_HELPER)};
    const IndexList lines = IndexList::fromStringList({QStringLiteral("统计：0个目录")});
    IndexKeyList keys;
    RecordingView view;
    const QString edit2 = sandbox.folder("out") + "/索引文件.Txt";

    SaveIndex(OutputKind::Word, edit2, lines, keys, view, &word);

    EXPECT_EQ(view.dialogs, QStringList{QStringLiteral("word可能未安装")});
    EXPECT_TRUE(view.status.isEmpty());
    // The Word form swaps the extension of the given path: 索引文件.Txt would be saved as 索引文件.Doc.
    EXPECT_FALSE(QFileInfo::exists(sandbox.folder("out") + "/索引文件.Doc"));
    EXPECT_TRUE(sandbox.leftoverProcesses().empty());
}

TEST(SaveWord, AnEmptyIndexDoesNotStartTheHelper) {
    FixtureTree tree;
    const QString helper = tree.rootText() + "/vellomar-office";
    QFile f(helper);
    f.open(QIODevice::WriteOnly);
    // If run, the script leaves "started" in its own folder, the tree's root.
    f.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\nexit 0\n");
    f.close();
    // Without the execute bit the script could not run, and a missing "started" would prove
    // nothing.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    OfficeWordExporter word(helper);
    IndexList lines;
    IndexKeyList keys;
    RecordingView view;

    SaveIndex(OutputKind::Word, tree.rootText() + "/out.Txt", lines, keys, view, &word);

    EXPECT_EQ(view.status, QStringList{QStringLiteral("无内容，未保存")});
    EXPECT_TRUE(view.dialogs.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tree.rootText() + "/started"));
    EXPECT_FALSE(QFileInfo::exists(tree.rootText() + "/out.Doc"));
}

}  // namespace
