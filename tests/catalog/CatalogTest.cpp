// The catalog library on real trees: what it gives back against a run over the disk.
#include "AppError.h"
#include "CatalogTestSupport.h"
#include "FixtureTree.h"
#include "SnapshotDiff.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tree with something for every test of the index: types, hidden entries, kinds, links,
// names that are not UTF-8, empty and deep folders.
void MakeMixedTree(FixtureTree& t) {
    t.file("notes.txt", "notes");
    t.file("Report.DOC", "report");
    t.file("page.html");
    t.file("archive.tar.gz", "zz");
    t.file("README");
    t.file(".profile");
    t.file("listed-hidden.txt");
    t.file(".hidden", "listed-hidden.txt\n");
    t.file("年度报告.doc", "中文");
    t.file(std::string("bad\xff\xfename.txt"));
    t.file("readonly.txt");
    t.chmod("readonly.txt", 0444);
    t.fifo("pipe");
    t.sparse("holes.bin", 1 << 20);
    t.link("link-to-notes", "notes.txt");
    t.link("dangling", "nowhere");
    t.file("sub/a.txt");
    t.file("sub/b.doc");
    t.file("sub/deeper/c.htm");
    t.file("sub/deeper/deepest/d.txt");
    t.folder("empty");
    t.file(".secret/inside.txt");
    t.link("sub-link", "sub/deeper");
}

struct OptionCase {
    const char* name;
    IndexOptions options;
};

std::vector<OptionCase> OptionCases() {
    std::vector<OptionCase> cases;
    cases.push_back({"window defaults", {}});
    IndexOptions o;
    o.AllFiles = false;
    o.TxtFiles = true;
    o.HtmlFiles = true;
    cases.push_back({"txt and html", o});
    o = {};
    o.AllFiles = false;
    o.OtherExtension = QStringLiteral("gz");
    cases.push_back({"other extension", o});
    o = {};
    o.AllFiles = false;
    cases.push_back({"no type: files without extension", o});
    o = {};
    o.ShowAttributes = true;
    o.AllowedAttributes = AttributeSet::all();
    cases.push_back({"every kind, attributes shown", o});
    o = {};
    o.AllowedAttributes = {AttributeKind::Hidden, AttributeKind::Archive, AttributeKind::Normal};
    o.Numbering = Numbering::PerFolder;
    o.StripExtension = true;
    cases.push_back({"hidden allowed, per folder, bare names", o});
    o = {};
    o.IncludeSubfolders = false;
    o.Numbering = Numbering::Unnumbered;
    cases.push_back({"root only, unnumbered", o});
    o = {};
    o.MaxDepth = 1;
    o.Exclude.add("*.txt");
    o.Exclude.add("!notes.txt");
    o.Exclude.add("deeper/");
    cases.push_back({"depth and excludes", o});
    return cases;
}

TEST(CatalogExport, GivesTheLinesOfARunOverTheDiskForAnyOptions) {
    FixtureTree t;
    MakeMixedTree(t);
    TempCatalog c;
    Catalog catalog = c.open();
    const qint64 scan = AddScan(catalog, t.rootText());
    for (const OptionCase& oc : OptionCases()) {
        SCOPED_TRACE(oc.name);
        const RunResult live = RunIndex(t.rootText(), oc.options);
        ASSERT_TRUE(live.error.isEmpty()) << live.error.toStdString();
        EXPECT_EQ(ExportedLines(catalog, scan, oc.options), live.lines);
    }
}

TEST(CatalogExport, KeepsEachScanAsItWasAfterTheTreeChanged) {
    FixtureTree t;
    MakeMixedTree(t);
    // More entries than the store puts in one statement, so that a rescan that ends many
    // versions ends whole batches of them and rows short of a batch.
    for (int i = 0; i < 150; ++i) t.file("many/f" + std::to_string(i) + ".txt");
    TempCatalog c;
    Catalog catalog = c.open();
    IndexOptions shown;
    shown.ShowAttributes = true;

    std::vector<std::pair<qint64, QStringList>> taken;
    taken.emplace_back(AddScan(catalog, t.rootText()), RunIndex(t.rootText(), shown).lines);
    const qint64 versionsAfterFirst = Count(catalog, "SELECT count(*) FROM version");
    const qint64 nodesAfterFirst = Count(catalog, "SELECT count(*) FROM node");

    // Nothing changed: nothing new is stored.
    taken.emplace_back(AddScan(catalog, t.rootText()), RunIndex(t.rootText(), shown).lines);
    EXPECT_EQ(Count(catalog, "SELECT count(*) FROM version"), versionsAfterFirst);
    EXPECT_EQ(Count(catalog, "SELECT count(*) FROM node"), nodesAfterFirst);

    // One file grown, one new among many, one gone, one made read-only.
    t.file("many/f7.txt", "grown");
    t.file("many/new.txt");
    ASSERT_EQ(::unlink(t.path("many/f20.txt").c_str()), 0);
    t.chmod("sub/a.txt", 0444);
    taken.emplace_back(AddScan(catalog, t.rootText()), RunIndex(t.rootText(), shown).lines);
    // The changed entries and their folders, not the unchanged ones beside them.
    const qint64 grown = Count(catalog, "SELECT count(*) FROM version") - versionsAfterFirst;
    EXPECT_GE(grown, 3);
    EXPECT_LE(grown, 8);
    // Seventy gone from one folder.
    for (int i = 30; i < 100; ++i) ASSERT_EQ(::unlink(t.path("many/f" + std::to_string(i) + ".txt").c_str()), 0);
    taken.emplace_back(AddScan(catalog, t.rootText()), RunIndex(t.rootText(), shown).lines);

    for (const auto& [scan, lines] : taken) {
        SCOPED_TRACE(scan);
        EXPECT_EQ(ExportedLines(catalog, scan, shown), lines);
    }

    const ScanComparison compared = catalog.compare(taken[1].first, taken[2].first);
    const SnapshotComparison& diff = compared.differences;
    EXPECT_EQ(diff.added.size(), 1u);
    EXPECT_EQ(diff.removed.size(), 1u);
    EXPECT_EQ(diff.changed.size(), 2u);
    EXPECT_EQ(diff.moved.size(), 0u);
}

