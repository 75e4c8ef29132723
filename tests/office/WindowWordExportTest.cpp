// The Word export as a person starts it: "保存为Word文件" and a click on "保存索引" in the
// real window, against a real LibreOffice; and Esc while it runs.
#include "FixtureTree.h"
#include "OfficeSandbox.h"
#include "OfficeWordExporter.h"
#include "MainWindow.h"
#include "ChoiceGroup.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <iostream>

namespace {

class WindowWordExport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OfficeSandbox::officeInstalled()) GTEST_SKIP() << "LibreOffice is not installed";
        tree.file("Root/a.txt");
        tree.file("Root/子目录/b.txt");
        form = std::make_unique<MainWindow>(
            nullptr, std::make_unique<OfficeWordExporter>(QStringLiteral(VELLOMAR_OFFICE_HELPER)));
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        Ctl(*form).rootEdit->setText(tree.rootText() + "/Root");
        QTest::mouseClick(Ctl(*form).startButton, Qt::LeftButton);
        form->waitUntilIdle();
        ASSERT_EQ(form->statusText(), QString("索引完毕"));
        out = sandbox.folder(QStringLiteral("输出"));
        Ctl(*form).outputEdit->setText(out + "/索引文件.Txt");
        Ctl(*form).outputKindGroup->setItemIndex(2);
    }

    static bool waitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms) return false;
            QTest::qWait(10);
        }
        return true;
    }

    OfficeSandbox sandbox;
    FixtureTree tree;
    std::unique_ptr<MainWindow> form;
    QString out;
};

}  // namespace

TEST_F(WindowWordExport, SavesWhileTheWindowShowsThatItIsSaving) {
    QTest::mouseClick(Ctl(*form).saveButton, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return form->statusText() == QString("正在保存Word索引文件"); }, 5000));
    EXPECT_FALSE(Ctl(*form).optionsPanel->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !form->isBusy(); }, 180000));
    EXPECT_EQ(form->statusText(), QString("Word索引文件保存成功"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(OfficeSandbox::head(out + "/索引文件.Doc"), QByteArray::fromHex("D0CF11E0"));
    // Each line is followed by a paragraph end: one empty paragraph closes the document.
    EXPECT_EQ(sandbox.paragraphsOf(out + "/索引文件.Doc"), form->indexLines().toStringList() << QString());
}

// Esc at several moments of the export (the office starting, connected, writing): the helper
// ends the office it started and the folder is as it was, the last document included.
TEST_F(WindowWordExport, EscStopsTheExportAndLeavesTheFolderAsItWas) {
    OfficeSandbox::writeFile(out + "/索引文件.Doc", "the index saved last time\n");
    const auto before = OfficeSandbox::contents(out);
    for (const int afterMs : {300, 1500, 3000}) {
        SCOPED_TRACE(afterMs);
        QTest::mouseClick(Ctl(*form).saveButton, Qt::LeftButton);
        QTest::qWait(afterMs);
        if (!form->isBusy()) {
            std::cout << "the export ended within " << afterMs << " ms; nothing to stop\n";
            continue;
        }
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(form.get(), Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !form->isBusy(); }, 15000));
        std::cout << "Esc " << afterMs << " ms into the export: stopped in " << clock.elapsed() << " ms\n";
        EXPECT_EQ(form->statusText(), QString("Word索引文件未保存"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a stop is no error";
        const auto left = sandbox.waitForNoLeftovers(5000);
        EXPECT_TRUE(left.empty()) << OfficeSandbox::describe(left).toStdString();
        EXPECT_EQ(OfficeSandbox::contents(out), before);
    }
}
