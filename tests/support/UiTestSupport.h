#pragma once
// Shared pieces of the window tests: a DialogService that answers from the test and records
// what was asked. The program's QApplication comes from WidgetsApplication.cpp.
#include "DialogService.h"

#include <QCursor>
#include <QDialog>
#include <functional>
#include <ostream>
#include <vector>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

struct RecordedBox {
    QString title;
    QString text;
    MessageIcon icon;
    bool busyCursor;  // a busy override cursor was in force while the box was up
};

class FakeDialogs : public DialogService {
public:
    // Answers; nullopt stands for "Cancel".
    std::optional<QString> folderAnswer;
    std::optional<QString> saveAnswer;
    // Runs while a modal dialog "is shown".
    std::function<void(QDialog&)> onModal;

    QStringList folderStarts;
    std::vector<SaveDialogSettings> saveRequests;
    std::vector<RecordedBox> boxes;
    int modals = 0;

    std::optional<QString> chooseFolder(QWidget*, const QString& start) override;
    std::optional<QString> chooseSaveFile(QWidget*, const SaveDialogSettings& settings) override;
    void showMessageBox(QWidget*, const QString& title, const QString& text, MessageIcon icon) override;
    int execModal(QDialog& dialog) override;
};

// Text of a file the tests create; raw bytes.
void WriteBytes(const QString& path, const QByteArray& bytes);
