// vellomar-cli index against trees that do not hold still or cannot be read whole: folders it
// may not read, files deleted and folders swapped for links while it runs, and links that
// multiply paths. The output is always written; what could not be read is named.
#include "CliOptions.h"
#include "CliTestSupport.h"
#include "FailingFolder.h"
#include "FixtureTree.h"
#include "IndexBuilder.h"
#include "IndexedFolder.h"
#include "OutputSink.h"
#include "OutputTestSupport.h"
#include "RecordWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/capability.h>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QJsonObject Json(const std::string& line) {
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(line), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << line;
    return d.object();
}

// The objects of a snapshot by type: folders and files by path, the header and the summary.
struct Snapshot {
    QJsonObject header, summary;
    std::vector<QJsonObject> folders;
    std::map<std::string, QJsonObject> folderAt;
    int files = 0;
};
Snapshot ReadSnapshot(const std::string& text) {
    Snapshot s;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QJsonObject o = Json(lines[i]);
        const QString type = o["type"].toString();
        if (i == 0) {
            EXPECT_EQ(type, "snapshot");
            s.header = o;
        } else if (i + 1 == lines.size()) {
            EXPECT_EQ(type, "summary") << "the snapshot is incomplete";
            s.summary = o;
        } else if (type == "folder") {
            s.folders.push_back(o);
            s.folderAt[o["path"].toString().toStdString()] = o;
        } else {
            EXPECT_EQ(type, "file") << lines[i];
            ++s.files;
        }
    }
    return s;
}

}  // namespace

// A folder of mode 0000 in every output format: the output is written and complete but for
// that folder, which the index shows as empty as before; the folder is named on standard error
// with the reason, the status is 3, and the snapshot marks the folder and counts it.
TEST(CliLiveTree, UnreadableFolderIsNamedAndTheOutputStillWritten) {
    FixtureTree t;
    t.file("R/x.txt");
    t.file("R/locked/y.txt");
    t.file("R/open/z.txt");
    t.folder("out");
    t.chmod("R/locked", 0);
    const std::string R = t.path("R");
    const std::string named = "vellomar-cli: cannot read " + R + "/locked: Permission denied\n";
    const struct Case {
        const char* format;
        const char* output;  // under the fixture; "" for standard output
    } cases[] = {{"lines", ""}, {"jsonl", "out/snap.jsonl"}, {"text", "out/index.txt"}, {"csv", "out/table.csv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<std::string> args = {"index", R, "--format", c.format};
        const std::string output = *c.output ? t.path(c.output) : "";
        if (!output.empty()) args.insert(args.end(), {"-o", output});
        const CliResult r = RunCliHeedingModes(args, t.path("out"));
        ASSERT_NE(r.status, -1) << "no run without the capability to read every folder";
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, named);
        const std::string written = output.empty() ? r.out : ReadBytes(output);
        if (std::string(c.format) == "lines") {
            EXPECT_NE(written.find("[" + R + "/locked]下无文件\n"), std::string::npos) << written;
            EXPECT_NE(written.find("z.txt"), std::string::npos) << written;
        } else if (std::string(c.format) == "jsonl") {
            EXPECT_EQ(SchemaViolation(output), "");
            const Snapshot s = ReadSnapshot(written);
            EXPECT_EQ(s.header["version"].toInt(), 2);
            EXPECT_EQ(s.summary["unreadable"].toInt(), 1);
            EXPECT_EQ(s.files, 2);
            ASSERT_TRUE(s.folderAt.count("locked"));
            const QJsonObject locked = s.folderAt.at("locked");
            EXPECT_EQ(locked["unreadable"].toString(), "Permission denied");
            EXPECT_FALSE(locked.contains("partial"));
            // Its identity is known from its parent, so a later snapshot can be matched to it.
            struct stat st {};
            ASSERT_EQ(::stat(t.path("R/locked").c_str(), &st), 0);
            EXPECT_EQ(locked["ino"].toInteger(), static_cast<qint64>(st.st_ino));
            for (const char* readable : {".", "open"}) EXPECT_FALSE(s.folderAt.at(readable).contains("unreadable"));
        } else {
            EXPECT_FALSE(written.empty());
        }
    }
    // Readable again, the same run is complete and says nothing.
    t.chmod("R/locked", 0755);
    const CliResult whole = RunCli({"index", R, "-o", t.path("out/snap.jsonl")});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(ReadSnapshot(ReadBytes(t.path("out/snap.jsonl"))).summary["unreadable"].toInt(), 0);
}

