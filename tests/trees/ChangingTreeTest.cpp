// A tree that changes while a run goes on. Every run must end complete: what vanishes between
// its listing and its lookup is left out, what changes kind is taken as what it now is, and
// the lists are well formed. First each window between two system calls of a run, hit on
// purpose; then a thread that changes the tree as fast as it can while runs go on.
#include "TreeTestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Opens every FIFO below `root` for writing, without waiting, so that a run stuck opening
// one for reading goes on.
void ReleaseFifos(const std::string& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->symlink_status(ec).type() != fs::file_type::fifo) continue;
        const int fd = ::open(it->path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
}

RunResult GuardedRun(const QString& root, const IndexOptions& o, SysCalls& sys, int threads,
                     const std::string& fifoRoot) {
    RunResult r;
    const bool inTime = FinishesWithin(
        std::chrono::seconds(20), [&] { r = RunIndex(root, o, sys, threads); }, [&] { ReleaseFifos(fifoRoot); });
    EXPECT_TRUE(inTime) << "the run did not end by itself";
    return r;
}

// Runs `action` once, at the chosen moment of a run: just after `folder` was listed, just
// before the queued `folder` is opened, or once it is open, just before it is listed.
struct RacingSysCalls : SysCalls {
    enum class When { AfterListing, BeforeOpening, BeforeListing };
    When when = When::AfterListing;
    std::string folder;
    std::function<void()> action;

    int openFolder(const char* path) override {
        if (when == When::BeforeOpening && folder == path) fireOnce();
        const int fd = SysCalls::openFolder(path);
        if (fd >= 0) {
            std::lock_guard lock(mutex_);
            paths_[fd] = path;
        }
        return fd;
    }
    void closeFd(int fd) override {
        {
            std::lock_guard lock(mutex_);
            paths_.erase(fd);
        }
        SysCalls::closeFd(fd);
    }
    int readEntries(int dirfd, std::vector<RawEntry>& out, std::vector<char>& names) override {
        if (when == When::BeforeListing && pathOf(dirfd) == folder) fireOnce();
        const int r = SysCalls::readEntries(dirfd, out, names);
        if (when == When::AfterListing && pathOf(dirfd) == folder) fireOnce();
        return r;
    }
    bool fired() const { return fired_; }

private:
    std::string pathOf(int fd) {
        std::lock_guard lock(mutex_);
        auto it = paths_.find(fd);
        return it != paths_.end() ? it->second : std::string();
    }
    void fireOnce() {
        std::lock_guard lock(fireMutex_);
        if (fired_) return;
        fired_ = true;
        action();
    }
    std::mutex mutex_;
    std::mutex fireMutex_;
    std::map<int, std::string> paths_;
    std::atomic<bool> fired_{false};
};

void RemoveTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Puts `replacement` (any kind of entry, made outside the tree) in place of `path` in one
// step, then removes what was there.
void Replace(const std::string& path, const std::string& replacement) {
    if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0)
        throw std::runtime_error("exchange " + path + ": " + std::strerror(errno));
    RemoveTree(replacement);
}

}  // namespace