// Scans of one tree are compared by their stored versions alone; what that finds must be what
// comparing their whole snapshots finds, in either order, across scans of another tree between.
TEST(CatalogDiff, ScansOfOneTreeAgreeWithTheirWholeSnapshots) {
    FixtureTree t, other;
    MakeMixedTree(t);
    for (int i = 0; i < 30; ++i) t.file("many/f" + std::to_string(i) + ".txt");
    other.file("elsewhere.txt");
    TempCatalog c;
    Catalog catalog = c.open();
    std::vector<qint64> scans{AddScan(catalog, t.rootText())};
    AddScan(catalog, other.rootText());
    t.file("many/f7.txt", "grown");
    t.file("many/new.txt");
    ASSERT_EQ(::unlink(t.path("many/f20.txt").c_str()), 0);
    ASSERT_EQ(::rename(t.path("many/f21.txt").c_str(), t.path("sub/moved.txt").c_str()), 0);
    scans.push_back(AddScan(catalog, t.rootText()));
    AddScan(catalog, other.rootText());
    // Gone and back: a new version of the same path.
    ASSERT_EQ(::unlink(t.path("many/new.txt").c_str()), 0);
    scans.push_back(AddScan(catalog, t.rootText()));
    t.file("many/new.txt", "again");
    t.chmod("sub/a.txt", 0444);
    scans.push_back(AddScan(catalog, t.rootText()));
    for (qint64 a : scans)
        for (qint64 b : scans) {
            SCOPED_TRACE(std::to_string(a) + " -> " + std::to_string(b));
            const ScanComparison quick = catalog.compare(a, b);
            const Snapshot before = catalog.snapshotOf(a), after = catalog.snapshotOf(b);
            EXPECT_EQ(FormatComparison(quick.differences, true).toStdString(),
                      FormatComparison(CompareSnapshots(before, after), true).toStdString());
        }
    const ScanComparison moved = catalog.compare(scans[0], scans[1]);
    ASSERT_EQ(moved.differences.moved.size(), 1u);
    EXPECT_EQ(moved.differences.moved[0].to->path(), "sub/moved.txt");
}

// What a scan keeps of a folder it could not read (the reason, a listing that broke off) comes
// back in the comparison of two scans, as the snapshots of the runs had it.
TEST(CatalogCompare, GivesTheUnreadableFoldersWithTheirReasons) {
    FixtureTree t;
    t.file("x/one.txt");
    t.file("y/two.txt");
    TempCatalog c;
    Catalog catalog = c.open();
    const qint64 first = AddScan(catalog, t.rootText());
    const qint64 second = AddScan(catalog, t.rootText());
    catalog.connection().exec(
        "INSERT INTO unreadable(scan_id, node_id, reason, partial) SELECT 1, id, 'Input/output error', 1 "
        "FROM node WHERE name = CAST('x' AS BLOB)");
    catalog.connection().exec(
        "INSERT INTO unreadable(scan_id, node_id, reason, partial) SELECT 2, id, '', 0 FROM node WHERE parent_id IS "
        "NULL");
    const ScanComparison compared = catalog.compare(first, second);
    ASSERT_EQ(compared.before.unreadable.size(), 1u);
    EXPECT_EQ(compared.before.unreadable[0].path, "x");
    EXPECT_EQ(compared.before.unreadable[0].reason, "Input/output error");
    EXPECT_TRUE(compared.before.unreadable[0].partial);
    // A scan stored before reasons were kept: the root, its reason unknown.
    ASSERT_EQ(compared.after.unreadable.size(), 1u);
    EXPECT_EQ(compared.after.unreadable[0].path, ".");
    EXPECT_EQ(compared.after.unreadable[0].reason, "Unknown error");
}

