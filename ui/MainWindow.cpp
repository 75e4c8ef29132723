#include "MainWindow.h"
#include "AboutDialog.h"
#include "AppSetup.h"
#include "Catalog.h"
#include "CatalogWindow.h"
#include "ChoiceGroup.h"
#include "IndexLines.h"
#include "IndexListModel.h"
#include "PathServices.h"
#include "QtDialogService.h"
#include "UnreadableFoldersDialog.h"

#include <QAccessible>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QShortcut>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

MainWindow::MainWindow(std::shared_ptr<DialogService> dialogs, std::unique_ptr<WordExporter> word, QWidget* parent,
                       std::shared_ptr<DesktopService> desktop)
    : QWidget(parent),
      dialogs_(dialogs ? std::move(dialogs) : std::make_shared<QtDialogService>()),
      desktop_(desktop ? std::move(desktop) : std::make_shared<QtDesktopService>()),
      session_(new IndexSession(std::move(word), this)) {
    createControls();
    // The save dialog's title is the program's own, odd as it reads.
    saveDialogSettings.title = QStringLiteral("哈哈哈哈");
    saveDialogSettings.filters = {QStringLiteral("文本文件 (*.txt)"), QStringLiteral("网页文件 (*.html *.htm)"),
                                  QStringLiteral("word文件 (*.doc)"), QStringLiteral("所有文件 (*)")};
    saveDialogSettings.filterIndex = 0;
    saveDialogSettings.defaultSuffix = QStringLiteral("txt");
    saveDialogSettings.fileName = QStringLiteral("索引文件");
    catalogFile = Catalog::defaultFile();
    connectSignals();
    // Esc stops a run or a Word export; while none runs it does nothing.
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, &MainWindow::stopTask);

    connect(session_, &IndexSession::listCleared, this, [this] {
        resultModel->clear();
        resultList->setToolTip(QString());
    });
    connect(session_, &IndexSession::linesReady, this, &MainWindow::showLines);
    connect(session_, &IndexSession::statusChanged, this, &MainWindow::setStatus);
    connect(session_, &IndexSession::progressed, this, [this](qint64 folders, qint64 files) {
        setStatus(QStringLiteral("正在索引：已访问%1个目录，已收录%2个文件（按Esc键中止）").arg(folders).arg(files));
    });
    connect(session_, &IndexSession::messageRequested, this, &MainWindow::showMessage);
    connect(session_, &IndexSession::errorRequested, this, &MainWindow::showErrorBox);
    connect(session_, &IndexSession::busyChanged, this, &MainWindow::setBusy);
    connect(session_, &IndexSession::runEnded, this, &MainWindow::runEnded);
    connect(session_, &IndexSession::saveEnded, this, &MainWindow::saveEnded);

    setAcceptDrops(true);
    initialiseState();
}

MainWindow::~MainWindow() {
    // The work must not outlive the lists and views it reports to; the list view reads the
    // lines and must forget them before they go.
    delete session_;
    session_ = nullptr;
    resultModel->clear();
}

void MainWindow::initialiseState() {
    rootFolder = QDir::currentPath();
    outputFileName = QStringLiteral("索引文件.Txt");
    outputEdit->setText(paths::WithTrailingSeparator(rootFolder) + outputFileName);
    // rootEdit starts empty, so this is a change and rootChanged recomputes the same output path.
    rootEdit->setText(rootFolder);
}

AttributeSet MainWindow::allowedAttributes() const {
    AttributeSet allowed;
    for (const auto& [kind, box] : attributeBoxes) allowed.set(kind, box->isChecked());
    return allowed;
}

