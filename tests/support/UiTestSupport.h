#pragma once
// Shared pieces of the window tests: a DialogService that answers from the test and records
// what was asked. The program's QApplication comes from WidgetsApplication.cpp.
#include "DialogService.h"
#include "TForm1.h"
#include "TRadioGroup.h"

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

// The window's controls, found as a screen reader or a tool finds them: by the object names
// the window gives them. A name that is missing fails the test that asked.
struct FormControls {
    template <typename W>
    static W* Find(const TForm1& form, const char* name) {
        auto* w = form.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << "the window has no control " << name;
        return w;
    }
    explicit FormControls(const TForm1& form)
        : Panel1(Find<QWidget>(form, "Panel1")),
          Panel2(Find<QWidget>(form, "Panel2")),
          ToolBar1(Find<QToolBar>(form, "ToolBar1")),
          BitBtn1(Find<QToolButton>(form, "BitBtn1")),
          BitBtn2(Find<QToolButton>(form, "BitBtn2")),
          BitBtn4(Find<QToolButton>(form, "BitBtn4")),
          GroupBox3(Find<QGroupBox>(form, "GroupBox3")),
          Edit1(Find<QLineEdit>(form, "Edit1")),
          Button2(Find<QPushButton>(form, "Button2")),
          GroupBox4(Find<QGroupBox>(form, "GroupBox4")),
          Edit2(Find<QLineEdit>(form, "Edit2")),
          Button3(Find<QPushButton>(form, "Button3")),
          GroupBox2(Find<QGroupBox>(form, "GroupBox2")),
          CheckBox7(Find<QCheckBox>(form, "CheckBox7")),
          CheckBox11(Find<QCheckBox>(form, "CheckBox11")),
          CheckBox12(Find<QCheckBox>(form, "CheckBox12")),
          CheckBox5(Find<QCheckBox>(form, "CheckBox5")),
          CheckBox4(Find<QCheckBox>(form, "CheckBox4")),
          CheckBox3(Find<QCheckBox>(form, "CheckBox3")),
          CheckBox15(Find<QCheckBox>(form, "CheckBox15")),
          CheckBox16(Find<QCheckBox>(form, "CheckBox16")),
          CheckBox10(Find<QCheckBox>(form, "CheckBox10")),
          CheckBox2(Find<QCheckBox>(form, "CheckBox2")),
          GroupBox5(Find<QGroupBox>(form, "GroupBox5")),
          CheckBox14(Find<QCheckBox>(form, "CheckBox14")),
          CheckBox8(Find<QCheckBox>(form, "CheckBox8")),
          CheckBox9(Find<QCheckBox>(form, "CheckBox9")),
          CheckBox13(Find<QCheckBox>(form, "CheckBox13")),
          LabeledEdit1Label(Find<QLabel>(form, "LabeledEdit1Label")),
          LabeledEdit1(Find<QLineEdit>(form, "LabeledEdit1")),
          GroupBox1(Find<QGroupBox>(form, "GroupBox1")),
          RadioGroup1(Find<TRadioGroup>(form, "RadioGroup1")),
          RadioGroup2(Find<TRadioGroup>(form, "RadioGroup2")),
          CheckBox18(Find<QCheckBox>(form, "CheckBox18")),
          CheckBox17(Find<QCheckBox>(form, "CheckBox17")),
          ListBox1(Find<QListView>(form, "ListBox1")),
          StatusBar1(Find<QStatusBar>(form, "StatusBar1")),
          StatusBar1Panel(Find<QLabel>(form, "StatusBar1Panel")) {}

    QWidget* Panel1;
    QWidget* Panel2;
    QToolBar* ToolBar1;
    QToolButton* BitBtn1;
    QToolButton* BitBtn2;
    QToolButton* BitBtn4;
    QGroupBox* GroupBox3;
    QLineEdit* Edit1;
    QPushButton* Button2;
    QGroupBox* GroupBox4;
    QLineEdit* Edit2;
    QPushButton* Button3;
    QGroupBox* GroupBox2;
    QCheckBox* CheckBox7;
    QCheckBox* CheckBox11;
    QCheckBox* CheckBox12;
    QCheckBox* CheckBox5;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox15;
    QCheckBox* CheckBox16;
    QCheckBox* CheckBox10;
    QCheckBox* CheckBox2;
    QGroupBox* GroupBox5;
    QCheckBox* CheckBox14;
    QCheckBox* CheckBox8;
    QCheckBox* CheckBox9;
    QCheckBox* CheckBox13;
    QLabel* LabeledEdit1Label;
    QLineEdit* LabeledEdit1;
    QGroupBox* GroupBox1;
    TRadioGroup* RadioGroup1;
    TRadioGroup* RadioGroup2;
    QCheckBox* CheckBox18;
    QCheckBox* CheckBox17;
    QListView* ListBox1;
    QStatusBar* StatusBar1;
    QLabel* StatusBar1Panel;
};
inline FormControls Ctl(const TForm1& form) { return FormControls(form); }