TEST(CatalogRemove, KeepsOtherScansWholeAndLeavesNothingOfTheLast) {
    FixtureTree t;
    MakeMixedTree(t);
    TempCatalog c;
    Catalog catalog = c.open();
    const qint64 first = AddScan(catalog, t.rootText());
    const QStringList firstLines = RunIndex(t.rootText()).lines;
    t.file("added.txt");
    const qint64 second = AddScan(catalog, t.rootText());
    t.file("sub/later.txt");
    const qint64 third = AddScan(catalog, t.rootText());
    const QStringList thirdLines = RunIndex(t.rootText()).lines;

    EXPECT_THROW(catalog.removeScans({second, 9999}), CatalogError);
    EXPECT_EQ(Count(catalog, "SELECT count(*) FROM scan"), 3) << "a refused removal removes nothing";

    catalog.removeScans({second, second});  // named twice ("remove 2 2"): removed once
    EXPECT_EQ(Count(catalog, "SELECT count(*) FROM scan"), 2);
    EXPECT_EQ(ExportedLines(catalog, first, {}), firstLines);
    EXPECT_EQ(ExportedLines(catalog, third, {}), thirdLines);

    catalog.removeScans({first, third});
    for (const char* table :
         {"SELECT count(*) FROM version", "SELECT count(*) FROM node", "SELECT count(*) FROM scan",
          "SELECT count(*) FROM tree", "SELECT count(*) FROM name_index WHERE name_index MATCH 'txt'"})
        EXPECT_EQ(Count(catalog, table), 0) << table;
}

// What the stored versions must hold whatever scans were added and removed: a node has at
// most one version still open (its version in the tree's latest scan), every version ends at a
// later scan of its own tree, and an open entry lies in a folder that is open and was entered.
void ExpectVersionsWellFormed(Catalog& catalog) {
    EXPECT_EQ(Count(catalog,
                    "SELECT count(*) FROM (SELECT node_id FROM version WHERE end_scan = 2147483647 "
                    "GROUP BY node_id HAVING count(*) > 1)"),
              0);
    EXPECT_EQ(Count(catalog,
                    "SELECT count(*) FROM version v JOIN node n ON n.id = v.node_id WHERE NOT EXISTS "
                    "(SELECT 1 FROM scan s WHERE s.id = v.first_scan AND s.tree_id = n.tree_id) OR "
                    "(v.end_scan <> 2147483647 AND (v.end_scan <= v.first_scan OR NOT EXISTS "
                    "(SELECT 1 FROM scan s WHERE s.id = v.end_scan AND s.tree_id = n.tree_id)))"),
              0);
    EXPECT_EQ(Count(catalog,
                    "SELECT count(*) FROM version v JOIN node n ON n.id = v.node_id "
                    "WHERE v.end_scan = 2147483647 AND n.parent_id IS NOT NULL AND NOT EXISTS "
                    "(SELECT 1 FROM version p WHERE p.node_id = n.parent_id AND p.end_scan = 2147483647 "
                    "AND p.flags & 1)"),
              0);
}

// The options of the scans the rescan tests take: the whole tree, the tree with a folder left
// out, and the tree to a depth of one.
struct ScanChoices {
    explicit ScanChoices(const char* excluded) {
        excluding.Exclude.add(excluded);
        shallow.MaxDepth = 1;
    }
    IndexOptions whole, excluding, shallow;
};

