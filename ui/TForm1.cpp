#include "TForm1.h"
#include "AppSetup.h"
#include "BackgroundTask.h"
#include "IndexBuilder.h"
#include "IndexListModel.h"
#include "PathServices.h"
#include "QtDialogService.h"
#include "TAboutBox.h"
#include "TRadioGroup.h"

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

TForm1::TForm1(std::shared_ptr<DialogService> dialogs, std::unique_ptr<WordExporter> word, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs ? std::move(dialogs) : std::make_shared<QtDialogService>()),
      word_(std::move(word)) {
    if (word_) word_->setStopFlag(&stop_);
    CreateControls();
    SaveDialog1.title = QStringLiteral("哈哈哈哈");
    SaveDialog1.filters = {QStringLiteral("文本文件 (*.txt)"), QStringLiteral("网页文件 (*.html *.htm)"),
                           QStringLiteral("word文件 (*.doc)"), QStringLiteral("所有文件 (*)")};
    SaveDialog1.filterIndex = 0;
    SaveDialog1.defaultSuffix = QStringLiteral("txt");
    SaveDialog1.fileName = QStringLiteral("索引文件");
    ConnectHandlers();
    // Esc stops a run or a Word export; while none runs it does nothing.
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, &TForm1::stopTask);
    setAcceptDrops(true);
    FormCreate();
}

TForm1::~TForm1() {
    // The work must not outlive the lists and views it reports to.
    stopTask();
    task_.reset();
    FormDestroy();
}

void TForm1::FormCreate() {
    RootFolder = QDir::currentPath();
    OutputFileName = QStringLiteral("索引文件.Txt");
    Edit2->setText(paths::WithTrailingSeparator(RootFolder) + OutputFileName);
    IndexKeys.clear();
    IndexLines.clear();
    // Edit1 starts empty, so this is a change and Edit1Change recomputes the same Edit2.
    Edit1->setText(RootFolder);
    AllowedAttributes = ReadAttributeOptions(attributeBoxes());
}

void TForm1::FormDestroy() {
    // The list view reads IndexLines; it must forget them before they go.
    ListBox1Items->clear();
    IndexKeys.clear();
    IndexLines.clear();
}

AttributeBoxes TForm1::attributeBoxes() const {
    AttributeBoxes b;
    b.ReadOnly = CheckBox7->isChecked();
    b.Archive = CheckBox11->isChecked();
    b.Normal = CheckBox12->isChecked();
    b.Hidden = CheckBox5->isChecked();
    b.System = CheckBox4->isChecked();
    b.Sparse = CheckBox3->isChecked();
    b.Compressed = CheckBox15->isChecked();
    b.Encrypted = CheckBox16->isChecked();
    b.NotIndexed = CheckBox2->isChecked();
    return b;
}

IndexOptions TForm1::readIndexOptions() const {
    IndexOptions o;
    o.IncludeSubfolders = CheckBox10->isChecked();
    o.StripExtension = CheckBox18->isChecked();
    o.ShowAttributes = CheckBox17->isChecked();
    o.Numbering = static_cast<Numbering>(RadioGroup2->itemIndex());
    o.AllFiles = CheckBox14->isChecked();
    o.TxtFiles = CheckBox8->isChecked();
    o.DocFiles = CheckBox9->isChecked();
    o.HtmlFiles = CheckBox13->isChecked();
    o.OtherExtension = LabeledEdit1->text();
    o.AllowedAttributes = AllowedAttributes;
    return o;
}

bool TForm1::isBusy() const { return task_ != nullptr; }

