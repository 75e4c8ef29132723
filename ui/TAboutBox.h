#pragma once
#include <QDialog>

class DialogService;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The About dialog: the program's name and picture, its version as stamped into the
// executable, and version notes that a "Readme.txt" in the root folder replaces.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // `rootFolder` is the main window's remembered root folder; errors while filling the
    // dialog go to `dialogs`' default error box and the dialog opens with what was set.
    TAboutBox(const QString& rootFolder, DialogService& dialogs, QWidget* parent = nullptr);

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ss = nullptr;
    QLabel* Version = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* OKButton = nullptr;

public slots:
    void OKButtonClick();

private:
    void FormCreate(const QString& rootFolder);

    DialogService& dialogs_;
};
