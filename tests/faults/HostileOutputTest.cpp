// Folders someone else made, through the save command itself (this program also runs under
// the sanitizers): a trap under the output name is replaced by the index and what it leads to
// is left alone, also where the folder lets the user only write the old file in place.
#include "FaultSupport.h"
#include "FixtureTree.h"
#include "HostileFolders.h"
#include "SaveIndex.h"
#include "LocaleScope.h"
#include "OutputTestSupport.h"
#include "RecordingSaveView.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

IndexList SmallIndex() {
    return ListOf(
        {U(u"[/r]下的子目录共0个，文件共2个"), U(u"0．[/r]下的文件共2个"), U(u"  1．a.txt"), U(u"  2．<b>.doc")});
}

}  // namespace

class LinkUnderTheOutputName : public testing::TestWithParam<std::tuple<Planted, std::pair<OutputKind, const char*>>> {
};

TEST_P(LinkUnderTheOutputName, IsReplacedByTheIndex) {
    const auto [planted, form] = GetParam();
    const auto [kind, ext] = form;
    LocaleScope locale(LocaleScope::Utf8Name);
    const IndexList lines = SmallIndex();
    PlantedFolder folder(planted, ext);
    if (!folder.skipped.empty()) GTEST_SKIP() << folder.skipped;
    // The same index saved where nothing is planted.
    IndexKeyList keys;
    RecordingSaveView view;
    const std::string reference = folder.scratch() + "/reference";
    SaveIndex(kind, Q(reference), lines, keys, view, nullptr);
    const std::string expected = ReadBytes(reference + ext);
    ASSERT_EQ(::unlink((reference + ext).c_str()), 0);

    folder.arm();
    view.calls.clear();
    const std::vector<std::string> fds = OpenDescriptors();
    std::string error;
    {
        HangGuard guard(std::string("saving over a ") + NameOf(planted), 60);
        error = ErrorOf([&] { SaveIndex(kind, folder.root() + U(u"/索引文件.Txt"), lines, keys, view, nullptr); });
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(view.calls.join(" | ").toStdString(),
              kind == OutputKind::Text ? "status:Txt索引文件保存成功" : "status:Html索引文件保存成功");
    EXPECT_EQ(folder.outputState(), "file: " + expected);
    EXPECT_EQ(folder.changes(), "");
    EXPECT_EQ(OpenDescriptors(), fds);
}

INSTANTIATE_TEST_SUITE_P(HostileOutput, LinkUnderTheOutputName,
                         testing::Combine(testing::ValuesIn(AllPlanted()),
                                          testing::Values(std::pair{OutputKind::Text, ".Txt"},
                                                          std::pair{OutputKind::Html, ".htm"})),
                         [](const auto& info) {
                             return CaseName(NameOf(std::get<0>(info.param))) +
                                    CaseName(std::get<1>(info.param).second);
                         });

// A share where the user may not add files but may write the old index: its own file there is
// written in place, as before, but a link under the output name cannot be replaced, and it is
// not written through either. The save is refused with the folder's reason.
TEST(HostileOutput, SaveInPlaceNeverWritesThroughALink) {
    FixtureTree t;
    ::chmod(t.root().c_str(), 0755);
    t.file("share/own.Txt", "old index\r\n");
    t.file("outside/victim.rc", "the user's own file\n");
    t.link("share/索引文件.Txt", "../outside/victim.rc");
    t.chmod("share/own.Txt", 0666);
    t.chmod("outside/victim.rc", 0666);
    // Neither folder takes new files: writing through the link in place is all that is left.
    t.chmod("share", 0555);
    t.chmod("outside", 0555);
    const std::string before = SnapshotOf(t.root(), {"share/own.Txt"});

    const std::string outcome = RunUnprivileged([&] {
        LocaleScope locale(LocaleScope::Utf8Name);
        const IndexList lines = SmallIndex();
        std::string r;
        for (const char16_t* name : {u"/share/索引文件.Txt", u"/share/own.Txt"}) {
            IndexKeyList keys;
            RecordingSaveView view;
            const std::string e =
                ErrorOf([&] { SaveIndex(OutputKind::Text, t.rootText() + U(name), lines, keys, view, nullptr); });
            r += e + view.calls.join(" | ").toStdString() + "\n";
        }
        return r;
    });
    if (outcome == "<could not drop privileges>") GTEST_SKIP() << "cannot become an unprivileged user here";
    EXPECT_EQ(outcome, "Cannot create file \"" + t.path("share/索引文件.Txt") + "\". Permission denied\n" +
                           U(u"status:Txt索引文件保存成功").toStdString() + "\n");
    EXPECT_EQ(SnapshotOf(t.root(), {"share/own.Txt"}), before);
    EXPECT_EQ(ReadBytes(t.path("share/own.Txt")).substr(0, 3), "\xEF\xBB\xBF");
}
