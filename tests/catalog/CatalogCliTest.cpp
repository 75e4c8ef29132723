// vellomar-cli catalog as a user and a cron job run it.
#include "CliTestSupport.h"
#include "FixtureTree.h"
#include "Sqlite.h"

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Returns the raw bytes, with no newline or charset conversion. A file that cannot be opened gives
// an empty string, so two absent files would compare equal: the tests assert the exit status of
// the writing commands before they compare.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a temporary folder of its own, so no catalog exists until the test makes one.
// That is why the tests can name scans by fixed ids: the first stored scan is 1 and the next is 2.
class CatalogCli : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    // Puts the test's own catalog into the command line right after the subcommand: {"export",
    // "1"} first becomes catalog, export, --catalog, the file, export, 1, and erasing index 4
    // drops the second "export". The option stands before the remaining words because a "--" among
    // them would turn it into search text. `args` must hold at least the subcommand, or at(0)
    // throws.
    CliResult catalog(std::vector<std::string> args) {
        args.insert(args.begin(), {"catalog", args.at(0), "--catalog", file("catalog.sqlite")});
        args.erase(args.begin() + 4);
        return RunCli(args);
    }
    QTemporaryDir dir_;
};

// Scans the tree once into the catalog and then compares exports of that scan with fresh index
// runs. The tree must stay unchanged in between, or the two sides would rightly differ.
TEST_F(CatalogCli, ExportIsByteForByteWhatIndexWrote) {
    FixtureTree t;
    t.file("a.txt");
    t.file("b/报告.doc");
    t.file(std::string("b/bad\xffname.htm"));
    t.file(".hidden-file");
    ASSERT_EQ(catalog({"add", t.root(), "--show-attributes", "--quiet"}).status, 0);
    for (const char* name : {"index.txt", "index.htm", "index.csv"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(RunCli({"index", t.root(), "--show-attributes", "-o", file(std::string("live-") + name)}).status, 0);
        // The scan's own options by default; others when given.
        ASSERT_EQ(catalog({"export", "1", "-o", file(std::string("stored-") + name)}).status, 0);
        EXPECT_EQ(Slurp(file(std::string("stored-") + name)), Slurp(file(std::string("live-") + name)));
    }
    // The report page, from the report writer of the index.
    ASSERT_EQ(
        RunCli({"index", t.root(), "--show-attributes", "--format", "report", "-o", file("live-report.html")}).status,
        0);
    ASSERT_EQ(catalog({"export", "1", "--format", "report", "-o", file("stored-report.html")}).status, 0);
    EXPECT_EQ(Slurp(file("stored-report.html")), Slurp(file("live-report.html")));
    // A snapshot: the same objects; its header has the scan's own start time and host.
    ASSERT_EQ(RunCli({"index", t.root(), "--show-attributes", "-o", file("live.jsonl")}).status, 0);
    ASSERT_EQ(catalog({"export", "1", "-o", file("stored.jsonl")}).status, 0);
    const std::vector<std::string> liveSnapshot = Lines(Slurp(file("live.jsonl")));
    const std::vector<std::string> storedSnapshot = Lines(Slurp(file("stored.jsonl")));
    // std::equal below is given no end for the second range, so the sizes must be known to match
    // before it runs.
    ASSERT_EQ(storedSnapshot.size(), liveSnapshot.size());
    EXPECT_TRUE(std::equal(storedSnapshot.begin() + 1, storedSnapshot.end(), liveSnapshot.begin() + 1));
    const std::string scanList = catalog({"list", "--scans", "--format", "jsonl"}).out;
    const std::size_t started = scanList.find("\"started\":");
    ASSERT_NE(started, std::string::npos);
    // The 42 characters taken are the ten of the key with its colon and the 32 after them. Finding
    // them unchanged in the exported header shows that it carries the time of the stored scan, not
    // that of the export.
    EXPECT_NE(storedSnapshot[0].find(scanList.substr(started, 42)), std::string::npos) << storedSnapshot[0];

    const CliResult live = RunCli({"index", t.root(), "--types", "doc", "--numbering", "per-folder"});
    const CliResult stored = catalog({"export", "1", "--types", "doc", "--numbering", "per-folder"});
    EXPECT_EQ(stored.status, 0);
    EXPECT_EQ(stored.out, live.out);
}

TEST_F(CatalogCli, ListSearchDiffRemoveAndTheirStatuses) {
    FixtureTree t;
    t.file("keep.txt");
    t.file("grow.txt", "1");
    t.file("gone.txt");
    t.file("--draft.txt");
    ASSERT_EQ(catalog({"add", t.root(), "--label", "Disk A"}).status, 0);
    t.file("grow.txt", "12345");
    ASSERT_EQ(::unlink(t.path("gone.txt").c_str()), 0);
    // Another size than the file removed: were its inode reused, it would be no move.
    t.file("new.txt", "brand new");
    ASSERT_EQ(catalog({"add", t.root(), "-q"}).status, 0);

    const CliResult list = catalog({"list", "--scans", "--format", "jsonl"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("\"label\":\"Disk A\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"online\":true"), std::string::npos);
    // One line for the volume and one for each of its two scans: adding the same root again
    // extends the volume instead of making a second one.
    EXPECT_EQ(Lines(list.out).size(), 3u);

    const CliResult found = catalog({"search", "txt", "--format", "csv"});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out.rfind("\xEF\xBB\xBFvolume,", 0), 0u);
    EXPECT_EQ(Lines(found.out).size(), 5u) << found.out;  // the header and the latest scan's four
    // After "--" a word is text, a dash or two in front included.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--", "--draft"}, {"--path", "--", "--draft"}, {"--", "--draft", "-q"}}) {
        std::vector<std::string> args{"search"};
        args.insert(args.end(), words.begin(), words.end());
        const CliResult dashed = catalog(args);
        EXPECT_EQ(dashed.status, 0) << dashed.err;
        // The first two sets find --draft.txt alone. In the third, "-q" comes after "--" and is
        // therefore one more text to find, which no path contains, so nothing is printed.
        EXPECT_EQ(Lines(dashed.out).size(), words.back() == "-q" ? 0u : 1u) << dashed.out;
    }

    const CliResult same = catalog({"diff", "1", "1"});
    EXPECT_EQ(same.status, 0);
    const CliResult changed = catalog({"diff", "1", "2", "--format", "jsonl"});
    // Like the diff tool, the command uses its exit status as the answer: 0 for no difference, 1
    // for some, which leaves 2 for trouble.
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.out.find("\"change\":\"added\",\"path\":\"new.txt\""), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("\"change\":\"removed\",\"path\":\"gone.txt\""), std::string::npos);
    EXPECT_NE(changed.out.find("\"path\":\"grow.txt\""), std::string::npos);

    struct Refusal {
        std::vector<std::string> args;
        int status;
    };
    // Status 2 covers bad usage as well as a diff or export of a scan that does not exist, whereas
    // removing an absent scan gives 1. "search --draft" fails because without "--" in front the
    // word counts as an option. None of these may change the catalog, as scans 1 and 2 are still
    // needed below.
    for (const Refusal& r : std::vector<Refusal>{{{"diff", "1", "7"}, 2},
                                                 {{"diff", "1"}, 2},
                                                 {{"export", "7"}, 2},
                                                 {{"remove", "x"}, 2},
                                                 {{"search"}, 2},
                                                 {{"search", "a", "--limit", "0"}, 2},
                                                 {{"search", "--draft"}, 2},
                                                 {{"import", "--draft"}, 2},
                                                 {{"frobnicate"}, 2},
                                                 {{"remove", "7"}, 1}}) {
        const CliResult result = catalog(r.args);
        EXPECT_EQ(result.status, r.status) << r.args[0] << ": " << result.err;
        EXPECT_FALSE(result.err.empty());
    }
    // Standard output on a full disk: said, and a failure, never a silent success.
    for (const Refusal& r : std::vector<Refusal>{{{"list", "--scans"}, 1},
                                                 {{"search", "txt"}, 1},
                                                 {{"search", "txt", "--format", "jsonl"}, 1},
                                                 {{"diff", "1", "2"}, 2},
                                                 {{"export", "2"}, 1}}) {
        std::vector<std::string> args{"catalog", r.args[0], "--catalog", file("catalog.sqlite")};
        args.insert(args.end(), r.args.begin() + 1, r.args.end());
        const CliResult full = RunCliWritingTo(args, "/dev/full");
        // /dev/full can be opened but fails each write with ENOSPC. diff reports 2 here because
        // its 1 already means that the scans differ.
        EXPECT_EQ(full.status, r.status) << r.args[0] << ": " << full.err;
        EXPECT_EQ(full.err, "vellomar-cli: Cannot write to standard output. No space left on device\n") << r.args[0];
    }
    // A root that is gone is named, as the index names it; nothing is stored.
    const CliResult gone = catalog({"add", t.root() + "/gone.txt"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find(t.root() + "/gone.txt: "), std::string::npos) << gone.err;
    EXPECT_EQ(catalog({"remove", "1", "2"}).status, 0);
    EXPECT_EQ(Lines(catalog({"list", "--scans", "--format", "jsonl"}).out).size(), 1u);
}

