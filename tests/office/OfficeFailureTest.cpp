// The Word export when something goes wrong on the way: the helper or the office killed in the
// middle of the work, a target locked by an office that died, a file name full of quotes,
// blanks and Chinese, a link under the document's name. Each ends in bounded time with a
// message for the user, leaves the folder of the target as it found it or holding the finished
// document, and leaves nothing running.
#include "AppError.h"
#include "IndexList.h"
#include "OfficeSandbox.h"
#include "OfficeWordExporter.h"
#include "SaveIndex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray WordSignature = QByteArray::fromHex("D0CF11E0");

QByteArray procFile(pid_t pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Running children of this test whose program is `exe`, and processes whose command line
// holds `needle`.
std::vector<pid_t> processes(const QString& exe, const QByteArray& needle) {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || pid == getpid()) continue;
        if (!exe.isEmpty()) {
            // Field 4 of stat, after the parenthesised name, is the parent.
            const QByteArray stat = procFile(pid, "stat");
            const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest[1].toInt() == getpid() &&
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == exe)
                found.push_back(pid);
        } else if (procFile(pid, "cmdline").contains(needle)) {
            found.push_back(pid);
        }
    }
    return found;
}

IndexList manyLines(int count) {
    QStringList lines{QStringLiteral("统计：共1个目录，%1个文件").arg(count), QStringLiteral("1．[/数据]下的文件：")};
    for (int i = 1; i <= count; ++i) lines << QStringLiteral("  %1．文件%1.txt  归档").arg(i);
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
    void SetUp() override {
        if (!OfficeSandbox::officeInstalled()) GTEST_SKIP() << "LibreOffice is not installed";
    }

    static OfficeWordExporter exporter() { return OfficeWordExporter(QStringLiteral(VELLOMAR_OFFICE_HELPER)); }

    void expectNothingLeftRunning() {
        // A helper killed outright cannot wait for its office: what it leaves is taken down
        // from outside, a moment later.
        const auto left = sandbox.waitForNoLeftovers(10000);
        EXPECT_TRUE(left.empty()) << OfficeSandbox::describe(left).toStdString();
    }

    OfficeSandbox sandbox;
};

// A process of the export ended while the office writes the document: the helper killed (by
// the user or the system) or told to stop, or the office itself killed (a crash). The user
// gets an error at once, and the index saved before under that name is still there, whole.
// Killed in the middle of a save, the office leaves the temporary file it saves into
// (lu<pid><token>.tmp) beside the document: that goes too.
struct Cut {
    const char* name;
    bool helper;  // the helper gets the signal; otherwise soffice.bin
    int signal;
    QString mentions;  // in the error text
    bool whileSaving;  // the signal comes while the office's temporary file is there
};

void PrintTo(const Cut& cut, std::ostream* os) { *os << cut.name; }

class ExportCutShort : public OfficeFailure, public ::testing::WithParamInterface<Cut> {};