IndexOptions MainWindow::readIndexOptions() const {
    IndexOptions o;
    o.IncludeSubfolders = subfoldersBox->isChecked();
    o.StripExtension = stripExtensionBox->isChecked();
    o.ShowAttributes = showAttributesBox->isChecked();
    o.Numbering = static_cast<Numbering>(numberingGroup->itemIndex());
    o.AllFiles = allFilesBox->isChecked();
    o.TxtFiles = txtFilesBox->isChecked();
    o.DocFiles = docFilesBox->isChecked();
    o.HtmlFiles = htmlFilesBox->isChecked();
    o.OtherExtension = otherExtensionEdit->text();
    o.AllowedAttributes = allowedAttributes();
    return o;
}

bool MainWindow::isBusy() const { return session_->isBusy(); }

void MainWindow::waitUntilIdle() {
    if (!isBusy()) return;
    QEventLoop loop;
    connect(this, &MainWindow::taskEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

void MainWindow::stopTask() { session_->stop(); }

QString MainWindow::statusText() const { return statusLabel->text(); }

const IndexList& MainWindow::indexLines() const { return session_->lines(); }

const IndexKeyList& MainWindow::indexKeys() const { return session_->keys(); }

void MainWindow::showLines(const IndexList& lines) { resultModel->showLines(lines); }

void MainWindow::setBusy(bool busy) {
    // Everything that starts, changes or saves is off while work runs; the list and the
    // status line stay, and so does the window's own Esc.
    optionsPanel->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// A screen reader hears the status itself as the label's name, and that it is the status from
// its description; a change of name is announced.
void MainWindow::setStatus(const QString& text) {
    statusLabel->setText(text);
    statusLabel->setAccessibleName(text);
    emit statusShown(text);
}

void MainWindow::runEnded(const RunOutcome& outcome) {
    // The lines stay as they are; the folders they lack are one click away.
    unreadable_ = outcome.unreadable;
    if (!unreadable_.isEmpty()) {
        const QString text = QStringLiteral("%1个目录无法读取").arg(unreadable_.size());
        unreadableButton->setText(text);
        unreadableButton->setAccessibleName(text);
        unreadableButton->show();
    }
    if (closeWhenIdle_) {
        close();
    } else if (outcome.end == RunOutcome::End::Failed) {
        dialogs_->showDefaultError(this, outcome.error);
    }
    emit taskEnded();
}

void MainWindow::saveEnded(const SaveOutcome& outcome) {
    if (closeWhenIdle_) {
        close();
    } else if (outcome.end == SaveOutcome::End::Failed) {
        dialogs_->showDefaultError(this, outcome.error);
    }
    emit taskEnded();
}

void MainWindow::showMessage(const QString& text) {
    if (closeWhenIdle_) return;
    dialogs_->showMessageBox(this, ApplicationTitle(), text, MessageIcon::None);
}

void MainWindow::showErrorBox(const QString& text) {
    if (closeWhenIdle_) return;
    dialogs_->showMessageBox(this, QStringLiteral("Error"), text, MessageIcon::Error);
}

// Handlers.

void MainWindow::startIndexing() {
    if (!session_->startRun(rootEdit->text(), readIndexOptions())) return;
    unreadable_.clear();
    unreadableButton->hide();
}

void MainWindow::showUnreadableFolders() {
    RunGuarded(*dialogs_, this, [this] {
        UnreadableFoldersDialog dialog(unreadable_, this);
        dialogs_->execModal(dialog);
    });
}

void MainWindow::saveIndex() {
    session_->startSave(static_cast<OutputKind>(outputKindGroup->itemIndex()), outputEdit->text());
}

void MainWindow::showAbout() {
    RunGuarded(*dialogs_, this, [this] {
        AboutDialog about(rootFolder, *dialogs_, this);
        dialogs_->execModal(about);
    });
}

void MainWindow::showCatalog() {
    if (!catalogWindow_) {
        CatalogWindow::MainWindowState state{[this] { return rootEdit->text(); },
                                             [this] { return readIndexOptions(); }};
        catalogWindow_ = new CatalogWindow(catalogFile, dialogs_, desktop_, std::move(state), this);
    }
    catalogWindow_->show();
    catalogWindow_->raise();
    catalogWindow_->activateWindow();
}

void MainWindow::chooseRootFolder() {
    RunGuarded(*dialogs_, this, [this] {
        if (auto chosen = dialogs_->chooseFolder(this, rootFolder)) rootFolder = *chosen;
        rootEdit->setText(rootFolder);
    });
}

void MainWindow::chooseOutputFile() {
    RunGuarded(*dialogs_, this, [this] {
        saveDialogSettings.initialDir = rootEdit->text();
        if (auto chosen = dialogs_->chooseSaveFile(this, saveDialogSettings)) outputEdit->setText(*chosen);
    });
}

void MainWindow::rootChanged() {
    // "/" is the only separator; the name is everything after the last one.
    const QString output = outputEdit->text();
    outputFileName = output.mid(output.lastIndexOf(u'/') + 1);
    outputEdit->setText(paths::WithTrailingSeparator(rootEdit->text()) + outputFileName);
}

void MainWindow::updateListHint() {
    const QModelIndex focused = resultList->currentIndex();
    resultList->setToolTip(focused.isValid() ? resultModel->lineAt(focused.row()) : QString());
}

// The list's actions.

QString MainWindow::selectedPath() const {
    const QModelIndex focused = resultList->currentIndex();
    if (!focused.isValid() || isBusy()) return {};
    const IndexKeyList& keys = session_->keys();
    const qsizetype row = focused.row();
    if (row >= keys.count()) return {};
    if (keys.at(row) == QStringView(index_lines::KeyAllFile)) return session_->root();
    return keys.pathAt(row);
}

// Hands the selected line's file or folder to the desktop by `act`; a file gone since the run,
// or one the desktop refuses, is said in the status line instead.
void MainWindow::actOnSelected(bool (DesktopService::*act)(const QString&), const QString& refused) {
    const QString path = selectedPath();
    if (path.isEmpty()) return;
    if (!QFileInfo::exists(path))
        setStatus(QStringLiteral("文件已不存在：%1").arg(path));
    else if (!((*desktop_).*act)(path))
        setStatus(refused.arg(path));
}

void MainWindow::openSelected() { actOnSelected(&DesktopService::open, QStringLiteral("无法打开：%1")); }

void MainWindow::showSelectedInFolder() {
    actOnSelected(&DesktopService::showInFolder, QStringLiteral("无法打开所在文件夹：%1"));
}

void MainWindow::copySelectedPath() {
    const QString path = selectedPath();
    if (!path.isEmpty()) desktop_->copyPath(path);
}

// The list's hint is the focused line wherever the pointer is over the list, not the line
// under the pointer.
// File names are shown as they are: Qt would render a line that looks like markup
// ("<img src=…>"), so the hint is always given as escaped rich text.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == resultList->viewport() || watched == resultList) && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString hint = resultList->toolTip();
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<p style='white-space:pre'>%1</p>").arg(hint.toHtmlEscaped()),
                               resultList->viewport());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!isBusy()) {
        QWidget::closeEvent(event);
        return;
    }
    // The window goes once the work has stopped, which takes a moment (a folder's scan, an
    // office to end); nothing it would have reported is shown then.
    closeWhenIdle_ = true;
    stopTask();
    event->ignore();
}

// A folder dropped from a file manager becomes the root, as if picked in the folder dialog.
QString MainWindow::droppedFolder(const QMimeData* data) const {
    if (isBusy() || !data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile()) return {};
    const QFileInfo info(url.toLocalFile());
    if (!info.isDir()) return {};
    QString path = info.absoluteFilePath();
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFolder(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedFolder(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString folder = droppedFolder(event->mimeData());
    if (folder.isEmpty()) return;
    event->acceptProposedAction();
    rootFolder = folder;
    rootEdit->setText(rootFolder);
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) applyWindowState();
    QWidget::changeEvent(event);
}
