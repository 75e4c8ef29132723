#pragma once
#include "CatalogSession.h"
#include "DesktopService.h"
#include "DialogService.h"
#include "IndexOptions.h"

#include <QWidget>
#include <functional>
#include <memory>

class CatalogSearchModel;
class ComparisonModel;
class FolderChangeModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The catalog of every volume and scan: the volumes and their scans, a search over all of
// them as the user types, two scans compared, a scan scanned in, rescanned, exported or
// removed. It lays out and forwards; the catalog's work runs in its CatalogSession.
class CatalogWindow : public QWidget {
    Q_OBJECT
public:
    // What the main window offers: the folder it would index now, its index options.
    struct MainWindowState {
        std::function<QString()> root;
        std::function<IndexOptions()> options;
    };
    CatalogWindow(const QString& catalogFile, std::shared_ptr<DialogService> dialogs,
                  std::shared_ptr<DesktopService> desktop, MainWindowState mainWindow, QWidget* parent = nullptr);
    ~CatalogWindow() override;

    CatalogSession& session() { return *session_; }
    bool isBusy() const;
    QString statusText() const;

public slots:
    void refresh();
    void scanFolder();       // a folder chooser
    void scanCurrentRoot();  // the main window's root
    void rescanSelected();   // the selected volume's (or scan's) root again
    void removeSelected();
    void compareSelected();      // the two scans selected
    void compareWithPrevious();  // the selected volume's last two scans
    void exportSelected();
    void exportChanges();
    void stopWork();
    void searchNow();
    void openSelected();
    void showSelectedInFolder();
    void copySelectedPath();

signals:
    // The volumes and scans on show have been read again.
    void contentsShown();
    // The first page of a search, or its end, is on show.
    void resultsShown();
    // A comparison is on show.
    void comparisonShown();
    // Long work has ended and the controls are enabled again.
    void workEnded();
    void statusShown(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QToolBar* toolBar = nullptr;
    QToolButton* scanFolderButton = nullptr;
    QToolButton* scanRootButton = nullptr;
    QToolButton* rescanButton = nullptr;
    QToolButton* compareLatestButton = nullptr;
    QToolButton* compareButton = nullptr;
    QComboBox* exportFormatCombo = nullptr;
    QToolButton* exportButton = nullptr;
    QToolButton* removeButton = nullptr;
    QToolButton* refreshButton = nullptr;
    QSplitter* splitter = nullptr;
    QTreeWidget* volumeTree = nullptr;
    QTabWidget* pages = nullptr;
    QWidget* searchPage = nullptr;
    QLineEdit* searchEdit = nullptr;
    QCheckBox* wholePathBox = nullptr;
    QComboBox* volumeCombo = nullptr;
    QComboBox* typeCombo = nullptr;
    QLineEdit* minSizeEdit = nullptr;
    QLineEdit* maxSizeEdit = nullptr;
    QLineEdit* newerEdit = nullptr;
    QLineEdit* olderEdit = nullptr;
    QTableView* resultView = nullptr;
    CatalogSearchModel* resultModel = nullptr;
    QLabel* resultCountLabel = nullptr;
    QMenu* entryMenu = nullptr;
    QWidget* comparePage = nullptr;
    QLabel* compareTitleLabel = nullptr;
    QLabel* compareCountsLabel = nullptr;
    QList<QCheckBox*> changeKindBoxes;
    QToolButton* exportChangesButton = nullptr;
    QTableView* changeView = nullptr;
    ComparisonModel* changeModel = nullptr;
    QTableView* folderChangeView = nullptr;
    FolderChangeModel* folderChangeModel = nullptr;
    QStatusBar* statusBar = nullptr;
    QLabel* statusLabel = nullptr;
    QTimer* searchTimer = nullptr;

    void createControls();  // CatalogWindowLayout.cpp
    void connectSignals();  // CatalogWindowLayout.cpp
    void showContents();
    void setBusy(bool busy);
    void setStatus(const QString& text);
    void startScan(const QString& root);
    void scanEnded(const AddResult& result, const QString& error);
    void showComparison(std::shared_ptr<const ComparisonResult> result, const QString& error);
    void exportEnded(const QString& path, ExportEnd end, const QStringList& texts);
    void showError(const QString& text);
    void showMessage(const QString& text);
    void updateResultCount();
    void updateActions();
    // What the tree's selection names: scans, or the volume of the current item.
    std::vector<qint64> selectedScans() const;
    qint64 selectedVolume() const;
    // The search result under the focus: its path on the disk now, or why there is none.
    struct Located {
        QString path;     // empty when the volume is offline
        QString offline;  // the message saying which disk to plug in
    };
    std::optional<Located> locateSelected() const;
    void actOnSelected(bool (DesktopService::*act)(const QString&), const QString& refused);

    std::shared_ptr<DialogService> dialogs_;
    std::shared_ptr<DesktopService> desktop_;
    MainWindowState mainWindow_;
    CatalogSession* session_ = nullptr;
    bool closeWhenIdle_ = false;
};