TEST_P(ExportCutShort, EndsWithAnErrorAndLeavesTheLastDocument) {
    const Cut& cut = GetParam();
    const QString out = sandbox.folder(QStringLiteral("out"));
    const QString target = out + "/索引.Doc";
    OfficeSandbox::writeFile(target, "the index saved last time\n");
    // Left by an office that crashed some other day: not this export's to remove.
    OfficeSandbox::writeFile(out + "/lu4242old.tmp", "an older office's save\n");
    const auto before = OfficeSandbox::contents(out);
    // Long enough to insert and save that the office is still at it when the kill comes.
    const IndexList lines = manyLines(40000);
    const auto officeSaving = [&] {
        const QStringList temps = QDir(out).entryList({QStringLiteral("lu*.tmp")}, QDir::Files | QDir::Hidden);
        return std::any_of(temps.begin(), temps.end(), [&](const QString& name) { return !before.contains(name); });
    };

    std::atomic<bool> done{false};
    std::atomic<pid_t> killed{0};
    QElapsedTimer sinceKill;
    std::thread killer([&] {
        const QString helper = QFileInfo(QStringLiteral(VELLOMAR_OFFICE_HELPER)).canonicalFilePath();
        const QByteArray office = "soffice.bin";
        while (!done) {
            // The office has begun to write the document under its name, or is saving it.
            if (cut.whileSaving ? officeSaving() : OfficeSandbox::head(target) == WordSignature) {
                auto victims = cut.helper ? processes(helper, {}) : processes({}, office);
                for (pid_t pid : victims) {
                    if (!cut.helper && !procFile(pid, "cmdline").contains(sandbox.pipe().toUtf8())) continue;
                    sinceKill.start();
                    kill(pid, cut.signal);
                    killed = pid;
                    return;
                }
            }
            QThread::msleep(5);
        }
    });

    QString error;
    bool saved = false;
    try {
        saved = exporter().SaveAsWordDocument(target, lines);
    } catch (const AppError& e) {
        error = e.text();
    }
    done = true;
    killer.join();
    ASSERT_NE(killed.load(), 0) << "the export ended before it could be cut short";
    std::cout << "ended " << sinceKill.elapsed() << " ms after the signal: " << error.toStdString() << "\n";

    EXPECT_FALSE(saved) << "a killed export reported as saved";
    EXPECT_TRUE(error.contains(cut.mentions)) << error.toStdString();
    // Not the export's time limit (minutes for this many lines): the end is seen at once.
    EXPECT_LT(sinceKill.elapsed(), 10000);
    expectNothingLeftRunning();
    EXPECT_EQ(OfficeSandbox::contents(out), before);
}

