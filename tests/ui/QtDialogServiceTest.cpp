// The real dialogs, opened modally and answered from a timer: what the user is shown.
#include "QtDialogService.h"
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs `inspect` on the modal window once it is up; `inspect` answers it.
template <typename Dialog>
void WhenShown(std::function<void(Dialog&)> inspect, bool* seen) {
    // The timer fires only once an event loop runs, so WhenShown is called before the blocking
    // dialog call, whose own loop then runs this. Capturing by copy keeps `inspect` and the
    // pointer usable after WhenShown has returned; the bool behind `seen` must still be alive by
    // then.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no such dialog is up";
            // A modal window of another type would otherwise keep the caller's blocking call from
            // returning.
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        *seen = true;
        const QCursor* cursor = QApplication::overrideCursor();
        // overrideCursor() is null when no override is set, so an arrow must have been set
        // explicitly, even where the test set no busy cursor.
        EXPECT_TRUE(cursor && cursor->shape() == Qt::ArrowCursor) << "the busy cursor shows over a dialog";
        inspect(*dialog);
        // A failed check must not leave the test waiting on the dialog.
        if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
    });
}

}  // namespace

TEST(QtDialogs, FolderChooser) {
    QTemporaryDir dir;
    QtDialogService dialogs;
    bool seen = false;
    WhenShown<QFileDialog>(
        [&](QFileDialog& d) {
            EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(d.testOption(QFileDialog::ShowDirsOnly));
            EXPECT_TRUE(d.testOption(QFileDialog::ReadOnly));
            EXPECT_EQ(d.directory().absolutePath(), dir.path());
            auto* newFolder = d.findChild<QWidget*>("newFolderButton");
            // A failed ASSERT leaves only this lambda; control goes back to WhenShown, which then
            // rejects the dialog.
            ASSERT_NE(newFolder, nullptr);
            EXPECT_TRUE(newFolder->isHidden());
            d.reject();
        },
        &seen);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EXPECT_EQ(dialogs.chooseFolder(nullptr, dir.path()), std::nullopt);
    // Override cursors form a stack: the wait cursor on top again means the arrow shown over the
    // dialog has been taken off.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_TRUE(seen);

    // QFileDialog declares accept() protected, so the call goes through QDialog, where it is
    // public; being virtual, it still runs QFileDialog's version. Nothing is picked, so the folder
    // the dialog opened in is the answer.
    WhenShown<QFileDialog>([&](QFileDialog& d) { static_cast<QDialog&>(d).accept(); }, &seen);
    EXPECT_EQ(dialogs.chooseFolder(nullptr, dir.path()), dir.path());
}

TEST(QtDialogs, SaveDialog) {
    QTemporaryDir dir;
    SaveDialogSettings s;
    s.title = QString("哈哈哈哈");
    s.filters = {QString("文本文件 (*.txt)"), QString("网页文件 (*.html *.htm)")};
    s.filterIndex = 0;
    s.defaultSuffix = "txt";
    s.fileName = QString("索引文件");
    s.initialDir = dir.path();
    QtDialogService dialogs;
    bool seen = false;
    WhenShown<QFileDialog>(
        [&](QFileDialog& d) {
            EXPECT_EQ(d.windowTitle(), s.title);
            EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_TRUE(d.testOption(QFileDialog::DontConfirmOverwrite));
            EXPECT_EQ(d.nameFilters(), s.filters);
            // filterIndex counts from zero: 0 selects the text filter.
            EXPECT_EQ(d.selectedNameFilter(), s.filters.first());
            EXPECT_EQ(d.defaultSuffix(), "txt");
            EXPECT_EQ(d.directory().absolutePath(), dir.path());
            static_cast<QDialog&>(d).accept();
        },
        &seen);
    // The name typed without an extension gets the default one.
    EXPECT_EQ(dialogs.chooseSaveFile(nullptr, s), dir.path() + QString("/索引文件.txt"));
    EXPECT_TRUE(seen);

    // Cancelling must give no value, although the settings already hold a file name.
    WhenShown<QFileDialog>([&](QFileDialog& d) { d.reject(); }, &seen);
    EXPECT_EQ(dialogs.chooseSaveFile(nullptr, s), std::nullopt);
}

TEST(QtDialogs, MessageBoxes) {
    struct Case {
        MessageIcon icon;
        QMessageBox::Icon shown;
    };
    for (const Case& c :
         {Case{MessageIcon::None, QMessageBox::NoIcon}, Case{MessageIcon::Error, QMessageBox::Critical}}) {
        QtDialogService dialogs;
        // Fresh for each case, so a box seen for the first icon cannot pass for the second.
        bool seen = false;
        WhenShown<QMessageBox>(
            [&](QMessageBox& box) {
                EXPECT_EQ(box.windowTitle(), "Vellomar");
                EXPECT_EQ(box.text(), QString("路径非法"));
                EXPECT_EQ(box.icon(), c.shown);
                // Also guards the first() calls below against an empty list.
                ASSERT_EQ(box.buttons().size(), 1);
                EXPECT_EQ(box.buttons().first()->text(), "OK");
                box.buttons().first()->click();
            },
            &seen);
        // Returns only after the box is closed, so `seen` is settled when it is checked.
        dialogs.showMessageBox(nullptr, "Vellomar", QString("路径非法"), c.icon);
        EXPECT_TRUE(seen);
    }
}