TEST_F(CatalogCli, ImportsASnapshotFromElsewhere) {
    FixtureTree t;
    t.file("x/one.txt");
    t.file("x/two.doc");
    t.file(std::string("bad\xfe.txt"));
    ASSERT_EQ(RunCli({"index", t.root(), "-o", file("snap.jsonl")}).status, 0);
    ASSERT_EQ(RunCli({"index", t.root(), "-o", file("live.txt")}).status, 0);
    const CliResult imported = catalog({"import", file("snap.jsonl")});
    ASSERT_EQ(imported.status, 0) << imported.err;
    ASSERT_EQ(catalog({"export", "1", "-o", file("stored.txt")}).status, 0);
    EXPECT_EQ(Slurp(file("stored.txt")), Slurp(file("live.txt")));

    // Cut short: refused, nothing stored.
    std::string text = Slurp(file("snap.jsonl"));
    // Cuts exactly before the summary line, so each line left is whole. The import has to notice
    // the absent summary itself; a broken last line would prove less.
    text.resize(text.rfind("{\"type\":\"summary\""));
    std::ofstream(file("cut.jsonl"), std::ios::binary) << text;
    const CliResult cut = catalog({"import", file("cut.jsonl")});
    EXPECT_EQ(cut.status, 2);
    EXPECT_NE(cut.err.find("incomplete"), std::string::npos) << cut.err;
    EXPECT_EQ(Lines(catalog({"list", "--scans", "--format", "jsonl"}).out).size(), 2u);
}

