// What the window's exporter sends to its helper and how it reads the helper's answers; a
// stand-in helper script plays the helper, so no office is needed.
#include "AppError.h"
#include "FixtureTree.h"
#include "IndexList.h"
#include "OfficeWordExporter.h"

#include <QFile>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A test first writes its script with helper(), then runs the export, and only then reads with
// saved() what the script left in the root of the same tree.
class HelperProtocol : public ::testing::Test {
protected:
    // A helper that runs `body` under sh; it saves its input and arguments beside itself.
    QString helper(const QByteArray& body) {
        const QString path = tree.rootText() + "/vellomar-office";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The cd makes bare names such as `input` and `args` land in the tree's root, whatever
        // directory the script is started from.
        f.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" + body + "\n");
        // Closing flushes the text and gives up the write handle; Linux refuses to execute a file
        // still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A file the script never wrote reads as empty, so the comparison in the test fails instead of
    // the read.
    QByteArray saved(const char* name) const {
        QFile f(tree.rootText() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    FixtureTree tree;
};

TEST_F(HelperProtocol, SendsTheLinesAsUtf8EachEndedByNulAndAnAbsoluteTarget) {
    OfficeWordExporter::Limits limits;
    limits.connectSeconds = 7;
    // cat returns only at the end of its input, so `args` and "connected" come after the exporter
    // has closed the pipe.
    OfficeWordExporter word(helper("cat > input; printf '%s\\n' \"$@\" > args; echo connected"), limits);
    const IndexList lines =
        IndexList::fromStringList({QStringLiteral("统计：1个目录"), QString(), QStringLiteral("  1．a b.txt")});

    ASSERT_TRUE(word.SaveAsWordDocument(QStringLiteral("relative/索引.Doc"), lines));

    // Added as a char because a "\0" literal would append nothing. The empty second line shows as
    // two NULs in a row.
    const char nul = '\0';
    EXPECT_EQ(saved("input"), QByteArray("统计：1个目录") + nul + nul + QByteArray("  1．a b.txt") + nul);
    // printf ends each argument with a line end, so two arguments split into three pieces, the
    // last one empty.
    const QList<QByteArray> args = saved("args").split('\n');
    ASSERT_GE(args.size(), 2);
    EXPECT_EQ(args[0], "--connect-timeout=7");
    EXPECT_TRUE(args[1].startsWith('/'));
    EXPECT_TRUE(args[1].endsWith("/relative/索引.Doc"));
}

TEST_F(HelperProtocol, MapsTheHelpersEndToTheAnswer) {
    struct Case {
        const char* what;
        QByteArray body;
        std::optional<bool> answer;  // none: an AppError
        QString errorText;           // expected text of the AppError, when not empty
    };
    // Codes 2 and 127 expect a plain false, while 3, 9 and death by a signal expect an AppError.
    // The 127 and 9 scripts never read their input, so the export must also cope with a helper
    // that ends early.
    const Case cases[] = {
        {"done", "cat >/dev/null; echo connected; exit 0", true, {}},
        {"no office reachable", "cat >/dev/null; echo 'no office answered' >&2; exit 2", false, {}},
        {"UNO libraries missing", "exit 127", false, {}},
        {"office error after connecting",
         "cat >/dev/null; echo connected; echo 'SfxBaseModel::impl_store failed' >&2; exit 3", std::nullopt,
         QStringLiteral("SfxBaseModel::impl_store failed")},
        {"helper crashed", "cat >/dev/null; kill -SEGV $$", std::nullopt, {}},
        {"unknown end without text", "exit 9", std::nullopt, QStringLiteral("vellomar-office ended with code 9")},
    };
    const IndexList lines = IndexList::fromStringList({QStringLiteral("x")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OfficeWordExporter word(helper(c.body));
        // This asks whether an answer is expected, not whether it is true: an expected false is
        // compared here too.
        if (c.answer) {
            EXPECT_EQ(word.SaveAsWordDocument(tree.rootText() + "/o.Doc", lines), *c.answer);
            continue;
        }
        try {
            word.SaveAsWordDocument(tree.rootText() + "/o.Doc", lines);
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            // The crash case fixes no wording, only that the user gets some text.
            if (c.errorText.isEmpty())
                EXPECT_FALSE(e.text().isEmpty());
            else
                EXPECT_EQ(e.text(), c.errorText);
        }
    }
}

}  // namespace
