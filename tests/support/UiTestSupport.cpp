/*
 * Answers each dialog request at once from what the test set beforehand and keeps a record of it;
 * no dialog is opened here.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

std::optional<QString> FakeDialogs::chooseFolder(QWidget*, const QString& start) {
    folderStarts << start;
    return folderAnswer;
}

std::optional<QString> FakeDialogs::chooseSaveFile(QWidget*, const SaveDialogSettings& settings) {
    saveRequests.push_back(settings);
    return saveAnswer;
}

void FakeDialogs::showMessageBox(QWidget*, const QString& title, const QString& text, MessageIcon icon) {
    // Null when no override cursor is set, hence the check before its shape is read.
    const QCursor* cursor = QApplication::overrideCursor();
    boxes.push_back({title, text, icon, cursor && cursor->shape() == Qt::WaitCursor});
}

int FakeDialogs::execModal(QDialog& dialog) {
    ++modals;
    if (onModal) onModal(dialog);
    return QDialog::Accepted;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT leaves only this function; the caller runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}
