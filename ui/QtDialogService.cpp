#include "QtDialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Shows the normal cursor for the life of a modal dialog opened during a busy phase.
class ArrowCursor {
public:
    ArrowCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursor() { QApplication::restoreOverrideCursor(); }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;
};

}  // namespace

std::optional<QString> QtDialogService::chooseFolder(QWidget* parent, const QString& start) {
    ArrowCursor arrow;
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog: the platform's may ignore ReadOnly, which hides "create folder".
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(start);
    // ReadOnly only disables it; the chooser offers no folder creation at all.
    if (auto* newFolder = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton"))) newFolder->hide();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogService::chooseSaveFile(QWidget* parent, const SaveDialogSettings& s) {
    ArrowCursor arrow;
    QFileDialog dialog(parent, s.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Saving over an existing index is the normal case; no prompt.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(s.filters);
    if (s.filterIndex >= 0 && s.filterIndex < s.filters.size()) dialog.selectNameFilter(s.filters.at(s.filterIndex));
    dialog.setDefaultSuffix(s.defaultSuffix);
    dialog.setDirectory(s.initialDir);
    dialog.selectFile(s.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void QtDialogService::showMessageBox(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) {
    ArrowCursor arrow;
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok, parent);
    // The texts carry paths and names from folders the user did not make; left to guess, Qt
    // would take a name like "<img src=...>" for markup and render it instead of showing it.
    box.setTextFormat(Qt::PlainText);
    // The box's one button reads "OK" in every language, Qt's Chinese catalogue included.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

bool QtDialogService::confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept) {
    ArrowCursor arrow;
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("confirmBox"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("acceptButton"));
    QPushButton* no = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    no->setObjectName(QStringLiteral("cancelButton"));
    // A slip of Enter keeps the data.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

int QtDialogService::execModal(QDialog& dialog) {
    ArrowCursor arrow;
    return dialog.exec();
}
