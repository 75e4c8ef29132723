// The Word export when something goes wrong on the way: a target locked by an office that
// died, a file name full of quotes, blanks and Chinese. Each ends in bounded time with a message for the user, leaves the folder
// of the target as it found it or holding the finished document, and leaves nothing running.
#include "AppError.h"
#include "IndexList.h"
#include "OfficeSandbox.h"
#include "OfficeWordExporter.h"
#include "SaveIndex.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

const QByteArray WordSignature = QByteArray::fromHex("D0CF11E0");

IndexList manyLines(int count)
{
    QStringList lines{QStringLiteral("统计：共1个目录，%1个文件").arg(count),
                      QStringLiteral("1．[/数据]下的文件：")};
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("  %1．文件%1.txt  归档").arg(i);
    return IndexList::fromStringList(lines);
}

struct RecordingView : SaveView {
    void setStatus(const QString& text) override { status << text; }
    void showErrorDialog(const QString& text) override { dialogs << text; }
    QStringList status;
    QStringList dialogs;
};

class OfficeFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OfficeSandbox::officeInstalled())
            GTEST_SKIP() << "LibreOffice is not installed";
    }

    static OfficeWordExporter exporter()
    {
        return OfficeWordExporter(QStringLiteral(VELLOMAR_OFFICE_HELPER));
    }

    void expectNothingLeftRunning()
    {
        const auto left = sandbox.waitForNoLeftovers(10000);
        EXPECT_TRUE(left.empty()) << OfficeSandbox::describe(left).toStdString();
    }

    OfficeSandbox sandbox;
};

// LibreOffice that crashed with the document open left its lock beside it. The lock names
// this user, this machine and this profile, so the office takes it over as its own, as it
// does when the user opens the document again: the export goes through and the lock is gone.
// (A lock of another user, machine or profile stops the export: see the office error test.)
TEST_F(OfficeFailure, ATargetLockedByACrashedOfficeOfThisUserIsTakenOver)
{
    const QString out = sandbox.folder(QStringLiteral("out"));
    const QString target = out + "/索引.Doc";
    const QString lock = out + "/.~lock.索引.Doc#";
    OfficeSandbox::writeFile(target, "the index saved last time\n");
    sandbox.startOwnOffice(target, false);
    sandbox.killOwnOffice();
    ASSERT_TRUE(QFileInfo::exists(lock)) << "the killed office left no lock";

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(exporter().SaveAsWordDocument(target, manyLines(3)));
    EXPECT_LT(clock.elapsed(), 120000);

    EXPECT_EQ(OfficeSandbox::head(target), WordSignature);
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_EQ(OfficeSandbox::contents(out).keys(), QStringList{QStringLiteral("索引.Doc")});
    expectNothingLeftRunning();
}

// Quotes, blanks, Chinese and the characters a file URL gives a meaning to, in the folder and
// in the name, through the save command as the window calls it.
TEST_F(OfficeFailure, SavesUnderANameWithQuotesBlanksAndChinese)
{
    const QString out = sandbox.folder(QStringLiteral("输出 \"引号\" 'ab'"));
    const QString base = QStringLiteral("索引 \"最终版\" 'v2' #1 100%;&.Txt");
    const QString doc = out + "/索引 \"最终版\" 'v2' #1 100%;&.Doc";
    const IndexList lines = IndexList::fromStringList(
        {QStringLiteral("统计：共1个目录，2个文件"), QStringLiteral("1．[/资料 \"甲\"]下的文件："),
         QStringLiteral("  1．\"引号\" 文件.txt  归档"), QStringLiteral("  2．'单引号' #%;&.txt")});
    OfficeWordExporter word{QStringLiteral(VELLOMAR_OFFICE_HELPER)};
    IndexList keys;
    RecordingView view;

    SaveIndex(TOutputKind::OutWord, out + "/" + base, lines, keys, view, &word);

    EXPECT_TRUE(view.dialogs.isEmpty()) << view.dialogs.join(' ').toStdString();
    EXPECT_EQ(view.status, QStringList{QStringLiteral("Word索引文件保存成功")});
    ASSERT_EQ(OfficeSandbox::head(doc), WordSignature);
    // The document alone: no lock, nothing under another spelling of the name.
    EXPECT_EQ(OfficeSandbox::contents(out).keys(), QStringList{QFileInfo(doc).fileName()});
    expectNothingLeftRunning();

    // Read back under a plain name: what is tested is the export, not the office's command line.
    const QString plain = sandbox.folder(QStringLiteral("plain")) + "/copy.Doc";
    ASSERT_TRUE(QFile::copy(doc, plain));
    QStringList paragraphs = sandbox.paragraphsOf(plain);
    ASSERT_FALSE(paragraphs.isEmpty());
    EXPECT_EQ(paragraphs.takeLast(), QString());
    EXPECT_EQ(paragraphs, lines.toStringList());
}

}  // namespace
