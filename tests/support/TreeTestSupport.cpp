/*
 * Parses the output of index runs back into folders and entries to check it, and sets up the
 * conditions such runs are tried under. CheckIndexShape() walks lines and keys together and
 * reports breaks of the format as test failures; RunMeasured() calls BuildIndex() and adds time
 * and memory figures to the result. Folder trees are made and removed through directory
 * descriptors, one component at a time, so they may lie deeper than one path could name.
 */
#include "TreeTestSupport.h"

#include "PathServices.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

bool HasControl(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 0x20) return true;
    return false;
}

// Splits "text；属性desc" when descriptions are shown.
bool SplitDescription(const QString& text, bool shown, QString* base, QString* desc) {
    if (!shown) {
        *base = text;
        desc->clear();
        return true;
    }
    // The last marker counts, so an earlier one stays part of the name: "a；属性b；属性：x" gives the
    // base "a；属性b" and the description "：x". The 3 skipped below is the marker's length.
    const qsizetype at = text.lastIndexOf(S("；属性"));
    if (at < 0) return false;
    *base = text.left(at);
    *desc = text.mid(at + 3);
    // Accepts an empty description or words each led by "：", so "：x：y" passes while "x" and a lone
    // "：" do not.
    static const QRegularExpression words(S("^(：[^：；]+)*$"));
    return words.match(*desc).hasMatch();
}

// Reads one entry line; false when it is not one.
bool ParseEntry(const QString& line, const QString& key, const IndexOptions& o, qint64 expectT, qint64 expectN,
                qint64 expectK, const QString& folder, ParsedEntry* out, QString* why) {
    // Two leading spaces set an entry apart from a header. Continuous numbering gives "  7．a.txt"
    // for the seventh file of the whole index; per-folder numbering gives "  2．3  a.txt" for the
    // third file of folder 2.
    static const QRegularExpression continuous(S("^  (\\d+)．(.+)$"));
    static const QRegularExpression perFolder(S("^  (\\d+)．(\\d+)  (.+)$"));
    static const QRegularExpression unnumbered(S("^  (.+)$"));
    const auto refuse = [why](const char* reason) {
        *why = QString::fromUtf8(reason);
        return false;
    };
    QString shown;
    // The caller counts along, so a gap, repeat or swap fails at the first line it touches.
    // expectT runs through the whole index; expectN is the folder's number and expectK the place
    // in it, from 1.
    if (o.Numbering == Numbering::Continuous) {
        const auto m = continuous.match(line);
        if (!m.hasMatch()) return refuse("not an entry");
        if (m.captured(1).toLongLong() != expectT) return refuse("file number out of sequence");
        shown = m.captured(2);
    } else if (o.Numbering == Numbering::PerFolder) {
        const auto m = perFolder.match(line);
        if (!m.hasMatch()) return refuse("not an entry");
        if (m.captured(1).toLongLong() != expectN) return refuse("entry carries another folder's number");
        if (m.captured(2).toLongLong() != expectK) return refuse("entry number within its folder out of sequence");
        shown = m.captured(3);
    } else {
        const auto m = unnumbered.match(line);
        if (!m.hasMatch()) return refuse("not an entry");
        shown = m.captured(1);
    }
    if (!SplitDescription(shown, o.ShowAttributes, &out->name, &out->desc)) return refuse("bad description");
    if (out->name.isEmpty() || out->name.contains(u'/')) return refuse("bad name");
    out->key = key;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    // After the prefix only a bare name may follow: in folder "/r/a", the key "/r/a/x" passes
    // while "/r/ab/x" and "/r/a/b/x" do not.
    if (!key.startsWith(prefix) || key.mid(prefix.size()).contains(u'/'))
        return refuse("key is not a path in its folder");
    const QString keyName = key.mid(prefix.size());
    const QString expected = o.StripExtension ? paths::BareNameOf(keyName) : keyName;
    if (expected != out->name) return refuse("key and line name different files");
    return true;
}

// The slash is part of the test, so with root "/r/a" the path "/r/ab" is outside.
bool UnderRoot(const QString& path, const QString& root) {
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

}  // namespace

