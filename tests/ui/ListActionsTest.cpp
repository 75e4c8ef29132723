// The result list's lines lead to their files and folders: Enter, a double click and the
// context menu, through the real window with real keys and mouse clicks. The desktop itself
// (a file manager, an application for each file) cannot be reached here; a recording stand-in
// takes its requests, and the clipboard is the real one.
#include "DesktopService.h"
#include "FixtureTree.h"
#include "MainWindow.h"
#include "UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

class RecordingDesktop : public DesktopService {
public:
    QStringList opened, shown;
    bool answer = true;
    bool open(const QString& path) override {
        opened << path;
        return answer;
    }
    bool showInFolder(const QString& path) override {
        shown << path;
        return answer;
    }
    void copyPath(const QString& path) override { real.copyPath(path); }
    QtDesktopService real;
};

struct ActionWindow {
    ActionWindow()
        : desktop(std::make_shared<RecordingDesktop>()),
          dialogs(std::make_shared<FakeDialogs>()),
          form(dialogs, nullptr, nullptr, desktop) {
        tree.file("Root/a.txt");
        tree.file("Root/Sub/b <i>x&y.txt");
        tree.folder("Root/Empty");
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        Ctl(form).rootEdit->setText(root());
        QTest::mouseClick(Ctl(form).startButton, Qt::LeftButton);
        form.waitUntilIdle();
        QApplication::processEvents();
    }
    QString root() const { return tree.rootText() + "/Root"; }
    // The first line holding `part` (folders are numbered in the order the disk lists them).
    int rowOf(const QString& part) const {
        const QStringList lines = form.indexLines().toStringList();
        for (int row = 0; row < lines.size(); ++row)
            if (lines[row].contains(part)) return row;
        ADD_FAILURE() << "no line with " << part.toStdString() << " in " << lines.join('\n').toStdString();
        return 0;
    }
    // Moves the focus to `row` with the keyboard, as a person would: Home, then Down.
    void focusRow(int row) {
        QListView* list = Ctl(form).resultList;
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < row; ++i) QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentIndex().row(), row);
    }
    // Opens the context menu from the keyboard (the event the menu key or Shift+F10 brings) and
    // picks the entry named `action` with the arrow keys and Enter.
    void menuPick(const char* action) {
        QListView* list = Ctl(form).resultList;
        QAction* picked = nullptr;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr) << "no menu opened";
            picked = menu->findChild<QAction*>(QLatin1String(action));
            ASSERT_NE(picked, nullptr);
            // Reach it as a person would: Down until it is active, then Enter.
            for (int i = 0; i < 5 && menu->activeAction() != picked; ++i) QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = list->visualRect(list->currentIndex()).center();
        QContextMenuEvent key(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
        QApplication::sendEvent(list, &key);
        QTest::qWait(50);
        EXPECT_NE(picked, nullptr);
    }

    FixtureTree tree;
    std::shared_ptr<RecordingDesktop> desktop;
    std::shared_ptr<FakeDialogs> dialogs;
    MainWindow form;
};

}  // namespace

// Each kind of line leads where it says: an entry to its file, a header to its folder (one
// without files too), the summary to the root; Enter and a double click alike.
TEST(ListActions, EnterAndDoubleClickOpenWhatTheLineNames) {
    ActionWindow w;
    const QString root = w.root();
    const struct {
        QString line;
        QString path;
    } cases[] = {
        {"[" + root + "]下的子目录共2个，文件共2个", root},
        {"0．[" + root + "]下的文件共1个", root},
        {"．a.txt", root + "/a.txt"},
        {"[" + root + "/Sub]下的文件共1个", root + "/Sub"},
        {"．b <i>x&y.txt", root + "/Sub/b <i>x&y.txt"},
        {"[" + root + "/Empty]下无文件", root + "/Empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        w.desktop->opened.clear();
        const int row = w.rowOf(c.line);
        w.focusRow(row);
        QTest::keyClick(Ctl(w.form).resultList, Qt::Key_Return);
        EXPECT_EQ(w.desktop->opened, QStringList{c.path});

        w.desktop->opened.clear();
        QListView* list = Ctl(w.form).resultList;
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        // A double click is a click and then a second press that the system marks as double.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(w.desktop->opened, QStringList{c.path});
    }
}

// The context menu, opened with the menu key: 打开, 打开所在文件夹 (the file selected in the
// file manager), 复制路径 (the real clipboard).
TEST(ListActions, TheContextMenuOpensShowsAndCopies) {
    ActionWindow w;
    const int row = w.rowOf("．b <i>x&y.txt");
    const QString path = w.root() + "/Sub/b <i>x&y.txt";
    w.focusRow(row);
    w.menuPick("openAction");
    EXPECT_EQ(w.desktop->opened, QStringList{path});
    w.menuPick("showInFolderAction");
    EXPECT_EQ(w.desktop->shown, QStringList{path});
    QApplication::clipboard()->clear();
    w.menuPick("copyPathAction");
    EXPECT_EQ(QApplication::clipboard()->text(), path);

    auto* menu = w.form.findChild<QMenu*>(QStringLiteral("entryMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList names;
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; i < shown->childCount(); ++i) names << shown->child(i)->text(QAccessible::Name);
    EXPECT_EQ(names, QStringList({"打开", "打开所在文件夹", "复制路径"}));
}

// A file that has gone since the run is not handed to the desktop: the status line says so. An
// application that refuses the file is reported too. Both work after an HTML save, whose page
// does not take the keys' place.
TEST(ListActions, AGoneFileSaysSoAndActionsSurviveAnHtmlSave) {
    ActionWindow w;
    Ctl(w.form).outputKindGroup->setItemIndex(1);
    Ctl(w.form).outputEdit->setText(w.tree.rootText() + "/page.htm");
    QTest::mouseClick(Ctl(w.form).saveButton, Qt::LeftButton);
    w.form.waitUntilIdle();
    ASSERT_EQ(w.form.statusText(), QString("Html索引文件保存成功"));

    const int row = w.rowOf("．a.txt");
    ASSERT_TRUE(QFile::remove(w.root() + "/a.txt"));
    w.focusRow(row);
    QTest::keyClick(Ctl(w.form).resultList, Qt::Key_Return);
    EXPECT_TRUE(w.desktop->opened.isEmpty());
    EXPECT_EQ(w.form.statusText(), "文件已不存在：" + w.root() + "/a.txt");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Ctl(w.form).statusLabel)->text(QAccessible::Name),
              w.form.statusText());

    w.desktop->answer = false;
    w.focusRow(w.rowOf("．b <i>x&y.txt"));
    QTest::keyClick(Ctl(w.form).resultList, Qt::Key_Return);
    EXPECT_EQ(w.form.statusText(), "无法打开：" + w.root() + "/Sub/b <i>x&y.txt");
}