// A rescan writes only what changed and ends what the tree no longer has, however deep: below a
// folder that went, that became a file, or that this scan did not enter (excluded, or below its
// depth). Every scan still gives back its tree, its search hits and its differences, and keeps
// doing so whichever scans are removed; with the latest removed, the one before is the latest
// again, and a rescan of its unchanged tree stores nothing.
TEST(CatalogRescan, EndsWhatTheTreeNoLongerHasAndKeepsEveryScanWhole) {
    FixtureTree t;
    MakeMixedTree(t);
    t.file("gone/x/deep.txt");
    t.file("gone/top.txt");
    t.file("turns/inner.txt");
    t.file("skip/hidden/kept.txt");
    TempCatalog c;
    Catalog catalog = c.open();
    const ScanChoices choices("skip");
    const IndexOptions &all = choices.whole, &skipping = choices.excluding, &shallow = choices.shallow;
    struct Taken {
        qint64 scan;
        IndexOptions options;
        QStringList lines;
    };
    std::vector<Taken> taken;
    auto take = [&](const IndexOptions& options) {
        taken.push_back({AddScan(catalog, t.rootText(), options), options, RunIndex(t.rootText(), options).lines});
        ExpectVersionsWellFormed(catalog);
    };
    take(all);
    std::filesystem::remove_all(t.path("gone"));
    std::filesystem::remove_all(t.path("turns"));
    t.file("turns", "a file now");
    take(all);
    take(skipping);
    t.file("gone/x/deep.txt");  // back, as a new file
    take(all);
    take(shallow);

    auto hits = [&](const char* word, qint64 scan) {
        SearchQuery q;
        q.words << QString::fromUtf8(word);
        q.scan = scan;
        return HitPaths(catalog.search(q));
    };
    using Paths = std::vector<std::string>;
    const Paths none, both{"sub-link/c.htm", "sub/deeper/c.htm"};
    // Per scan, where each of these names is found.
    const std::vector<std::pair<const char*, std::vector<Paths>>> found{
        {"deep.txt", {{"gone/x/deep.txt"}, none, none, {"gone/x/deep.txt"}, none}},
        {"inner.txt", {{"turns/inner.txt"}, none, none, none, none}},
        {"kept.txt", {{"skip/hidden/kept.txt"}, {"skip/hidden/kept.txt"}, none, {"skip/hidden/kept.txt"}, none}},
        {"c.htm", {both, both, both, both, {"sub-link/c.htm"}}},
    };
    auto expectWhole = [&](const std::vector<std::size_t>& kept) {
        for (const std::size_t i : kept) {
            SCOPED_TRACE("scan " + std::to_string(taken[i].scan));
            EXPECT_EQ(ExportedLines(catalog, taken[i].scan, taken[i].options), taken[i].lines);
            for (const auto& [word, where] : found) EXPECT_EQ(hits(word, taken[i].scan), where[i]) << word;
            for (const std::size_t j : kept) {
                const ScanComparison quick = catalog.compare(taken[i].scan, taken[j].scan);
                EXPECT_EQ(
                    FormatComparison(quick.differences, true).toStdString(),
                    FormatComparison(
                        CompareSnapshots(catalog.snapshotOf(taken[i].scan), catalog.snapshotOf(taken[j].scan)), true)
                        .toStdString())
                    << "to scan " << taken[j].scan;
            }
        }
        ExpectVersionsWellFormed(catalog);
    };
    expectWhole({0, 1, 2, 3, 4});
    catalog.removeScans({taken[2].scan});
    expectWhole({0, 1, 3, 4});
    catalog.removeScans({taken[4].scan});
    expectWhole({0, 1, 3});
    const qint64 versions = Count(catalog, "SELECT count(*) FROM version");
    const qint64 again = AddScan(catalog, t.rootText(), all);
    EXPECT_EQ(Count(catalog, "SELECT count(*) FROM version"), versions);
    EXPECT_EQ(ExportedLines(catalog, again, all), taken[3].lines);
    EXPECT_FALSE(catalog.compare(taken[3].scan, again).differences.differs());
    catalog.removeScans({taken[0].scan});
    expectWhole({1, 3});
}

TEST(CatalogRemove, GivesTheSpaceBackToTheFileSystem) {
    FixtureTree t;
    for (int i = 0; i < 3000; ++i) t.file("many/" + std::string(80, 'n') + std::to_string(i) + ".txt");
    TempCatalog c;
    Catalog catalog = c.open();
    const auto settledSize = [&] {
        Count(catalog, "PRAGMA wal_checkpoint(TRUNCATE)");  // the pages written back into the file
        return QFileInfo(c.file()).size();
    };
    const qint64 empty = settledSize();
    const qint64 scan = AddScan(catalog, t.rootText());
    const qint64 full = settledSize();
    catalog.removeScans({scan});
    EXPECT_EQ(Count(catalog, "PRAGMA freelist_count"), 0);
    // What is left over is a few pages of the tables and of the search index.
    EXPECT_LT(settledSize() - empty, (full - empty) / 4) << empty << " " << full;
}

TEST(CatalogRemove, AVolumeTakesAllItsScans) {
    FixtureTree t;
    MakeMixedTree(t);
    TempCatalog c;
    Catalog catalog = c.open();
    AddScan(catalog, t.rootText());
    AddScan(catalog, t.rootText());
    const qint64 volume = catalog.volumes().at(0).id;
    EXPECT_THROW(catalog.removeVolume(volume + 1), CatalogError);
    catalog.removeVolume(volume);
    EXPECT_TRUE(catalog.volumes().empty());
    EXPECT_EQ(Count(catalog, "SELECT count(*) FROM version"), 0);
}

struct SearchCase {
    const char* name;
    QStringList words;
    bool wholePath;
    std::vector<std::string> expected;
};

