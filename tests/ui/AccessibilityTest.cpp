// What a screen reader gets from the real window, read through QAccessible as assistive
// technology reads it (AT-SPI is built on the same interfaces): each control's role, name,
// value and state, and the status line, whose text is its name. (A change of name is announced
// by Qt itself, as a NameChanged event to the platform's bridge; the offscreen platform used here
// has no bridge to watch it arrive.)
#include "FixtureTree.h"
#include "MainWindow.h"
#include "UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

QAccessibleInterface* Reach(QObject* o) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    EXPECT_NE(a, nullptr);
    return a;
}

}  // namespace

// Each control, as a screen reader meets it when the window opens: its role, its name, its value
// (an edit's text) and whether it is checked.
TEST(Accessibility, EveryControlSaysWhatItIsAndHolds) {
    auto dialogs = std::make_shared<FakeDialogs>();
    MainWindow form(dialogs);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const FormControls c(form);
    const QString root = c.rootEdit->text();
    const struct {
        QWidget* control;
        QAccessible::Role role;
        QString name;
        QString value;  // QAccessible::Value, where the control has one
        int checked;    // 1 checked, 0 not, -1 not checkable
    } cases[] = {
        {c.startButton, QAccessible::Button, "开始索引", "", -1},
        {c.saveButton, QAccessible::Button, "保存索引", "", -1},
        {c.aboutButton, QAccessible::Button, "关于", "", -1},
        {c.rootEdit, QAccessible::EditableText, "欲建立索引的总目录", root, -1},
        {c.rootChooseButton, QAccessible::Button, "改变", "", -1},
        {c.outputEdit, QAccessible::EditableText, "输出文件名及路径", root + "/索引文件.Txt", -1},
        {c.outputChooseButton, QAccessible::Button, "改变", "", -1},
        {c.readOnlyBox, QAccessible::CheckBox, "只读", "", 0},
        {c.archiveBox, QAccessible::CheckBox, "归档", "", 1},
        {c.normalBox, QAccessible::CheckBox, "正常", "", 1},
        {c.hiddenBox, QAccessible::CheckBox, "隐藏", "", 0},
        {c.systemBox, QAccessible::CheckBox, "系统", "", 0},
        {c.sparseBox, QAccessible::CheckBox, "共享", "", 0},
        {c.compressedBox, QAccessible::CheckBox, "压缩", "", 0},
        {c.encryptedBox, QAccessible::CheckBox, "加密", "", 0},
        {c.subfoldersBox, QAccessible::CheckBox, "子目录", "", 1},
        {c.notIndexedBox, QAccessible::CheckBox, "不索引", "", 0},
        {c.allFilesBox, QAccessible::CheckBox, "所有文件", "", 1},
        {c.txtFilesBox, QAccessible::CheckBox, "txt文件", "", 0},
        {c.docFilesBox, QAccessible::CheckBox, "doc文件", "", 0},
        {c.htmlFilesBox, QAccessible::CheckBox, "html文件", "", 0},
        {c.otherExtensionEdit, QAccessible::EditableText, "其它扩展名文件", "", -1},
        {c.stripExtensionBox, QAccessible::CheckBox, "索引项去扩展名", "", 0},
        {c.showAttributesBox, QAccessible::CheckBox, "索引项文件属性", "", 0},
        {c.resultList, QAccessible::List, "索引", "", -1},
        {c.statusLabel, QAccessible::StaticText, "1212212", "", -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.control->objectName().toStdString());
        QAccessibleInterface* a = Reach(k.control);
        EXPECT_EQ(a->role(), k.role);
        EXPECT_EQ(a->text(QAccessible::Name), k.name);
        if (!k.value.isEmpty()) EXPECT_EQ(a->text(QAccessible::Value), k.value);
        if (k.checked >= 0) {
            EXPECT_TRUE(a->state().checkable);
            EXPECT_EQ(a->state().checked, k.checked == 1);
        }
    }
    // The radio buttons: their captions, the first of each group chosen.
    for (ChoiceGroup* group : {c.outputKindGroup, c.numberingGroup}) {
        const QList<QRadioButton*> buttons = group->findChildren<QRadioButton*>();
        ASSERT_EQ(buttons.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface* a = Reach(buttons[i]);
            EXPECT_EQ(a->role(), QAccessible::RadioButton);
            EXPECT_EQ(a->text(QAccessible::Name), group->items()[i]);
            EXPECT_EQ(a->state().checked, i == 0);
        }
    }
    // A box ticked from the keyboard says so at once.
    c.hiddenBox->setFocus();
    QTest::keyClick(c.hiddenBox, Qt::Key_Space);
    EXPECT_TRUE(Reach(c.hiddenBox)->state().checked);
    // The status line is known as the status by its description.
    EXPECT_EQ(Reach(c.statusLabel)->text(QAccessible::Description), QString("状态"));
}

// The status line's name follows its text after a run and after each save, so a screen reader
// hears "索引完毕" and "Txt索引文件保存成功", not a fixed "状态".
TEST(Accessibility, TheStatusLineIsHeardAsItChanges) {
    FixtureTree tree;
    tree.file("Root/a.txt");
    auto dialogs = std::make_shared<FakeDialogs>();
    MainWindow form(dialogs);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const FormControls c(form);
    c.rootEdit->setText(tree.rootText() + "/Root");
    c.outputEdit->setText(tree.rootText() + "/out");

    QTest::mouseClick(c.startButton, Qt::LeftButton);
    form.waitUntilIdle();
    EXPECT_EQ(Reach(c.statusLabel)->text(QAccessible::Name), QString("索引完毕"));

    for (const auto& [item, said] : {std::pair{0, "Txt索引文件保存成功"}, std::pair{1, "Html索引文件保存成功"}}) {
        c.outputKindGroup->setItemIndex(item);
        QTest::mouseClick(c.saveButton, Qt::LeftButton);
        form.waitUntilIdle();
        EXPECT_EQ(Reach(c.statusLabel)->text(QAccessible::Name), QString(said));
        EXPECT_EQ(Reach(c.statusLabel)->text(QAccessible::Description), QString("状态"));
    }
    EXPECT_TRUE(dialogs->boxes.empty());
}
