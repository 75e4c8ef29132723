// vellomar-cli index, run as a user runs it, against what the window's own run and save make
// of the same tree with the same options.
#include "CliTestSupport.h"
#include "FaultSupport.h"
#include "FixtureTree.h"
#include "IndexBuilder.h"
#include "LocaleScope.h"
#include "OutputTestSupport.h"
#include "QuietIndexView.h"
#include "RecordingSaveView.h"
#include "SaveIndex.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// A tree with something for every option: types, kinds, depth, odd names.
void MakeTree(FixtureTree& t) {
    t.file("a.txt", "hello");
    t.file("b.DOC", "doc");
    t.file("c.html");
    t.file("d.htm");
    t.file("noext");
    t.file("e.log", "log");
    t.file(".hidden.txt");
    t.file("ro.txt");
    // The only file without write permission; the snapshot test expects "readonly" on this name
    // and on no other.
    t.chmod("ro.txt", 0444);
    t.file("索引 & <名>.txt", "中文");
    t.file("sub/f.txt");
    t.file("sub/g.log");
    // Two folders below the root, so --max-depth 1 cuts it while sub/f.txt stays.
    t.file("sub/deep/h.txt");
    t.folder("sub/empty");
}

// Runs the index in this process and ends each line with a line feed, the form the command prints,
// so the two can be compared as whole strings.
std::string WindowLines(const std::string& root, const IndexOptions& o) {
    IndexList lines;
    IndexKeyList keys;
    QuietIndexView view;
    BuildIndex(QString::fromStdString(root), o, view, lines, keys);
    std::string text;
    for (qsizetype i = 0; i < lines.count(); ++i) text += lines.at(i).toUtf8().toStdString() + "\n";
    return text;
}

// UTC with all nine digits of the nanoseconds, which strftime cannot give, so they are added by
// hand: 0 s and 5000000 ns become "1970-01-01T00:00:00.005000000Z".
std::string TimeText(const struct timespec& t) {
    struct tm tm {};
    ::gmtime_r(&t.tv_sec, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09ldZ", t.tv_nsec);
    return std::string(buf) + frac;
}

// A line that does not parse is reported but does not stop the test; the object returned is then
// empty, and the checks on its fields fail in turn.
QJsonObject Json(const std::string& line) {
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(line), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << line;
    return d.object();
}

// The exact bytes of a record's path.
std::string PathOf(const QJsonObject& o) {
    // The base64 field comes first because a JSON string cannot hold bytes that are not UTF-8;
    // where it is present, "path" is not the exact name.
    if (o.contains("path_base64")) return QByteArray::fromBase64(o["path_base64"].toString().toLatin1()).toStdString();
    return o["path"].toString().toStdString();
}

}  // namespace

