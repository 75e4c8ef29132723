// FIFOs, sockets and device nodes are judged by what statx says of them and are never opened:
// opening a FIFO without a writer waits for ever, and opening a device can act on it. An
// inotify watch on each node sees any open the engine makes; a run that waits on a FIFO is
// released by opening it for writing, and fails.
#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Watches nodes for any open, read or close.
class OpenWatch {
public:
    OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    void watch(const std::string& path) {
        const int wd = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE | IN_DONT_FOLLOW);
        ASSERT_GE(wd, 0) << path;
        names_[wd] = path;
    }
    // The nodes opened since the watch began.
    std::vector<std::string> opened() {
        std::vector<std::string> out;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                if (e->mask & (IN_OPEN | IN_ACCESS | IN_CLOSE)) out.push_back(names_[e->wd]);
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return out;
    }

private:
    int fd_;
    std::map<int, std::string> names_;
};

void MakeSocket(const std::string& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof a.sun_path);
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    ::close(s);
}

// Opens every FIFO below `root` for writing without waiting, releasing a reader stuck in open.
void ReleaseFifos(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->symlink_status(ec).type() != fs::file_type::fifo) continue;
        const int fd = ::open(it->path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
}

RunResult RunWithin20s(const QString& root, const IndexOptions& o, int threads, const std::string& fifoRoot) {
    RunResult r;
    const bool inTime = FinishesWithin(
        std::chrono::seconds(20), [&] { r = RunIndex(root, o, SysCalls::real(), threads); },
        [&] { ReleaseFifos(fifoRoot); });
    EXPECT_TRUE(inTime) << "the run waited on a special file";
    return r;
}

IndexOptions EveryBoxDescribed() {
    IndexOptions o;
    o.AllowedAttributes = ReadAttributeOptions({true, true, true, true, true, true, true, true, true});
    o.ShowAttributes = true;
    o.Numbering = Numbering::Unnumbered;
    return o;
}

// Folder path (relative to `root`) -> its entries as shown, sorted.
std::map<QString, QStringList> EntriesByFolder(const RunResult& r, const QString& root, const IndexOptions& o) {
    std::map<QString, QStringList> out;
    const ParsedIndex p = CheckIndexShape(r, root, o, {});
    for (const ParsedFolder& f : p.folders) {
        QStringList& list = out[f.path.mid(root.size())];
        for (const ParsedEntry& e : f.entries) list << e.name + e.desc;
        list.sort();
    }
    return out;
}

// The special nodes of one test: made by `make`, then indexed with the default boxes and with
// every box, on one thread and on several, and used as roots.
void ExpectJudgedUnopened(FixtureTree& t, const std::vector<std::string>& nodes,
                          const std::map<QString, QStringList>& byDefault,
                          const std::map<QString, QStringList>& withEveryBox) {
    OpenWatch watch;
    for (const std::string& n : nodes) watch.watch(t.path(n));
    const QString R = t.rootText() + "/R";
    for (int threads : {1, 0}) {
        SCOPED_TRACE(threads == 1 ? "one thread" : "default threads");
        const RunResult plain = RunWithin20s(R, {}, threads, t.root());
        ASSERT_EQ(plain.error, "");
        IndexOptions numbered;  // the default options, read with their numbers
        std::map<QString, QStringList> shown;
        for (const ParsedFolder& f : CheckIndexShape(plain, R, numbered, {}).folders) {
            QStringList& list = shown[f.path.mid(R.size())];
            for (const ParsedEntry& e : f.entries) list << e.name;
            list.sort();
        }
        EXPECT_EQ(shown, byDefault);

        const IndexOptions every = EveryBoxDescribed();
        const RunResult all = RunWithin20s(R, every, threads, t.root());
        ASSERT_EQ(all.error, "");
        EXPECT_EQ(EntriesByFolder(all, R, every), withEveryBox);
    }
    // As roots they are not folders: "not found", lists empty, nothing waited on.
    for (const std::string& n : nodes) {
        if (n.find('/') != n.rfind('/')) continue;  // only the nodes directly in R
        SCOPED_TRACE(n);
        const RunResult r = RunWithin20s(t.rootText() + "/" + QString::fromStdString(n), {}, 0, t.root());
        EXPECT_EQ(r.error, "The specified path was not found");
        EXPECT_TRUE(r.lines.isEmpty());
    }
    EXPECT_EQ(watch.opened(), std::vector<std::string>());
}

}  // namespace

TEST(SpecialFiles, FifosAndSocketsAreJudgedUnopened) {
    FixtureTree t;
    t.file("R/a.txt");
    t.fifo("R/pipe");
    MakeSocket(t.path("R/sock"));
    t.link("R/link-to-pipe", "pipe");
    // A ".hidden" that is a FIFO names nothing: its folder's files are not hidden by it.
    t.file("R/H/b.txt");
    t.fifo("R/H/.hidden");
    if (HasFatalFailure()) return;
    ExpectJudgedUnopened(t, {"R/pipe", "R/sock", "R/H/.hidden"}, {{"", {"a.txt"}}, {"/H", {"b.txt"}}},
                         {{"", {U("a.txt：归档"), U("link-to-pipe：系统"), U("pipe：系统"), U("sock：系统")}},
                          {"/H", {U(".hidden：隐藏：系统"), U("b.txt：归档")}}});
}

// Device nodes need the right to make them (root, outside a user namespace).
TEST(SpecialFiles, DeviceNodesAreJudgedUnopened) {
    FixtureTree t;
    t.file("R/a.txt");
    t.folder("R/H");
    t.file("R/H/b.txt");
    // /dev/null's numbers, and a loop device number that likely has no device behind it.
    if (::mknod(t.path("R/chr").c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod not permitted here: " << std::strerror(errno);
    ASSERT_EQ(::mknod(t.path("R/blk").c_str(), S_IFBLK | 0644, makedev(7, 250)), 0);
    ASSERT_EQ(::mknod(t.path("R/H/.hidden").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
    t.link("R/link-to-chr", "chr");
    ExpectJudgedUnopened(t, {"R/chr", "R/blk", "R/H/.hidden"}, {{"", {"a.txt"}}, {"/H", {"b.txt"}}},
                         {{"", {U("a.txt：归档"), U("blk：系统"), U("chr：系统"), U("link-to-chr：系统")}},
                          {"/H", {U(".hidden：隐藏：系统"), U("b.txt：归档")}}});
}