// The checker the runs below rely on must see a broken result for what it is: each way of
// breaking a real run's lists is reported, and the real lists are not.
TEST(ChangingTree, ShapeCheckerSeesBrokenLists) {
    FixtureTree t;
    t.file("R/x.txt");
    t.file("R/y.doc");
    t.file("R/A/z.txt");
    t.file("R/B/w.txt");
    t.file("R/A/C/v.txt");
    const QString R = t.rootText() + "/R";
    const RunResult good = RunIndex(R);
    ASSERT_EQ(good.error, "");
    ASSERT_EQ(good.lines.size(), 10);  // the summary, 4 headers, 5 files
    const auto failures = [&](const RunResult& r, const QStringList& errors = {}) {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            CheckIndexShape(r, R, {}, errors);
        }
        return results.size();
    };
    EXPECT_EQ(failures(good), 0);

    // Line 1: the root's header, 2-3 its files; then A and B (in listing order) and A/C, each
    // a header and one file.
    const std::function<void(RunResult&)> breakages[] = {
        [](RunResult& r) { r.keys.removeLast(); },
        [](RunResult& r) { r.lines[3].replace(U("  2．"), U("  3．")); },
        [](RunResult& r) { r.lines[1].replace(U("共2个"), U("共3个")); },
        [](RunResult& r) { r.lines[0].replace(U("文件共5个"), U("文件共6个")); },
        [](RunResult& r) { r.keys.swapItemsAt(2, 3); },
        [](RunResult& r) { r.lines.swapItemsAt(1, 2), r.keys.swapItemsAt(1, 2); },
        [&](RunResult& r) {
            r.lines[4].replace(R + "/", U("/elsewhere/")), r.keys[5].replace(R + "/", U("/elsewhere/"));
        },
        [](RunResult& r) { r.lines[4].replace(U("1．["), U("2．[")); },
        // The last two folders swapped: A/C before B, or before A itself.
        [](RunResult& r) {
            r.lines.move(8, 6), r.lines.move(9, 7), r.keys.move(8, 6), r.keys.move(9, 7);
            r.lines[6].replace(U("3．["), U("2．[")), r.lines[8].replace(U("2．["), U("3．["));
            r.lines[7].replace(U("5．"), U("4．")), r.lines[9].replace(U("4．"), U("5．"));
        },
        [](RunResult& r) { r.lines[2].append(u'\n'); },
    };
    for (std::size_t i = 0; i < std::size(breakages); ++i) {
        RunResult broken = good;
        breakages[i](broken);
        EXPECT_GT(failures(broken), 0) << "breakage " << i << " not seen";
    }
    // Runs ended by an error: no summary, an error the run may end with, nothing shown.
    RunResult cut = good;
    cut.error = "The specified file was not found";
    EXPECT_GT(failures(cut, MissingPathErrors()), 0);  // still has its summary and was shown
    cut.lines.removeFirst(), cut.keys.removeFirst();
    cut.calls = QStringList({"clear", U("status:正在索引")});
    cut.shown.clear();
    EXPECT_EQ(failures(cut, MissingPathErrors()), 0);
    EXPECT_GT(failures(cut, {}), 0);
    cut.lines.removeAt(0), cut.keys.removeAt(0);  // entries without their header, then more headers
    EXPECT_GT(failures(cut, MissingPathErrors()), 0);
}

