// Saving when the disk says no, through the window's "保存索引": the default error box shows
// the system's reason, the status line keeps what it said, nothing on the disk changes.
#include "FaultSupport.h"
#include "FixtureTree.h"
#include "SaveRefusals.h"
#include "TForm1.h"
#include "TRadioGroup.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <iostream>

TEST(WindowSaveRefused, TheUserSeesTheErrorAndNoSuccess) {
    FixtureTree tree;
    FillTree(tree, 6, 100);
    auto dialogs = std::make_shared<FakeDialogs>();
    TForm1 f(dialogs);
    f.Edit1->setText(tree.rootText());
    f.BitBtn1Click();
    f.waitUntilIdle();
    ASSERT_EQ(f.statusText(), QString("索引完毕"));
    ASSERT_GT(f.IndexLines.memoryUsed(), RefusedTarget::RoomLeft * 2) << "the index must not fit in the room a full disk keeps";

    const std::pair<int, const char*> forms[] = {{0, ".Txt"}, {1, ".htm"}};
    for (const auto& [item, ext] : forms) {
        f.RadioGroup1->setItemIndex(item);
        for (const Refusal refusal : AllRefusals()) {
            SCOPED_TRACE(std::string(NameOf(refusal)) + ", " + ext);
            RefusedTarget target(refusal, ext);
            if (!target.skipped.empty()) {
                std::cout << "skipped: " << NameOf(refusal) << ": " << target.skipped << "\n";
                continue;
            }
            f.Edit2->setText(target.typed);
            dialogs->boxes.clear();
            const std::vector<std::string> fds = OpenDescriptors();
            target.arm();
            f.BitBtn2Click();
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
        }
    }

    // The window stays usable: the same index saves where the disk has room.
    dialogs->boxes.clear();
    f.Edit2->setText(tree.rootText() + "/saved.txt");
    f.BitBtn2Click();
    f.waitUntilIdle();
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_EQ(f.statusText(), QString("Html索引文件保存成功"));
}