// What the snapshot records of a listing that broke off partway (an I/O error, through the
// engine's seam) and of a second path to a folder already entered.
TEST(CliLiveTree, SnapshotMarksPartialListingsAndRepeatedFolders) {
    FixtureTree t;
    t.file("R/A/x1.txt");
    t.file("R/A/x2.txt");
    t.file("R/A/x3.txt");
    t.file("R/B/b.txt");
    t.link("R/A/again", "../B");
    t.link("R/B/again", "../A");
    IndexCommandOptions o;
    o.root = QByteArray::fromStdString(t.path("R"));
    o.format = OutputFormat::Jsonl;
    o.index.EnterEachFolderOnce = true;
    o.output = QByteArray::fromStdString(t.path("snap.jsonl"));
    {
        // The listing of A gives "again", x1.txt and x2.txt, and fails.
        FailingFolder sys(t.path("R/A"), FailingFolder::Step::List, EIO, 3);
        OutputSink sink(o.output, nullptr);
        RecordWriter writer(o, sink);
        struct Forward : IndexView {
            RecordWriter& writer;
            explicit Forward(RecordWriter& w) : writer(w) {}
            void clearList() override {}
            void showMessage(const QString&) override {}
            void setStatus(const QString&) override {}
            void appendLines(const IndexList&) override {}
            void folderIndexed(const IndexedFolder& f) override { writer.folder(f); }
        } view(writer);
        writer.begin();
        IndexList lines;
        IndexKeyList keys;
        BuildIndex(o.root, o.index, view, lines, keys, sys, 1);
        writer.finish(lines);
        sink.commit();
    }
    EXPECT_EQ(SchemaViolation(t.path("snap.jsonl")), "");
    const Snapshot s = ReadSnapshot(ReadBytes(t.path("snap.jsonl")));
    EXPECT_EQ(s.summary["unreadable"].toInt(), 1);
    EXPECT_EQ(s.header["options"].toObject()["follow_all_paths"].toBool(true), false);
    ASSERT_TRUE(s.folderAt.count("A"));
    EXPECT_EQ(s.folderAt.at("A")["unreadable"].toString(), "Input/output error");
    EXPECT_EQ(s.folderAt.at("A")["partial"].toBool(), true);
    EXPECT_EQ(s.files, 3);  // x1.txt, x2.txt and b.txt
    // A's "again" leads to B, which the root's listing queued first: it is B's second path.
    ASSERT_TRUE(s.folderAt.count("A/again"));
    EXPECT_EQ(s.folderAt.at("A/again")["repeat_of"].toString(), "B");
    EXPECT_EQ(s.folderAt.at("A/again")["ino"], s.folderAt.at("B")["ino"]);
    EXPECT_EQ(s.folderAt.at("A/again")["mtime"], s.folderAt.at("B")["mtime"]);
    EXPECT_EQ(s.folderAt.at("B/again")["repeat_of"].toString(), "A");
    EXPECT_FALSE(s.folderAt.at("B").contains("repeat_of"));
    EXPECT_EQ(s.folders.size(), 5u);
}

