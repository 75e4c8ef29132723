#include "MainWindow.h"
#include "AppSetup.h"
#include "BackgroundTask.h"
#include "IndexBuilder.h"
#include "IndexListModel.h"
#include "PathServices.h"
#include "QtDialogService.h"
#include "AboutDialog.h"
#include "ChoiceGroup.h"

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
#include <QToolBar>
#include <QToolTip>
#include <QUrl>

using K = AttributeKind;

MainWindow::MainWindow(std::shared_ptr<DialogService> dialogs, std::unique_ptr<WordExporter> word, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs ? std::move(dialogs) : std::make_shared<QtDialogService>()),
      word_(std::move(word)) {
    if (word_) word_->setStopFlag(&stop_);
    createControls();
    saveDialogSettings.title = QStringLiteral("哈哈哈哈");
    saveDialogSettings.filters = {QStringLiteral("文本文件 (*.txt)"), QStringLiteral("网页文件 (*.html *.htm)"),
                                  QStringLiteral("word文件 (*.doc)"), QStringLiteral("所有文件 (*)")};
    saveDialogSettings.filterIndex = 0;
    saveDialogSettings.defaultSuffix = QStringLiteral("txt");
    saveDialogSettings.fileName = QStringLiteral("索引文件");
    connectSignals();
    // Esc stops a run or a Word export; while none runs it does nothing.
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, &MainWindow::stopTask);
    setAcceptDrops(true);
    initialiseState();
}

MainWindow::~MainWindow() {
    // The work must not outlive the lists and views it reports to.
    stopTask();
    task_.reset();
    releaseState();
}

void MainWindow::initialiseState() {
    rootFolder = QDir::currentPath();
    outputFileName = QStringLiteral("索引文件.Txt");
    outputEdit->setText(paths::WithTrailingSeparator(rootFolder) + outputFileName);
    IndexKeys.clear();
    IndexLines.clear();
    // rootEdit starts empty, so this is a change and rootChanged recomputes the same outputEdit.
    rootEdit->setText(rootFolder);
    AllowedAttributes = ReadAttributeOptions(attributeBoxes());
}

void MainWindow::releaseState() {
    // The list view reads IndexLines; it must forget them before they go.
    resultModel->clear();
    IndexKeys.clear();
    IndexLines.clear();
}

AttributeBoxes MainWindow::attributeBoxes() const {
    AttributeBoxes b;
    b.ReadOnly = readOnlyBox->isChecked();
    b.Archive = archiveBox->isChecked();
    b.Normal = normalBox->isChecked();
    b.Hidden = hiddenBox->isChecked();
    b.System = systemBox->isChecked();
    b.Sparse = sparseBox->isChecked();
    b.Compressed = compressedBox->isChecked();
    b.Encrypted = encryptedBox->isChecked();
    b.NotIndexed = notIndexedBox->isChecked();
    return b;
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
    o.AllowedAttributes = AllowedAttributes;
    return o;
}

bool MainWindow::isBusy() const { return task_ != nullptr; }

