// The Word export through a real LibreOffice: what the document holds, the "no office" answer,
// errors and time limits, and which offices are left running afterwards.
#include "AppError.h"
#include "IndexList.h"
#include "OfficeSandbox.h"
#include "OfficeWordExporter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class OfficeExport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OfficeSandbox::officeInstalled()) GTEST_SKIP() << "LibreOffice is not installed";
    }

    static OfficeWordExporter exporter(OfficeWordExporter::Limits limits = {}) {
        return OfficeWordExporter(QStringLiteral(VELLOMAR_OFFICE_HELPER), limits);
    }

    // A small index in the program's own shape: summary, folder headers, entries with their
    // two leading blanks and full-width marks, and characters a document format might escape.
    static IndexList sampleIndex() {
        return IndexList::fromStringList({
            QStringLiteral("统计：共2个目录，3个文件"),
            QStringLiteral("1．[/home/用户/资料]下的文件："),
            QStringLiteral("  1．报告 & 总结.txt  只读，归档"),
            QStringLiteral("  2．<data>\t\"引号\".csv"),
            QStringLiteral("2．[/home/用户/资料/空目录]下无文件"),
            QString(),
            QStringLiteral("  3．ünïcödé ☃ 𝄞.md"),
        });
    }

    OfficeSandbox sandbox;
};

TEST_F(OfficeExport, WritesEachIndexLineAsOneParagraphOfAWord97Document) {
    const IndexList index = sampleIndex();
    const QString target = sandbox.folder(QStringLiteral("输出 目录")) + "/索引文件.Doc";

    ASSERT_TRUE(exporter().SaveAsWordDocument(target, index));

    // An OLE compound file, the container of Word 97 documents, not LibreOffice's own format.
    EXPECT_EQ(OfficeSandbox::head(target), QByteArray::fromHex("D0CF11E0"));
    // The document is closed: no lock file is left beside it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(target).path() + "/.~lock.索引文件.Doc#"));
    // The office the export started has quit and been reaped.
    EXPECT_TRUE(sandbox.leftoverProcesses().empty());

    QStringList paragraphs = sandbox.paragraphsOf(target);
    // Every line is followed by a paragraph end, so the document ends with an empty paragraph,
    // as the same text does in Word.
    ASSERT_FALSE(paragraphs.isEmpty());
    EXPECT_EQ(paragraphs.takeLast(), QString());
    EXPECT_EQ(paragraphs, index.toStringList());
}

TEST_F(OfficeExport, ReplacesAnExistingFileOfTheSameName) {
    const QString target = sandbox.folder(QStringLiteral("out")) + "/old.Doc";
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not a word document");
    old.close();

    ASSERT_TRUE(exporter().SaveAsWordDocument(target, sampleIndex()));
    EXPECT_EQ(OfficeSandbox::head(target), QByteArray::fromHex("D0CF11E0"));
    EXPECT_TRUE(sandbox.leftoverProcesses().empty());
}

