// Folders someone else made, used through the window: a trap under the output name. For
// each, what the user is shown, nothing changed outside the output file, no wait without end and
// no file left open.
#include "FaultSupport.h"
#include "HostileFolders.h"
#include "TForm1.h"
#include "TRadioGroup.h"
#include "ui/UiTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <iostream>

namespace {

constexpr int HangSeconds = 60;

std::string Bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// The window after a run over `root`, answering its dialogs from the test.
struct Window {
    explicit Window(const QString& root) : dialogs(std::make_shared<FakeDialogs>()), form(dialogs) {
        dialogs->folderAnswer = root;
        form.Button2Click();
        form.BitBtn1Click();
        form.waitUntilIdle();
        EXPECT_EQ(form.statusText(), QString("索引完毕"));
    }
    std::shared_ptr<FakeDialogs> dialogs;
    TForm1 form;
};

}  // namespace

// "索引文件.Txt -> ../../.bashrc" and its kind: "保存索引" with the window's own output name
// must put the index in the folder, in place of the link, and leave what it led to alone.
TEST(HostileFolders, LinkUnderTheOutputNameIsReplacedByTheIndex) {
    const std::pair<int, const char*> forms[] = {{0, ".Txt"}, {1, ".htm"}};
    for (const auto& [item, ext] : forms) {
        for (const Planted planted : AllPlanted()) {
            SCOPED_TRACE(std::string(NameOf(planted)) + ", " + ext);
            PlantedFolder folder(planted, ext);
            if (!folder.skipped.empty()) {
                std::cout << "skipped: " << NameOf(planted) << ": " << folder.skipped << "\n";
                continue;
            }
            if (!folder.how.empty()) RecordProperty(std::string(NameOf(planted)) + ext, folder.how);
            Window w(folder.root());
            TForm1& f = w.form;
            ASSERT_EQ(f.Edit2->text(), folder.root() + QString("/索引文件.Txt"));  // the default output name
            f.RadioGroup1->setItemIndex(item);

            // The same index saved where nothing is planted: what the output file must hold.
            const QString reference = QString::fromStdString(folder.scratch()) + "/reference";
            f.Edit2->setText(reference + ".txt");
            f.BitBtn2Click();
            f.waitUntilIdle();
            const std::string expected = Bytes(reference + ext);
            ASSERT_NE(expected, "<missing>");
            QFile::remove(reference + ext);
            f.Edit2->setText(folder.root() + QString("/索引文件.Txt"));

            folder.arm();
            w.dialogs->boxes.clear();
            const std::vector<std::string> fds = OpenDescriptors();
            QElapsedTimer clock;
            clock.start();
            {
                HangGuard guard(std::string("saving over a ") + NameOf(planted), HangSeconds);
                f.BitBtn2Click();
                f.waitUntilIdle();
            }

            EXPECT_TRUE(w.dialogs->boxes.empty()) << w.dialogs->boxes[0].text.toStdString();
            EXPECT_EQ(f.statusText(), item == 0 ? QString("Txt索引文件保存成功") : QString("Html索引文件保存成功"));
            EXPECT_EQ(folder.outputState(), "file: " + expected);
            EXPECT_EQ(folder.changes(), "");
            EXPECT_EQ(OpenDescriptors(), fds);
            EXPECT_LT(clock.elapsed(), 20000);
        }
    }
}
