// A folder someone else made, changed under a run: a file that the run has looked at and found
// worth opening (a sparse file, when the index shows attributes) is handed to a device node
// before it is opened. Opening a device can act on it, so the run must not open it.
#include "FaultSupport.h"
#include "FixtureTree.h"
#include "SysCalls.h"
#include "EngineTestSupport.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Gives the name to another node right after statx has looked at it, as another account could
// at that moment, and watches that node for any open.
struct SwappingSysCalls : SysCalls {
    std::string folder, name;
    std::function<void(const std::string&)> swap;
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::atomic<bool> swapped{false};
    std::string afterSwap;

    ~SwappingSysCalls() override { ::close(watch); }
    int statxAt(int dirfd, const char* entry, bool follow, struct statx* out) override {
        const int r = SysCalls::statxAt(dirfd, entry, follow, out);
        if (follow && name == entry && !swapped.exchange(true)) {
            const std::string path = folder + "/" + name;
            swap(path);
            ::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE | IN_DONT_FOLLOW);
            afterSwap = SnapshotOf(folder);
        }
        return r;
    }
    bool opened() const {
        alignas(inotify_event) char buf[4096];
        return ::read(watch, buf, sizeof buf) > 0;
    }
};

}  // namespace

TEST(HostileTree, FileLookedAtThenHandedToADeviceIsNeverOpened) {
    FixtureTree t;
    t.file("R/a.txt");
    t.sparse("R/trap.txt", 1 << 20);  // a hole that the attribute text must look for
    SwappingSysCalls sys;
    sys.folder = t.path("R");
    sys.name = "trap.txt";
    int made = 0;
    sys.swap = [&](const std::string& path) {
        ::unlink(path.c_str());
        made = ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0 ? 0 : errno;  // /dev/null's numbers
    };
    IndexOptions options;
    options.ShowAttributes = true;
    const std::vector<std::string> fds = OpenDescriptors();
    RunResult r;
    {
        HangGuard guard("a run over a file handed to a device", 60);
        r = RunIndex(t.rootText() + "/R", options, sys, 1);
    }
    ASSERT_TRUE(sys.swapped) << "the stand-in for statx was not reached";
    if (made != 0) GTEST_SKIP() << "mknod not permitted here: " << std::strerror(made);

    EXPECT_FALSE(sys.opened()) << "the device node was opened";
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.calls.value(r.calls.size() - 1), U("status:索引完毕"));
    EXPECT_EQ(r.lines.filter(U("trap.txt；属性")).size(), 1) << r.lines.join("\n").toStdString();
    EXPECT_EQ(SnapshotOf(t.path("R")), sys.afterSwap);
    EXPECT_EQ(OpenDescriptors(), fds);
}