TEST_F(CatalogCli, FilesBelowAnUnreadableFolderAreNeverRemovals) {
    FixtureTree t;
    t.file("x/one.txt");
    t.file("x/deeper/two.txt");
    t.file("y/three.txt");
    ASSERT_EQ(RunCli({"index", t.root(), "-o", file("before.jsonl")}).status, 0);
    // The same tree when "x" could not be read: its folder marked, its files missing.
    std::string after;
    // Works on the snapshot's lines as text. Lines whose path begins with "x/" are dropped, which
    // takes out x/one.txt, x/deeper and x/deeper/two.txt; the line of folder x loses its closing
    // brace and gets the "unreadable" field and a new brace; the rest, y/three.txt among them, are
    // copied.
    for (const std::string& line : Lines(Slurp(file("before.jsonl")))) {
        if (line.find("\"path\":\"x/") != std::string::npos) continue;
        if (line.find("\"type\":\"folder\",\"path\":\"x\"") != std::string::npos)
            after += line.substr(0, line.size() - 1) + ",\"unreadable\":\"Permission denied\"}\n";
        else
            after += line + '\n';
    }
    ASSERT_NE(after.find("unreadable"), std::string::npos);
    std::ofstream(file("after.jsonl"), std::ios::binary) << after;
    ASSERT_EQ(catalog({"import", file("before.jsonl")}).status, 0);
    ASSERT_EQ(catalog({"import", file("after.jsonl")}).status, 0);
    // Both directions count. From 1 to 2 the files under x vanish from view and must not be
    // reported as removed; from 2 to 1 they come back into view and must not be reported as added.
    for (const char* order : {"12", "21"}) {
        SCOPED_TRACE(order);
        const CliResult diff =
            catalog({"diff", std::string(1, order[0]), std::string(1, order[1]), "--format", "jsonl"});
        EXPECT_EQ(diff.out.find("\"change\":\"removed\""), std::string::npos) << diff.out;
        EXPECT_EQ(diff.out.find("\"change\":\"added\""), std::string::npos) << diff.out;
    }
}