// Each way of finding no office: the answer is false (the user is told "word可能未安装"),
// within the connect limit, nothing is written and nothing is left running.
TEST_F(OfficeExport, AnswersFalseWhenNoOfficeCanBeReached) {
    // The office's end of the pipe, as LibreOffice names it.
    const QByteArray socket = "/tmp/OSL_PIPE_$(id -u)_$VELLOMAR_OFFICE_PIPE";
    struct Case {
        const char* what;
        QString helper;   // empty: the real helper
        QString soffice;  // VELLOMAR_SOFFICE, empty: the installed office
    };
    const Case cases[] = {
        {"no helper beside the program", sandbox.folder("no-office") + "/vellomar-office", {}},
        {"no office at the named place", {}, sandbox.folder("no-office") + "/soffice"},
        {"an office that fails at once", {}, sandbox.script("fails", "exit 1")},
        {"an office that never answers", {}, sandbox.script("silent", "exec sleep 300")},
        // A launcher that hands the start over (ends with 0) but leaves a process behind.
        {"a launcher that returns and leaves a silent office", {}, sandbox.script("detached", "sleep 300 &\nexit 0")},
        // Hung during its start with the pipe open: the helper's request is never answered.
        {"an office that opens its pipe and never answers",
         {},
         sandbox.script("mute", "rm -f " + socket +
                                    "\nexec perl -MIO::Socket::UNIX -e "
                                    "'$s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => shift,"
                                    " Listen => 1) or die; sleep 300' " +
                                    socket)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.soffice.isEmpty())
            qunsetenv("VELLOMAR_SOFFICE");
        else
            qputenv("VELLOMAR_SOFFICE", QFile::encodeName(c.soffice));
        const QString target = sandbox.folder(QStringLiteral("out")) + "/none.Doc";
        OfficeWordExporter::Limits limits;
        limits.connectSeconds = 2;
        OfficeWordExporter word(c.helper.isEmpty() ? QStringLiteral(VELLOMAR_OFFICE_HELPER) : c.helper, limits);
        QElapsedTimer clock;
        clock.start();
        try {
            EXPECT_FALSE(word.SaveAsWordDocument(target, sampleIndex()));
        } catch (const AppError& e) {
            ADD_FAILURE() << "error instead of no office: " << e.text().toStdString();
        }
        // The helper gives up on its own at the connect limit; a little for its start and end.
        EXPECT_LT(clock.elapsed(), (limits.connectSeconds + 5) * 1000);
        EXPECT_FALSE(QFileInfo::exists(target));
        const auto left = sandbox.leftoverProcesses();
        EXPECT_TRUE(left.empty()) << OfficeSandbox::describe(left).toStdString();
    }
}

TEST_F(OfficeExport, ReportsTheOfficesErrorAndClosesTheDocument) {
    const QString out = sandbox.folder(QStringLiteral("out"));
    // The lock of an office of another user on another machine (on a shared folder), the
    // document it holds being an index saved before.
    OfficeSandbox::writeFile(out + "/locked.Doc", "the index saved last time\n");
    struct Case {
        const char* what;
        QString target;
        QString blocker;   // a file made first
        QString mentions;  // in the error text
    };
    const Case cases[] = {
        // The office creates missing folders, but not one where a file stands.
        {"target below a file", out + "/a file/x.Doc", out + "/a file", QString()},
        {"target locked", out + "/locked.Doc", out + "/.~lock.locked.Doc#", out + "/.~lock.locked.Doc#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OfficeSandbox::writeFile(c.blocker, ",someone,elsewhere,15.12.2026 10:00,file:///elsewhere;");
        const auto before = OfficeSandbox::contents(out);
        try {
            exporter().SaveAsWordDocument(c.target, sampleIndex());
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_FALSE(e.text().trimmed().isEmpty());
            EXPECT_TRUE(e.text().contains(c.mentions)) << e.text().toStdString();
        }
        // Nothing written, the old document and the other office's lock as they were.
        EXPECT_EQ(OfficeSandbox::contents(out), before);
        // The document was closed and the office, holding nothing, quit.
        const auto left = sandbox.leftoverProcesses();
        EXPECT_TRUE(left.empty()) << OfficeSandbox::describe(left).toStdString();
    }
}

TEST_F(OfficeExport, StopsTheHelperAndItsOfficeWhenTheTimeLimitPasses) {
    OfficeWordExporter::Limits limits;
    limits.exportSeconds = 0;
    limits.exportMsPerLine = 0;
    // Enough lines that the export cannot end before the exporter looks at the clock.
    IndexList many;
    for (int i = 0; i < 20000; ++i) many.append(QStringLiteral("  %1．文件%1.txt").arg(i));
    const QString out = sandbox.folder(QStringLiteral("out"));
    const QString target = out + "/slow.Doc";
    OfficeSandbox::writeFile(target, "the index saved last time\n");
    const auto before = OfficeSandbox::contents(out);
    EXPECT_THROW(exporter(limits).SaveAsWordDocument(target, many), AppError);
    const auto left = sandbox.leftoverProcesses();
    EXPECT_TRUE(left.empty()) << OfficeSandbox::describe(left).toStdString();
    // No half document under the name, the last one kept, and no lock of the killed office,
    // which would bar that name to the user's own LibreOffice.
    EXPECT_EQ(OfficeSandbox::contents(out), before);
}

TEST_F(OfficeExport, StopsAHelperThatHangsBeforeReachingAnOffice) {
    const QString hanging = sandbox.script(QStringLiteral("vellomar-office"), "exec sleep 300");
    OfficeWordExporter::Limits limits;
    limits.connectSeconds = 1;
    limits.helperStartSeconds = 0;
    const QString target = sandbox.folder(QStringLiteral("out")) + "/hang.Doc";

    EXPECT_THROW(OfficeWordExporter(hanging, limits).SaveAsWordDocument(target, sampleIndex()), AppError);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(sandbox.leftoverProcesses().empty());
}

// The Unix sockets that the processes of `group` listen on, by path.
QStringList listeningSockets(pid_t group) {
    QSet<QByteArray> inodes;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || getpgid(pid) != group) continue;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char link[64] = {};
            const ssize_t n = readlink(QFile::encodeName(fds + "/" + fd).constData(), link, sizeof link - 1);
            const QByteArray target(link, n > 0 ? n : 0);
            if (target.startsWith("socket:[")) inodes.insert(target.mid(8, target.size() - 9));
        }
    }
    // "Num RefCount Protocol Flags Type St Inode Path"; state 01 is a listening socket.
    QFile table(QStringLiteral("/proc/net/unix"));
    QStringList paths;
    if (!table.open(QIODevice::ReadOnly)) return paths;
    table.readLine();
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() >= 8 && fields[5] == "01" && inodes.contains(fields[6]))
            paths << QString::fromLocal8Bit(fields[7]);
    }
    return paths;
}

