// Saving when the disk says no, through the window's "保存索引": the default error box shows
// the system's reason, the status line keeps what it said, nothing on the disk changes.
#include "FaultSupport.h"
#include "FixtureTree.h"
#include "SaveRefusals.h"
#include "MainWindow.h"
#include "ChoiceGroup.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

using Form = std::pair<int, const char*>;  // the output option's item and its extension

class WindowSaveRefused : public testing::TestWithParam<std::tuple<Refusal, Form>> {};

TEST_P(WindowSaveRefused, TheUserSeesTheErrorAndNoSuccess) {
    const auto [refusal, form] = GetParam();
    const auto [item, ext] = form;
    RefusedTarget target(refusal, ext);
    if (!target.skipped.empty()) GTEST_SKIP() << target.skipped;

    FixtureTree tree;
    FillTree(tree, 6, 100);
    auto dialogs = std::make_shared<FakeDialogs>();
    MainWindow f(dialogs);
    Ctl(f).rootEdit->setText(tree.rootText());
    f.startIndexing();
    f.waitUntilIdle();
    ASSERT_EQ(f.statusText(), QString("索引完毕"));
    ASSERT_GT(f.indexLines().memoryUsed(), RefusedTarget::RoomLeft * 2)
        << "the index must not fit in the room a full disk keeps";

    Ctl(f).outputKindGroup->setItemIndex(item);
    Ctl(f).outputEdit->setText(target.typed);
    const std::vector<std::string> fds = OpenDescriptors();
    target.arm();
    f.saveIndex();
    f.waitUntilIdle();
    target.disarm();

    ASSERT_EQ(dialogs->boxes.size(), 1u);
    const RecordedBox& box = dialogs->boxes[0];
    EXPECT_EQ(box.title, "Vellomar");
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_EQ(box.text, QString::fromStdString(target.expectedError + "."));
    EXPECT_FALSE(box.busyCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(f.statusText(), QString("索引完毕"));
    EXPECT_EQ(target.changes(), "");
    EXPECT_EQ(OpenDescriptors(), fds);

    // The window stays usable: the same index saves where the disk has room.
    dialogs->boxes.clear();
    Ctl(f).outputEdit->setText(tree.rootText() + "/saved.txt");
    f.saveIndex();
    f.waitUntilIdle();
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_EQ(f.statusText(), item == 0 ? QString("Txt索引文件保存成功") : QString("Html索引文件保存成功"));
}

INSTANTIATE_TEST_SUITE_P(Window, WindowSaveRefused,
                         testing::Combine(testing::ValuesIn(AllRefusals()),
                                          testing::Values(Form{0, ".Txt"}, Form{1, ".htm"})),
                         [](const auto& info) {
                             return CaseName(NameOf(std::get<0>(info.param))) +
                                    CaseName(std::get<1>(info.param).second);
                         });
