// The save's file as seen from its folder while it is written, and what a stop leaves.
#include "AtomicFile.h"
#include "FixtureTree.h"
#include "OutputTestSupport.h"
#include "SaveStopped.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

// While the text is written, the folder shows no file of it (nothing for a walk to list, or a
// killed run to leave); once committed, the new text has the name and the old file's mode.
TEST(AtomicFile, UnnamedUntilCommitted) {
    FixtureTree t;
    WriteBytes(t.path("out.txt"), "old\n");
    ::chmod(t.path("out.txt").c_str(), 0640);
    {
        AtomicFile file(QByteArray::fromStdString(t.path("out.txt")), {});
        file.write("new\n");
        EXPECT_EQ(FolderNames(t.root()), QStringList{"out.txt"});
        EXPECT_EQ(ReadBytes(t.path("out.txt")), "old\n");
        ASSERT_EQ(file.ownFiles().size(), 2u);  // the old file and the new one
        file.commit();
    }
    EXPECT_EQ(ReadBytes(t.path("out.txt")), "new\n");
    EXPECT_EQ(FolderNames(t.root()), QStringList{"out.txt"});
    struct stat st {};
    ASSERT_EQ(::stat(t.path("out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A stop asked at any point before the name is taken keeps the old file (or no file) and
// leaves nothing beside it; a new name is taken directly when nothing held it.
TEST(AtomicFile, StopBeforeTheNameIsTakenKeepsTheOldFile) {
    struct Case {
        const char* what;
        bool oldFile;
        bool stopBeforeWrite;
    } cases[] = {
        {"old file, stop before a write", true, true},
        {"old file, stop before the commit", true, false},
        {"no old file, stop before the commit", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree t;
        if (c.oldFile) WriteBytes(t.path("out.txt"), "old\n");
        std::atomic<bool> stop{false};
        {
            AtomicFile file(QByteArray::fromStdString(t.path("out.txt")), {AtomicFile::Streams::Refused, &stop});
            file.write("new\n");
            stop = true;
            if (c.stopBeforeWrite) {
                EXPECT_THROW(file.write("more\n"), SaveStopped);
            }
            EXPECT_THROW(file.commit(), SaveStopped);
        }
        if (c.oldFile) {
            EXPECT_EQ(ReadBytes(t.path("out.txt")), "old\n");
            EXPECT_EQ(FolderNames(t.root()), QStringList{"out.txt"});
        } else {
            EXPECT_EQ(FolderNames(t.root()), QStringList{});
        }
    }
}