// Each moment where the tree can change between two system calls of a run, hit on purpose.
// Tree: R holding x.txt and S; S holding only.txt. Beside R: spare entries to swap in.
TEST(ChangingTree, EachWindowOfARun) {
    using When = RacingSysCalls::When;
    struct Case {
        const char* what;
        When when;
        const char* folder;  // relative to the fixture root
        std::function<void(FixtureTree&)> change;
        QStringList lines;  // "{R}" stands for the root
    };
    const QString r0 = U("0．[{R}]下的文件共1个"), x = U("  1．x.txt");
    const QString onlyRoot = U("[{R}]下的子目录共0个，文件共1个");
    const Case cases[] = {
        // What vanished between the listing and its lookup is left out; the run goes on.
        {"a file deleted after its folder was listed",
         When::AfterListing,
         "R/S",
         [](FixtureTree& t) { ::unlink(t.path("R/S/only.txt").c_str()); },
         {U("[{R}]下的子目录共1个，文件共1个"), r0, x, U("1．[{R}/S]下无文件")}},
        {"the root deleted after it was listed",
         When::AfterListing,
         "R",
         [](FixtureTree& t) { RemoveTree(t.path("R")); },
         {U("[{R}]下的子目录共0个，文件共0个"), U("0．[{R}]下无文件")}},
        {"a subfolder deleted after its parent was listed",
         When::AfterListing,
         "R",
         [](FixtureTree& t) { RemoveTree(t.path("R/S")); },
         {onlyRoot, r0, x}},
        {"a queued folder deleted before it is opened",
         When::BeforeOpening,
         "R/S",
         [](FixtureTree& t) { RemoveTree(t.path("R/S")); },
         {onlyRoot, r0, x}},
        // Opened, then removed: a removed folder lists as "not found".
        {"a queued folder deleted after it was opened",
         When::BeforeListing,
         "R/S",
         [](FixtureTree& t) { RemoveTree(t.path("R/S")); },
         {onlyRoot, r0, x}},
        {"a queued folder replaced by a file before it is opened",
         When::BeforeOpening,
         "R/S",
         [](FixtureTree& t) { Replace(t.path("R/S"), t.path("spare-file")); },
         {onlyRoot, r0, x}},
        {"a queued folder replaced by a FIFO before it is opened",
         When::BeforeOpening,
         "R/S",
         [](FixtureTree& t) { Replace(t.path("R/S"), t.path("spare-fifo")); },
         {onlyRoot, r0, x}},
        {"a queued folder replaced by a link that leads nowhere",
         When::BeforeOpening,
         "R/S",
         [](FixtureTree& t) { Replace(t.path("R/S"), t.path("spare-link-nowhere")); },
         {onlyRoot, r0, x}},
        // What the listing named a folder is not listed as a file when it turns into one.
        {"a subfolder replaced by a file after its parent was listed",
         When::AfterListing,
         "R",
         [](FixtureTree& t) { Replace(t.path("R/S"), t.path("spare-file")); },
         {onlyRoot, r0, x}},
        // ... and what it named a file is neither listed nor entered when it turns into a folder.
        {"a file replaced by a folder after its folder was listed",
         When::AfterListing,
         "R",
         [](FixtureTree& t) { Replace(t.path("R/x.txt"), t.path("spare-folder")); },
         {U("[{R}]下的子目录共1个，文件共1个"), U("0．[{R}]下无文件"), U("1．[{R}/S]下的文件共1个"),
          U("  1．only.txt")}},
        // A FIFO is judged by statx alone; opening it without a writer would wait for ever.
        {"a file replaced by a FIFO after its folder was listed",
         When::AfterListing,
         "R",
         [](FixtureTree& t) { Replace(t.path("R/x.txt"), t.path("spare-fifo")); },
         {U("[{R}]下的子目录共1个，文件共1个"), U("0．[{R}]下无文件"), U("1．[{R}/S]下的文件共1个"),
          U("  1．only.txt")}},
        {"a queued folder replaced by a link to another folder",
         When::BeforeOpening,
         "R/S",
         [](FixtureTree& t) { Replace(t.path("R/S"), t.path("spare-link-other")); },
         {U("[{R}]下的子目录共1个，文件共2个"), r0, x, U("1．[{R}/S]下的文件共1个"), U("  2．o.txt")}},
        // The folder now found at R/S is R itself, one of its own ancestors: not indexed.
        {"a queued folder replaced by a link to its parent",
         When::BeforeOpening,
         "R/S",
         [](FixtureTree& t) { Replace(t.path("R/S"), t.path("spare-link-parent")); },
         {onlyRoot, r0, x}},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 0}) {
            SCOPED_TRACE(std::string(c.what) + (threads == 1 ? ", one thread" : ", default threads"));
            FixtureTree t;
            t.file("R/x.txt");
            t.file("R/S/only.txt");
            t.file("spare-file");
            t.fifo("spare-fifo");
            t.file("spare-folder/y.txt");
            t.file("other/o.txt");
            t.link("spare-link-other", t.path("other"));
            t.link("spare-link-parent", ".");
            t.link("spare-link-nowhere", "nowhere");
            const QString R = t.rootText() + "/R";

            RacingSysCalls sys;
            sys.folder = t.path(c.folder);
            sys.when = c.when;
            sys.action = [&] { c.change(t); };
            IndexOptions o;
            const RunResult r = GuardedRun(R, o, sys, threads, t.root());
            EXPECT_TRUE(sys.fired());
            EXPECT_EQ(r.error, "");
            QStringList expected;
            for (const QString& l : c.lines) expected << QString(l).replace("{R}", R);
            EXPECT_EQ(r.lines, expected);
            EXPECT_EQ(r.unreadable, QStringList()) << "a vanished entry is no unreadable folder";
            CheckIndexShape(r, R, o, {});
        }
    }
}

namespace {

// Changes a small tree as fast as it can: creates, deletes, renames and swaps files, folders,
// links and FIFOs. It never goes through a link itself and only moves entries between places
// of the same depth, so the tree stays at most four levels deep; links point to the folder
// that holds them, to the root, to a folder that never changes, to a file, or nowhere, so a
// run over the tree stays small whatever the changes.
class Mutator {
public:
    Mutator(std::string base, std::string root) : base_(std::move(base)), root_(std::move(root)) {}
    ~Mutator() {
        stop();
        if (baseFd_ >= 0) ::close(baseFd_);
        if (rootFd_ >= 0) ::close(rootFd_);
    }

