#pragma once
#include "DesktopService.h"
#include "DialogService.h"
#include "IndexKeyList.h"
#include "IndexList.h"
#include "IndexOptions.h"
#include "IndexSession.h"
#include "SaveIndex.h"

#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class CatalogWindow;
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
class QMenu;
class QPushButton;
class QStatusBar;
class QToolBar;
class QToolButton;
class ChoiceGroup;

// The program's one window: the root folder, the output file, the filters and output
// options, the result list and the status line. It lays out the controls, hands runs and
// saves to its IndexSession and shows what the session reports.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `dialogs` answers every dialog and message box; the real Qt dialogs when null.
    // `word` exports Word documents; without one, saving as Word reports it cannot.
    // `desktop` opens files and folders; the desktop's own when null.
    explicit MainWindow(std::shared_ptr<DialogService> dialogs = nullptr, std::unique_ptr<WordExporter> word = nullptr,
                        QWidget* parent = nullptr, std::shared_ptr<DesktopService> desktop = nullptr);
    ~MainWindow() override;

    // What a run reads from the controls.
    IndexOptions readIndexOptions() const;
    // The kinds the attribute boxes allow.
    AttributeSet allowedAttributes() const;
    // Whether a run or a save is under way. While one is, the controls are disabled, Esc stops
    // it and closing the window stops it and then closes the window.
    bool isBusy() const;
    // Lets the window's events run until no run or save is under way (tests, screenshots).
    void waitUntilIdle();
    // Stops a run or a Word export under way (what Esc does).
    void stopTask();
    QString statusText() const;
    // The index and its keys, as the last run left them.
    const IndexList& indexLines() const;
    const IndexKeyList& indexKeys() const;
    // Shows `lines` in the result list after what it shows; they must outlive their showing.
    void showLines(const IndexList& lines);

    // The root folder the folder chooser opens on; the output file's name.
    QString rootFolder;
    QString outputFileName;
    SaveDialogSettings saveDialogSettings;
    // The catalog the "目录库" window opens: VELLOMAR_CATALOG, else the user's own.
    QString catalogFile;
    // The catalog window, once opened; it lives as long as this window.
    CatalogWindow* catalogWindow() const { return catalogWindow_; }

public slots:
    void startIndexing();
    void saveIndex();
    void showAbout();
    // Opens the catalog window (or brings it to the front).
    void showCatalog();
    void chooseRootFolder();
    void chooseOutputFile();
    // The output path follows the root folder, keeping its file name.
    void rootChanged();
    void updateListHint();
    // The selected line's file or folder: opened with the desktop's application, shown in the
    // file manager, or its path copied. The summary line stands for the root.
    void openSelected();
    void showSelectedInFolder();
    void copySelectedPath();
    // The folders the last run could not read, with their reasons.
    void showUnreadableFolders();

signals:
    // A run or a save has ended and the controls are enabled again.
    void taskEnded();
    // The status line has just been given `text` (the moment a run is done, for a benchmark).
    void statusShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Controls; each carries its name as its object name, which is how tests and tools find one.
    QWidget* optionsPanel = nullptr;
    QWidget* resultPanel = nullptr;
    QToolBar* toolBar = nullptr;
    QToolButton* startButton = nullptr;
    QToolButton* saveButton = nullptr;
    QToolButton* aboutButton = nullptr;
    QToolButton* catalogButton = nullptr;
    QGroupBox* rootGroup = nullptr;
    QLineEdit* rootEdit = nullptr;
    QPushButton* rootChooseButton = nullptr;
    QGroupBox* outputGroup = nullptr;
    QLineEdit* outputEdit = nullptr;
    QPushButton* outputChooseButton = nullptr;
    QGroupBox* attributeGroup = nullptr;
    // One box per selectable kind, in the order they are laid out.
    std::vector<std::pair<AttributeKind, QCheckBox*>> attributeBoxes;
    QCheckBox* subfoldersBox = nullptr;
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
    // "N个目录无法读取" after a run that could not read some folders; opens their list.
    QToolButton* unreadableButton = nullptr;
    QList<FolderReadFailure> unreadable_;
    QMenu* entryMenu = nullptr;

    void createControls();    // MainWindowLayout.cpp
    void connectSignals();    // MainWindowLayout.cpp
    void applyWindowState();  // MainWindowLayout.cpp
    void initialiseState();
    void setBusy(bool busy);
    void setStatus(const QString& text);
    void runEnded(const RunOutcome& outcome);
    void saveEnded(const SaveOutcome& outcome);
    void showMessage(const QString& text);
    void showErrorBox(const QString& text);
    void actOnSelected(bool (DesktopService::*act)(const QString&), const QString& refused);
    // The path of the focused line's file or folder; empty for none.
    QString selectedPath() const;
    QString droppedFolder(const QMimeData* data) const;

    std::shared_ptr<DialogService> dialogs_;
    std::shared_ptr<DesktopService> desktop_;
    IndexSession* session_ = nullptr;
    bool closeWhenIdle_ = false;
    CatalogWindow* catalogWindow_ = nullptr;
};
