// Trees the kernel makes up (/proc, /sys) and a root on a file system mounted read-only.
#include "FaultSupport.h"
#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

IndexOptions EveryBoxDescribed() {
    IndexOptions o;
    o.AllowedAttributes = ReadAttributeOptions({true, true, true, true, true, true, true, true, true});
    o.ShowAttributes = true;
    o.Numbering = Numbering::Unnumbered;
    return o;
}

RunResult RunWithin(std::chrono::seconds limit, const QString& root, const IndexOptions& o, int threads = 0) {
    RunResult r;
    const bool inTime = FinishesWithin(limit, [&] { r = RunIndex(root, o, SysCalls::real(), threads); }, {});
    EXPECT_TRUE(inTime) << "the run did not end in " << limit.count() << " s";
    return r;
}

QStringList NamesIn(const ParsedFolder& f, bool withDesc) {
    QStringList names;
    for (const ParsedEntry& e : f.entries) names << (withDesc ? e.name + e.desc : e.name);
    return names;
}

}  // namespace

// Small but real roots under /proc and /sys. Their files change while they are read (a
// process's open descriptors, for one), so a run may end with "not found"; whatever it ends
// with, it ends, and its lists are well formed.
struct SystemRoot {
    const char* root;
    bool subfolders;
};
void PrintTo(const SystemRoot& root, std::ostream* os) { *os << root.root; }

class SystemRoots : public testing::TestWithParam<SystemRoot> {};

TEST_P(SystemRoots, End) {
    const SystemRoot c = GetParam();
    if (::access(c.root, R_OK | X_OK) != 0) GTEST_SKIP() << c.root << " is not readable here";
    for (const IndexOptions& base : {IndexOptions{}, EveryBoxDescribed()}) {
        IndexOptions o = base;
        o.IncludeSubfolders = c.subfolders;
        SCOPED_TRACE(o.ShowAttributes ? "every box" : "default boxes");
        const auto start = std::chrono::steady_clock::now();
        const QString root = QString::fromUtf8(c.root);
        const RunResult r = RunWithin(std::chrono::seconds(60), root, o);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        Report(std::string(c.root) + (o.ShowAttributes ? " (every box)" : "") + ": run", ms, "ms");
        CheckIndexShape(r, root, o, AnyEngineError());
    }
}

INSTANTIATE_TEST_SUITE_P(SystemTrees, SystemRoots,
                         testing::Values(SystemRoot{"/proc/self",
                                                    false},  // its cwd and root links lead to the whole file system
                                         SystemRoot{"/proc/self/fd", true}, SystemRoot{"/proc/self/fdinfo", true},
                                         SystemRoot{"/proc/self/net", true}, SystemRoot{"/proc/sys", true},
                                         SystemRoot{"/sys/kernel", false}, SystemRoot{"/sys/kernel/mm", true}),
                         [](const auto& info) { return CaseName(info.param.root); });

// What the rules make of /proc/self's own files: each is a regular file of size 0; a link
// counts by its target; the owner write bit decides "read-only".
TEST(SystemTrees, ProcSelfFilesByTheRules) {
    if (::access("/proc/self/comm", R_OK) != 0) GTEST_SKIP() << "no /proc here";
    IndexOptions o;
    o.IncludeSubfolders = false;
    const RunResult plain = RunWithin(std::chrono::seconds(60), U("/proc/self"), o);
    ASSERT_EQ(plain.error, "");
    const ParsedIndex p = CheckIndexShape(plain, U("/proc/self"), o, {});
    ASSERT_EQ(p.folders.size(), 1u);
    const QStringList names = NamesIn(p.folders[0], false);
    EXPECT_TRUE(names.contains("comm"));     // rw-r--r--
    EXPECT_TRUE(names.contains("exe"));      // a link to this program
    EXPECT_FALSE(names.contains("status"));  // r--r--r--: read-only
    EXPECT_FALSE(names.contains("fd"));      // a folder

    IndexOptions every = EveryBoxDescribed();
    every.IncludeSubfolders = false;
    const RunResult all = RunWithin(std::chrono::seconds(60), U("/proc/self"), every);
    ASSERT_EQ(all.error, "");
    const ParsedIndex q = CheckIndexShape(all, U("/proc/self"), every, {});
    ASSERT_EQ(q.folders.size(), 1u);
    const QStringList described = NamesIn(q.folders[0], true);
    EXPECT_TRUE(described.contains(U("comm：归档")));
    EXPECT_TRUE(described.contains(U("status：只读：归档")));
    EXPECT_EQ(q.folders[0].desc, U("：目录"));
}

