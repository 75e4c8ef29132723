// vellomar-cli's arguments, output files and bounds: exact path bytes, devices, an output
// inside the tree, a killed run, the table's cells, long paths and little memory.
#include "CliTestSupport.h"
#include "FaultSupport.h"
#include "FixtureTree.h"
#include "OutputTestSupport.h"
#include "TreeTestSupport.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The file records' paths of a snapshot, in order.
std::vector<std::string> SnapshotFiles(const std::string& text) {
    std::vector<std::string> files;
    for (const std::string& line : Lines(text))
        if (line.rfind("{\"type\":\"file\"", 0) == 0) files.push_back(line);
    return files;
}

std::string Base64(const std::string& bytes) { return QByteArray::fromStdString(bytes).toBase64().toStdString(); }

}  // namespace

// A byte that is no UTF-8 in -o, ROOT or --exclude-from names that very file: never another
// one whose name is the byte's U+FFFD, and never "not found".
TEST(CliOutput, PathArgumentsAreTheExactBytesGiven) {
    FixtureTree t;
    t.file("r\xff/a.txt");
    t.file("r\xff/b.log");
    t.file("pat\xff", "*.log\n");
    FixtureTree out;
    const std::string lookalike = out.path("o\xEF\xBF\xBD.jsonl");
    WriteBytes(lookalike, "someone else's\n");

    const CliResult r =
        RunCli({"index", t.path("r\xff"), "--exclude-from", t.path("pat\xff"), "-o", out.path("o\xff.jsonl")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(lookalike), "someone else's\n");
    const std::vector<std::string> files = SnapshotFiles(ReadBytes(out.path("o\xff.jsonl")));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("\"path\":\"a.txt\""), std::string::npos) << files[0];

    // A message shows such a byte as \xFF, so the name in it is the name given.
    const CliResult missing = RunCli({"index", t.path("gone\xfe"), "-o", "/dev/null"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "vellomar-cli: " + t.path("gone") + "\\xFE: The specified path was not found\n");
}

// A device named with -o is written to in every format; a write it refuses is an error.
TEST(CliOutput, DevicesNamedAreWrittenTo) {
    FixtureTree t;
    t.file("a.txt", "a");
    struct Case {
        const char* format;
        const char* device;
        int status;
        std::string err;
    } cases[] = {
        {"text", "/dev/null", 0, ""},
        {"html", "/dev/null", 0, ""},
        {"lines", "/dev/null", 0, ""},
        {"jsonl", "/dev/null", 0, ""},
        {"csv", "/dev/null", 0, ""},
        {"text", "/dev/full", 1, "vellomar-cli: Cannot write file \"/dev/full\". No space left on device\n"},
        {"html", "/dev/full", 1, "vellomar-cli: Cannot write file \"/dev/full\". No space left on device\n"},
        {"lines", "/dev/full", 1, "vellomar-cli: Cannot write file \"/dev/full\". No space left on device\n"},
        {"jsonl", "/dev/full", 1, "vellomar-cli: Cannot write file \"/dev/full\". No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.device);
        const CliResult r = RunCli({"index", t.root(), "--format", c.format, "-o", c.device});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
    // Standard output on a full disk, for the index and for the help and version texts.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"index", t.root()}, {"--help"}, {"--version"}, {"index", "--help"}, {"diff", "--help"}}) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const CliResult r = RunCliWritingTo(args, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vellomar-cli: Cannot write to standard output. No space left on device\n");
    }
}

// An output inside the tree lists neither itself nor the old file it replaces: two runs over
// an unchanged tree list the same files. (Its folder's own time changes as the file takes its
// name; folders are not compared.)
TEST(CliOutput, OutputInsideTheTreeIsNeverListed) {
    FixtureTree t;
    t.file("a.txt", "a");
    t.file("sub/b.txt", "b");
    struct Case {
        std::string rel, name;
        std::size_t inSub;  // entries of "sub" with the output
    } cases[] = {{"index.txt", "index.txt", 1}, {"sub/snap.jsonl", "snap.jsonl", 2}, {"sub/table.csv", "table.csv", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const std::string output = t.path(c.rel);
        WriteBytes(output, "an old output, larger than the index will be, and then some more\n");
        std::string first;
        for (int run = 0; run < 2; ++run) {
            const CliResult r = RunCli({"index", t.root(), "-o", output});
            ASSERT_EQ(r.status, 0) << r.err;
            std::string written = ReadBytes(output);
            EXPECT_EQ(written.find(c.name), std::string::npos) << written;
            if (c.name.find(".jsonl") != std::string::npos) {
                const std::vector<std::string> files = SnapshotFiles(written);
                EXPECT_EQ(files.size(), 2u) << written;
                written.clear();
                for (const std::string& f : files) written += f + "\n";
            }
            if (run == 0)
                first = written;
            else
                EXPECT_EQ(written, first);
        }
        EXPECT_EQ(static_cast<std::size_t>(FolderNames(t.path("sub")).size()), c.inSub);
        ::unlink(output.c_str());
    }
}

// The output's folder is checked before the walk: with both the root and the output's folder
// missing, the output is what the message is about.
TEST(CliOutput, OutputFolderIsCheckedBeforeTheWalk) {
    FixtureTree t;
    for (const char* name : {"o.txt", "o.htm", "o.doc", "o.jsonl", "o.csv", "o.lines"}) {
        SCOPED_TRACE(name);
        const std::string output = t.path(std::string("missing/") + name);
        const CliResult r = RunCli({"index", t.path("no-root"), "-o", output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vellomar-cli: Cannot create file \"" + output + "\". No such file or directory\n");
    }
}

// A run stopped while it writes, by Ctrl-C, a TERM or outright, ends with the signal's status,
// the old file as it was and nothing beside it.
TEST(CliOutput, StoppedRunLeavesTheOldFileAndNothingElse) {
    FixtureTree t;
    FillTree(t, 400, 100);
    FixtureTree out;
    struct Case {
        int signal;
        int status;
        const char* name;
    } cases[] = {
        {SIGINT, 130, "snap.jsonl"},  {SIGINT, 130, "index.txt"},  {SIGTERM, 143, "table.csv"},
        {SIGKILL, 137, "snap.jsonl"}, {SIGKILL, 137, "index.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + ::strsignal(c.signal));
        const std::string output = out.path(c.name);
        WriteBytes(output, "old\n");
        const pid_t pid = StartCli({"index", t.root(), "--threads", "1", "-o", output}, out.root());
        ASSERT_TRUE(WaitForOutputFile(pid, out.root(), c.name));
        ::kill(pid, c.signal);
        HangGuard guard("vellomar-cli did not stop after a signal", 30);
        EXPECT_EQ(WaitCli(pid), c.status) << ReadBytes(out.path("cli.err"));
        EXPECT_EQ(ReadBytes(output), "old\n");
        EXPECT_EQ(FolderNames(out.root()), (QStringList{"cli.err", "cli.out", QString::fromUtf8(c.name)}));
        ::unlink(output.c_str());
    }
}

// Table cells: rows whose names differ only in bytes that are no UTF-8 differ in their bytes
// column; a name a spreadsheet would run as a formula is kept text by an apostrophe.
TEST(CliOutput, CsvRowsCanBeToldApartAndNeverRunAsFormulas) {
    FixtureTree t;
    struct Case {
        std::string name, pathCell, bytesCell;
    } cases[] = {
        {"dup\xfe.txt", "dup\xEF\xBF\xBD.txt", Base64("dup\xfe.txt")},
        {"dup\xfd.txt", "dup\xEF\xBF\xBD.txt", Base64("dup\xfd.txt")},
        {"=1+2.csv", "'=1+2.csv", ""},
        {"+1.txt", "'+1.txt", ""},
        {"-rf.txt", "'-rf.txt", ""},
        {"@sum.txt", "'@sum.txt", ""},
        {"\ttab.txt", "'\ttab.txt", ""},
        {"\rcr.txt", "'\rcr.txt", ""},
        {"=a,b.txt", "'=a,b.txt", ""},  // quoted too, the apostrophe inside the quotes
        {"a=b.txt", "a=b.txt", ""},
    };
    for (const Case& c : cases) t.file(c.name, "x");
    const CliResult r = RunCli({"index", t.root(), "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = ParseCsv(r.out.substr(3));
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 5u);
            if (row[0] == c.pathCell && row[4] == c.bytesCell) found = true;
        }
        EXPECT_TRUE(found);
    }
    EXPECT_NE(r.out.find("\"'=a,b.txt\""), std::string::npos);
}

// A path deeper than the system's limit ends the run with a message that names it.
TEST(CliOutput, PathTooLongIsNamed) {
    DeepFixture d;
    const std::string root = d.tree.root();
    const std::vector<std::string> parts = PartsForLength(root.size(), 4200);
    MakeFolderChain(root, parts);
    const CliResult r = RunCli({"index", root, "-o", "/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("vellomar-cli: " + root + "/" + parts[0] + "/", 0), 0u) << r.err.substr(0, 200);
    const std::string end = ": The specified path is too long\n";
    ASSERT_GT(r.err.size(), end.size() + 4096);
    EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end);
}

// Little memory (a small "ulimit -v") ends the run with a message and status 1, never an
// abort; an old output stays as it was.
TEST(CliOutput, LowMemoryEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone needs far more address space";
#endif
    FixtureTree t;
    FillTree(t, 20, 10);
    FixtureTree out;
    const std::string output = out.path("snap.jsonl");
    WriteBytes(output, "old\n");
    const CliResult r = RunCliWithin({"index", t.root(), "--threads", "64", "-o", output}, 60000 * 1024);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("vellomar-cli: cannot go on", 0), 0u) << r.err;
    EXPECT_EQ(ReadBytes(output), "old\n");
    EXPECT_EQ(FolderNames(out.root()), QStringList{"snap.jsonl"});
}