// A folder of mode 0000: the add names it with the reason as the index does; the stored scan
// gives it back in its snapshot and its diff as the index's own snapshot does.
TEST_F(CatalogCli, AnUnreadableFolderKeepsItsReason) {
    FixtureTree t;
    t.file("R/x.txt");
    t.file("R/locked/y.txt");
    t.file("R/open/z.txt");
    t.chmod("R/locked", 0);
    const std::string R = t.path("R");
    // Permission bits do not hold back a process with root's rights, so this run goes through the
    // helper that makes the program heed them; -1 from it means that no such run was possible.
    const CliResult added =
        RunCliHeedingModes({"catalog", "add", R, "-q", "--catalog", file("catalog.sqlite")}, file(""));
    ASSERT_NE(added.status, -1) << "no run without the capability to read every folder";
    EXPECT_EQ(added.status, 3);
    EXPECT_EQ(added.err, "vellomar-cli: cannot read " + R + "/locked: Permission denied\n");
    ASSERT_EQ(RunCliHeedingModes({"index", R, "-o", file("before.jsonl")}, file("")).status, 3);
    // An ordinary run is enough here, since the export takes the folder's reason from the stored
    // scan and not from the tree.
    ASSERT_EQ(catalog({"export", "1", "-o", file("stored.jsonl")}).status, 3);
    const std::vector<std::string> live = Lines(Slurp(file("before.jsonl")));
    const std::vector<std::string> stored = Lines(Slurp(file("stored.jsonl")));
    ASSERT_EQ(stored.size(), live.size());
    EXPECT_TRUE(std::equal(stored.begin() + 1, stored.end(), live.begin() + 1));
    EXPECT_NE(Slurp(file("stored.jsonl")).find("\"unreadable\":\"Permission denied\""), std::string::npos);

    // Scan 1 and before.jsonl were both taken while the folder was locked; opening it now makes
    // scan 2 and after.jsonl the readable state. The two diffs thus start from matching pairs and
    // have to agree in status and text.
    t.chmod("R/locked", 0755);
    ASSERT_EQ(catalog({"add", R, "-q"}).status, 0);
    ASSERT_EQ(RunCli({"index", R, "-o", file("after.jsonl")}).status, 0);
    for (const char* format : {"text", "jsonl"}) {
        SCOPED_TRACE(format);
        const CliResult fromSnapshots = RunCli({"diff", file("before.jsonl"), file("after.jsonl"), "--format", format});
        const CliResult fromScans = catalog({"diff", "1", "2", "--format", format});
        EXPECT_EQ(fromScans.status, fromSnapshots.status);
        EXPECT_EQ(fromScans.out, fromSnapshots.out);
    }
}

