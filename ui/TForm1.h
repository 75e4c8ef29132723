#pragma once
#include "BackgroundTask.h"
#include "DialogService.h"
#include "IndexKeyList.h"
#include "IndexList.h"
#include "IndexOptions.h"
#include "IndexView.h"
#include "SaveIndex.h"

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class IndexListModel;
class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStatusBar;
class QToolBar;
class QToolButton;
class TRadioGroup;

// The program's one window: the root folder, the output file, the filters and output
// options, the result list and the status line. It owns the program's state and is the
// view the index run and the save command report to.
class TForm1 : public QWidget, public IndexView, public SaveView {
    Q_OBJECT
public:
    // `dialogs` answers every dialog and message box; the real Qt dialogs when null.
    // `word` exports Word documents; without one, saving as Word reports it cannot.
    explicit TForm1(std::shared_ptr<DialogService> dialogs = nullptr, std::unique_ptr<WordExporter> word = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // IndexView and SaveView.
    void clearList() override;
    void showMessage(const QString& text) override;
    void setStatus(const QString& text) override;
    void appendLines(const IndexList& lines) override;
    void progress(qint64 foldersVisited, qint64 filesAdmitted) override;
    void showErrorDialog(const QString& text) override;
    void wordExportStarted() override;

    // What a run reads from the controls.
    IndexOptions readIndexOptions() const;
    // Whether a run or a save is under way. While one is, the controls are disabled, Esc stops
    // it and closing the window stops it and then closes the window.
    bool isBusy() const;
    // Lets the window's events run until no run or save is under way (tests, screenshots).
    void waitUntilIdle();
    // Stops a run or a Word export under way (what Esc does).
    void stopTask();
    QString statusText() const;

    // State.
    QString RootFolder;
    QString OutputFileName;
    IndexKeyList IndexKeys;
    IndexList IndexLines;
    AttributeSet AllowedAttributes;
    SaveDialogSettings SaveDialog1;

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn4Click();
    void Button2Click();
    void Button3Click();
    void Edit1Change();
    void ListBox1Click();
    void CheckBox7Click();
    void CheckBox11Click();
    void CheckBox12Click();
    void CheckBox5Click();
    void CheckBox4Click();
    void CheckBox3Click();
    void CheckBox15Click();
    void CheckBox16Click();
    void CheckBox2Click();

signals:
    // A run or a save has ended and the controls are enabled again.
    void taskEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Controls, named as the user interface refers to them; each carries its name as its
    // object name, which is how tests and tools find one.
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* BitBtn1 = nullptr;
    QToolButton* BitBtn2 = nullptr;
    QToolButton* BitBtn4 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button2 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button3 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* CheckBox11 = nullptr;
    QCheckBox* CheckBox12 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox15 = nullptr;
    QCheckBox* CheckBox16 = nullptr;
    QCheckBox* CheckBox10 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QCheckBox* CheckBox14 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox13 = nullptr;
    QLabel* LabeledEdit1Label = nullptr;
    QLineEdit* LabeledEdit1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    TRadioGroup* RadioGroup1 = nullptr;
    TRadioGroup* RadioGroup2 = nullptr;
    QCheckBox* CheckBox18 = nullptr;
    QCheckBox* CheckBox17 = nullptr;
    QListView* ListBox1 = nullptr;
    IndexListModel* ListBox1Items = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusBar1Panel = nullptr;

    void CreateControls();   // TForm1Layout.cpp
    void ConnectHandlers();  // TForm1Layout.cpp
    void FormCreate();
    void FormDestroy();
    void ApplyWindowState();  // TForm1Layout.cpp
    AttributeBoxes attributeBoxes() const;
    void updateAllowed(AttributeKind kind, const QCheckBox* box);
    enum class TaskKind { Run, Save };
    void startTask(TaskKind kind, std::function<void(BackgroundTask&)> work);
    void taskFinished(TaskKind kind, BackgroundTask::End end, const QString& error);
    void setBusy(bool busy);
    // The status a Word export showed while it ran goes back to what it replaced.
    void endWordStatus();
    QString droppedFolder(const QMimeData* data) const;

    std::shared_ptr<DialogService> dialogs_;
    std::unique_ptr<WordExporter> word_;
    std::unique_ptr<BackgroundTask> task_;
    // Set to stop the work under way; its Word export watches it too.
    std::atomic<bool> stop_{false};
    QString statusBeforeTask_;
    bool closeWhenIdle_ = false;
};
