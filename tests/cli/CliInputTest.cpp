// Files named on vellomar-cli's command line that are no plain files: a FIFO nobody writes
// to, a pipe that stays silent, a device without end, a name that is no UTF-8.
#include "CliTestSupport.h"
#include "FaultSupport.h"
#include "FixtureTree.h"
#include "OutputTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A small tree and a snapshot of it, outside it.
struct Scene {
    FixtureTree tree, store;
    std::string snapshot;
    Scene() {
        tree.file("keep.txt");
        tree.file("drop.log");
        snapshot = store.path("snap.jsonl");
        const CliResult r = RunCli({"index", tree.root(), "-o", snapshot});
        EXPECT_EQ(r.status, 0) << r.err;
    }
};

using Clock = std::chrono::steady_clock;

// Waits until vellomar-cli, started as `pid`, has `path` open: by then its signal handlers
// are in place and it waits on the file. (Before its exec the child holds what the test has
// open.) A loaded machine may take its time to start a program.
bool WaitUntilOpen(pid_t pid, const std::string& path) {
    namespace fs = std::filesystem;
    const std::string proc = "/proc/" + std::to_string(pid);
    const fs::path program = fs::canonical(VELLOMAR_CLI);
    for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
        std::error_code error;
        if (fs::read_symlink(proc + "/exe", error) == program)
            for (fs::directory_iterator it(proc + "/fd", error), last; !error && it != last; it.increment(error))
                if (fs::read_symlink(it->path(), error) == path) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// Whatever a read waits on (a FIFO without a writer, in open() or in read(); a pipe whose
// writer says nothing), Ctrl-C and SIGTERM end the run at once with 128 + the signal. The run
// must still be waiting when the signal comes, and must end by itself (not be killed by it).
TEST(CliInput, ASignalEndsAnyWait) {
    Scene s;
    s.store.fifo("silent");
    const std::string fifo = s.store.path("silent");
    const std::string catalog = s.store.path("catalog.sqlite");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool writer;  // a writer holds the FIFO open and writes nothing
        int signal;
    } cases[] = {
        {"diff OLD without writer, SIGINT", {"diff", fifo, s.snapshot}, false, SIGINT},
        {"diff NEW without writer, SIGTERM", {"diff", s.snapshot, fifo}, false, SIGTERM},
        {"diff both silent, SIGINT", {"diff", fifo, fifo}, true, SIGINT},
        {"diff NEW silent, SIGTERM", {"diff", s.snapshot, fifo}, true, SIGTERM},
        {"exclude-from without writer, SIGINT",
         {"index", s.tree.root(), "--exclude-from", fifo, "-o", s.store.path("out.jsonl")},
         false,
         SIGINT},
        {"exclude-from silent, SIGTERM", {"index", s.tree.root(), "--exclude-from", fifo}, true, SIGTERM},
        {"catalog import without writer, SIGINT", {"catalog", "import", fifo, "--catalog", catalog}, false, SIGINT},
        {"catalog import silent, SIGTERM", {"catalog", "import", fifo, "--catalog", catalog}, true, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // O_RDWR opens a FIFO at once on Linux; the run then sees a writer that never writes.
        const int writer = c.writer ? ::open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
        const pid_t pid = StartCli(c.args, s.store.root());
        ASSERT_TRUE(WaitUntilOpen(pid, fifo));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0)
            << "ended before the signal: " << ReadBytes(s.store.path("cli.err"));
        const auto sent = Clock::now();
        ::kill(pid, c.signal);
        HangGuard guard(std::string("vellomar-cli did not stop: ") + c.name, 20);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        if (writer >= 0) ::close(writer);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << ReadBytes(s.store.path("cli.err"));
        EXPECT_LT(waited.count(), 2000);
        EXPECT_EQ(ReadBytes(s.store.path("cli.out")), "");
    }
    EXPECT_FALSE(std::filesystem::exists(s.store.path("out.jsonl")));
    const CliResult scans = RunCli({"catalog", "list", "--scans", "--catalog", catalog});
    EXPECT_EQ(scans.out, "") << "an interrupted import stored nothing";
}

// A device without end or a file far too large is refused with status 2 and a message naming
// it, before it fills the memory; a pipe with a writer is read to its end.
TEST(CliInput, EndlessInputIsRefusedAndPipesAreRead) {
    Scene s;
    // A sparse 8 GiB file: a reader that reserves memory by the size, or reads it whole, fails.
    s.store.sparse("sparse.jsonl", 8LL << 30);
    const std::string sparse = s.store.path("sparse.jsonl");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"diff /dev/zero", {"diff", s.snapshot, "/dev/zero"}, "/dev/zero: line 1 is longer than 1 MiB"},
        {"diff sparse", {"diff", sparse, s.snapshot}, "sparse.jsonl: line 1 is longer than 1 MiB"},
        {"exclude-from /dev/zero",
         {"index", s.tree.root(), "--exclude-from", "/dev/zero"},
         "the exclude file \"/dev/zero\" is larger than 4 MiB"},
        {"catalog import /dev/zero",
         {"catalog", "import", "/dev/zero", "--catalog", s.store.path("catalog.sqlite")},
         "/dev/zero:1: the line is longer than 1 MiB"},
        {"exclude-from missing",
         {"index", s.tree.root(), "--exclude-from", s.store.path("none")},
         "cannot read the exclude file \"" + s.store.path("none") + "\": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HangGuard guard(std::string("vellomar-cli did not give up: ") + c.name, 20);
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }

    // Patterns through a FIFO whose writer comes after the run has begun.
    s.store.fifo("patterns");
    const std::string fifo = s.store.path("patterns");
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        WriteBytes(fifo, "*.log\n");
    });
    const CliResult piped = RunCli({"index", s.tree.root(), "--format", "jsonl", "--exclude-from", fifo});
    writer.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("keep.txt"), std::string::npos);
    EXPECT_EQ(piped.out.find("\"path\":\"drop.log\""), std::string::npos);

    // A snapshot through a FIFO (as from <(ssh host cat snapshot)): its writer comes late,
    // says nothing for a while once both ends are open, then writes in two pieces.
    s.store.fifo("remote.jsonl");
    const std::string remote = s.store.path("remote.jsonl");
    std::thread sender([&] {
        // A reader that gives up early must fail the test, not end it with SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string text = ReadBytes(s.snapshot);
        const int fd = ::open(remote.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::size_t half = text.size() / 2;
        EXPECT_EQ(::write(fd, text.data(), half), static_cast<ssize_t>(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(::write(fd, text.data() + half, text.size() - half), static_cast<ssize_t>(text.size() - half));
        ::close(fd);
    });
    const std::string catalog = s.store.path("piped.sqlite");
    const CliResult imported = RunCli({"catalog", "import", remote, "--catalog", catalog, "-q"});
    sender.join();
    EXPECT_EQ(imported.status, 0) << imported.err;
    const CliResult exported = RunCli({"catalog", "export", "1", "--catalog", catalog});
    EXPECT_EQ(exported.out, RunCli({"index", s.tree.root()}).out);
}

// Snapshot names are used as the bytes given, also when they are no UTF-8.
TEST(CliInput, DiffOpensNamesThatAreNoUtf8) {
    Scene s;
    const std::string odd = s.store.path("o\xff.jsonl");
    WriteBytes(odd, ReadBytes(s.snapshot));
    const CliResult r = RunCli({"diff", odd, s.snapshot});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 added, 0 removed, 0 changed, 0 moved, 0 unknown, 2 unchanged\n");
    const CliResult missing = RunCli({"diff", s.store.path("n\xff.jsonl"), s.snapshot});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}
