// Volumes on loop-mounted file system images: known by their UUID wherever they are mounted,
// searchable and exportable once unmounted. Needs root and mkfs.ext4; skipped otherwise.
#include "CatalogTestSupport.h"
#include "FixtureTree.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Gives the wait status of std::system, not a plain exit code, so callers only compare it with 0.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Each test gets its own image, mounted at m1 before the body runs. mounted_ holds the points in
// the order they were mounted, and both mount helpers add to it only after success, so it names
// just what has to be undone.
class LoopVolume : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "loop mounts need root";
        base_ = dir_.path().toStdString();
        image_ = base_ + "/disk.img";
        // -F lets mkfs work on a plain file. -m 0 reserves no blocks for root: with a reserve,
        // these tests, which run as root, could go on writing after df shows nothing available,
        // and the full-disk test would not fill up.
        if (Shell("truncate -s 32M " + image_) != 0 || Shell("mkfs.ext4 -q -F -m 0 -L CATTEST " + image_) != 0)
            GTEST_SKIP() << "mkfs.ext4 is not available";
        if (!mountAt("m1")) GTEST_SKIP() << "mount -o loop failed here";
    }
    void TearDown() override {
        // Newest first, and detached even while busy, so a test that stopped halfway leaves no
        // mount behind. This runs before dir_ is destroyed, so removing the temporary folder does
        // not meet a mounted volume.
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }
    bool mountAt(const std::string& name) {
        const std::string point = base_ + "/" + name;
        ::mkdir(point.c_str(), 0755);
        if (Shell("mount -o loop " + image_ + " " + point) != 0) return false;
        mounted_.push_back(point);
        return true;
    }
    bool bindAt(const std::string& from, const std::string& name) {
        const std::string point = base_ + "/" + name;
        ::mkdir(point.c_str(), 0755);
        // A bind mount shows an existing tree at a second place and takes neither a file system
        // type nor data, hence the null arguments.
        if (::mount(from.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        mounted_.push_back(point);
        return true;
    }
    void unmount(const std::string& name) {
        const std::string point = base_ + "/" + name;
        // Without flags the call fails while a file on the volume is still open. The assertion
        // then leaves only this helper, and the point stays in mounted_ for TearDown.
        ASSERT_EQ(::umount2(point.c_str(), 0), 0);
        std::erase(mounted_, point);
    }
    void write(const std::string& rel, const std::string& text = "x") {
        // Writes through m1, so m1 must be mounted. The path reaches the shell unquoted, so rel
        // may hold no spaces or shell characters.
        const std::string path = base_ + "/m1/" + rel;
        Shell("mkdir -p $(dirname " + path + ")");
        std::ofstream(path) << text;
    }
    QString at(const std::string& rel) const { return QString::fromStdString(base_ + "/" + rel); }

    QTemporaryDir dir_;
    std::string base_, image_;
    std::vector<std::string> mounted_;
};

TEST_F(LoopVolume, IsOneVolumeAtAnyMountPointAndStaysSearchableUnplugged) {
    write("data/photos/holiday.jpg", "jpeg");
    write("data/notes/plan.txt", "plan");
    write("data/notes/年度报告.doc");
    TempCatalog c;
    Catalog catalog = c.open();

    const qint64 first = AddScan(catalog, at("m1/data"));
    // Taken straight from the mounted tree, to be compared with the export once the files can no
    // longer be read.
    const QStringList lines = RunIndex(at("m1/data")).lines;
    std::vector<CatalogVolume> volumes = catalog.volumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].kind, QStringLiteral("uuid"));
    EXPECT_EQ(volumes[0].label, QStringLiteral("CATTEST"));
    EXPECT_TRUE(volumes[0].online);
    const qint64 versions = Count(catalog, "SELECT count(*) FROM version");

    // The same file system through a second mount point: the same volume and tree, and its
    // unchanged entries are not stored again.
    ASSERT_TRUE(bindAt(base_ + "/m1", "m2"));
    const qint64 second = AddScan(catalog, at("m2/data"));
    EXPECT_EQ(catalog.volumes().size(), 1u);
    EXPECT_EQ(catalog.scan(second)->treeId, catalog.scan(first)->treeId);
    EXPECT_EQ(Count(catalog, "SELECT count(*) FROM version"), versions);

    // Both points have to go: either one alone would keep the volume online.
    unmount("m2");
    unmount("m1");
    volumes = catalog.volumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_FALSE(volumes[0].online);
    SearchQuery q;
    q.words = {"报告"};
    const SearchPage page = catalog.search(q);
    ASSERT_EQ(page.hits.size(), 1u);
    // The path starts below the scanned root, so "data/" is not part of it; the searched word
    // stands in the middle of the name.
    EXPECT_EQ(page.hits[0].path, "notes/年度报告.doc");
    EXPECT_FALSE(page.hits[0].online);
    EXPECT_EQ(ExportedLines(catalog, first, {}), lines);

    // Plugged in again elsewhere: still the same volume, and online there.
    ASSERT_TRUE(mountAt("m3"));
    volumes = catalog.volumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_TRUE(volumes[0].online);
    EXPECT_EQ(volumes[0].mountPoint, at("m3"));
    const qint64 third = AddScan(catalog, at("m3/data"));
    EXPECT_EQ(catalog.scan(third)->treeId, catalog.scan(first)->treeId);
    EXPECT_EQ(Count(catalog, "SELECT count(*) FROM version"), versions);
}

