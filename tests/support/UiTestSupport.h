/*
 * Lets a test drive the main window without a user. A test fills in the answers of a FakeDialogs,
 * acts on the controls gathered in FormControls, then compares the recorded requests with what it
 * expected. Dialog calls return at once, so a click handler that asks something runs to its end
 * inside the test. FormControls only borrows the window's widgets, so the window must outlive it.
 */
#pragma once
// Shared pieces of the window tests: a DialogService that answers from the test and records
// what was asked. The program's QApplication comes from WidgetsApplication.cpp.
#include "DialogService.h"
#include "MainWindow.h"
#include "ChoiceGroup.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <QCursor>
#include <QDialog>
#include <functional>
#include <ostream>
#include <vector>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// One message box request, kept in the order made. The cursor state is taken during the call,
// since the code under test may restore the cursor right after it.
struct RecordedBox {
    QString title;
    QString text;
    MessageIcon icon;
    bool busyCursor;  // a busy override cursor was in force while the box was up
};

// Answers stay in force until the test changes them, so two requests of one kind get the same
// reply unless it is reset between them. By default both choosers act as cancelled and questions
// are answered yes. The records only grow here; a test with several steps must clear them or
// compare with an earlier size.
class FakeDialogs : public DialogService {
public:
    // Answers; nullopt stands for "Cancel".
    std::optional<QString> folderAnswer;
    std::optional<QString> saveAnswer;
    // Runs while a modal dialog "is shown".
    std::function<void(QDialog&)> onModal;

    // The start text of each folder request, in call order.
    QStringList folderStarts;
    std::vector<SaveDialogSettings> saveRequests;
    std::vector<RecordedBox> boxes;
    // Raised before onModal runs, so the callback already finds its own dialog counted.
    int modals = 0;
    // The answer to every question; the questions asked.
    bool confirmAnswer = true;
    QStringList questions;

    std::optional<QString> chooseFolder(QWidget*, const QString& start) override;
    std::optional<QString> chooseSaveFile(QWidget*, const SaveDialogSettings& settings) override;
    void showMessageBox(QWidget*, const QString& title, const QString& text, MessageIcon icon) override;
    // Only the question's text is kept; the other two strings are dropped, so a test can't check
    // them through this class.
    bool confirm(QWidget*, const QString&, const QString& text, const QString&) override {
        questions << text;
        return confirmAnswer;
    }
    // Returns Accepted even when onModal rejects or closes the dialog, so a cancelled modal dialog
    // can't be played this way. Without a callback the dialog is merely counted.
    int execModal(QDialog& dialog) override;
};

// Text of a file the tests create; raw bytes.
void WriteBytes(const QString& path, const QByteArray& bytes);

