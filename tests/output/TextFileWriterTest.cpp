#include "CharsetEncoder.h"
#include "FixtureTree.h"
#include "LocaleScope.h"
#include "OutputTestSupport.h"
#include "TextFileWriter.h"

#include <QDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The lines every locale case writes: index marks, Chinese, a character outside the BMP, one
// that GBK lacks, and a lone surrogate that no character set can hold.
QStringList SampleLines() {
    return {U(u"0．[/中文]下无文件"),       U(u"  1．a&b.txt"), QString(), U(u"，；："), U(u"한"), U(u"😀"),
            QString::fromUtf16(u"x\xD800y")};
}

struct LocaleCase {
    const char* name;
    bool gbk;
    std::string expected;
};

}  // namespace

TEST(TextFileWriter, BytesOfEachLocale) {
    const std::string crlf = "\r\n";
    const std::string utf8 =
        "\xEF\xBB\xBF" +
        std::string("0\xEF\xBC\x8E[/\xE4\xB8\xAD\xE6\x96\x87]\xE4\xB8\x8B\xE6\x97\xA0\xE6\x96\x87\xE4\xBB\xB6") + crlf +
        "  1\xEF\xBC\x8E"
        "a&b.txt" +
        crlf + crlf + "\xEF\xBC\x8C\xEF\xBC\x9B\xEF\xBC\x9A" + crlf + "\xED\x95\x9C" + crlf + "\xF0\x9F\x98\x80" +
        crlf + "x?y" + crlf;
    const std::string gbk = "0\xA3\xAE[/\xD6\xD0\xCE\xC4]\xCF\xC2\xCE\xDE\xCE\xC4\xBC\xFE" + crlf +
                            "  1\xA3\xAE"
                            "a&b.txt" +
                            crlf + crlf + "\xA3\xAC\xA3\xBB\xA3\xBA" + crlf + "?" + crlf + "?" + crlf + "x?y" + crlf;
    // The C locale promises only ASCII; the index is written in UTF-8 there.
    const LocaleCase cases[] = {
        {LocaleScope::Utf8Name, false, utf8}, {LocaleScope::GbkName, true, gbk}, {"C", false, utf8}};

    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.gbk && LocaleScope::GbkLocPath().empty()) {
            ADD_FAILURE() << "localedef could not build zh_CN.GBK (is the locales package installed?)";
            continue;
        }
        LocaleScope locale(c.name, c.gbk ? LocaleScope::GbkLocPath() : std::string());
        ASSERT_TRUE(locale.active());
        FixtureTree t;
        // An existing, longer file is replaced without asking.
        WriteBytes(t.path("out.Txt"), std::string(5000, 'o'));
        const IndexList lines = ListOf(SampleLines());
        WriteTextFile(lines, Q(t.path("out.Txt")));
        EXPECT_EQ(ReadBytes(t.path("out.Txt")), c.expected);
        EXPECT_EQ(FolderNames(t.root()), QStringList{"out.Txt"});
    }
}

