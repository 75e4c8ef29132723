#pragma once
#include <QDialog>

class DialogService;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The About dialog: the program's name and picture, its version as stamped into the
// executable, and version notes that a "Readme.txt" in the root folder replaces.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // `rootFolder` is the main window's remembered root folder; errors while filling the
    // dialog go to `dialogs`' default error box and the dialog opens with what was set.
    AboutDialog(const QString& rootFolder, DialogService& dialogs, QWidget* parent = nullptr);

    QFrame* infoPanel = nullptr;
    QLabel* programIcon = nullptr;
    QLabel* programName = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* notesLabel = nullptr;
    QPlainTextEdit* notesEdit = nullptr;
    QPushButton* okButton = nullptr;

private:
    void showVersionAndNotes(const QString& rootFolder);

    DialogService& dialogs_;
};