// Two links a level to the next level, twenty levels: over a million paths. The run enters
// each real folder once and ends at once; --follow-all-paths follows every path, as the
// window does, and is tried on five levels.
TEST(CliLiveTree, LinksThatFanOutEndUnlessEveryPathIsAskedFor) {
    FixtureTree t;
    const auto level = [](int i) { return "L" + std::to_string(100 + i).substr(1); };
    for (int i = 0; i <= 20; ++i) {
        t.file(level(i) + "/f.txt");
        if (i < 20) {
            t.link(level(i) + "/a", "../" + level(i + 1));
            t.link(level(i) + "/b", "../" + level(i + 1));
        }
    }
    const auto started = std::chrono::steady_clock::now();
    const CliResult r = RunCli({"index", t.path(level(0)), "-o", t.path("snap.jsonl")});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("  twenty levels of fan-out: %.2f s\n", seconds);
    ASSERT_EQ(r.status, 0) << r.err;
    const Snapshot s = ReadSnapshot(ReadBytes(t.path("snap.jsonl")));
    ASSERT_EQ(s.folders.size(), 41u);
    EXPECT_EQ(s.files, 21);
    std::set<std::string> entered;
    int repeats = 0;
    for (const QJsonObject& f : s.folders) {
        if (!f.contains("repeat_of")) {
            entered.insert(f["path"].toString().toStdString());
            continue;
        }
        ++repeats;
        EXPECT_TRUE(entered.count(f["repeat_of"].toString().toStdString())) << "repeats a folder not entered before";
    }
    EXPECT_EQ(repeats, 20);

    // Five levels, every path: 1 + 2 + 4 + 8 + 16 + 32 folders, each with its file.
    FixtureTree small;
    for (int i = 0; i <= 5; ++i) {
        small.file(level(i) + "/f.txt");
        if (i < 5) {
            small.link(level(i) + "/a", "../" + level(i + 1));
            small.link(level(i) + "/b", "../" + level(i + 1));
        }
    }
    const CliResult all = RunCli({"index", small.path(level(0)), "--follow-all-paths"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(Lines(all.out)[0], "[" + small.path(level(0)) + "]下的子目录共62个，文件共63个");
}

namespace {

// Deletes and makes files, and swaps folders for links to other folders and back, as fast as
// it can, in a tree of `Folders` folders of `Files` files below `root`.
class Churn {
public:
    static constexpr int Folders = 12, Files = 30;
    explicit Churn(std::string root) : root_(std::move(root)) {
        for (int d = 0; d < Folders; ++d) {
            ::mkdir(folder(d).c_str(), 0755);
            for (int f = 0; f < Files; ++f) touch(file(d, f));
        }
        thread_ = std::thread([this] {
            std::mt19937 rng(20);
            while (!stop_) step(rng);
        });
    }
    ~Churn() {
        stop_ = true;
        thread_.join();
    }
    long steps() const { return steps_; }

private:
    std::string folder(int d) const { return root_ + "/d" + std::to_string(d); }
    std::string file(int d, int f) const { return folder(d) + "/f" + std::to_string(f) + ".txt"; }
    static void touch(const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    void step(std::mt19937& rng) {
        ++steps_;
        const int d = static_cast<int>(rng() % Folders), f = static_cast<int>(rng() % Files);
        if (rng() % 8 != 0) {
            // Most often: a file deleted, and made again a little later.
            ::unlink(file(d, f).c_str());
            touch(file(d, static_cast<int>(rng() % Files)));
            return;
        }
        // A folder swapped for a link to another one, then put back.
        const std::string aside = root_ + ".aside";
        if (::rename(folder(d).c_str(), aside.c_str()) != 0) return;
        ::symlink(("d" + std::to_string((d + 1) % Folders)).c_str(), folder(d).c_str());
        std::this_thread::yield();
        ::unlink(folder(d).c_str());
        ::rename(aside.c_str(), folder(d).c_str());
    }

    std::string root_;
    std::atomic<bool> stop_{false};
    std::atomic<long> steps_{0};
    std::thread thread_;
};

}  // namespace

// Files deleted and folders swapped for links during the runs: every run ends complete, with
// its snapshot written whole, and nothing on standard error.
TEST(CliLiveTree, ChangesDuringARunLoseNothing) {
    FixtureTree t;
    t.folder("R");
    const std::string snap = t.path("snap.jsonl");
    std::map<int, int> statuses;
    long steps = 0;
    {
        Churn churn(t.path("R"));
        for (int run = 0; run < 20; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            ::unlink(snap.c_str());
            const CliResult r = RunCli({"index", t.path("R"), "--threads", run % 2 ? "1" : "4", "-o", snap});
            ++statuses[r.status];
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const Snapshot s = ReadSnapshot(ReadBytes(snap));
            EXPECT_EQ(s.summary["unreadable"].toInt(), 0);
            EXPECT_GT(s.files, 0);
        }
        steps = churn.steps();
    }
    std::printf("  %ld changes to the tree during the runs\n", steps);
    EXPECT_GT(steps, 100) << "the tree hardly changed";
}