    // The starting tree: every folder place filled, three files in each.
    void populate() {
        baseFd_ = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        rootFd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(baseFd_, 0);
        ASSERT_GE(rootFd_, 0);
        refill(rootFd_, 3);
    }
    void start(unsigned seed) {
        stop_ = false;
        thread_ = std::thread([this, seed] {
            std::mt19937 rng(seed);
            while (!stop_) {
                step(rng);
                ++ops_;
            }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long ops() const { return ops_; }

private:
    static constexpr const char* Folders[] = {"d0", "d1", "d2"};
    static constexpr const char* Names[] = {"d0", "d1", "d2", "f0.txt", "f1.doc", "文件2", "l0", "p0"};

    // A name in a folder reached from the root through real folders only.
    struct Place {
        int dir = -1;
        std::string name;
        Place() = default;
        Place(Place&& o) noexcept : dir(std::exchange(o.dir, -1)), name(std::move(o.name)) {}
        ~Place() {
            if (dir >= 0) ::close(dir);
        }
    };

    // Puts back every folder and file place of the starting tree, through real folders only:
    // empty places are filled, and a folder place holding anything else gets a folder again.
    static void refill(int dir, int levels) {
        for (const char* n : {"f0.txt", "f1.doc", "文件2"}) {
            const int fd = ::openat(dir, n, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
        if (levels == 0) return;
        for (const char* d : Folders) {
            ::unlinkat(dir, d, 0);
            ::mkdirat(dir, d, 0755);
            const int sub = ::openat(dir, d, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            refill(sub, levels - 1);
            ::close(sub);
        }
    }

    // `depth` 1 is a name in the root.
    Place place(std::mt19937& rng, int depth, bool folderName) {
        Place p;
        p.dir = ::dup(rootFd_);
        for (int i = 1; i < depth && p.dir >= 0; ++i) {
            const int next = ::openat(p.dir, Folders[rng() % 3], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(p.dir);
            p.dir = next;
        }
        p.name = folderName ? Folders[rng() % 3] : Names[rng() % std::size(Names)];
        return p;
    }
    // Removes what is at base/spare, whatever it is.
    void dropSpare() {
        if (::unlinkat(baseFd_, "spare", 0) == 0) return;
        RemoveTreeContents(base_ + "/spare");
        ::unlinkat(baseFd_, "spare", AT_REMOVEDIR);
    }
    // Puts what was made at base/spare in place of `p`, whatever `p` was.
    void swapIn(const Place& p) {
        if (p.dir >= 0 && ::renameat2(baseFd_, "spare", p.dir, p.name.c_str(), RENAME_EXCHANGE) != 0)
            ::renameat(baseFd_, "spare", p.dir, p.name.c_str());
        dropSpare();
    }

    void step(std::mt19937& rng) {
        const int depth = 1 + static_cast<int>(rng() % 4);
        // Weighted so that the tree stays about as full as it started: removals take whole
        // folders, creations add one entry or one folder with its files.
        if (rng() % 64 == 0) return refill(rootFd_, 3);
        switch (rng() % 16) {
        case 0:
        case 1:
        case 2: {
            // Never waits on a FIFO that took the name, never writes through a link.
            const Place p = place(rng, depth, false);
            const int fd =
                ::openat(p.dir, p.name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            break;
        }
        case 3:
        case 4:
        case 5:
        case 6:
            if (depth <= 3) {
                const Place p = place(rng, depth, true);
                if (::mkdirat(p.dir, p.name.c_str(), 0755) == 0) {
                    const int dir = ::openat(p.dir, p.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    for (const char* n : {"f0.txt", "f1.doc", "文件2"}) {
                        const int fd = ::openat(dir, n, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                        if (fd >= 0) ::close(fd);
                    }
                    if (dir >= 0) ::close(dir);
                }
            }
            break;
        case 7: {
            const Place p = place(rng, depth, false);
            if (::unlinkat(p.dir, p.name.c_str(), 0) != 0 && ::renameat(p.dir, p.name.c_str(), baseFd_, "spare") == 0)
                dropSpare();
            break;
        }
        case 8:
        case 9:
        case 10: {
            const Place a = place(rng, depth, false), b = place(rng, depth, false);
            ::renameat2(a.dir, a.name.c_str(), b.dir, b.name.c_str(), RENAME_EXCHANGE);
            break;
        }
        case 11: {
            const Place a = place(rng, depth, false), b = place(rng, depth, false);
            ::renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str());
            break;
        }
        case 12:
        case 13: {
            const std::string targets[] = {".", root_, root_ + "/leaf", root_ + "/leaf/a.txt", "nowhere"};
            if (::symlinkat(targets[rng() % 5].c_str(), baseFd_, "spare") == 0) swapIn(place(rng, depth, false));
            break;
        }
        case 14:
            if (::mkfifoat(baseFd_, "spare", 0644) == 0) swapIn(place(rng, depth, false));
            break;
        case 15: {
            const int fd = ::openat(baseFd_, "spare", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            swapIn(place(rng, std::max(depth - 1, 1), true));
            break;
        }
        }
    }

    std::string base_, root_;
    int baseFd_ = -1, rootFd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<long> ops_{0};
    std::thread thread_;
};

// How long runs go on over the changing tree, per thread count, and the fewest runs made.
constexpr std::chrono::milliseconds ChangeFor{1500};
constexpr int LeastRuns = 40;

class MutatingTree : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(MutatingTree, EveryRunEndsWellFormed) {
    const int threads = GetParam();
    FixtureTree t;
    t.file("R/leaf/a.txt");
    t.file("R/leaf/sub/b.txt");
    const std::string root = t.path("R");
    const QString R = Q(root);
    Mutator mutator(t.root(), root);
    mutator.populate();
    mutator.start(threads * 7919 + 1);

    std::map<QString, int> outcomes;
    qint64 linesSeen = 0;
    const auto started = std::chrono::steady_clock::now();
    int runs = 0;
    for (int i = 0; (i < LeastRuns || std::chrono::steady_clock::now() - started < ChangeFor) && !HasFailure(); ++i) {
        IndexOptions o;
        o.Numbering = static_cast<Numbering>(i % 3);
        o.ShowAttributes = (i / 3) % 2 == 1;
        const RunResult r = GuardedRun(R, o, SysCalls::real(), threads, root);
        SCOPED_TRACE("run " + std::to_string(i));
        // Nothing the tree does ends a run: entries that vanish are left out.
        CheckIndexShape(r, R, o, {});
        EXPECT_EQ(r.unreadable, QStringList());
        ++outcomes[r.error.isEmpty() ? QString("complete") : r.error];
        linesSeen += r.lines.size();
        ++runs;
    }
    mutator.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const auto& [what, n] : outcomes) std::printf("  %-36s %d\n", what.toStdString().c_str(), n);
    Report("runs", runs, "");
    Report("runs per second", runs / seconds, "");
    Report("changes to the tree", static_cast<double>(mutator.ops()), "");
    Report("lines checked", static_cast<double>(linesSeen), "");

    // Once the tree holds still, a run is complete, the same on one thread and on many, and
    // lists every real file under its real path.
    const RunResult one = RunIndex(R, {}, SysCalls::real(), 1);
    const RunResult many = RunIndex(R, {}, SysCalls::real(), 0);
    ASSERT_EQ(one.error, "");
    EXPECT_EQ(one, many);
    const ParsedIndex p = CheckIndexShape(one, R, {}, {});
    QSet<QString> keys(one.keys.begin(), one.keys.end());
    QSet<QString> folders;
    for (const ParsedFolder& f : p.folders) folders.insert(f.path);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto type = it->symlink_status(ec).type();
        const QString path = Q(it->path().string());
        if (type == fs::file_type::regular) {
            EXPECT_TRUE(keys.contains(path)) << "file lost: " << path.toStdString();
        } else if (type == fs::file_type::directory) {
            EXPECT_TRUE(folders.contains(path)) << "folder lost: " << path.toStdString();
        }
    }
    for (const ParsedFolder& f : p.folders) {
        EXPECT_TRUE(fs::is_directory(f.path.toStdString(), ec)) << f.path.toStdString();
        for (const ParsedEntry& e : f.entries)
            EXPECT_TRUE(fs::is_regular_file(e.key.toStdString(), ec)) << e.key.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, MutatingTree, ::testing::Values(1, 0), [](const auto& info) {
    return info.param == 1 ? std::string("OneThread") : std::string("DefaultThreads");
});