// The office a user already runs, with a document open: the export attaches to it, either on
// the pipe it already accepts on, or (true to the user's case) through the start request that
// the running office takes over for its profile, on the pipe named by VELLOMAR_OFFICE_PIPE or
// on one named afresh. It is left running, without the new document, and without the fresh
// pipe: one per export would pile up in an office that runs for days.
struct Attach {
    const char* name;
    bool onPipe;     // the office accepts on the sandbox's pipe from its start
    bool freshPipe;  // the export names its own pipe (VELLOMAR_OFFICE_PIPE unset)
};

void PrintTo(const Attach& attach, std::ostream* os) { *os << attach.name; }

class RunningOffice : public OfficeExport, public ::testing::WithParamInterface<Attach> {};

TEST_P(RunningOffice, IsUsedAndLeftRunningWithItsDocument) {
    const QString other = sandbox.folder(QStringLiteral("docs")) + "/open.txt";
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a document the user has open\n");
    f.close();
    const pid_t office = sandbox.startOwnOffice(other, GetParam().onPipe);
    if (GetParam().freshPipe) qunsetenv("VELLOMAR_OFFICE_PIPE");

    const QString target = sandbox.folder(QStringLiteral("out")) + "/索引.Doc";
    ASSERT_TRUE(exporter().SaveAsWordDocument(target, sampleIndex()));

    EXPECT_EQ(OfficeSandbox::head(target), QByteArray::fromHex("D0CF11E0"));
    EXPECT_FALSE(QFileInfo::exists(sandbox.folder("out") + "/.~lock.索引.Doc#"));
    EXPECT_EQ(kill(office, 0), 0) << "the running office was closed";
    EXPECT_TRUE(QFileInfo::exists(sandbox.folder("docs") + "/.~lock.open.txt#")) << "the user's document was closed";
    // No second office: whatever runs for this sandbox is the user's.
    for (pid_t pid : sandbox.leftoverProcesses()) EXPECT_EQ(getpgid(pid), office);
    // The office listens on no pipe of the export's any more (the one it was started with
    // stays).
    QStringList pipes = listeningSockets(office).filter(QStringLiteral("_vellomar_office_"));
    QElapsedTimer clock;
    clock.start();
    while (!pipes.isEmpty() && clock.elapsed() < 5000) {
        QThread::msleep(50);
        pipes = listeningSockets(office).filter(QStringLiteral("_vellomar_office_"));
    }
    EXPECT_TRUE(pipes.isEmpty()) << pipes.join(' ').toStdString();
    sandbox.stopOwnOffice();
}

INSTANTIATE_TEST_SUITE_P(Attach, RunningOffice,
                         ::testing::Values(Attach{"OnItsPipe", true, false},
                                           Attach{"ThroughTheStartRequest", false, false},
                                           Attach{"ThroughTheStartRequestOnAFreshPipe", false, true}),
                         [](const ::testing::TestParamInfo<Attach>& info) { return std::string(info.param.name); });

}  // namespace