namespace {

struct Unmount {
    std::string path;
    ~Unmount() {
        if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
    }
};

// The tree of the read-only tests, made in `dir`; false where extended attributes are not kept.
bool MakeReadOnlyTree(const std::string& dir) {
    auto file = [&](const char* rel, mode_t mode) {
        const int fd = ::open((dir + "/" + rel).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
        EXPECT_GE(fd, 0) << rel;
        if (fd >= 0) ::close(fd);
    };
    ::mkdir((dir + "/sub").c_str(), 0755);
    file("a.txt", 0644);
    file("ro.txt", 0444);
    file(".dot", 0644);
    file("sub/b.txt", 0644);
    file("sparse.img", 0644);
    EXPECT_EQ(::truncate((dir + "/sparse.img").c_str(), 8 << 20), 0);
    EXPECT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
    file("noindex.txt", 0644);
    return ::setxattr((dir + "/noindex.txt").c_str(), "user.xdg.robots.index", "false", 5, 0) == 0;
}

}  // namespace

// A root on a file system mounted read-only reads like any other: the engine writes nothing,
// and the read-only mount does not make files "read-only" (that is the owner write bit).
TEST(SystemTrees, RootOnAReadOnlyFileSystem) {
    if (const char* why = EnterPrivateMounts()) GTEST_SKIP() << why;
    enum class Mount { Tmpfs, ReadOnlyBind };
    for (Mount kind : {Mount::Tmpfs, Mount::ReadOnlyBind}) {
        SCOPED_TRACE(kind == Mount::Tmpfs ? "tmpfs remounted read-only" : "read-only bind mount");
        FixtureTree t;
        t.folder("M");
        const std::string M = t.path("M");
        Unmount unmount;
        bool xattrs = false;
        if (kind == Mount::Tmpfs) {
            if (::mount("vellomar-test", M.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755") != 0)
                GTEST_SKIP() << "mounting a tmpfs refused: " << std::strerror(errno);
            unmount.path = M;
            xattrs = MakeReadOnlyTree(M);
            ASSERT_EQ(::mount(nullptr, M.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr), 0)
                << std::strerror(errno);
        } else {
            t.folder("src");
            xattrs = MakeReadOnlyTree(t.path("src"));
            ASSERT_EQ(::mount(t.path("src").c_str(), M.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
            unmount.path = M;
            ASSERT_EQ(::mount(nullptr, M.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
        }
        ASSERT_LT(::open((M + "/new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), 0);
        ASSERT_EQ(errno, EROFS);

        const QString R = QString::fromStdString(M);
        IndexOptions o;
        o.Numbering = Numbering::Unnumbered;
        const RunResult plain = RunIndex(R, o);
        ASSERT_EQ(plain.error, "");
        const ParsedIndex p = CheckIndexShape(plain, R, o, {});
        ASSERT_EQ(p.folders.size(), 2u);
        EXPECT_EQ(NamesIn(p.folders[0], false), QStringList({"a.txt"}));
        EXPECT_EQ(p.folders[1].path, R + "/sub");
        EXPECT_EQ(NamesIn(p.folders[1], false), QStringList({"b.txt"}));

        const IndexOptions every = EveryBoxDescribed();
        const RunResult all = RunIndex(R, every);
        ASSERT_EQ(all.error, "");
        const ParsedIndex q = CheckIndexShape(all, R, every, {});
        ASSERT_EQ(q.folders.size(), 2u);
        QStringList root = NamesIn(q.folders[0], true);
        root.sort();
        QStringList expected = {U(".dot：隐藏：归档"), U("a.txt：归档"), U("pipe：系统"), U("ro.txt：只读：归档"),
                                U("sparse.img：归档：共享")};
        expected << (xattrs ? U("noindex.txt：归档：不索引") : U("noindex.txt：归档"));
        expected.sort();
        EXPECT_EQ(root, expected);
        EXPECT_EQ(q.folders[0].desc, U("：目录"));
        EXPECT_EQ(NamesIn(q.folders[1], true), QStringList({U("b.txt：归档")}));
    }
}
