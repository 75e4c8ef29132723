/*
 * Follows attributes from the raw DOS words in extended attributes up to the lines of a finished
 * listing. Most tests build a small tree on disk, run the index over it and compare the entry
 * lines. Where the source of an answer or the number of lookups matters, a SysCalls subclass goes
 * into the run, answers or counts, and hands the rest to the real calls. The last test runs the
 * index in a forked child that gives up root and sends its lines back through a pipe.
 */
#include "AttributeReader.h"
#include "DosAttributes.h"
#include "EngineTestSupport.h"
#include "FileAttributes.h"
#include "FixtureTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using K = AttributeKind;

namespace {

// Takes ints so that values above 127 can be written plainly, and pushes them one by one so that
// zero bytes stay in the string.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

// Pretends the tree lives on an NTFS volume whose DOS words are given per name, and counts
// the calls the engine makes.
struct FakeNtfs : SysCalls {
    // Keyed by the bare file name, without its folder. A name that is not in the map has no DOS
    // word at all, which is different from a word of 0.
    std::map<std::string, std::uint32_t> words;
    int xattrCalls = 0;
    int holeChecks = 0;
    long fsMagic(int) override { return 0x5346544e; }
    long getXattrAt(int dirfd, const char* name, const char* attr, void* value, std::size_t size) override {
        ++xattrCalls;
        // Other attributes still come from the real file system.
        if (std::strcmp(attr, "system.ntfs_attrib_be") != 0)
            return SysCalls::getXattrAt(dirfd, name, attr, value, size);
        auto it = words.find(name);
        // Failure is reported as a negative error number in the return value, not through errno.
        if (it == words.end()) return -ENODATA;
        const std::uint32_t w = it->second;
        // Highest byte first, whatever the host's order: 0x2020 becomes 0, 0, 0x20, 0x20.
        const unsigned char be[4] = {static_cast<unsigned char>(w >> 24), static_cast<unsigned char>(w >> 16),
                                     static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
        std::memcpy(value, be, 4);
        return 4;
    }
    long listXattrAt(int dirfd, const char* name, char* list, std::size_t size) override {
        ++xattrCalls;
        return SysCalls::listXattrAt(dirfd, name, list, size);
    }
    int hasHole(int dirfd, const char* name, std::uint64_t size) override {
        ++holeChecks;
        return SysCalls::hasHole(dirfd, name, size);
    }
};

// Counts the calls on an ordinary file system.
struct Counting : SysCalls {
    // Listing and reading attributes share this one counter. It is a plain int, so calls must not
    // come from several threads at once.
    int xattrCalls = 0;
    int holeChecks = 0;
    long listXattrAt(int dirfd, const char* name, char* list, std::size_t size) override {
        ++xattrCalls;
        return SysCalls::listXattrAt(dirfd, name, list, size);
    }
    long getXattrAt(int dirfd, const char* name, const char* attr, void* value, std::size_t size) override {
        ++xattrCalls;
        return SysCalls::getXattrAt(dirfd, name, attr, value, size);
    }
    int hasHole(int dirfd, const char* name, std::uint64_t size) override {
        ++holeChecks;
        return SysCalls::hasHole(dirfd, name, size);
    }
};

// Only entry lines start with two spaces; the summary and the folder headers do not. Sorting
// removes the dependence on directory order, but a number in front of the name stays and takes
// part in the sort.
QStringList Entries(const RunResult& r) {
    QStringList e;
    for (const QString& l : r.lines)
        if (l.startsWith("  ")) e << l.mid(2);
    e.sort();
    return e;
}

}  // namespace

TEST(DosWords, Parsers) {
    EXPECT_EQ(dos::ParseNtfsAttribBe(Bytes({0, 0, 0x20, 0x21})), 0x2021u);
    EXPECT_EQ(dos::ParseNtfsAttribBe(Bytes({0, 0x20})), std::nullopt);
    // This word is read in host order, so the blob is made from an int in memory and the test
    // holds on either byte order.
    std::uint32_t host = 0x2022;
    EXPECT_EQ(dos::ParseCifsDosAttrib(std::string(reinterpret_cast<char*>(&host), 4)), 0x2022u);

    struct C {
        std::string blob;
        std::optional<std::uint32_t> word;
    };
    // "0x21\0" is 5 bytes: align to 6 for the version, then to 8 (v1) / the info after it.
    const std::string text = std::string("0x21", 4) + '\0';
    // In the versioned rows offset 5 is padding, the version sits at 6 and is repeated at 8.
    // Version 1 has its word at 12; the later ones have four more bytes there and the word at 16.
    // For version 3 those four bytes decide: with 1 the bytes 0x02, 0x20 give 0x2002, with 0 the
    // text's 0x21 counts. An unknown version or a blob cut short also falls back to the text,
    // while text that is no number or does not fit 32 bits gives nothing.
    const C cases[] = {
        {"0x21", 0x21},                                                                         // legacy text only
        {"0x22" + std::string(1, '\0'), 0x22},                                                  // text and nothing else
        {text + Bytes({0, 1, 0, 1, 0, 0, 0}) + Bytes({0x06, 0, 0, 0}), 0x06},                   // version 1
        {text + Bytes({0, 2, 0, 2, 0, 0, 0}) + Bytes({0, 0, 0, 0, 0x07, 0, 0, 0}), 0x07},       // version 2
        {text + Bytes({0, 3, 0, 3, 0, 0, 0}) + Bytes({1, 0, 0, 0, 0x02, 0x20, 0, 0}), 0x2002},  // v3, flag set
        {text + Bytes({0, 3, 0, 3, 0, 0, 0}) + Bytes({0, 0, 0, 0, 0x02, 0x20, 0, 0}), 0x21},    // v3 without: the text
        {text + Bytes({0, 4, 0, 4, 0, 0, 0}) + Bytes({0, 0, 0, 0, 0x01, 0, 0, 0}), 0x01},       // version 4
        {text + Bytes({0, 5, 0, 5, 0, 0, 0}) + Bytes({0, 0, 0, 0, 0x04, 0, 0, 0}), 0x04},       // version 5
        {text + Bytes({0, 9, 0, 9, 0, 0, 0}) + Bytes({0, 0, 0, 0, 0x04, 0, 0, 0}), 0x21},       // unknown version
        {text + Bytes({0, 2, 0, 2, 0, 0, 0, 9}), 0x21},                                         // cut short
        {"junk", std::nullopt},
        {"", std::nullopt},
        {"0x123456789", std::nullopt},
    };
    for (const C& c : cases) EXPECT_EQ(dos::ParseSambaDosAttrib(c.blob), c.word) << c.blob.size();

    // An AttributeSet has its own bit layout, so a word must be translated and not copied. Word
    // bits without a kind drop out, as 0x400 does.
    EXPECT_EQ(FromWindowsAttributeWord(0x7FFF), AttributeSet::fromBits(0x7DDF));
    EXPECT_EQ(FromWindowsAttributeWord(0x400), AttributeSet());
    EXPECT_EQ(FromWindowsAttributeWord(0x40), AttributeSet({K::SymLink}));
}

TEST(DosWords, ReplaceArchiveAndSparseRulesAndAddTheirKinds) {
    FixtureTree t;
    for (const char* n :
         {"archived.txt", "cleared.txt", "readonly.txt", "temp.txt", "hidden.txt", "notindexed.txt", "plain.txt"})
        t.file(std::string("R/") + n);
    t.sparse("R/sparse-by-posix.img", 8 << 20);
    FakeNtfs fs;
    // 0x20 is archive, and the other bits add to it: 0x21 is also read-only, 0x22 hidden, 0x2020
    // not indexed and 0x120 temporary. The default boxes refuse those four. 0x80 makes cleared.txt
    // normal, and the image's word has no sparse bit, so its real hole is not reported.
    fs.words = {{"archived.txt", 0x20}, {"cleared.txt", 0x80},      {"readonly.txt", 0x21},       {"temp.txt", 0x120},
                {"hidden.txt", 0x22},   {"notindexed.txt", 0x2020}, {"sparse-by-posix.img", 0x20}};
    IndexOptions o;
    o.Numbering = Numbering::Unnumbered;
    o.ShowAttributes = true;
    RunResult r = RunIndex(t.rootText() + "/R", o, fs);
    ASSERT_EQ(r.error, "");
    // No word at all (plain.txt): the Posix rules apply.
    EXPECT_EQ(Entries(r), QStringList({U("archived.txt；属性：归档"), U("cleared.txt；属性：正常"),
                                       U("plain.txt；属性：归档"), U("sparse-by-posix.img；属性：归档")}));

    // Temporary has no box of its own, so even with all nine boxes on temp.txt stays out.
    AttributeBoxes every{true, true, true, true, true, true, true, true, true};
    o.AllowedAttributes = ReadAttributeOptions(every);
    r = RunIndex(t.rootText() + "/R", o, fs);
    EXPECT_TRUE(Entries(r).contains(U("hidden.txt；属性：隐藏：归档")));
    EXPECT_TRUE(Entries(r).contains(U("notindexed.txt；属性：归档：不索引")));
    EXPECT_TRUE(Entries(r).contains(U("readonly.txt；属性：只读：归档")));
    EXPECT_FALSE(Entries(r).join(' ').contains("temp.txt"));  // temporary is never allowed
}

// Extended attributes and holes are looked up only when the answer can change the verdict or
// the description being built.
TEST(AttributeReading, NoLookupWhoseAnswerCannotMatter) {
    FixtureTree t;
    for (int i = 0; i < 5; ++i) t.file("R/.dot" + std::to_string(i));
    t.file("R/plain.txt");
    t.sparse("R/holes.img", 8 << 20);
    const QString R = t.rootText() + "/R";

    Counting fs;
    RunResult r = RunIndex(R, {}, fs, 1);
    ASSERT_EQ(r.error, "");
    // A refused file uses up no number: plain.txt is 1 even if holes.img comes first in the
    // folder.
    EXPECT_EQ(Entries(r), QStringList({U("1．plain.txt")}));
    EXPECT_EQ(fs.xattrCalls, 2);  // plain.txt and holes.img; the hidden files are settled by their names
    EXPECT_EQ(fs.holeChecks, 1);  // Sparse is refused, so the hole decides

    Counting fs2;
    IndexOptions o;
    // These options also serve the third run, which differs only in showing attributes.
    o.AllowedAttributes.insert(K::Sparse);
    o.AllowedAttributes.remove(K::Normal);
    RunIndex(R, o, fs2, 1);
    EXPECT_EQ(fs2.holeChecks, 0);  // archived either way, and sparse is allowed: the verdict stands

    Counting fs3;
    o.ShowAttributes = true;
    r = RunIndex(R, o, fs3, 1);
    EXPECT_EQ(fs3.holeChecks, 1);  // the description needs it
    // Five dotfiles, plain.txt, holes.img and R make 8.
    EXPECT_EQ(fs3.xattrCalls, 8);  // every file, and the root folder for its header
    EXPECT_TRUE(Entries(r).contains(U("1．holes.img；属性：归档：共享")) ||
                Entries(r).contains(U("2．holes.img；属性：归档：共享")));
}

TEST(AttributeReading, ByPathChecksInOrder) {
    FixtureTree t;
    t.file("f.txt");
    t.link("dangling", t.path("nowhere"));
    t.link("loop", "loop");
    // Returns an empty string when nothing is thrown, so a check that fails to refuse shows up as
    // a mismatch. Exceptions of other types pass through and fail the test.
    auto err = [](const QString& p, bool folder) -> QString {
        try {
            GetAttributes(p, folder);
        } catch (const AppError& e) {
            return e.text();
        }
        return {};
    };
    const QString root = t.rootText();
    // A missing parent and a missing file have different messages. When a folder is asked for, its
    // own absence counts as a missing path.
    EXPECT_EQ(err(root + "/missing-dir/f.txt", false), "The specified path was not found");
    EXPECT_EQ(err(root + "/missing.txt", false), "The specified file was not found");
    EXPECT_EQ(err(root + "/missing-dir", true), "The specified path was not found");
    EXPECT_EQ(err("", false), "Invalid characters in path");
    // The slash and 4095 letters make 4096 bytes. No such file exists, yet the message is about
    // length, so length is tested before existence.
    EXPECT_EQ(err("/" + QString(4095, 'a'), false), "The specified path is too long");
    // A link that cannot be resolved gives every kind instead of an error. The default filter
    // refuses that set, so a listing passes over such links without ending the run.
    EXPECT_EQ(GetAttributes(root + "/dangling", false), AttributeSet::all());
    EXPECT_EQ(GetAttributes(root + "/loop", false), AttributeSet::all());
    EXPECT_EQ(GetAttributes(root + "/f.txt", false), AttributeSet({K::Archive}));
    EXPECT_EQ(GetAttributes(root, true), AttributeSet({K::Directory}));
    EXPECT_EQ(GetAttributes("/", true), AttributeSet({K::Directory}));
    QString desc;
    EXPECT_TRUE(CheckFolderAttributes(root + "/", {}, &desc));
    // The text begins with its separator so that it can follow the word for attributes directly,
    // as in the folder headers.
    EXPECT_EQ(desc, U("：目录"));
}

// chattr flags need a file system that keeps them and the right to set them.
TEST(AttributeReading, InodeFlags) {
    FixtureTree t;
    t.file("R/nodump.txt");
    t.file("R/immutable.txt");
    const std::string cmd = "chattr +d '" + t.path("R/nodump.txt") + "' 2>/dev/null && chattr +i '" +
                            t.path("R/immutable.txt") + "' 2>/dev/null";
    // A missing tool, a file system without these flags and a lack of rights all end in a nonzero
    // status, and the test is then skipped.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "chattr not permitted here";
    IndexOptions o;
    o.Numbering = Numbering::Unnumbered;
    o.ShowAttributes = true;
    o.AllowedAttributes.insert(K::ReadOnly);
    RunResult r = RunIndex(t.rootText() + "/R", o);
    // An immutable file cannot be deleted, so the flag must go before the fixture removes its
    // tree, and before any check could leave the test.
    std::system(("chattr -i '" + t.path("R/immutable.txt") + "'").c_str());
    // The immutable flag adds read-only and keeps archive. The no-dump flag takes archive away,
    // and with no other kind left the file is normal.
    EXPECT_EQ(Entries(r), QStringList({U("immutable.txt；属性：只读：归档"), U("nodump.txt；属性：正常")}));
}

// Permission checks do not apply to root, so these run as an unprivileged user in a child.
TEST(AttributeReading, UnreadableFoldersGiveNone) {
    FixtureTree t;
    t.file("R/ok.txt");
    t.file("R/noread/a.txt");
    t.file("R/nosearch/b.txt");
    // Without read permission the names in the folder cannot be listed.
    t.chmod("R/noread", 0311);
    // This gives 0644: the names can be listed, but nothing below the folder can be reached.
    t.chmod("R/nosearch", 0755 & ~0111);
    // The child changes to another user, who must be able to pass through the fixture's root.
    if (RunningAsRoot()) {
        ::chmod(t.root().c_str(), 0755);
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The group has to change first, because after setuid the process no longer has the right
        // to do it. Status 3 makes the parent's status check fail.
        if (RunningAsRoot() && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        RunResult r = RunIndex(t.rootText() + "/R");
        // The error takes the first line even when it is empty, so the summary is at index 1.
        QByteArray out = (r.error + "\n" + r.lines.join("\n")).toUtf8();
        (void)!write(fds[1], out.data(), out.size());
        // Leaves without running destructors or exit handlers; otherwise the child would tear down
        // the tree the parent still owns.
        _exit(0);
    }
    // While the parent holds this end open, its read loop would never see the end of the data.
    close(fds[1]);
    QByteArray got;
    char buf[4096];
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const QStringList lines = QString::fromUtf8(got).split('\n');
    const QString R = t.rootText() + "/R";
    EXPECT_EQ(lines[0], "");  // no error
    // Both closed folders count as subfolders, but only ok.txt counts as a file.
    EXPECT_EQ(lines[1], "[" + R + U("]下的子目录共2个，文件共1个"));
    EXPECT_TRUE(lines.contains(U("2．[") + R + U("/noread]下无文件")) ||
                lines.contains(U("1．[") + R + U("/noread]下无文件")));
    EXPECT_TRUE(lines.contains(U("2．[") + R + U("/nosearch]下无文件")) ||
                lines.contains(U("1．[") + R + U("/nosearch]下无文件")));
}