TEST_F(LoopVolume, AFullDiskLeavesTheCatalogAsItWas) {
    FixtureTree t;
    // File i goes to folder i % 40, which makes 100 files a folder. The names alone come to more
    // than 4000 * 24 = 96000 bytes, over the 65536 bytes the filler leaves free.
    for (int i = 0; i < 4000; ++i)
        t.file("d" + std::to_string(i % 40) + "/a-rather-long-file-name-" + std::to_string(i));
    FixtureTree small;
    small.file("one.txt");
    const QString file = at("m1/catalog.sqlite");
    {
        Catalog catalog(file, Catalog::Access::ReadWrite);
        // This small scan is stored while there is room; it is what must still be there after the
        // failed one.
        AddScan(catalog, small.rootText());
    }
    // Leave the file system a few blocks.
    ASSERT_EQ(Shell("fallocate -l $(( $(df --output=avail -B1 " + base_ + "/m1 | tail -1) - 65536 )) " + base_ +
                    "/m1/filler"),
              0);
    {
        Catalog catalog(file, Catalog::Access::ReadWrite);
        AddRequest request;
        request.root = t.rootText();
        try {
            catalog.addScan(request);
            ADD_FAILURE() << "a scan was stored on a full disk";
        } catch (const CatalogError& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("full"))) << e.text().toStdString();
        }
    }
    // Gives the space back before the catalog is opened again for the checks.
    ASSERT_EQ(::unlink((base_ + "/m1/filler").c_str()), 0);
    Catalog catalog(file, Catalog::Access::ReadWrite);
    Statement check = catalog.connection().prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), QStringLiteral("ok"));
    EXPECT_EQ(Count(catalog, "SELECT count(*) FROM scan"), 1);
    // The first scan's tree has id 1, so a node under another id would be left over from the scan
    // that failed.
    EXPECT_EQ(Count(catalog, "SELECT count(*) FROM node WHERE tree_id <> 1"), 0);
    SearchQuery q;
    q.words = {"one"};
    EXPECT_EQ(catalog.search(q).hits.size(), 1u);
}

TEST_F(LoopVolume, ACatalogOnReadOnlyMediaIsReadButNeverWritten) {
    FixtureTree t;
    t.file("kept.txt");
    const QString file = at("m1/catalog.sqlite");
    {
        Catalog catalog(file, Catalog::Access::ReadWrite);
        AddScan(catalog, t.rootText());
    }
    // The catalog above is closed by its block first, since a remount to read-only is refused
    // while a file is open for writing.
    ASSERT_EQ(Shell("mount -o remount,ro " + base_ + "/m1"), 0);
    try {
        Catalog catalog(file, Catalog::Access::ReadWrite);
        ADD_FAILURE() << "opened for writing";
    } catch (const CatalogError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("may not be written"))) << e.text().toStdString();
    }
    Catalog catalog(file, Catalog::Access::ReadOnly);
    SearchQuery q;
    q.words = {"kept"};
    EXPECT_EQ(catalog.search(q).hits.size(), 1u);
    // The first scan of a new catalog has id 1.
    EXPECT_EQ(ExportedLines(catalog, 1, {}), RunIndex(t.rootText()).lines);
}

}  // namespace