INSTANTIATE_TEST_SUITE_P(
    Kill, ExportCutShort,
    ::testing::Values(Cut{"Helper", true, SIGKILL, QStringLiteral("vellomar-office"), false},
                      Cut{"HelperStopped", true, SIGTERM, QStringLiteral("vellomar-office"), false},
                      Cut{"Office", false, SIGKILL, QStringLiteral("LibreOffice"), false},
                      Cut{"HelperWhileSaving", true, SIGKILL, QStringLiteral("vellomar-office"), true},
                      Cut{"HelperStoppedWhileSaving", true, SIGTERM, QStringLiteral("vellomar-office"), true},
                      Cut{"OfficeWhileSaving", false, SIGKILL, QStringLiteral("LibreOffice"), true}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

// LibreOffice that crashed with the document open left its lock beside it. The lock names
// this user, this machine and this profile, so the office takes it over as its own, as it
// does when the user opens the document again: the export goes through and the lock is gone.
// (A lock of another user, machine or profile stops the export: see the office error test.)
TEST_F(OfficeFailure, ATargetLockedByACrashedOfficeOfThisUserIsTakenOver) {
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
TEST_F(OfficeFailure, SavesUnderANameWithQuotesBlanksAndChinese) {
    const QString out = sandbox.folder(QStringLiteral("输出 \"引号\" 'ab'"));
    const QString base = QStringLiteral("索引 \"最终版\" 'v2' #1 100%;&.Txt");
    const QString doc = out + "/索引 \"最终版\" 'v2' #1 100%;&.Doc";
    const IndexList lines = IndexList::fromStringList(
        {QStringLiteral("统计：共1个目录，2个文件"), QStringLiteral("1．[/资料 \"甲\"]下的文件："),
         QStringLiteral("  1．\"引号\" 文件.txt  归档"), QStringLiteral("  2．'单引号' #%;&.txt")});
    OfficeWordExporter word{QStringLiteral(VELLOMAR_OFFICE_HELPER)};
    IndexKeyList keys;
    RecordingView view;

    SaveIndex(OutputKind::Word, out + "/" + base, lines, keys, view, &word);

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

// A link under the document's name, planted by whoever may write to the folder or left there by
// mistake: the export never writes through it. The document takes the name's place as a
// rename would (the link is replaced, what it leads to stays as it was), and an export cut
// short puts the link itself back.
struct Planted {
    const char* name;
    const char* leadsTo;  // the link's text, from the output folder
};

void PrintTo(const Planted& planted, std::ostream* os) { *os << planted.name; }

class LinkUnderTheName : public OfficeFailure, public ::testing::WithParamInterface<Planted> {};

TEST_P(LinkUnderTheName, IsReplacedByTheDocumentAndComesBackWhenTheExportIsCut) {
    // sandbox/out/索引文件.Doc -> ../elsewhere/...: the user's start-up file, another account's
    // read-only file, a folder of documents, and a name where nothing is yet.
    const QString elsewhere = sandbox.folder(QStringLiteral("elsewhere"));
    OfficeSandbox::writeFile(elsewhere + "/.bashrc", "export PATH=$HOME/bin:$PATH\n");
    OfficeSandbox::writeFile(elsewhere + "/只读.txt", "not to be written\n");
    QFile::setPermissions(elsewhere + "/只读.txt", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (geteuid() == 0) {  // root writes anything; the file at least is not its own
        ASSERT_EQ(chown(QFile::encodeName(elsewhere + "/只读.txt").constData(), 65534, 65534), 0);
    }
    OfficeSandbox::writeFile(sandbox.folder(QStringLiteral("elsewhere/文档")) + "/a.txt", "a\n");
    const auto elsewhereAsItWas = [&] {
        auto all = OfficeSandbox::contents(elsewhere);
        for (auto [name, content] : OfficeSandbox::contents(elsewhere + "/文档").asKeyValueRange())
            all.insert("文档/" + name, content);
        return all;
    };
    const auto others = elsewhereAsItWas();

    const QString out = sandbox.folder(QStringLiteral("out"));
    const QString target = out + "/索引文件.Doc";
    const QByteArray name = QFile::encodeName(target);
    ASSERT_EQ(symlink(GetParam().leadsTo, name.constData()), 0);
    struct stat link;
    ASSERT_EQ(lstat(name.constData(), &link), 0);
    const auto isTheLink = [&] {
        struct stat now;
        char text[256] = {};
        return lstat(name.constData(), &now) == 0 && S_ISLNK(now.st_mode) && now.st_ino == link.st_ino &&
               readlink(name.constData(), text, sizeof text - 1) > 0 && QByteArray(text) == GetParam().leadsTo;
    };
    const auto holdsADocument = [&] {
        struct stat now;
        return lstat(name.constData(), &now) == 0 && S_ISREG(now.st_mode) &&
               OfficeSandbox::head(target) == WordSignature;
    };
    const QStringList entries{QStringLiteral("索引文件.Doc")};
    const auto namesInOut = [&] {
        return QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };

    // Stopped once the document has begun under the name.
    {
        std::atomic<bool> done{false};
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            const QString helper = QFileInfo(QStringLiteral(VELLOMAR_OFFICE_HELPER)).canonicalFilePath();
            while (!done) {
                if (holdsADocument()) {
                    for (pid_t pid : processes(helper, {})) {
                        kill(pid, SIGTERM);
                        stopped = true;
                        return;
                    }
                }
                QThread::msleep(5);
            }
        });
        bool saved = false;
        try {
            saved = exporter().SaveAsWordDocument(target, manyLines(40000));
        } catch (const AppError&) {
        }
        done = true;
        stopper.join();
        ASSERT_TRUE(stopped) << "no document began under the name (written through the link?);"
                                " saved: "
                             << saved;
        EXPECT_TRUE(isTheLink()) << "the link is not back as it was";
        EXPECT_EQ(elsewhereAsItWas(), others);
        EXPECT_EQ(namesInOut(), entries);
        expectNothingLeftRunning();
    }

    // Done.
    ASSERT_TRUE(exporter().SaveAsWordDocument(target, manyLines(3)));
    EXPECT_TRUE(holdsADocument());
    EXPECT_EQ(elsewhereAsItWas(), others);
    EXPECT_FALSE(QFileInfo::exists(elsewhere + "/missing.Doc"));
    EXPECT_EQ(namesInOut(), entries);
    expectNothingLeftRunning();
}

INSTANTIATE_TEST_SUITE_P(Link, LinkUnderTheName,
                         ::testing::Values(Planted{"ToAFileOutside", "../elsewhere/.bashrc"},
                                           Planted{"ToAFileTheUserMayNotWrite", "../elsewhere/只读.txt"},
                                           Planted{"ToAFolder", "../elsewhere/文档"},
                                           Planted{"LeadingNowhere", "../elsewhere/missing.Doc"}),
                         [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

}  // namespace