void MainWindow::waitUntilIdle() {
    if (!isBusy()) return;
    QEventLoop loop;
    connect(this, &MainWindow::taskEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

void MainWindow::stopTask() {
    if (task_) task_->requestStop();
}

void MainWindow::setBusy(bool busy) {
    // Everything that starts, changes or saves is off while work runs; the list and the
    // status line stay, and so does the window's own Esc.
    optionsPanel->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void MainWindow::startTask(TaskKind kind, std::function<void(BackgroundTask&)> work) {
    statusBeforeTask_ = statusText();
    setBusy(true);
    task_ = std::make_unique<BackgroundTask>(
        this, *this, *this, stop_, std::move(work),
        [this, kind](BackgroundTask::End end, const QString& error) { taskFinished(kind, end, error); });
}

void MainWindow::taskFinished(TaskKind kind, BackgroundTask::End end, const QString& error) {
    task_.reset();
    setBusy(false);
    if (kind == TaskKind::Run && end == BackgroundTask::End::Failed) {
        // A run that ends by an error leaves the status line as it began.
        if (statusText().startsWith(QStringLiteral("正在索引"))) setStatus(QStringLiteral("正在索引"));
    }
    if (kind == TaskKind::Save) {
        if (end == BackgroundTask::End::Stopped)
            setStatus(QStringLiteral("Word索引文件未保存"));
        else
            endWordStatus();
    }
    if (closeWhenIdle_) {
        close();
    } else if (end == BackgroundTask::End::Failed) {
        dialogs_->showDefaultError(this, error);
    }
    emit taskEnded();
}

void MainWindow::wordExportStarted() {
    if (task_ && task_->stopRequested()) return;
    setStatus(QStringLiteral("正在保存Word索引文件"));
}

void MainWindow::endWordStatus() {
    if (statusText() == QStringLiteral("正在保存Word索引文件")) setStatus(statusBeforeTask_);
}

QString MainWindow::statusText() const { return statusLabel->text(); }

// View operations.

void MainWindow::clearList() {
    resultModel->clear();
    resultList->setToolTip(QString());
}

void MainWindow::showMessage(const QString& text) {
    if (closeWhenIdle_) return;
    dialogs_->showMessageBox(this, ApplicationTitle(), text, MessageIcon::None);
}

void MainWindow::setStatus(const QString& text) { statusLabel->setText(text); }

void MainWindow::appendLines(const IndexList& lines) { resultModel->showLines(lines); }

void MainWindow::progress(qint64 foldersVisited, qint64 filesAdmitted) {
    // A stop asked for is not undone by a count that was on its way.
    if (task_ && task_->stopRequested()) return;
    setStatus(QStringLiteral("正在索引：已访问%1个目录，已收录%2个文件（按Esc键中止）")
                  .arg(foldersVisited)
                  .arg(filesAdmitted));
}

void MainWindow::showErrorDialog(const QString& text) {
    endWordStatus();
    if (closeWhenIdle_) return;
    dialogs_->showMessageBox(this, QStringLiteral("Error"), text, MessageIcon::Error);
}

// Handlers.

void MainWindow::startIndexing() {
    if (isBusy()) return;
    // The list stops reading the lists before the run's thread starts refilling them.
    clearList();
    startTask(TaskKind::Run, [this, root = rootEdit->text(), options = readIndexOptions()](BackgroundTask& view) {
        BuildIndex(root, options, view, IndexLines, IndexKeys);
    });
}

void MainWindow::saveIndex() {
    if (isBusy()) return;
    const auto kind = static_cast<OutputKind>(outputKindGroup->itemIndex());
    startTask(TaskKind::Save, [this, kind, path = outputEdit->text()](BackgroundTask& view) {
        SaveIndex(kind, path, IndexLines, IndexKeys, view, word_.get());
    });
}

void MainWindow::showAbout() {
    RunGuarded(*dialogs_, this, [this] {
        AboutDialog AboutBox(rootFolder, *dialogs_, this);
        dialogs_->execModal(AboutBox);
    });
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

void MainWindow::updateAllowed(AttributeKind kind, const QCheckBox* box) {
    AllowedAttributes.set(kind, box->isChecked());
}

void MainWindow::readOnlyToggled() { updateAllowed(K::ReadOnly, readOnlyBox); }
void MainWindow::archiveToggled() { updateAllowed(K::Archive, archiveBox); }
void MainWindow::normalToggled() { updateAllowed(K::Normal, normalBox); }
void MainWindow::hiddenToggled() { updateAllowed(K::Hidden, hiddenBox); }
void MainWindow::systemToggled() { updateAllowed(K::System, systemBox); }
void MainWindow::sparseToggled() { updateAllowed(K::Sparse, sparseBox); }
void MainWindow::compressedToggled() { updateAllowed(K::Compressed, compressedBox); }
void MainWindow::encryptedToggled() { updateAllowed(K::Encrypted, encryptedBox); }
void MainWindow::notIndexedToggled() { updateAllowed(K::NotIndexed, notIndexedBox); }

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