// A root whose name is no UTF-8 is walked, stored and exported as the index takes it: as its
// bytes. A search text that is no UTF-8 is looked for as bytes.
TEST_F(CatalogCli, ARootAndASearchTextThatAreNoUtf8AreKeptAsBytes) {
    FixtureTree t;
    const std::string odd = "disk\xff\xfe";
    t.file(odd + "/a.txt");
    t.file(odd + "/sub/b\xe9.doc");
    const std::string root = t.path(odd);
    ASSERT_EQ(catalog({"add", root, "-q"}).status, 0);
    const CliResult live = RunCli({"index", root});
    ASSERT_EQ(live.status, 0);
    EXPECT_EQ(catalog({"export", "1"}).out, live.out);
    ASSERT_EQ(RunCli({"index", root, "-o", file("live.jsonl")}).status, 0);
    ASSERT_EQ(catalog({"export", "1", "-o", file("stored.jsonl")}).status, 0);
    const std::vector<std::string> liveSnapshot = Lines(Slurp(file("live.jsonl")));
    const std::vector<std::string> storedSnapshot = Lines(Slurp(file("stored.jsonl")));
    ASSERT_EQ(storedSnapshot.size(), liveSnapshot.size());
    EXPECT_TRUE(std::equal(storedSnapshot.begin() + 1, storedSnapshot.end(), liveSnapshot.begin() + 1));
    // The header names the same root (its bytes, as base64 where they are no UTF-8).
    const auto rootField = [](const std::string& header) { return header.substr(header.find("\"root")); };
    // The search text leaves out the closing quote so that a longer field name beginning with
    // "root" is found too. Forty characters are compared and not the whole header, because the
    // stored one keeps the start time of its own scan.
    EXPECT_EQ(rootField(storedSnapshot[0]).substr(0, 40), rootField(liveSnapshot[0]).substr(0, 40));

    const CliResult shown = catalog({"search", "a.txt"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("disk\uFFFD\uFFFD/a.txt\n"), std::string::npos) << shown.out;
    const CliResult byBytes = catalog({"search", "b\xe9"});
    EXPECT_NE(byBytes.out.find("sub/b\uFFFD.doc\n"), std::string::npos) << byBytes.out;
    // No name has 0xE9 after an "a"; if the bad byte were dropped from the search text, a.txt
    // would be found by the "a" alone.
    EXPECT_EQ(catalog({"search", "a\xe9"}).out, "");
}

// The catalog file and a snapshot to import are named by their bytes too: a name that is no
// UTF-8 is opened as itself, never as a look-alike with U+FFFD.
TEST_F(CatalogCli, CatalogAndSnapshotFilesNamedInNoUtf8) {
    FixtureTree t;
    t.file("a.txt");
    // The folder does not exist yet; the first add below creates it with the catalog, so it has to
    // run before the snapshot is written there.
    const std::string folder = file("cat\xff");
    const std::string odd = folder + "/catalog\xfe.sqlite";
    ASSERT_EQ(RunCli({"catalog", "add", t.root(), "-q", "--catalog", odd}).status, 0);
    ASSERT_EQ(RunCli({"index", t.root(), "-q", "-o", folder + "/snap\xe9.jsonl"}).status, 0);
    const CliResult imported = RunCli({"catalog", "import", folder + "/snap\xe9.jsonl", "--catalog=" + odd});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("snap\uFFFD.jsonl"), std::string::npos) << imported.out;
    const CliResult listed = RunCli({"catalog", "list", "--scans"}, {"VELLOMAR_CATALOG=" + odd});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The folder's volume, with the scan and the imported snapshot of it.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3) << listed.out;
    // Nothing was made under the look-alike name.
    EXPECT_NE(
        ::access(QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())).toUtf8().constData(), F_OK),
        0);
    const CliResult missing = RunCli({"catalog", "list", "--catalog", folder + "/none\xfe.sqlite"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none\uFFFD.sqlite: there is no catalog yet"), std::string::npos) << missing.err;
    const CliResult absent = RunCli({"catalog", "import", folder + "/absent\xe9.jsonl", "--catalog", odd});
    EXPECT_EQ(absent.status, 2);
    EXPECT_NE(absent.err.find("absent\uFFFD.jsonl: No such file or directory"), std::string::npos) << absent.err;
    std::filesystem::remove_all(folder);  // Qt cannot name it to remove it
}

TEST_F(CatalogCli, RefusesAFileThatIsNoCatalog) {
    std::ofstream(file("catalog.sqlite")) << "just some text, not a database\n";
    const CliResult r = catalog({"list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a catalog"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(file("catalog.sqlite")), "just some text, not a database\n");
}

// A tree large enough for a scan to be under way when it is interrupted.
void MakeLargeTree(FixtureTree& t) {
    // 60 folders of 250 files make 15000, the count that the stored scans are checked against;
    // change one and the other must follow.
    for (int d = 0; d < 60; ++d)
        for (int f = 0; f < 250; ++f) t.file("d" + std::to_string(d) + "/file" + std::to_string(f) + ".txt");
}

// Gives the id and file count of each stored scan in order of id. It also runs SQLite's integrity
// check, which answers with a single row "ok" for a sound database, so each call tests the file
// itself as well.
std::vector<std::pair<qint64, qint64>> ScanFiles(const std::string& catalogFile) {
    SqliteConnection db(QString::fromStdString(catalogFile), true);
    Statement check = db.prepare("PRAGMA integrity_check");
    EXPECT_TRUE(check.step());
    EXPECT_EQ(check.text(0), QStringLiteral("ok"));
    std::vector<std::pair<qint64, qint64>> out;
    Statement s = db.prepare("SELECT id, files FROM scan ORDER BY id");
    while (s.step()) out.emplace_back(s.integer(0), s.integer(1));
    return out;
}

TEST_F(CatalogCli, AKilledOrInterruptedAddLeavesTheCatalogAsItWas) {
    FixtureTree t;
    MakeLargeTree(t);
    ASSERT_EQ(catalog({"add", t.root(), "-q"}).status, 0);
    const std::string cat = file("catalog.sqlite");
    // The different delays aim the kill at different stages of the add. A late one may find the
    // add finished and its scan stored, so the number of scans is left open here and each scan
    // present must be complete with 15000 files.
    for (int delayMs : {20, 80, 200, 400}) {
        SCOPED_TRACE(delayMs);
        const pid_t pid = StartCli({"catalog", "add", t.root(), "--catalog", cat, "-q"}, dir_.path().toStdString());
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        WaitCli(pid);
        for (const auto& [scan, files] : ScanFiles(cat)) EXPECT_EQ(files, 15000) << "scan " << scan;
    }
    // A kill that came after an add had ended left its scan: count what is there now.
    const std::size_t before = ScanFiles(cat).size();
    const pid_t pid = StartCli({"catalog", "add", t.root(), "--catalog", cat, "-q"}, dir_.path().toStdString());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGINT);
    const int status = WaitCli(pid);
    // Either stopped (nothing stored) or already done when the signal came.
    EXPECT_TRUE(status == 130 || status == 0) << status;
    const auto scans = ScanFiles(cat);
    for (const auto& [scan, files] : scans) EXPECT_EQ(files, 15000) << "scan " << scan;
    // 130 is 128 plus SIGINT's number 2 and goes with an unchanged count; 0 means that the add won
    // the race, and then exactly one more scan is there.
    EXPECT_EQ(scans.size(), status == 130 ? before : before + 1);
}

TEST_F(CatalogCli, TwoAddsAtOnceBothStore) {
    FixtureTree a, b;
    MakeLargeTree(a);
    b.file("small.txt");
    const std::string cat = file("catalog.sqlite");
    ASSERT_EQ(catalog({"add", b.root(), "-q"}).status, 0);  // the catalog exists before both start
    // Runs in the background and has 15000 files to walk, so the small add and the search below
    // get their chance to overlap with it. Its end is awaited before the scans are counted.
    const pid_t first = StartCli({"catalog", "add", a.root(), "--catalog", cat, "-q"}, file(""));
    const CliResult second = catalog({"add", b.root(), "-q"});
    // A reader meanwhile is not held up by the writers.
    const CliResult reader = catalog({"search", "small"});
    EXPECT_EQ(WaitCli(first), 0);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(reader.status, 0) << reader.err;
    EXPECT_EQ(ScanFiles(cat).size(), 3u);
}

// While another program holds the catalog (a long add from cron), a command waits for it; Ctrl-C
// or SIGTERM ends the wait at once, and what waited is not done then or later.
TEST_F(CatalogCli, ASignalEndsTheWaitForAnotherWriter) {
    FixtureTree t;
    t.file("one.txt");
    const std::string cat = file("catalog.sqlite");
    ASSERT_EQ(catalog({"add", t.root(), "-q"}).status, 0);
    ASSERT_EQ(RunCli({"index", t.root(), "-o", file("snap.jsonl")}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int signal;
    } cases[] = {{{"remove", "1"}, SIGINT},
                 {{"remove", "--volume", "1"}, SIGTERM},
                 {{"add", t.root(), "-q"}, SIGINT},
                 {{"import", file("snap.jsonl"), "-q"}, SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args{"catalog", c.args[0], "--catalog", cat};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        {
            SqliteConnection holder(QString::fromStdString(cat), false);
            // BEGIN IMMEDIATE takes SQLite's write lock at once, without any change made, so the
            // child started next meets a catalog in use.
            holder.exec("BEGIN IMMEDIATE");
            const pid_t pid = StartCli(args, file(""));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // With WNOHANG, 0 means that the child is still running, which after this pause is
            // taken as waiting for the lock; a child that had given up or gone ahead would be
            // returned by its pid.
            ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "did not wait: " << Slurp(file("cli.err"));
            ::kill(pid, c.signal);
            int status = 0;
            pid_t ended = 0;
            // Polls up to 300 times at 10 ms, three seconds in all, so that a child which ignores
            // the signal fails the test and does not hang it.
            for (int waited = 0; waited < 300 && ended == 0; ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ended = ::waitpid(pid, &status, WNOHANG);
            }
            if (ended == 0) {  // still waiting for the lock
                ::kill(pid, SIGKILL);
                WaitCli(pid);
                ADD_FAILURE() << "still waiting three seconds after the signal";
                continue;
            }
            // The program has to catch the signal and exit by itself: 130 for SIGINT (128 + 2) and
            // 143 for SIGTERM (128 + 15), with nothing on standard error.
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << Slurp(file("cli.err"));
            EXPECT_EQ(Slurp(file("cli.err")), "");
            // The lock is released only after the child has ended, so the child never had a chance
            // to get it. An unchanged catalog is also what lets the next case name scan 1 or
            // volume 1 again.
            holder.exec("ROLLBACK");
        }
        const CliResult list = catalog({"list", "--scans", "--format", "jsonl"});
        EXPECT_EQ(Lines(list.out).size(), 2u) << "the volume and its one scan, as before: " << list.out;
    }
}

}  // namespace