// Lines of every length, with characters of one to four bytes, so that the boundaries of the
// conversion and write batches fall everywhere: the file must be the lines' bytes in order.
TEST(TextFileWriter, LargeIndexIsWrittenWhole) {
    for (const bool gbk : {false, true}) {
        const char* name = gbk ? LocaleScope::GbkName : LocaleScope::Utf8Name;
        SCOPED_TRACE(name);
        if (gbk && LocaleScope::GbkLocPath().empty()) {
            ADD_FAILURE() << "localedef could not build zh_CN.GBK";
            continue;
        }
        LocaleScope locale(name, gbk ? LocaleScope::GbkLocPath() : std::string());
        ASSERT_TRUE(locale.active());

        const QString pieces[] = {"a", U(u"中"), U(u"．"), U(u"😀"), "/", U(u"é")};
        IndexList lines;
        CharsetEncoder oracle(OutputCharset());
        std::string expected = gbk ? "" : "\xEF\xBB\xBF";
        for (int i = 0; i < 150000; ++i) {
            QString line = "  " + QString::number(i) + U(u"．");
            for (int k = 0; k < i % 89; ++k) line += pieces[(i + k) % 6];
            lines.append(line);
            QByteArray b;
            oracle.encode(QString(line + "\r\n"), b);
            expected.append(b.constData(), static_cast<std::size_t>(b.size()));
        }
        ASSERT_GT(expected.size(), 2u * 4 * 1024 * 1024);  // several write batches
        FixtureTree t;
        WriteTextFile(lines, Q(t.path("big.Txt")));
        const std::string got = ReadBytes(t.path("big.Txt"));
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

TEST(TextFileWriter, FilesThatCannotBeCreated) {
    FixtureTree t;
    t.folder("a-folder.Txt");
    const IndexList lines = ListOf({"line"});
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {t.path("missing/out.Txt"), "No such file or directory"},
        {t.path("a-folder.Txt"), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ErrorOf([&] { WriteTextFile(lines, Q(c.path)); }),
                  "Cannot create file \"" + c.path + "\". " + c.reason);
    }
    EXPECT_EQ(FolderNames(t.root()), QStringList{"a-folder.Txt"});

    // A relative name is reported with its full path.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Q(t.root())));
    const std::string relError = ErrorOf([&] { WriteTextFile(lines, "missing/out.Txt"); });
    QDir::setCurrent(cwd);
    EXPECT_EQ(relError, "Cannot create file \"" + t.path("missing/out.Txt") + "\". No such file or directory");
}

// Permissions: a folder that refuses new files and a file that may not be written fail with
// the system's reason and leave the old file as it was; a writable file in such a folder is
// written in place.
TEST(TextFileWriter, PermissionsDecideAndOldFilesSurviveRefusals) {
    FixtureTree t;
    ::chmod(t.root().c_str(), 0755);
    t.folder("ro");
    t.folder("open");
    WriteBytes(t.path("ro/kept.Txt"), "old\r\n");
    WriteBytes(t.path("ro/writable.Txt"), "old and longer\r\n");
    WriteBytes(t.path("open/readonly.Txt"), "old\r\n");
    ::chmod(t.path("ro/kept.Txt").c_str(), 0644);
    ::chmod(t.path("ro/writable.Txt").c_str(), 0666);
    ::chmod(t.path("open/readonly.Txt").c_str(), 0444);
    ::chmod(t.path("ro").c_str(), 0555);
    ::chmod(t.path("open").c_str(), 0777);

    const std::string outcome = RunUnprivileged([&] {
        LocaleScope locale(LocaleScope::Utf8Name);
        const IndexList lines = ListOf({"new"});
        std::string r;
        for (const char* rel : {"ro/new.Txt", "ro/kept.Txt", "open/readonly.Txt", "ro/writable.Txt"}) {
            const std::string e = ErrorOf([&] { WriteTextFile(lines, Q(t.path(rel))); });
            r += std::string(rel) + ": " + (e.empty() ? "saved" : e) + "\n";
        }
        return r;
    });
    if (outcome == "<could not drop privileges>") GTEST_SKIP() << "cannot become an unprivileged user here";
    const std::string denied = "\". Permission denied\n";
    EXPECT_EQ(outcome, "ro/new.Txt: Cannot create file \"" + t.path("ro/new.Txt") + denied +
                           "ro/kept.Txt: Cannot create file \"" + t.path("ro/kept.Txt") + denied +
                           "open/readonly.Txt: Cannot create file \"" + t.path("open/readonly.Txt") + denied +
                           "ro/writable.Txt: saved\n");
    EXPECT_EQ(ReadBytes(t.path("ro/kept.Txt")), "old\r\n");
    EXPECT_EQ(ReadBytes(t.path("open/readonly.Txt")), "old\r\n");
    EXPECT_EQ(ReadBytes(t.path("ro/writable.Txt")), "\xEF\xBB\xBFnew\r\n");
    EXPECT_EQ(FolderNames(t.path("ro")), QStringList({"kept.Txt", "writable.Txt"}));
    EXPECT_EQ(FolderNames(t.path("open")), QStringList({"readonly.Txt"}));
}

namespace {
// Caps the size of files this process may write, with SIGXFSZ ignored so that a write past
// the cap fails with EFBIG as a full disk would fail with ENOSPC.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap = old_;
        cap.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};
}  // namespace

TEST(TextFileWriter, WriteErrorKeepsTheOldFile) {
    LocaleScope locale(LocaleScope::Utf8Name);
    FixtureTree t;
    WriteBytes(t.path("out.Txt"), "old\r\n");
    IndexList lines;
    for (int i = 0; i < 100000; ++i) lines.append(QStringLiteral("  %1．entry-%1.txt").arg(i));
    std::string error;
    {
        FileSizeCap cap(256 * 1024);
        error = ErrorOf([&] { WriteTextFile(lines, Q(t.path("out.Txt"))); });
    }
    EXPECT_EQ(error, "Cannot write file \"" + t.path("out.Txt") + "\". File too large");
    EXPECT_EQ(ReadBytes(t.path("out.Txt")), "old\r\n");
    EXPECT_EQ(FolderNames(t.root()), QStringList{"out.Txt"});  // no temporary file left behind
}
