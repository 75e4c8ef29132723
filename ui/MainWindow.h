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
class ChoiceGroup;

// The program's one window: the root folder, the output file, the filters and output
// options, the result list and the status line. It owns the program's state and is the
// view the index run and the save command report to.
class MainWindow : public QWidget, public IndexView, public SaveView {
    Q_OBJECT
public:
    // `dialogs` answers every dialog and message box; the real Qt dialogs when null.
    // `word` exports Word documents; without one, saving as Word reports it cannot.
    explicit MainWindow(std::shared_ptr<DialogService> dialogs = nullptr, std::unique_ptr<WordExporter> word = nullptr,
                        QWidget* parent = nullptr);
    ~MainWindow() override;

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
    QString rootFolder;
    QString outputFileName;
    IndexKeyList IndexKeys;
    IndexList IndexLines;
    AttributeSet AllowedAttributes;
    SaveDialogSettings saveDialogSettings;

public slots:
    void startIndexing();
    void saveIndex();
    void showAbout();
    void chooseRootFolder();
    void chooseOutputFile();
    void rootChanged();
    void updateListHint();
    void readOnlyToggled();
    void archiveToggled();
    void normalToggled();
    void hiddenToggled();
    void systemToggled();
    void sparseToggled();
    void compressedToggled();
    void encryptedToggled();
    void notIndexedToggled();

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
    QWidget* optionsPanel = nullptr;
    QWidget* resultPanel = nullptr;
    QToolBar* toolBar = nullptr;
    QToolButton* startButton = nullptr;
    QToolButton* saveButton = nullptr;
    QToolButton* aboutButton = nullptr;
    QGroupBox* rootGroup = nullptr;
    QLineEdit* rootEdit = nullptr;
    QPushButton* rootChooseButton = nullptr;
    QGroupBox* outputGroup = nullptr;
    QLineEdit* outputEdit = nullptr;
    QPushButton* outputChooseButton = nullptr;
    QGroupBox* attributeGroup = nullptr;
    QCheckBox* readOnlyBox = nullptr;
    QCheckBox* archiveBox = nullptr;
    QCheckBox* normalBox = nullptr;
    QCheckBox* hiddenBox = nullptr;
    QCheckBox* systemBox = nullptr;
    QCheckBox* sparseBox = nullptr;
    QCheckBox* compressedBox = nullptr;
    QCheckBox* encryptedBox = nullptr;
    QCheckBox* subfoldersBox = nullptr;
    QCheckBox* notIndexedBox = nullptr;
    QGroupBox* typeGroup = nullptr;
    QCheckBox* allFilesBox = nullptr;
    QCheckBox* txtFilesBox = nullptr;
    QCheckBox* docFilesBox = nullptr;
    QCheckBox* htmlFilesBox = nullptr;
    QLabel* otherExtensionLabel = nullptr;
    QLineEdit* otherExtensionEdit = nullptr;
    QGroupBox* outputOptionsGroup = nullptr;
    ChoiceGroup* outputKindGroup = nullptr;
    ChoiceGroup* numberingGroup = nullptr;
    QCheckBox* stripExtensionBox = nullptr;
    QCheckBox* showAttributesBox = nullptr;
    QListView* resultList = nullptr;
    IndexListModel* resultModel = nullptr;
    QStatusBar* statusBar = nullptr;
    QLabel* statusLabel = nullptr;

    void createControls();  // MainWindowLayout.cpp
    void connectSignals();  // MainWindowLayout.cpp
    void initialiseState();
    void releaseState();
    void applyWindowState();  // MainWindowLayout.cpp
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
