// Saving when the disk says no, through the save command: the error the user is shown, no
// success in the status line, and whatever was on the disk kept as it was.
#include "FaultSupport.h"
#include "FixtureTree.h"
#include "SaveIndex.h"
#include "SaveRefusals.h"
#include "TextFileWriter.h"
#include "LocaleScope.h"
#include "OutputTestSupport.h"
#include "RecordingSaveView.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct Form {
    OutputKind kind;
    const char* ext;
};
void PrintTo(const Form& form, std::ostream* os) { *os << form.ext; }
const Form Forms[] = {{OutputKind::Text, ".Txt"}, {OutputKind::Html, ".htm"}};

// An index whose text is larger than the room a full disk keeps, and than one chunk of a save
// (a few MB), so that the failure happens on the thread that writes while the next chunk is made.
IndexList LargeIndex() {
    IndexList lines;
    lines.append(u"[/r]下的子目录共0个，文件共120000个");
    lines.append(u"0．[/r]下的文件共120000个");
    for (int i = 1; i <= 120000; ++i) lines.append(QStringLiteral("  %1．entry-%1 <&> 索引.txt").arg(i));
    return lines;
}

}  // namespace

class EachRefusal : public testing::TestWithParam<std::tuple<Refusal, Form>> {};

TEST_P(EachRefusal, EndsInItsErrorAndKeepsTheDisk) {
    const auto [refusal, form] = GetParam();
    LocaleScope locale(LocaleScope::Utf8Name);
    const IndexList lines = LargeIndex();
    ASSERT_GT(static_cast<std::size_t>(lines.memoryUsed()), RefusedTarget::RoomLeft * 2);
    RefusedTarget target(refusal, form.ext);
    if (!target.skipped.empty()) GTEST_SKIP() << target.skipped;
    RecordProperty("how", target.how);
    IndexKeyList keys;
    RecordingSaveView view;
    const std::vector<std::string> fds = OpenDescriptors();
    target.arm();
    const std::string error = ErrorOf([&] { SaveIndex(form.kind, target.typed, lines, keys, view, nullptr); });
    target.disarm();

    EXPECT_EQ(error, target.expectedError);
    EXPECT_TRUE(view.calls.isEmpty()) << view.calls.join(" | ").toStdString();
    EXPECT_EQ(target.changes(), "");
    EXPECT_EQ(OpenDescriptors(), fds);
}

INSTANTIATE_TEST_SUITE_P(SaveRefused, EachRefusal,
                         testing::Combine(testing::ValuesIn(AllRefusals()), testing::ValuesIn(Forms)),
                         [](const auto& info) {
                             return CaseName(NameOf(std::get<0>(info.param))) + CaseName(std::get<1>(info.param).ext);
                         });

// A folder that refuses new files to the user while the old file may be written: the file is
// overwritten in place, as the user's rights allow. A full disk or a file-size limit must stop
// that before the old text is touched; with room, the new text replaces the old exactly,
// however much longer the old one was.
TEST(SaveRefused, InPlaceSaveKeepsTheOldFileWhenTheNewOneCannotFit) {
    ScratchDisk disk(1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "needs a small tmpfs, and mounting is not permitted here";
    const std::string old =
        "\xEF\xBB\xBF"
        "old index, longer than the new one\r\n";
    ::mkdir(disk.path("d").c_str(), 0755);
    for (const char* name : {"full.Txt", "capped.Txt", "fits.Txt"}) {
        WriteBytes(disk.path("d/") + name, old);
        ::chmod((disk.path("d/") + name).c_str(), 0666);
    }
    ::chmod(disk.path("d").c_str(), 0555);
    disk.fill(RefusedTarget::RoomLeft);

    const std::string outcome = RunUnprivileged([&] {
        LocaleScope locale(LocaleScope::Utf8Name);
        const IndexList large = LargeIndex();
        const IndexList small = ListOf({"new"});
        std::string r;
        auto save = [&](const char* name, const IndexList& lines) {
            IndexKeyList keys;
            RecordingSaveView view;
            const std::string e =
                ErrorOf([&] { SaveIndex(OutputKind::Text, Q(disk.path("d/") + name), lines, keys, view, nullptr); });
            r += std::string(name) + ": " + e + view.calls.join(" | ").toStdString() + "\n";
        };
        save("full.Txt", large);
        {
            FileSizeCap cap(4);
            save("capped.Txt", small);
        }
        save("fits.Txt", small);
        return r;
    });
    if (outcome == "<could not drop privileges>") GTEST_SKIP() << "cannot become an unprivileged user here";
    EXPECT_EQ(outcome, "full.Txt: Cannot write file \"" + disk.path("d/full.Txt") + "\". No space left on device\n" +
                           "capped.Txt: Cannot write file \"" + disk.path("d/capped.Txt") + "\". File too large\n" +
                           "fits.Txt: " + U(u"status:Txt索引文件保存成功").toStdString() + "\n");
    for (const char* name : {"full.Txt", "capped.Txt"}) {
        const std::string now = ReadBytes(disk.path("d/") + name);
        EXPECT_TRUE(now == old) << name << " now holds " << now.size() << " bytes, starting " << now.substr(0, 40);
    }
    EXPECT_EQ(ReadBytes(disk.path("d/fits.Txt")), "\xEF\xBB\xBFnew\r\n");
    EXPECT_EQ(FolderNames(disk.path("d")), QStringList({"capped.Txt", "fits.Txt", "full.Txt"}));
}