TEST(CatalogSearch, FindsNamesByAnyPartOfThem) {
    FixtureTree t;
    t.file("Report-2024.txt");
    t.file("report.doc", "123456");
    t.file("年度报告.doc");
    t.file("报表.xls");
    t.file("zz");
    t.file("Photos/img001.jpg");
    t.file("Photos/trip/img002.jpg");
    t.file(std::string("odd\xffname"));
    t.file("100%.txt");
    t.file("Café.txt");
    TempCatalog c;
    Catalog catalog = c.open();
    AddScan(catalog, t.rootText());

    const std::vector<SearchCase> cases = {
        {"three letters or more, any case", {"REPORT"}, false, {"Report-2024.txt", "report.doc"}},
        {"several words all match", {"rep", "doc"}, false, {"report.doc"}},
        {"two Chinese characters", {"报告"}, false, {"年度报告.doc"}},
        {"one Chinese character", {"报"}, false, {"年度报告.doc", "报表.xls"}},
        {"two letters, a whole name", {"zz"}, false, {"zz"}},
        {"two letters ending a name, any case", {"LS"}, false, {"报表.xls"}},
        {"one character, the last of a name", {"g"}, false, {"Photos/img001.jpg", "Photos/trip/img002.jpg"}},
        {"two short words", {"jp", "00"}, false, {"Photos/img001.jpg", "Photos/trip/img002.jpg"}},
        {"a percent sign is only text", {"%"}, false, {"100%.txt"}},
        {"an underscore is only text", {"_"}, false, {}},
        {"a short word with a letter of another script's case", {"é"}, false, {"Café.txt"}},
        {"the same letter in the other case", {"É"}, false, {"Café.txt"}},
        {"the same, three letters", {"CAFÉ"}, false, {"Café.txt"}},
        {"the same, with another wildcard", {"%é"}, false, {}},
        {"a short and a long word", {"jp", "002"}, false, {"Photos/trip/img002.jpg"}},
        {"a folder and what is in it, by path",
         {"photos", "img"},
         true,
         {"Photos/img001.jpg", "Photos/trip/img002.jpg"}},
        {"a name that is not UTF-8", {"odd"}, false, {"odd\xffname"}},
        {"query syntax is only text", {"rep*"}, false, {}},
        {"a quote is only text", {"re\"p"}, false, {}},
        {"NEAR is only text", {"NEAR(report doc)"}, false, {}},
        {"nothing", {"absent"}, false, {}},
    };
    for (const SearchCase& sc : cases) {
        SCOPED_TRACE(sc.name);
        SearchQuery q;
        q.words = sc.words;
        q.wholePath = sc.wholePath;
        EXPECT_EQ(HitPaths(catalog.search(q)), sc.expected);
    }

    SearchQuery sized;
    sized.words = {"rep"};
    sized.minSize = 5;
    EXPECT_EQ(HitPaths(catalog.search(sized)), std::vector<std::string>{"report.doc"});
    SearchQuery typed;
    typed.words = {"o"};
    typed.types = IndexOptions{};
    typed.types->AllFiles = false;
    typed.types->DocFiles = true;
    EXPECT_EQ(HitPaths(catalog.search(typed)), (std::vector<std::string>{"report.doc", "年度报告.doc"}));
}

TEST(CatalogSearch, PagesGoOnWhereTheLastEnded) {
    FixtureTree t;
    for (int i = 0; i < 7; ++i) t.file("part" + std::to_string(i) + ".txt");
    TempCatalog c;
    Catalog catalog = c.open();
    AddScan(catalog, t.rootText());
    FixtureTree other;
    other.file("part-other.txt");
    AddScan(catalog, other.rootText());
    // An older scan of the first tree is not searched by default.
    t.file("part-new.txt");
    AddScan(catalog, t.rootText());

    // Through the trigrams, and through the index's vocabulary for a short word.
    for (const char* word : {"part", "rt"}) {
        SCOPED_TRACE(word);
        SearchQuery q;
        q.words = {QString::fromUtf8(word)};
        q.limit = 3;
        std::vector<std::string> all;
        SearchKey key;
        for (int pages = 0; pages < 10; ++pages) {
            const SearchPage page = catalog.search(q, key);
            for (const SearchHit& h : page.hits) all.push_back(h.path);
            if (!page.next) break;
            key = *page.next;
        }
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (std::vector<std::string>{"part-new.txt", "part-other.txt", "part0.txt", "part1.txt",
                                                 "part2.txt", "part3.txt", "part4.txt", "part5.txt", "part6.txt"}));
    }
}

TEST(CatalogFile, RefusesWhatIsNoCatalogAndLeavesItAsItWas) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.sqlite"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    for (auto access : {Catalog::Access::ReadOnly, Catalog::Access::ReadWrite}) {
        try {
            Catalog c(text, access);
            ADD_FAILURE() << "opened a text file";
        } catch (const CatalogError& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("not a catalog"))) << e.text().toStdString();
        }
    }
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(8192, 'x'));
    // A folder given as the catalog: said so, and nothing made in it.
    for (auto access : {Catalog::Access::ReadOnly, Catalog::Access::ReadWrite}) {
        try {
            Catalog c(dir.path(), access);
            ADD_FAILURE() << "opened a folder";
        } catch (const CatalogError& e) {
            EXPECT_EQ(e.text(), dir.path() + QStringLiteral(": is a folder, not a catalog file"));
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral("notes.sqlite")});

    // A catalog of a later schema, and another program's database.
    TempCatalog newer;
    { newer.open().connection().exec("PRAGMA user_version=99"); }
    EXPECT_THROW(newer.open(), CatalogError);
    TempCatalog foreign;
    {
        SqliteConnection db(foreign.file(), false);
        db.exec("CREATE TABLE t(x)");
    }
    EXPECT_THROW(foreign.open(), CatalogError);
    TempCatalog none;
    EXPECT_THROW(none.open(Catalog::Access::ReadOnly), CatalogError);
}