void TForm1::waitUntilIdle() {
    if (!isBusy()) return;
    QEventLoop loop;
    connect(this, &TForm1::taskEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

void TForm1::stopTask() {
    if (task_) task_->requestStop();
}

void TForm1::setBusy(bool busy) {
    // Everything that starts, changes or saves is off while work runs; the list and the
    // status line stay, and so does the window's own Esc.
    Panel1->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TForm1::startTask(TaskKind kind, std::function<void(BackgroundTask&)> work) {
    statusBeforeTask_ = statusText();
    setBusy(true);
    task_ = std::make_unique<BackgroundTask>(
        this, *this, *this, stop_, std::move(work),
        [this, kind](BackgroundTask::End end, const QString& error) { taskFinished(kind, end, error); });
}

void TForm1::taskFinished(TaskKind kind, BackgroundTask::End end, const QString& error) {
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

void TForm1::wordExportStarted() {
    if (task_ && task_->stopRequested()) return;
    setStatus(QStringLiteral("正在保存Word索引文件"));
}

void TForm1::endWordStatus() {
    if (statusText() == QStringLiteral("正在保存Word索引文件")) setStatus(statusBeforeTask_);
}

QString TForm1::statusText() const { return StatusBar1Panel->text(); }

// View operations.

void TForm1::clearList() {
    ListBox1Items->clear();
    ListBox1->setToolTip(QString());
}

void TForm1::showMessage(const QString& text) {
    if (closeWhenIdle_) return;
    dialogs_->showMessageBox(this, ApplicationTitle(), text, MessageIcon::None);
}

void TForm1::setStatus(const QString& text) { StatusBar1Panel->setText(text); }

void TForm1::appendLines(const IndexList& lines) { ListBox1Items->showLines(lines); }

void TForm1::progress(qint64 foldersVisited, qint64 filesAdmitted) {
    // A stop asked for is not undone by a count that was on its way.
    if (task_ && task_->stopRequested()) return;
    setStatus(QStringLiteral("正在索引：已访问%1个目录，已收录%2个文件（按Esc键中止）")
                  .arg(foldersVisited)
                  .arg(filesAdmitted));
}

void TForm1::showErrorDialog(const QString& text) {
    endWordStatus();
    if (closeWhenIdle_) return;
    dialogs_->showMessageBox(this, QStringLiteral("Error"), text, MessageIcon::Error);
}

// Handlers.

void TForm1::BitBtn1Click() {
    if (isBusy()) return;
    // The list stops reading the lists before the run's thread starts refilling them.
    clearList();
    startTask(TaskKind::Run, [this, root = Edit1->text(), options = readIndexOptions()](BackgroundTask& view) {
        BuildIndex(root, options, view, IndexLines, IndexKeys);
    });
}

void TForm1::BitBtn2Click() {
    if (isBusy()) return;
    const auto kind = static_cast<OutputKind>(RadioGroup1->itemIndex());
    startTask(TaskKind::Save, [this, kind, path = Edit2->text()](BackgroundTask& view) {
        SaveIndex(kind, path, IndexLines, IndexKeys, view, word_.get());
    });
}

void TForm1::BitBtn4Click() {
    RunGuarded(*dialogs_, this, [this] {
        TAboutBox AboutBox(RootFolder, *dialogs_, this);
        dialogs_->execModal(AboutBox);
    });
}

void TForm1::Button2Click() {
    RunGuarded(*dialogs_, this, [this] {
        if (auto chosen = dialogs_->chooseFolder(this, RootFolder)) RootFolder = *chosen;
        Edit1->setText(RootFolder);
    });
}

void TForm1::Button3Click() {
    RunGuarded(*dialogs_, this, [this] {
        SaveDialog1.initialDir = Edit1->text();
        if (auto chosen = dialogs_->chooseSaveFile(this, SaveDialog1)) Edit2->setText(*chosen);
    });
}

void TForm1::Edit1Change() {
    // "/" is the only separator; the name is everything after the last one.
    const QString output = Edit2->text();
    OutputFileName = output.mid(output.lastIndexOf(u'/') + 1);
    Edit2->setText(paths::WithTrailingSeparator(Edit1->text()) + OutputFileName);
}

void TForm1::ListBox1Click() {
    const QModelIndex focused = ListBox1->currentIndex();
    ListBox1->setToolTip(focused.isValid() ? ListBox1Items->lineAt(focused.row()) : QString());
}

void TForm1::updateAllowed(AttributeKind kind, const QCheckBox* box) { AllowedAttributes.set(kind, box->isChecked()); }

void TForm1::CheckBox7Click() { updateAllowed(K::ReadOnly, CheckBox7); }
void TForm1::CheckBox11Click() { updateAllowed(K::Archive, CheckBox11); }
void TForm1::CheckBox12Click() { updateAllowed(K::Normal, CheckBox12); }
void TForm1::CheckBox5Click() { updateAllowed(K::Hidden, CheckBox5); }
void TForm1::CheckBox4Click() { updateAllowed(K::System, CheckBox4); }
void TForm1::CheckBox3Click() { updateAllowed(K::Sparse, CheckBox3); }
void TForm1::CheckBox15Click() { updateAllowed(K::Compressed, CheckBox15); }
void TForm1::CheckBox16Click() { updateAllowed(K::Encrypted, CheckBox16); }
void TForm1::CheckBox2Click() { updateAllowed(K::NotIndexed, CheckBox2); }

// The list's hint is the focused line wherever the pointer is over the list, not the line
// under the pointer.
// File names are shown as they are: Qt would render a line that looks like markup
// ("<img src=…>"), so the hint is always given as escaped rich text.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == ListBox1->viewport() || watched == ListBox1) && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString hint = ListBox1->toolTip();
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<p style='white-space:pre'>%1</p>").arg(hint.toHtmlEscaped()),
                               ListBox1->viewport());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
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
QString TForm1::droppedFolder(const QMimeData* data) const {
    if (isBusy() || !data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile()) return {};
    const QFileInfo info(url.toLocalFile());
    if (!info.isDir()) return {};
    QString path = info.absoluteFilePath();
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFolder(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedFolder(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QString folder = droppedFolder(event->mimeData());
    if (folder.isEmpty()) return;
    event->acceptProposedAction();
    RootFolder = folder;
    Edit1->setText(RootFolder);
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) ApplyWindowState();
    QWidget::changeEvent(event);
}