const QStringList& AnyEngineError() {
    static const QStringList e = {"The specified path is too long", "The path format is not supported",
                                  "Invalid characters in path", "The specified path was not found",
                                  "The specified file was not found"};
    return e;
}

const QStringList& MissingPathErrors() {
    static const QStringList e = {"The specified path was not found", "The specified file was not found"};
    return e;
}

// Moves one cursor, i, over the lines: the summary of a completed run, then headers with their
// entries, then what an error left over. A break in the structure returns what was parsed so far,
// since later lines could not be assigned; smaller mismatches are reported and the walk goes on.
ParsedIndex CheckIndexShape(const RunResult& r, const QString& root, const IndexOptions& o, const QStringList& errors) {
    ParsedIndex p;
    const bool complete = r.error.isEmpty();
    if (r.lines.size() != r.keys.size()) {
        ADD_FAILURE() << "lines and keys differ in length: " << r.lines.size() << " vs " << r.keys.size();
        return p;
    }
    for (const QString& l : r.lines)
        if (HasControl(l)) ADD_FAILURE() << "line holds a control character: " << l.toStdString();
    qsizetype i = 0;
    // A completed run shows its lines in one append between two status texts and puts the summary
    // first. A failed run is expected to stop after the first status, with its partial lines in
    // the list but not shown.
    if (complete) {
        EXPECT_EQ(r.calls, QStringList({"clear", S("status:正在索引"), "append", S("status:索引完毕")}));
        EXPECT_EQ(r.shown, r.lines);
        if (r.lines.isEmpty() || r.keys[0] != "AllFile") {
            ADD_FAILURE() << "a completed run has no summary";
            return p;
        }
        i = 1;
    } else {
        EXPECT_TRUE(errors.contains(r.error)) << "not an error this run may end with: " << r.error.toStdString();
        EXPECT_EQ(r.calls, QStringList({"clear", S("status:正在索引")}));
        EXPECT_TRUE(r.shown.isEmpty());
    }

    // The greedy path group reaches to the last "]" that fits, so "0．[/r/a]b]下无文件" gives the path
    // "/r/a]b". That wording has no count and leaves group 3 empty, read below as zero entries.
    static const QRegularExpression header(S("^(\\d+)．\\[(.*)\\](?:下的文件共(\\d+)个|下无文件)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QHash<QString, qint64> numberOf;
    qint64 lastParent = -1;
    while (i < r.lines.size()) {
        const QString& line = r.lines[i];
        if (r.keys[i] == "AllFile" || line.startsWith(u'[')) {
            ADD_FAILURE() << "summary line at " << i;
            return p;
        }
        if (r.keys[i] != "Directory") break;  // entries without a header: the folder in progress
        const auto m = header.match(line);
        if (!m.hasMatch()) {
            ADD_FAILURE() << "keyed as a header but not one: " << line.toStdString();
            return p;
        }
        ParsedFolder f;
        f.number = m.captured(1).toLongLong();
        // A folder joins p only after its entries are read, so the count so far is the number this
        // header must carry; the root is 0.
        if (f.number != static_cast<qint64>(p.folders.size())) {
            ADD_FAILURE() << "folder number out of sequence: " << line.toStdString();
            return p;
        }
        if (!SplitDescription(m.captured(2), o.ShowAttributes, &f.path, &f.desc)) {
            ADD_FAILURE() << "bad folder description: " << line.toStdString();
            return p;
        }
        if (f.number == 0) {
            EXPECT_EQ(f.path, root);
        } else {
            if (!UnderRoot(f.path, root) || f.path == root)
                ADD_FAILURE() << "folder outside the root: " << f.path.toStdString();
            const QString parent = f.path.left(f.path.lastIndexOf(u'/'));
            const auto it = numberOf.find(parent);
            if (it == numberOf.end()) {
                ADD_FAILURE() << "folder whose parent was never visited: " << f.path.toStdString();
                return p;
            }
            f.parent = *it;
            // Breadth first: folders come in the order their parents were visited.
            EXPECT_GE(f.parent, lastParent) << f.path.toStdString();
            // Kept for the next folder: parents numbered 0, 0, 1, 2 are in order, while 0, 1, 0
            // fails at the third.
            lastParent = f.parent;
        }
        if (numberOf.contains(f.path)) ADD_FAILURE() << "folder visited twice by one path: " << f.path.toStdString();
        numberOf.insert(f.path, f.number);
        const qint64 k = m.captured(3).isEmpty() ? 0 : m.captured(3).toLongLong();
        if (!m.captured(3).isEmpty() && k == 0) ADD_FAILURE() << "header counts 0 files: " << line.toStdString();
        ++i;
        // Reads exactly as many entries as the header announces; a surplus one ends the outer loop
        // by its key and is judged by the checks after it.
        for (qint64 j = 1; j <= k; ++j, ++i) {
            ParsedEntry e;
            QString why;
            if (i >= r.lines.size() ||
                !ParseEntry(r.lines[i], r.keys[i], o, p.files + 1, f.number, j, f.path, &e, &why)) {
                ADD_FAILURE() << "header " << line.toStdString() << " is not followed by its " << k
                              << " entries: " << why.toStdString()
                              << (i < r.lines.size() ? " at " + r.lines[i].toStdString() : std::string());
                return p;
            }
            ++p.files;
            f.entries.push_back(std::move(e));
        }
        p.folders.push_back(std::move(f));
    }
    // Entries left without a header: only an error can leave them, all of one folder.
    if (i < r.lines.size()) {
        if (complete) {
            ADD_FAILURE() << "entries without a header in a completed run: " << r.lines[i].toStdString();
            return p;
        }
        const QString& firstKey = r.keys[i];
        p.unfinishedFolder = firstKey.left(firstKey.lastIndexOf(u'/'));
        if (!UnderRoot(p.unfinishedFolder, root)) ADD_FAILURE() << "entry outside the root: " << firstKey.toStdString();
        if (numberOf.contains(p.unfinishedFolder))
            ADD_FAILURE() << "entries of a finished folder after its block: " << firstKey.toStdString();
        // The folder number passed on is the one the absent header would have had: after folders 0
        // to 4, these entries must carry 5 where numbering is per folder.
        for (qint64 j = 1; i < r.lines.size(); ++i, ++j) {
            ParsedEntry e;
            QString why;
            if (r.keys[i] == "Directory" || r.keys[i] == "AllFile" ||
                !ParseEntry(r.lines[i], r.keys[i], o, p.files + 1, static_cast<qint64>(p.folders.size()), j,
                            p.unfinishedFolder, &e, &why)) {
                ADD_FAILURE() << "bad line after the last header: " << r.lines[i].toStdString() << " ("
                              << why.toStdString() << ")";
                return p;
            }
            ++p.files;
            p.unfinished.push_back(std::move(e));
        }
    }
    if (complete) {
        if (p.folders.empty()) {
            ADD_FAILURE() << "a completed run visited no folder";
            return p;
        }
        // The root is not counted among the subfolders: 3 folders visited and 7 files must read as
        // 2 and 7.
        EXPECT_EQ(r.lines[0], "[" + root + S("]下的子目录共") + QString::number(p.folders.size() - 1) +
                                  S("个，文件共") + QString::number(p.files) + S("个"));
    }
    return p;
}

// ---- Paths of any length ----

namespace {

// O_NOFOLLOW makes a symbolic link fail to open, so neither building nor removing a tree leaves it
// through a link.
int OpenFolderAt(int dir, const char* name) {
    return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens a folder of any path length by walking it one component at a time.
int OpenDeep(const std::string& path) {
    // The walk starts at "/" with pos just behind it, so the path must be absolute. A component
    // that cannot be opened gives -1; otherwise the caller must close the result.
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t pos = 1;
    while (fd >= 0 && pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (end > pos) {
            const int next = ::openat(fd, path.substr(pos, end - pos).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        pos = end + 1;
    }
    return fd;
}

// Removes everything below the folder open as `top` (which stays open), holding one folder
// open at a time, so that depth costs no descriptors and no path is ever too long.
void RemoveContentsAt(int top) {
    // A copy, so that closing cur on the way down leaves the caller's descriptor open.
    int cur = ::dup(top);
    std::vector<std::string> names;           // the way down from `top`
    std::set<std::pair<dev_t, ino_t>> tried;  // folders gone through that could not be emptied
    while (cur >= 0) {
        std::string sub;
        if (DIR* d = ::fdopendir(::dup(cur))) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n == "." || n == ".." || ::unlinkat(cur, n.c_str(), 0) == 0) continue;
                struct stat st;
                // Only the first folder that resists removal is noted, to be entered after the
                // listing; others wait for a later pass. Those in tried are left out, or one that
                // cannot be removed would be entered again without end.
                if (sub.empty() && ::unlinkat(cur, n.c_str(), AT_REMOVEDIR) != 0 &&
                    ::fstatat(cur, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !tried.count({st.st_dev, st.st_ino}))
                    sub = n;
            }
            ::closedir(d);
        }
        if (!sub.empty()) {
            const int next = OpenFolderAt(cur, sub.c_str());
            if (next >= 0) {
                ::fchmod(next, 0700);
                ::close(cur);
                cur = next;
                names.push_back(sub);
                continue;
            }
        }
        // Emptied (or nothing more can be done here): go back up and remove it.
        if (names.empty()) break;
        struct stat self;
        if (::fstat(cur, &self) == 0) tried.insert({self.st_dev, self.st_ino});
        // Going up through ".." needs neither a path nor a descriptor kept for the parent.
        const int parent = ::openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(cur);
        cur = parent;
        if (cur >= 0) ::unlinkat(cur, names.back().c_str(), AT_REMOVEDIR);
        names.pop_back();
    }
    if (cur >= 0) ::close(cur);
}

}  // namespace

void MakeFolderChain(const std::string& base, const std::vector<std::string>& parts) {
    int fd = OpenDeep(base);
    if (fd < 0) throw std::runtime_error("open " + base + ": " + std::strerror(errno));
    for (const std::string& part : parts) {
        // An existing part is accepted, so chains can share their first folders; if it is not a
        // folder, the open below fails.
        if (::mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error("mkdir " + part + ": " + std::strerror(errno));
        const int next = OpenFolderAt(fd, part.c_str());
        ::close(fd);
        fd = next;
        if (fd < 0) throw std::runtime_error("open " + part + ": " + std::strerror(errno));
    }
    ::close(fd);
}

void MakeFileAt(const std::string& folder, const std::string& name) {
    const int dir = OpenDeep(folder);
    if (dir < 0) throw std::runtime_error("open folder for " + name + ": " + std::strerror(errno));
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Saved because close() may overwrite errno before the message is made.
    const int err = errno;
    ::close(dir);
    if (fd < 0) throw std::runtime_error("create " + name + ": " + std::strerror(err));
    ::close(fd);
}

void RemoveTreeContents(const std::string& folder) {
    const int fd = OpenDeep(folder);
    if (fd < 0) return;
    RemoveContentsAt(fd);
    ::close(fd);
}

// Makes names so that the base plus a slash and a name for each comes to exactly length bytes.
// From 10 to 267 with maxPart 255, a full first name would leave room for a slash alone, so it is
// cut to 254 and the second has 1 byte: 10 + 255 + 2 = 267. The gap must be zero or at least two
// bytes, and maxPart at least 2, or an empty name could result.
std::vector<std::string> PartsForLength(std::size_t baseLength, std::size_t length, std::size_t maxPart) {
    std::vector<std::string> parts;
    std::size_t used = baseLength;
    char fill = 'a';
    while (used < length) {
        // Each part costs its "/" too; never leave less than two bytes for the last one.
        std::size_t left = length - used - 1;
        std::size_t n = left <= maxPart ? left : std::min(maxPart, left - 2);
        parts.push_back(std::string(n, fill));
        fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
        used += n + 1;
    }
    return parts;
}

std::string Join(const std::string& base, const std::vector<std::string>& parts) {
    std::string p = base;
    for (const std::string& s : parts) p += "/" + s;
    return p;
}

// ---- Mounts ----

const char* EnterPrivateMounts() {
    // Tried once per process and the outcome kept, null meaning success. unshare() moves only the
    // calling thread, and threads it starts later inherit the namespace, so the first call belongs
    // before any workers start.
    static const char* refusal = []() -> const char* {
        if (::geteuid() != 0) return "mounting needs root";
        if (::unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS) refused";
        // Where "/" is a shared mount, new mounts would otherwise spread back to the system's
        // namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "making mounts private refused";
        return nullptr;
    }();
    return refusal;
}

ScratchFolder::ScratchFolder(FixtureTree& tree, const std::string& rel) : path_(tree.path(rel)) {
    // The mount point must exist first; if mounting is refused, it serves as an ordinary folder.
    tree.folder(rel);
    mounted_ =
        EnterPrivateMounts() == nullptr && ::mount("vellomar-scratch", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                                   "size=256m,nr_inodes=1000000,mode=0755") == 0;
}

ScratchFolder::~ScratchFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

// ---- Memory ----

namespace {
long StatusField(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    // In a line such as "VmRSS:   1234 kB", n + 1 steps over the name and colon, and strtol()
    // skips the blanks and stops at the unit: 1234.
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}
}  // namespace

void ResetPeakMemory() {
    // "5" resets the peak resident set size to the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
}

long PeakMemoryKiB() { return StatusField("VmHWM"); }
long CurrentMemoryKiB() { return StatusField("VmRSS"); }

namespace {
// Records the view calls like RecordingView, without copying the lines during the run.
struct CountingView : IndexView {
    QStringList calls;
    qsizetype appended = 0;
    void clearList() override { calls << "clear"; }
    void showMessage(const QString& t) override { calls << "message:" + t; }
    void setStatus(const QString& t) override { calls << "status:" + t; }
    void appendLines(const IndexList& lines) override {
        calls << "append";
        appended += lines.count();
    }
};
}  // namespace

MeasuredRun RunMeasured(const QString& root, const IndexOptions& o, int threads) {
    MeasuredRun m;
    CountingView view;
    IndexList lines;
    IndexKeyList keys;
    // Reset before the baseline is read, or an earlier peak would count as growth of this run.
    ResetPeakMemory();
    const long before = CurrentMemoryKiB();
    const auto start = std::chrono::steady_clock::now();
    try {
        BuildIndex(root, o, view, lines, keys, SysCalls::real(), threads);
    } catch (const AppError& e) {
        m.result.error = e.text();
    }
    m.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Read before the lists are converted below, as those copies could raise the peak. Growth of
    // 51200 KiB comes out as 50.0 MiB.
    m.peakGrowthMiB = (PeakMemoryKiB() - before) / 1024.0;
    m.result.lines = lines.toStringList();
    m.result.keys = keys.toStringList();
    m.result.calls = view.calls;
    // The view counted the lines without keeping them, so an equal count stands for equal content;
    // otherwise shown stays empty.
    if (view.appended == lines.count() && view.calls.contains("append")) m.result.shown = m.result.lines;
    return m;
}

// ---- Hangs ----

bool FinishesWithin(std::chrono::milliseconds limit, const std::function<void()>& fn,
                    const std::function<void()>& unstick) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread worker([&] {
        fn();
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    bool inTime;
    {
        std::unique_lock lock(m);
        inTime = cv.wait_for(lock, limit, [&] { return done; });
    }
    // The answer is settled before unstick runs, so a run freed by it still counts as late. The
    // join has no limit: unless unstick lets fn return, this call hangs too. It cannot be left
    // out, since the worker uses this function's locals.
    if (!inTime && unstick) unstick();
    worker.join();
    return inTime;
}

// Reports only the first difference, since one missing line shifts all that follow; the lengths
// are compared when the shared part is equal.
void ExpectSameLines(const QStringList& actual, const QStringList& expected, const char* what) {
    const qsizetype n = std::min(actual.size(), expected.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << what << " differ first at " << i << ": " << actual[i].toStdString() << " instead of "
                          << expected[i].toStdString();
            return;
        }
    }
    EXPECT_EQ(actual.size(), expected.size()) << what;
}

void Report(const std::string& what, double value, const char* unit) {
    std::printf("[  MEASURE ] %s: %.1f %s\n", what.c_str(), value, unit);
    std::fflush(stdout);
    ::testing::Test::RecordProperty(what, std::to_string(value) + " " + unit);
}