// The search index of versions 1 and 2: names without padding (version 1 with their lengths).
const char OldNameIndex[] = R"sql(
    DROP TRIGGER node_unindexed;
    DROP TABLE name_index;
    CREATE VIRTUAL TABLE name_index USING fts5(display, content='node', content_rowid='id',
                                               tokenize='trigram', detail=none%1);
    CREATE TRIGGER node_unindexed AFTER DELETE ON node BEGIN
        INSERT INTO name_index(name_index, rowid, display) VALUES ('delete', old.id, old.display);
    END;
    INSERT INTO name_index(name_index) VALUES ('rebuild');
    PRAGMA user_version=%2;)sql";

// The versions of versions 1 to 3: each names the last scan of its tree it is valid for.
const char LastScanVersions[] = R"sql(
    CREATE TABLE version_last(id INTEGER PRIMARY KEY, node_id INTEGER NOT NULL, first_scan INTEGER NOT NULL,
        last_scan INTEGER NOT NULL, seq INTEGER NOT NULL, flags INTEGER NOT NULL, kinds INTEGER NOT NULL,
        size INTEGER NOT NULL, mtime_s INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, dev INTEGER, ino INTEGER NOT NULL);
    INSERT INTO version_last SELECT v.id, v.node_id, v.first_scan,
        (SELECT max(s.id) FROM scan s WHERE s.tree_id = n.tree_id AND s.id < v.end_scan),
        v.seq, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, v.dev, v.ino FROM version v JOIN node n ON n.id = v.node_id;
    DROP TABLE version;
    ALTER TABLE version_last RENAME TO version;
    CREATE INDEX version_node ON version(node_id);
    PRAGMA user_version=3;)sql";