// Every option of the window, spelled on the command line, gives the lines the window's run
// gives with those options.
TEST(CliIndex, LinesAreTheWindowsForEachOption) {
    FixtureTree t;
    MakeTree(t);
    using K = AttributeKind;
    // Pairs command line arguments with the same change made directly to the window's options. An
    // empty change means the arguments must make no difference: --threads 1 has to give the same
    // lines as the default. --other-ext alone turns AllFiles off, but after --types all it stays
    // on.
    struct Case {
        std::vector<std::string> args;
        void (*set)(IndexOptions&);
    } cases[] = {
        {{}, [](IndexOptions&) {}},
        {{"--no-subfolders"}, [](IndexOptions& o) { o.IncludeSubfolders = false; }},
        {{"--types", "txt,doc"}, [](IndexOptions& o) { o.AllFiles = false, o.TxtFiles = o.DocFiles = true; }},
        {{"--types=html"}, [](IndexOptions& o) { o.AllFiles = false, o.HtmlFiles = true; }},
        {{"--types", "none"}, [](IndexOptions& o) { o.AllFiles = false; }},
        {{"--types", "none", "--other-ext", "log"},
         [](IndexOptions& o) { o.AllFiles = false, o.OtherExtension = "log"; }},
        {{"--other-ext", ".log"}, [](IndexOptions& o) { o.AllFiles = false, o.OtherExtension = ".log"; }},
        {{"--types", "all", "--other-ext", "log"}, [](IndexOptions& o) { o.OtherExtension = "log"; }},
        {{"--allow", "readonly,archive,normal,hidden"},
         [](IndexOptions& o) {
             o.AllowedAttributes = {K::ReadOnly, K::Archive, K::Normal, K::Hidden};
         }},
        {{"--allow", "normal"}, [](IndexOptions& o) { o.AllowedAttributes = {K::Normal}; }},
        {{"--numbering", "none"}, [](IndexOptions& o) { o.Numbering = Numbering::Unnumbered; }},
        {{"--numbering", "per-folder"}, [](IndexOptions& o) { o.Numbering = Numbering::PerFolder; }},
        {{"--strip-extension"}, [](IndexOptions& o) { o.StripExtension = true; }},
        {{"--show-attributes", "--allow", "readonly,archive"},
         [](IndexOptions& o) {
             o.ShowAttributes = true, o.AllowedAttributes = {K::ReadOnly, K::Archive};
         }},
        {{"--max-depth", "1"}, [](IndexOptions& o) { o.MaxDepth = 1; }},
        {{"--threads", "1"}, [](IndexOptions&) {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        // Starts from the default options, so a case states only what differs from them.
        IndexOptions o;
        c.set(o);
        std::vector<std::string> args{"index", t.root(), "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // With --quiet a run that succeeds must leave the error stream empty.
        EXPECT_EQ(r.err, "");
        // Compares the whole output, so order, numbering and the last line feed count as well as
        // the names.
        EXPECT_EQ(r.out, WindowLines(t.root(), o));
    }
    // The depth limit and the window's default really cut something.
    const CliResult deep = RunCli({"index", t.root(), "--max-depth", "1"});
    // f.txt lies one folder down and h.txt two. Without this check the --max-depth case could pass
    // even if the limit did nothing on both sides.
    EXPECT_NE(deep.out.find("f.txt"), std::string::npos);
    EXPECT_EQ(deep.out.find("h.txt"), std::string::npos);
}

// -o x.txt and -o x.htm write what "保存索引" writes for the same index, byte for byte, in
// the locale's character set (UTF-8 with a byte-order mark, or GBK).
TEST(CliIndex, TextAndHtmlAreWhatTheWindowSaves) {
    FixtureTree t;
    MakeTree(t);
    struct Locale {
        const char* name;
        std::string locpath;
    };
    std::vector<Locale> locales{{LocaleScope::Utf8Name, ""}};
    // An empty path means the GBK locale could not be built. That is a failure but not a fatal
    // one, so the UTF-8 round still runs.
    if (!LocaleScope::GbkLocPath().empty())
        locales.push_back({LocaleScope::GbkName, LocaleScope::GbkLocPath()});
    else
        ADD_FAILURE() << "no GBK locale could be built (localedef)";
    FixtureTree out;
    for (const Locale& l : locales) {
        for (OutputKind kind : {OutputKind::Text, OutputKind::Html}) {
            const bool text = kind == OutputKind::Text;
            SCOPED_TRACE(std::string(l.name) + (text ? " text" : " html"));
            std::string window;
            {
                // The locale holds for this block only. The command runs in a process of its own
                // and gets its locale through the environment below.
                LocaleScope scope(l.name, l.locpath);
                ASSERT_TRUE(scope.active());
                IndexList lines;
                IndexKeyList keys;
                QuietIndexView view;
                IndexOptions o;
                o.ShowAttributes = true;
                BuildIndex(t.rootText(), o, view, lines, keys);
                RecordingSaveView save;
                // The name goes in without an extension; SaveIndex adds it, and the file is read
                // back as window.Txt or window.htm.
                SaveIndex(kind, QString::fromStdString(out.path("window")), lines, keys, save, nullptr);
                window = ReadBytes(out.path(text ? "window.Txt" : "window.htm"));
            }
            // The extension alone tells the command which form to write, as no --format is given.
            const std::string cli = out.path(text ? "cli.txt" : "cli.html");
            std::vector<std::string> env{std::string("LC_ALL=") + l.name};
            // LC_ALL only names the locale; LOCPATH tells the C library where to find one that was
            // built outside the system's folder.
            if (!l.locpath.empty()) env.push_back("LOCPATH=" + l.locpath);
            const CliResult r = RunCli({"index", t.root(), "--show-attributes", "-o", cli}, env);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(ReadBytes(cli), window);
            // The comparison means something: a whole file, with the byte-order mark only in UTF-8.
            EXPECT_NE(window.find("\r\n"), std::string::npos);
            // rfind with position 0 tests whether the text starts with the mark. Comparing the two
            // truth values checks both directions: the mark must be there in UTF-8 and must be
            // missing in GBK.
            EXPECT_EQ(window.rfind("\xEF\xBB\xBF", 0) == 0, std::string(l.name) == LocaleScope::Utf8Name);
        }
    }
}

// Without an office the Word form answers as the window does, and writes nothing.
TEST(CliIndex, WordWithoutAnOfficeSaysSoAndWritesNothing) {
    FixtureTree t;
    t.file("a.txt");
    FixtureTree out;
    // Both the variable and PATH point to places that do not exist, so an office installed on the
    // test machine is not found either.
    const CliResult r = RunCli({"index", t.root(), "-o", out.path("x.doc")},
                               {"VELLOMAR_SOFFICE=/nonexistent/soffice", "PATH=/nonexistent"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vellomar-cli: word可能未安装\n");
    EXPECT_EQ(FolderNames(out.root()), QStringList{});
}

// Each object of a snapshot follows docs/snapshot.schema.json, and each folder and file is
// what stat says of it, under its exact name bytes, with its index line.
TEST(CliIndex, SnapshotFollowsTheSchemaAndStat) {
    FixtureTree t;
    MakeTree(t);
    // The bytes FF and FE never occur in UTF-8, so this name can only be carried exactly by
    // path_base64.
    t.file("bad\xff\xfename.txt", "raw");
    // A line feed and quotes in a name have to be escaped, or the record would break over two
    // lines and no longer parse.
    t.file("line\nbreak, \"quoted\".txt");
    t.file("sub/deep/中文.txt", "x");
    FixtureTree out;
    const std::string snap = out.path("snap.jsonl");
    // Hidden is left out of the allowed kinds here, and the options set for the comparison below
    // must name the same three.
    const CliResult r = RunCli({"index", t.root(), "--allow", "readonly,archive,normal", "-o", snap});
    ASSERT_EQ(r.status, 0) << r.err;

    // Python checks each line as a JSON value of its own and exits with 1 at the first error,
    // after printing the line number and message. The script and both paths stand in single
    // quotes, so neither path may contain one.
    const std::string check = std::string(VELLOMAR_PYTHON) +
                              " -c 'import json,sys,jsonschema\n"
                              "v = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))\n"
                              "for n, line in enumerate(open(sys.argv[2], encoding=\"utf-8\"), 1):\n"
                              "    for e in v.iter_errors(json.loads(line)): print(n, e.message); sys.exit(1)\n' '" +
                              VELLOMAR_SOURCE_DIR "/docs/snapshot.schema.json' '" + snap + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;

    const std::vector<std::string> lines = Lines(ReadBytes(snap));
    // The least a snapshot can have here: the header, one record and the summary.
    ASSERT_GE(lines.size(), 3u);
    const QJsonObject header = Json(lines.front());
    EXPECT_EQ(header["type"].toString(), "snapshot");
    EXPECT_EQ(header["version"].toInt(), 2);
    EXPECT_EQ(header["root"].toString().toStdString(), t.root());

    IndexOptions o;
    o.AllowedAttributes = {AttributeKind::ReadOnly, AttributeKind::Archive, AttributeKind::Normal};
    const std::vector<std::string> index = Lines(WindowLines(t.root(), o));
    // The index starts with its summary line, while the snapshot starts with a header and puts the
    // summary last. An index of 5 lines gives 6 objects: the header, records 1 to 4 matching
    // index[1] to index[4], and the summary matching index[0].
    ASSERT_EQ(lines.size(), index.size() + 1);  // the header object more; the summary is the index's first line
    const QJsonObject summary = Json(lines.back());
    EXPECT_EQ(summary["type"].toString(), "summary");
    EXPECT_EQ(summary["line"].toString().toStdString(), index.front());

    std::set<std::string> seen;
    // Skips the header and the summary. The size is unsigned, so the bound is written as i + 1 <
    // size rather than with a subtraction.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const QJsonObject rec = Json(lines[i]);
        const std::string rel = PathOf(rec);
        SCOPED_TRACE(rel);
        EXPECT_EQ(rec["line"].toString().toStdString(), index[i]);
        struct stat st {};
        // The root's own record has the path "." and is looked up by the root's full path.
        ASSERT_EQ(::stat(rel == "." ? t.root().c_str() : t.path(rel).c_str(), &st), 0);
        EXPECT_EQ(rec["type"].toString(), S_ISDIR(st.st_mode) ? "folder" : "file");
        EXPECT_EQ(rec["size"].toInteger(), st.st_size);
        EXPECT_EQ(rec["mtime"].toString().toStdString(), TimeText(st.st_mtim));
        // JSON integers are read as signed 64-bit values, so they are cast back to the system's
        // types before they are compared.
        EXPECT_EQ(static_cast<dev_t>(rec["dev"].toInteger()), st.st_dev);
        EXPECT_EQ(static_cast<ino_t>(rec["ino"].toInteger()), st.st_ino);
        const QJsonArray kinds = rec["attributes"].toArray();
        // Compares two truth values, so a missing "readonly" on ro.txt fails just as an extra one
        // elsewhere does.
        EXPECT_EQ(kinds.contains("readonly"), rel == "ro.txt");
        EXPECT_EQ(kinds.contains("directory"), S_ISDIR(st.st_mode));
        // Only names that are no UTF-8 carry their bytes apart.
        EXPECT_EQ(rec.contains("path_base64"), rel.find('\xff') != std::string::npos);
        seen.insert(rel);
    }
    // The loop above proves only that the records present are right; this proves that the awkward
    // names are present at all.
    for (const char* rel : {".", "ro.txt", "bad\xff\xfename.txt", "line\nbreak, \"quoted\".txt", "sub/deep/中文.txt",
                            "sub/empty", "索引 & <名>.txt"})
        EXPECT_EQ(seen.count(rel), 1u) << rel;
}

// The table: a byte-order mark, a heading, one row a file with CR LF, names with commas,
// quotes and line breaks quoted as RFC 4180 has it.
TEST(CliIndex, CsvQuotesNamesWithCommasQuotesAndNewlines) {
    FixtureTree t;
    const std::vector<std::string> names{"plain.txt",      "a,b.txt",      "say \"hi\".txt",
                                         "two\nlines.txt", "cr\rhere.txt", "中文,名.txt"};
    // Each file holds its own name as content, so its size is the name's length in bytes: 7 for
    // "a,b.txt" and 14 for "中文,名.txt", where each Chinese character takes 3.
    for (const auto& n : names) t.file(n, n);
    const CliResult r = RunCli({"index", t.root(), "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.rfind("\xEF\xBB\xBFpath,size,modified,attributes,path_base64\r\n", 0), 0u) << r.out.substr(0, 60);
    // Drops the three bytes of the byte-order mark, which would otherwise become part of the first
    // heading cell.
    const auto rows = ParseCsv(r.out.substr(3));
    // One heading and one row a file; the root folder gets no row.
    ASSERT_EQ(rows.size(), names.size() + 1);
    std::set<std::string> found;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 5u);
        EXPECT_EQ(rows[i][4], "");                                 // UTF-8 names need no bytes beside them
        EXPECT_EQ(rows[i][1], std::to_string(rows[i][0].size()));  // each file holds its own name
        EXPECT_EQ(rows[i][3], "archive");
        struct stat st {};
        // The lookup uses the name as parsed from the table, so it succeeds only if quoting and
        // parsing gave back the exact bytes.
        ASSERT_EQ(::stat(t.path(rows[i][0]).c_str(), &st), 0) << rows[i][0];
        EXPECT_EQ(rows[i][2], TimeText(st.st_mtim));
        found.insert(rows[i][0]);
    }
    // With the row count checked above, equal sets also mean that no name appears twice.
    EXPECT_EQ(found, std::set<std::string>(names.begin(), names.end()));
}

// Excludes in .gitignore syntax against the path below the root: an excluded folder is not
// entered (it is not counted), excluded files take no number.
TEST(CliIndex, ExcludesLeaveOutFilesAndFolders) {
    FixtureTree t;
    for (const char* f : {"keep.txt", "drop.log", "important.log", "build/out.o", "src/build/gen.c", "src/main.c",
                          "src/build.c", "docs/build/x.txt", "deep/a/b/skip.tmp"})
        t.file(f);
    // A tree of its own, so that the pattern file is not indexed along with the files under test.
    FixtureTree out;
    const std::string patternsFile = out.path("patterns");
    // The carriage return must not become part of the pattern: "*.tmp" followed by one would not
    // match skip.tmp, and the file would stay in the list.
    WriteBytes(patternsFile, "# from a file\n*.tmp\r\n");
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> files;
        int folders;
    } cases[] = {
        {{},
         {"keep.txt", "drop.log", "important.log", "build/out.o", "src/build/gen.c", "src/main.c", "src/build.c",
          "docs/build/x.txt", "deep/a/b/skip.tmp"},
         9},
        // A plain name at any depth; files and folders alike.
        {{"--exclude", "build"},
         {"keep.txt", "drop.log", "important.log", "src/main.c", "src/build.c", "deep/a/b/skip.tmp"},
         6},
        // Folders only.
        {{"--exclude", "build/"},
         {"keep.txt", "drop.log", "important.log", "src/main.c", "src/build.c", "deep/a/b/skip.tmp"},
         6},
        // Anchored at the root.
        {{"--exclude", "/build"},
         {"keep.txt", "drop.log", "important.log", "src/build/gen.c", "src/main.c", "src/build.c", "docs/build/x.txt",
          "deep/a/b/skip.tmp"},
         8},
        {{"--exclude", "src/build"},
         {"keep.txt", "drop.log", "important.log", "build/out.o", "src/main.c", "src/build.c", "docs/build/x.txt",
          "deep/a/b/skip.tmp"},
         8},
        // Negation: the last match decides.
        {{"--exclude", "*.log", "--exclude", "!important.log"},
         {"keep.txt", "important.log", "build/out.o", "src/build/gen.c", "src/main.c", "src/build.c",
          "docs/build/x.txt", "deep/a/b/skip.tmp"},
         9},
        // From a file, with a comment and CR LF.
        {{"--exclude-from", patternsFile},
         {"keep.txt", "drop.log", "important.log", "build/out.o", "src/build/gen.c", "src/main.c", "src/build.c",
          "docs/build/x.txt"},
         9},
        {{"--exclude", "**/b"},
         {"keep.txt", "drop.log", "important.log", "build/out.o", "src/build/gen.c", "src/main.c", "src/build.c",
          "docs/build/x.txt"},
         8},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args{"index", t.root(), "--format", "jsonl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> files;
        int folders = 0;
        // The header and summary objects are of neither type and fall through both tests.
        for (const std::string& line : Lines(r.out)) {
            const QJsonObject o = Json(line);
            if (o["type"] == "file") files.insert(PathOf(o));
            if (o["type"] == "folder") ++folders;
        }
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(folders, c.folders);
    }
}

// 0 done, 1 the run or the save failed (the window's words after the program's name, nothing
// written), 2 bad usage.
TEST(CliIndex, ExitStatusesAndMessages) {
    FixtureTree t;
    t.file("a.txt");
    // A folder under the name of an output file: writing to it has to fail, even for root. It is
    // also the only entry that may ever be in "out".
    t.folder("out/taken.jsonl");
    const std::string out = t.path("out");
    // The thread counts try both edges of the range, 0 and 257 outside and 256 inside. 2147483647
    // is the largest signed 32-bit number and 99999999999 lies beyond it, so a value too big for
    // an int must be refused as well, not wrapped into the range.
    struct Case {
        std::vector<std::string> args;
        int status;
        // Only the start of the error output is compared, so a case may leave out wording that
        // varies. An empty string matches everything, which means that the cases with status 0
        // check the status but not the error output.
        std::string errStart;
    } cases[] = {
        // The window's word for a root it cannot take; on a command line a usage error.
        {{"index", "relative/path", "-o", out + "/x.jsonl"},
         2,
         "vellomar-cli: 路径非法: ROOT must be an absolute path, not \"relative/path\"\n"},
        {{"index", ".", "-o", out + "/x.jsonl"}, 2, "vellomar-cli: 路径非法: ROOT must be an absolute path"},
        {{"index", "", "-o", out + "/x.jsonl"}, 2, "vellomar-cli: 路径非法"},
        // The engine's message, with the path it is about.
        {{"index", t.path("missing"), "-o", out + "/x.jsonl"},
         1,
         "vellomar-cli: " + t.path("missing") + ": The specified path was not found\n"},
        {{"index", t.root(), "-o", t.path("no/such/folder/x.jsonl")},
         1,
         "vellomar-cli: Cannot create file \"" + t.path("no/such/folder/x.jsonl") + "\". No such file or directory\n"},
        {{"index", t.root(), "-o", out + "/taken.jsonl"}, 1, "vellomar-cli: Cannot create file \""},
        {{"index", t.root(), "-o", out + "/x.csv", "--bogus"}, 2, "vellomar-cli: unknown option \"--bogus\""},
        {{"index", t.root(), "--allow", "archive,purple"}, 2, "vellomar-cli: unknown kind \"purple\""},
        {{"index", t.root(), "--numbering", "roman"}, 2, "vellomar-cli: --numbering takes"},
        {{"index", t.root(), "--max-depth", "-1"}, 2, "vellomar-cli: --max-depth takes"},
        // Threads are capped: each costs a stack, and a huge count once ended in an abort.
        {{"index", t.root(), "--threads", "0"}, 2, "vellomar-cli: --threads takes a number from 1 to 256"},
        {{"index", t.root(), "--threads", "257"}, 2, "vellomar-cli: --threads takes a number from 1 to 256"},
        {{"index", t.root(), "--threads", "100000"}, 2, "vellomar-cli: --threads takes a number from 1 to 256"},
        {{"index", t.root(), "--threads", "2147483647"}, 2, "vellomar-cli: --threads takes a number from 1 to 256"},
        {{"index", t.root(), "--threads", "99999999999"}, 2, "vellomar-cli: --threads takes a number from 1 to 256"},
        {{"index", t.root(), "--threads", "256", "-o", "/dev/null"}, 0, ""},
        {{"index", t.root(), "--format", "text"}, 2, "vellomar-cli: --format text writes a file"},
        {{"index", t.root(), "--exclude-from", t.path("missing")}, 2, "vellomar-cli: cannot read the exclude file"},
        {{"index", t.root(), "-o"}, 2, "vellomar-cli: -o needs a value"},
        {{"index"}, 2, "vellomar-cli: ROOT is missing"},
        {{"index", t.root(), t.root()}, 2, "vellomar-cli: one ROOT only"},
        {{"frobnicate"}, 2, "vellomar-cli: unknown command"},
        {{}, 2, "usage: vellomar-cli index"},
        {{"diff", "one.jsonl"}, 2, "vellomar-cli: diff takes two snapshots"},
        {{"index", t.root(), "-o", "/dev/null"}, 0, ""},
        {{"index", "--help"}, 0, ""},
        {{"diff", "--help"}, 0, ""},
        {{"--version"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
        // Limited to failed runs, because runs that succeed, such as --help, do print to standard
        // output.
        if (c.status == 1) {
            EXPECT_EQ(r.out, "");
        }
        // Nothing is written beside the output name by a run that fails.
        EXPECT_EQ(FolderNames(out), QStringList{"taken.jsonl"});
    }
    EXPECT_EQ(RunCli({"--version"}).out, "vellomar-cli " VELLOMAR_VERSION "\n");
    EXPECT_NE(RunCli({"index", "--help"}).out.find("--exclude PATTERN"), std::string::npos);
}
