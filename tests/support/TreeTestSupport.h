#pragma once
// Shared pieces of the tree tests: a reader that checks the shape of whatever a run left in
// its lists (complete or cut short by an error), fd-based helpers for trees whose paths reach
// the system's limit, a memory gauge and a guard that turns a hang into a failure.
#include "EngineTestSupport.h"
#include "FixtureTree.h"

#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <ostream>

// Readable failure messages: gtest shows texts instead of their UTF-16 units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// One file entry as a run listed it.
struct ParsedEntry {
    QString name;  // as shown (no numbers, no description)
    QString desc;  // the attribute description, "" when not shown
    QString key;
};

// One visited folder: its header and the entries under it.
struct ParsedFolder {
    qint64 number = 0;
    QString path;
    QString desc;
    qint64 parent = -1;  // number of the folder it was listed in; -1 for the root
    std::vector<ParsedEntry> entries;
};

struct ParsedIndex {
    std::vector<ParsedFolder> folders;
    // Entries of the folder a run was working on when an error ended it (it has no header).
    std::vector<ParsedEntry> unfinished;
    QString unfinishedFolder;
    qint64 files = 0;
};

// Errors a run may end with; a run given a changing tree can only meet missing paths.
const QStringList& AnyEngineError();
const QStringList& MissingPathErrors();

// Checks every property a run's result has by the index rules, whatever the tree did during
// the run, and returns what it read. `root` is the root text (no trailing "/"); `errors` the
// texts the run may end with. Failures are reported through gtest (ADD_FAILURE).
ParsedIndex CheckIndexShape(const RunResult& r, const QString& root, const IndexOptions& o, const QStringList& errors);

// Paths of whatever length: folders made one component at a time below `base`, files made
// relative to their folder, and trees removed without ever using a whole path.
void MakeFolderChain(const std::string& base, const std::vector<std::string>& parts);
void MakeFileAt(const std::string& folder, const std::string& name);
void RemoveTreeContents(const std::string& folder);
// Components (each at most `maxPart` bytes) that make `base` + "/" + ... exactly `length`
// bytes long.
std::vector<std::string> PartsForLength(std::size_t baseLength, std::size_t length, std::size_t maxPart = 200);
std::string Join(const std::string& base, const std::vector<std::string>& parts);

// A fixture whose contents go before the fixture removes its root, so that paths too long
// for whole-path calls leave nothing behind.
struct DeepFixture {
    FixtureTree tree;
    ~DeepFixture() { RemoveTreeContents(tree.root()); }
};

// Moves this process into a mount namespace of its own whose mounts are private, so that
// test mounts are seen by no one else and vanish with the process. Returns why not when
// mounting is not permitted here, else nullptr. Threads started afterwards share it.
const char* EnterPrivateMounts();

// A folder for a large generated tree: a tmpfs mounted there for the test where this process
// may mount (quick to fill, and gone at once when unmounted), else a plain folder of the
// fixture.
class ScratchFolder {
public:
    ScratchFolder(FixtureTree& tree, const std::string& rel);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    const char* fileSystem() const { return mounted_ ? "tmpfs" : "the temporary folder's file system"; }

private:
    std::string path_;
    bool mounted_ = false;
};

// Peak resident memory of this process since the last reset, in KiB.
void ResetPeakMemory();
long PeakMemoryKiB();
long CurrentMemoryKiB();

// Runs `fn` on its own thread and waits at most `limit` for it. When it is late, `unstick`
// is called (it should release whatever the run waits on) and false is returned once the
// thread has ended. Returns true when `fn` ended in time.
bool FinishesWithin(std::chrono::milliseconds limit, const std::function<void()>& fn,
                    const std::function<void()>& unstick);

// A run with its wall time and how far it raised the process's peak memory (the lists and
// everything the run held at once; the test's own copies of the lines are made afterwards).
struct MeasuredRun {
    RunResult result;
    double ms = 0;
    double peakGrowthMiB = 0;
};
MeasuredRun RunMeasured(const QString& root, const IndexOptions& o = {}, int threads = 0);

// Compares two long lists line by line, reporting only the first difference.
void ExpectSameLines(const QStringList& actual, const QStringList& expected, const char* what);

// Prints a measurement and records it in the test's XML output.
void Report(const std::string& what, double value, const char* unit);