TEST(CatalogFile, AnOlderSchemaIsUpgradedWhenWrittenAndStillReadBefore) {
    for (const int old : {1, 2, 3}) {
        SCOPED_TRACE(old);
        FixtureTree t, other;
        MakeMixedTree(t);
        other.file("elsewhere.txt");
        TempCatalog c;
        qint64 first = 0, before = 0;
        QStringList firstLines, beforeLines;
        {
            Catalog catalog = c.open();
            // Scans of two trees, one changed between its two: an entry gone, one grown, one new.
            first = AddScan(catalog, t.rootText());
            firstLines = RunIndex(t.rootText()).lines;
            AddScan(catalog, other.rootText());
            ASSERT_EQ(::unlink(t.path("sub/a.txt").c_str()), 0);
            t.file("README", "grown");
            t.file("sub/later.txt");
            before = AddScan(catalog, t.rootText());
            beforeLines = RunIndex(t.rootText()).lines;
            catalog.connection().exec(LastScanVersions);
            if (old == 1)  // the unique index of names, no index of a tree's nodes
                catalog.connection().exec(
                    "DROP INDEX node_parent; DROP INDEX node_tree; CREATE UNIQUE INDEX node_child ON node(parent_id, "
                    "name);");
            if (old < 3)
                catalog.connection().exec(QString::fromLatin1(OldNameIndex)
                                              .arg(old == 1 ? "" : ", columnsize=0")
                                              .arg(old)
                                              .toStdString()
                                              .c_str());
            // As those versions made it: without auto-vacuum (asked for too late to take).
            catalog.connection().exec("PRAGMA auto_vacuum=NONE; VACUUM;");
        }
        SearchQuery q;
        q.words << QStringLiteral("报告") << QStringLiteral("doc");
        const std::vector<std::string> expected{"年度报告.doc"};
        // Short words, one ending a name: found by reading names in the old file, through the
        // index in the upgraded one.
        SearchQuery shortWords;
        shortWords.words << QStringLiteral("告") << QStringLiteral("c");
        SearchQuery one;
        one.words << QStringLiteral("C");
        std::vector<std::string> byReading;
        SearchQuery wildcard;
        wildcard.words << QStringLiteral("_");
        // The two scans of the changed tree, each whole, and what changed between them.
        auto expectScans = [&](Catalog& catalog) {
            EXPECT_EQ(ExportedLines(catalog, first, {}), firstLines);
            EXPECT_EQ(ExportedLines(catalog, before, {}), beforeLines);
            const ScanComparison compared = catalog.compare(first, before);  // holds what the changes point to
            const SnapshotComparison& changes = compared.differences;
            EXPECT_EQ(FormatComparison(changes, true).toStdString(),
                      FormatComparison(CompareSnapshots(catalog.snapshotOf(first), catalog.snapshotOf(before)), true)
                          .toStdString());
            EXPECT_EQ(changes.removed.size(), 1u);
            EXPECT_EQ(changes.changed.size(), 1u);
            EXPECT_EQ(changes.added.size(), 1u);
            SearchQuery later;
            later.words << QStringLiteral("later");
            later.scan = first;
            EXPECT_EQ(HitPaths(catalog.search(later)), std::vector<std::string>{});
            later.scan = before;
            EXPECT_EQ(HitPaths(catalog.search(later)), std::vector<std::string>{"sub/later.txt"});
        };
        {
            Catalog reader = c.open(Catalog::Access::ReadOnly);  // left as it is
            EXPECT_EQ(HitPaths(reader.search(q)), expected);
            EXPECT_EQ(HitPaths(reader.search(shortWords)), std::vector<std::string>{"年度报告.doc"});
            EXPECT_EQ(HitPaths(reader.search(wildcard)), std::vector<std::string>{});
            byReading = HitPaths(reader.search(one));
            expectScans(reader);
            EXPECT_EQ(Count(reader, "PRAGMA user_version"), old);
        }
        Catalog catalog = c.open();
        EXPECT_EQ(Count(catalog, "PRAGMA user_version"), 4);
        expectScans(catalog);
        ExpectVersionsWellFormed(catalog);
        // The upgraded versions are the latest scan's: a rescan of the same tree stores nothing.
        const qint64 versions = Count(catalog, "SELECT count(*) FROM version");
        const qint64 unchanged = AddScan(catalog, t.rootText());
        EXPECT_EQ(Count(catalog, "SELECT count(*) FROM version"), versions);
        EXPECT_EQ(ExportedLines(catalog, unchanged, {}), beforeLines);
        EXPECT_EQ(Count(catalog, "PRAGMA auto_vacuum"), 2) << "removals give space back from now on";
        EXPECT_EQ(Count(catalog, "SELECT count(*) FROM sqlite_schema WHERE name = 'node_child'"), 0);
        EXPECT_EQ(Count(catalog, "SELECT count(*) FROM sqlite_schema WHERE name IN ('node_parent', 'node_tree')"), 2);
        EXPECT_EQ(HitPaths(catalog.search(q)), expected);
        EXPECT_EQ(HitPaths(catalog.search(shortWords)), std::vector<std::string>{"年度报告.doc"});
        EXPECT_EQ(byReading.size(), 7u);  // Report.DOC, archive.tar.gz, 年度报告.doc, .secret, b.doc, c.htm twice
        EXPECT_EQ(HitPaths(catalog.search(one)), byReading);
        t.file("sub/报告二.doc");
        const qint64 second = AddScan(catalog, t.rootText());
        q.scan = second;
        EXPECT_EQ(HitPaths(catalog.search(q)), (std::vector<std::string>{"sub/报告二.doc", "年度报告.doc"}));
        // The upgraded search index still lets a removed scan's names go.
        catalog.removeScans({first, before, unchanged, second});
        EXPECT_EQ(Count(catalog, "SELECT count(*) FROM name_index WHERE name_index MATCH 'doc'"), 0);
        EXPECT_EQ(Count(catalog, "SELECT count(*) FROM name_index WHERE name_index MATCH '\"c//\"'"), 0);
    }
}

// A catalog kept inside the tree it scans (a home folder and ~/.local/share) never lists its
// own files: two scans of the tree unchanged otherwise are the same.
TEST(CatalogAdd, TheCatalogInsideItsTreeIsLeftOut) {
    FixtureTree t;
    t.file("a.txt");
    t.file("data/b.txt");
    const QString file = t.rootText() + QStringLiteral("/data/catalog.sqlite");
    Catalog catalog(file, Catalog::Access::ReadWrite);
    const qint64 first = AddScan(catalog, t.rootText());
    const qint64 second = AddScan(catalog, t.rootText());
    const ScanComparison compared = catalog.compare(first, second);
    EXPECT_FALSE(compared.differences.differs());
    EXPECT_EQ(catalog.scan(second)->files, 2);
    SearchQuery q;
    q.words << QStringLiteral("catalog.sqlite");
    EXPECT_EQ(HitPaths(catalog.search(q)), std::vector<std::string>{});
}

TEST(CatalogAdd, AStoppedOrFailedScanStoresNothing) {
    FixtureTree t;
    MakeMixedTree(t);
    TempCatalog c;
    Catalog catalog = c.open();
    AddRequest request;
    request.root = t.rootText();
    std::atomic<bool> stop{true};
    const AddResult stopped = catalog.addScan(request, &stop);
    EXPECT_TRUE(stopped.stopped);
    request.root = t.rootText() + QStringLiteral("/absent");
    const AddResult failed = catalog.addScan(request);
    EXPECT_FALSE(failed.message.isEmpty());
    for (const char* table : {"SELECT count(*) FROM scan", "SELECT count(*) FROM node", "SELECT count(*) FROM version"})
        EXPECT_EQ(Count(catalog, table), 0) << table;
}

}  // namespace