// The window's controls, found as a screen reader or a tool finds them: by the object names
// the window gives them. A name that is missing fails the test that asked.
struct FormControls {
    // Searches the whole widget tree below the window, and both the name and the type must match:
    // a QLabel named "startButton" is not found as a QToolButton. EXPECT is used because ASSERT
    // can't stand in a function that returns a value, so a miss returns null and the test runs on.
    template <typename W>
    static W* Find(const MainWindow& form, const char* name) {
        auto* w = form.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << "the window has no control " << name;
        return w;
    }
    // Names are matched with case, and some differ from the member: readOnlyBox is looked up as
    // "readonlyBox", notIndexedBox as "notindexedBox".
    explicit FormControls(const MainWindow& form)
        : optionsPanel(Find<QWidget>(form, "optionsPanel")),
          resultPanel(Find<QWidget>(form, "resultPanel")),
          toolBar(Find<QToolBar>(form, "toolBar")),
          startButton(Find<QToolButton>(form, "startButton")),
          saveButton(Find<QToolButton>(form, "saveButton")),
          aboutButton(Find<QToolButton>(form, "aboutButton")),
          rootGroup(Find<QGroupBox>(form, "rootGroup")),
          rootEdit(Find<QLineEdit>(form, "rootEdit")),
          rootChooseButton(Find<QPushButton>(form, "rootChooseButton")),
          outputGroup(Find<QGroupBox>(form, "outputGroup")),
          outputEdit(Find<QLineEdit>(form, "outputEdit")),
          outputChooseButton(Find<QPushButton>(form, "outputChooseButton")),
          attributeGroup(Find<QGroupBox>(form, "attributeGroup")),
          readOnlyBox(Find<QCheckBox>(form, "readonlyBox")),
          archiveBox(Find<QCheckBox>(form, "archiveBox")),
          normalBox(Find<QCheckBox>(form, "normalBox")),
          hiddenBox(Find<QCheckBox>(form, "hiddenBox")),
          systemBox(Find<QCheckBox>(form, "systemBox")),
          sparseBox(Find<QCheckBox>(form, "sparseBox")),
          compressedBox(Find<QCheckBox>(form, "compressedBox")),
          encryptedBox(Find<QCheckBox>(form, "encryptedBox")),
          subfoldersBox(Find<QCheckBox>(form, "subfoldersBox")),
          notIndexedBox(Find<QCheckBox>(form, "notindexedBox")),
          typeGroup(Find<QGroupBox>(form, "typeGroup")),
          allFilesBox(Find<QCheckBox>(form, "allFilesBox")),
          txtFilesBox(Find<QCheckBox>(form, "txtFilesBox")),
          docFilesBox(Find<QCheckBox>(form, "docFilesBox")),
          htmlFilesBox(Find<QCheckBox>(form, "htmlFilesBox")),
          otherExtensionLabel(Find<QLabel>(form, "otherExtensionLabel")),
          otherExtensionEdit(Find<QLineEdit>(form, "otherExtensionEdit")),
          outputOptionsGroup(Find<QGroupBox>(form, "outputOptionsGroup")),
          outputKindGroup(Find<ChoiceGroup>(form, "outputKindGroup")),
          numberingGroup(Find<ChoiceGroup>(form, "numberingGroup")),
          stripExtensionBox(Find<QCheckBox>(form, "stripExtensionBox")),
          showAttributesBox(Find<QCheckBox>(form, "showAttributesBox")),
          resultList(Find<QListView>(form, "resultList")),
          statusBar(Find<QStatusBar>(form, "statusBar")),
          statusLabel(Find<QLabel>(form, "statusLabel")) {}

    // These pointers are not owned, and one is null if its lookup failed. They are set once, so a
    // control the window creates later is not picked up.
    QWidget* optionsPanel;
    QWidget* resultPanel;
    QToolBar* toolBar;
    QToolButton* startButton;
    QToolButton* saveButton;
    QToolButton* aboutButton;
    QGroupBox* rootGroup;
    QLineEdit* rootEdit;
    QPushButton* rootChooseButton;
    QGroupBox* outputGroup;
    QLineEdit* outputEdit;
    QPushButton* outputChooseButton;
    QGroupBox* attributeGroup;
    QCheckBox* readOnlyBox;
    QCheckBox* archiveBox;
    QCheckBox* normalBox;
    QCheckBox* hiddenBox;
    QCheckBox* systemBox;
    QCheckBox* sparseBox;
    QCheckBox* compressedBox;
    QCheckBox* encryptedBox;
    QCheckBox* subfoldersBox;
    QCheckBox* notIndexedBox;
    QGroupBox* typeGroup;
    QCheckBox* allFilesBox;
    QCheckBox* txtFilesBox;
    QCheckBox* docFilesBox;
    QCheckBox* htmlFilesBox;
    QLabel* otherExtensionLabel;
    QLineEdit* otherExtensionEdit;
    QGroupBox* outputOptionsGroup;
    ChoiceGroup* outputKindGroup;
    ChoiceGroup* numberingGroup;
    QCheckBox* stripExtensionBox;
    QCheckBox* showAttributesBox;
    QListView* resultList;
    QStatusBar* statusBar;
    QLabel* statusLabel;
};
// Looks up every control afresh on each call, so one missing name is reported again each time.
inline FormControls Ctl(const MainWindow& form) { return FormControls(form); }
