// Trees at the edges of what a Linux file system holds: a very wide folder, a very deep one,
// paths at the byte limit and just over it, and names of the longest Chinese a name can hold.
// Each is checked line for line against what the index rules give, and the wide and deep
// runs report their time and peak memory.
#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString N(qint64 n) { return QString::number(n); }

QString Summary(const QString& root, qint64 folders, qint64 files) {
    return "[" + root + U("]下的子目录共") + N(folders) + U("个，文件共") + N(files) + U("个");
}
QString Header(qint64 n, const QString& path, qint64 files) {
    return N(n) + U("．[") + path + (files ? U("]下的文件共") + N(files) + U("个") : U("]下无文件"));
}
QString Entry(qint64 t, const QString& name) { return U("  ") + N(t) + U("．") + name; }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

void OnFileSystem(const ScratchFolder& s) {
    std::printf("[  MEASURE ] made on %s\n", s.fileSystem());
    ::testing::Test::RecordProperty("file system", s.fileSystem());
}

}  // namespace

// 200,000 entries in one folder: 199,800 files of mixed names and 200 empty subfolders.
TEST(HardTrees, FolderOf200000Entries) {
    constexpr int Files = 199800, Folders = 200;
    DeepFixture f;  // where no tmpfs can be mounted: removes the entries one call each
    const ScratchFolder scratch(f.tree, "R");
    const std::string R = scratch.path();
    OnFileSystem(scratch);
    {
        const int dir = ::open(R.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        const char* exts[] = {".txt", ".doc", "", ".pdf"};
        char name[64];
        for (int i = 0; i < Files; ++i) {
            if (i % 10 == 0)
                std::snprintf(name, sizeof name, "文件%06d.txt", i);
            else
                std::snprintf(name, sizeof name, "f%06d%s", i, exts[i % 4]);
            ASSERT_EQ(::mknodat(dir, name, S_IFREG | 0644, 0), 0) << name;
        }
        for (int i = 0; i < Folders; ++i) {
            std::snprintf(name, sizeof name, "sub%03d", i);
            ASSERT_EQ(::mkdirat(dir, name, 0755), 0);
        }
        ::close(dir);
    }

    const MeasuredRun m = RunMeasured(Q(R));
    Report("200,000 entries: run", m.ms, "ms");
    Report("200,000 entries: peak memory growth", m.peakGrowthMiB, "MiB");
    ASSERT_EQ(m.result.error, "");

    // The files in listing order, then one header per subfolder in listing order.
    QStringList lines = {Summary(Q(R), Folders, Files), Header(0, Q(R), Files)};
    QStringList keys = {"AllFile", "Directory"};
    QStringList subLines, subKeys;
    qint64 n = 0;
    for (const std::string& name : ListingOrder(R)) {
        if (name.rfind("sub", 0) == 0) {
            subLines << Header(static_cast<qint64>(subLines.size()) + 1, Q(R + "/" + name), 0);
            subKeys << "Directory";
        } else {
            lines << Entry(++n, QString::fromUtf8(name));
            keys << Q(R + "/" + name);
        }
    }
    ASSERT_EQ(n, Files);
    ExpectSameLines(m.result.lines, lines + subLines, "lines");
    ExpectSameLines(m.result.keys, keys + subKeys, "keys");
    // The lists of such a run are a few tens of MiB; ASan's red zones and quarantine add more.
    EXPECT_LT(m.peakGrowthMiB, Sanitized ? 600 : 150);
}

// 1,000 folders, each inside the last, each holding one file.
TEST(HardTrees, DepthOf1000Folders) {
    constexpr int Depth = 1000;
    DeepFixture f;  // where no tmpfs can be mounted: removed without whole paths a thousand parts long
    const ScratchFolder scratch(f.tree, "R");
    const std::string R = scratch.path();
    OnFileSystem(scratch);
    int dir = ::open(R.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i <= Depth && dir >= 0; ++i) {
        ASSERT_EQ(::mknodat(dir, "f.txt", S_IFREG | 0644, 0), 0);
        if (i == Depth) break;
        ASSERT_EQ(::mkdirat(dir, "d", 0755), 0);
        const int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    ASSERT_GE(dir, 0);
    ::close(dir);

    for (int threads : {1, 0}) {
        const MeasuredRun m = RunMeasured(Q(R), {}, threads);
        const std::string label = threads == 1 ? "depth 1000, one thread" : "depth 1000, default threads";
        Report(label + ": run", m.ms, "ms");
        Report(label + ": peak memory growth", m.peakGrowthMiB, "MiB");
        ASSERT_EQ(m.result.error, "");
        QStringList lines = {Summary(Q(R), Depth, Depth + 1)}, keys = {"AllFile"};
        QString folder = Q(R);
        for (int i = 0; i <= Depth; ++i) {
            lines << Header(i, folder, 1) << Entry(i + 1, "f.txt");
            keys << "Directory" << folder + "/f.txt";
            folder += "/d";
        }
        ExpectSameLines(m.result.lines, lines, "lines");
        ExpectSameLines(m.result.keys, keys, "keys");
        EXPECT_LT(m.peakGrowthMiB, Sanitized ? 200 : 50);
    }
}

// Paths are limited in bytes: 4095 bytes is the longest path the system takes, 4096 is "too
// long" for the engine as for the kernel, whether the path is a file's, a folder's or the
// root's, and however few characters its bytes make.
TEST(HardTrees, PathsAtTheByteLimit) {
    enum class Kind { File, Folder, Root };
    const std::string pool = "索引文件夹目录名称测试中文";
    std::string chinese;
    for (int i = 0; i < 85; ++i) chinese += pool.substr(3 * (i % 13), 3);
    ASSERT_EQ(chinese.size(), 255u);
    struct Case {
        const char* what;
        Kind kind;
        std::size_t length;
        std::string lastName;  // the path's last part, or "" for filler
        const char* inside;    // a file in the folder at the limit, or nullptr
        bool txtOnly;          // the type test admits only .txt
        bool tooLong;
    };
    const Case cases[] = {
        {"a file path of 4095 bytes", Kind::File, 4095, "", nullptr, false, false},
        {"a file path of 4096 bytes", Kind::File, 4096, "", nullptr, false, true},
        {"a 255-byte Chinese name ending a path of 4095 bytes", Kind::File, 4095, chinese, nullptr, false, false},
        {"a 255-byte Chinese name ending a path of 4096 bytes", Kind::File, 4096, chinese, nullptr, false, true},
        {"a folder path of 4095 bytes", Kind::Folder, 4095, "", nullptr, false, false},
        {"a folder path of 4096 bytes", Kind::Folder, 4096, "", nullptr, false, true},
        // Its file would pass 4096 bytes, but a file the type test refuses is never measured.
        {"a folder of 4095 bytes holding a file the type test refuses", Kind::Folder, 4095, "", "x.doc", true, false},
        {"a folder of 4095 bytes holding a file the type test admits", Kind::Folder, 4095, "", "x.txt", true, true},
        {"a root of 4095 bytes", Kind::Root, 4095, "", nullptr, false, false},
        {"a root of 4096 bytes", Kind::Root, 4096, "", nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeepFixture f;
        const std::string R = f.tree.path("R");
        ::mkdir(R.c_str(), 0755);
        std::vector<std::string> parts;
        if (c.lastName.empty()) {
            parts = PartsForLength(R.size(), c.length);
        } else {
            parts = PartsForLength(R.size(), c.length - 1 - c.lastName.size());
            parts.push_back(c.lastName);
        }
        ASSERT_EQ(Join(R, parts).size(), c.length);
        std::vector<std::string> folders = parts;
        std::string fileName;
        if (c.kind == Kind::File) {
            fileName = folders.back();
            folders.pop_back();
        }
        MakeFolderChain(R, folders);
        if (c.kind == Kind::File) MakeFileAt(Join(R, folders), fileName);
        if (c.inside) MakeFileAt(Join(R, folders), c.inside);

        IndexOptions o;
        if (c.txtOnly) {
            o.AllFiles = false;
            o.TxtFiles = true;
        }
        const QString root = Q(c.kind == Kind::Root ? Join(R, folders) : R);
        const RunResult r = RunIndex(root, o);

        QStringList lines, keys;
        if (c.kind == Kind::Root) {
            if (!c.tooLong) {
                lines << Summary(root, 0, 0) << Header(0, root, 0);
                keys << "AllFile"
                     << "Directory";
            }
        } else {
            // Every folder of the chain down to the one at the limit; an error leaves out the
            // header of the folder in progress (a file's) or of the one being queued.
            const qint64 visited = static_cast<qint64>(folders.size()) + (c.tooLong ? 0 : 1);
            const bool withFile = c.kind == Kind::File && !c.tooLong;
            if (!c.tooLong) {
                lines << Summary(Q(R), visited - 1, withFile ? 1 : 0);
                keys << "AllFile";
            }
            for (qint64 i = 0; i < visited; ++i) {
                const std::vector<std::string> upTo(folders.begin(), folders.begin() + i);
                const bool last = i == static_cast<qint64>(folders.size());
                lines << Header(i, Q(Join(R, upTo)), last && withFile ? 1 : 0);
                keys << "Directory";
                if (last && withFile) {
                    lines << Entry(1, QString::fromUtf8(fileName));
                    keys << QString::fromUtf8(Join(Join(R, upTo), {fileName}));
                }
            }
        }
        EXPECT_EQ(r.error, c.tooLong ? "The specified path is too long" : "");
        ExpectSameLines(r.lines, lines, "lines");
        ExpectSameLines(r.keys, keys, "keys");
        if (!c.tooLong && c.kind == Kind::File) {
            EXPECT_EQ(r.keys.back().toUtf8().size(), 4095);
        }
        CheckIndexShape(r, root, o, {"The specified path is too long"});
    }
}

// Names of 255 bytes (the most a name holds), made of Chinese: three bytes a character, and
// four bytes for characters beyond the basic plane (two UTF-16 units each when shown).
TEST(HardTrees, LongestChineseNames) {
    std::string han85, han81, ext4x63;
    const std::string pool = "索引文件夹目录名称测试中文";
    for (int i = 0; i < 85; ++i) han85 += pool.substr(3 * (i % 13), 3);
    for (int i = 0; i < 81; ++i) han81 += pool.substr(3 * (i % 13), 3);
    for (int i = 0; i < 63; ++i) ext4x63 += "\xF0\xA0\x80\x80";  // U+20000
    ASSERT_EQ(han85.size(), 255u);
    ASSERT_EQ((han81 + ".txt").size(), 247u);
    ASSERT_EQ(ext4x63.size(), 252u);

    struct Case {
        const char* what;
        std::string rel;  // below R
        bool strip;
        QStringList lines;  // below the summary; "{R}" for the root
        QStringList keys;
    };
    const QString H85 = QString::fromUtf8(han85), H81 = QString::fromUtf8(han81);
    const QString E63 = QString::fromUtf8(ext4x63);
    ASSERT_EQ(H85.size(), 85);
    ASSERT_EQ(E63.size(), 126);
    const Case cases[] = {
        {"a file named by 85 Chinese characters",
         han85,
         false,
         {U("0．[{R}]下的文件共1个"), U("  1．") + H85},
         {"Directory", "{R}/" + H85}},
        {"a folder named by 85 Chinese characters",
         han85 + "/a.txt",
         false,
         {U("0．[{R}]下无文件"), U("1．[{R}/") + H85 + U("]下的文件共1个"), U("  1．a.txt")},
         {"Directory", "Directory", "{R}/" + H85 + "/a.txt"}},
        {"an extension after 81 Chinese characters, shown without it",
         han81 + ".txt",
         true,
         {U("0．[{R}]下的文件共1个"), U("  1．") + H81},
         {"Directory", "{R}/" + H81 + ".txt"}},
        {"a file named by 63 characters beyond the basic plane",
         ext4x63,
         false,
         {U("0．[{R}]下的文件共1个"), U("  1．") + E63},
         {"Directory", "{R}/" + E63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree t;
        t.file("R/" + c.rel);
        const QString R = t.rootText() + "/R";
        IndexOptions o;
        o.StripExtension = c.strip;
        const RunResult r = RunIndex(R, o);
        ASSERT_EQ(r.error, "");
        QStringList lines = {r.lines.value(0)}, keys = {"AllFile"};
        for (const QString& l : c.lines) lines << QString(l).replace("{R}", R);
        for (const QString& k : c.keys) keys << QString(k).replace("{R}", R);
        EXPECT_EQ(r.lines, lines);
        EXPECT_EQ(r.keys, keys);
        CheckIndexShape(r, R, o, {});
    }
}