// Random changes to a tree between scans (files made, grown, removed and moved, folders made,
// removed and turned into files, files turned into folders), scans taken with the whole tree,
// a folder excluded or a depth limit, and scans removed at random: every scan left gives
// back its lines, the comparison of any two of its versions is the comparison of their whole
// snapshots, and the latest's search hits are the tree's names. Seeded, so a failure repeats.
TEST(CatalogRescan, RandomChangesKeepEveryScanWhole) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        FixtureTree t;
        int made = 0;
        // Names with "n" are searched for; the others are there to be passed over.
        auto newName = [&] { return std::string(rng() % 3 ? "n" : "报") + std::to_string(made++); };
        auto join = [](const std::string& folder, const std::string& name) {
            return folder.empty() ? name : folder + "/" + name;
        };
        std::vector<std::string> files, folders;
        auto list = [&] {
            files.clear();
            folders.assign(1, "");
            for (auto it = std::filesystem::recursive_directory_iterator(t.root());
                 it != std::filesystem::recursive_directory_iterator(); ++it)
                (it->is_directory() ? folders : files).push_back(it->path().string().substr(t.root().size() + 1));
        };
        auto any = [&](const std::vector<std::string>& v, std::size_t from = 0) {
            return v[from + rng() % (v.size() - from)];
        };
        for (int i = 0; i < 12; ++i) t.file(join(i % 3 ? "a" : "b/c", newName()));

        TempCatalog c;
        Catalog catalog = c.open();
        const ScanChoices choices("b");
        const IndexOptions &whole = choices.whole, &excluding = choices.excluding, &shallow = choices.shallow;
        struct Taken {
            qint64 scan;
            const IndexOptions* options;
            QStringList lines;
            std::vector<std::string> named;  // the tree's paths whose last name holds "n"
        };
        std::vector<Taken> taken;
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            for (int m = 1 + static_cast<int>(rng() % 4); m > 0; --m) {
                list();
                switch (rng() % 8) {
                case 0: t.file(join(any(folders), newName())); break;
                case 1:
                    if (!files.empty()) ::unlink(t.path(any(files)).c_str());
                    break;
                case 2:
                    if (!files.empty()) t.file(any(files), std::string(rng() % 50, 'x'));
                    break;
                case 3: {
                    const std::string f = join(any(folders), newName());
                    t.file(f + "/" + newName());
                    t.file(f + "/sub/" + newName());
                    break;
                }
                case 4:
                case 5:
                    if (folders.size() > 1) {
                        const std::string f = any(folders, 1);
                        std::filesystem::remove_all(t.path(f));
                        if (rng() % 2) t.file(f, "a file now");
                    }
                    break;
                case 6:
                    if (!files.empty()) {
                        const std::string f = any(files);
                        ::unlink(t.path(f).c_str());
                        t.file(f + "/" + newName());
                    }
                    break;
                case 7:
                    if (!files.empty())
                        ::rename(t.path(any(files)).c_str(), t.path(join(any(folders), newName())).c_str());
                    break;
                }
            }
            list();
            std::vector<std::string> named;
            for (const auto* paths : {&files, &folders})
                for (const std::string& p : *paths)
                    if (!p.empty() && p.substr(p.rfind('/') + 1).find('n') != std::string::npos) named.push_back(p);
            std::sort(named.begin(), named.end());
            const IndexOptions* options = rng() % 4 == 0 ? &excluding : rng() % 4 == 0 ? &shallow : &whole;
            taken.push_back(
                {AddScan(catalog, t.rootText(), *options), options, RunIndex(t.rootText(), *options).lines, named});
            if (rng() % 4 == 0 && taken.size() > 1) {
                const auto gone = taken.begin() + static_cast<std::ptrdiff_t>(rng() % taken.size());
                catalog.removeScans({gone->scan});
                taken.erase(gone);
            }

            ExpectVersionsWellFormed(catalog);
            for (const Taken& a : taken) {
                ASSERT_EQ(ExportedLines(catalog, a.scan, *a.options), a.lines) << "scan " << a.scan;
                for (const Taken& b : taken)
                    ASSERT_EQ(
                        FormatComparison(catalog.compare(a.scan, b.scan).differences, true).toStdString(),
                        FormatComparison(CompareSnapshots(catalog.snapshotOf(a.scan), catalog.snapshotOf(b.scan)), true)
                            .toStdString())
                        << a.scan << " -> " << b.scan;
            }
            if (taken.back().options == &whole) {
                SearchQuery q;
                q.words << QStringLiteral("n");
                q.limit = 100000;
                EXPECT_EQ(HitPaths(catalog.search(q)), taken.back().named);
            }
        }
    }
}
