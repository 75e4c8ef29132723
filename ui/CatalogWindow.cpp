/*
 * Shows the catalog's volumes and scans in a tree and turns the user's actions into requests to
 * one CatalogSession, whose signals bring the results back to this window. A request's return
 * value tells only whether the work was taken on; the outcome arrives later in slots such as
 * scanEnded, showComparison and exportEnded. Rows carry ids instead of pointers, so the tree can
 * be rebuilt after each refresh and the selection looked up again in the session's contents. The
 * session's busy state decides which buttons are enabled and delays closing until the work has
 * ended.
 */
#include "CatalogWindow.h"
#include "CatalogSearchModel.h"
#include "CliOptions.h"
#include "ComparisonModel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <set>

namespace {

// Both roles are stored on column 0 of volume rows and scan rows alike, so a scan's row also tells
// which volume it belongs to.
constexpr int VolumeRole = Qt::UserRole;
constexpr int ScanRole = Qt::UserRole + 1;  // 0 on a volume's row

// The locale is fixed, so the grouping does not follow the system's settings: 1234567 becomes
// "1,234,567".
QString number(qint64 n) { return QLocale(QLocale::Chinese).toString(n); }

// Takes seconds since the epoch and shows them in the local time zone.
QString timeText(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The first of label, UUID, source and last mount point that is not empty; with all four empty the
// name is empty too.
QString volumeName(const CatalogVolume& v) {
    if (!v.label.isEmpty()) return v.label;
    if (!v.uuid.isEmpty()) return v.uuid;
    if (!v.source.isEmpty()) return v.source;
    return v.lastMountPoint;
}

// Where the volume can be told by: its UUID, its source, or the folder it was scanned at.
QString volumeIdentity(const CatalogVolume& v) {
    // The label is not used here, because the messages that call this print volumeName beside it.
    if (!v.uuid.isEmpty()) return QStringLiteral("UUID %1").arg(v.uuid);
    if (!v.source.isEmpty()) return v.source;
    return v.lastMountPoint;
}

// "10M", "2G", "512": bytes, the letters counting 1024s.
std::optional<std::uint64_t> parseSize(const QString& text) {
    // Accepts an optional fraction, one unit letter and an optional B, so "1.5k", "10MB" and
    // "512B" all match; a sign or any other text does not.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*([kKmMgGtT]?)[bB]?\\s*$"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    double n = m.captured(1).toDouble();
    const QString unit = m.captured(2).toUpper();
    // Multiplies by 1024 once per letter until the unit is reached: "10M" goes 10, 10240 at K,
    // 10485760 at M, and stops. Without a unit the first multiplication is undone, so "512" stays
    // 512.
    for (const QChar c : QStringLiteral("KMGT")) {
        n *= 1024;
        if (unit == c) break;
        if (unit.isEmpty()) {
            n /= 1024;
            break;
        }
    }
    // The limit lies just below 2^64 (about 1.845e19); converting a larger double to a 64-bit
    // unsigned integer would be undefined. A fraction of a byte is cut off by the cast.
    if (n > 1.8e19) return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

// An ISO date such as 2026-01-31 becomes the first second of that day in local time; text that is
// no valid date gives no value.
std::optional<qint64> parseDay(const QString& text) {
    const QDate day = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!day.isValid()) return std::nullopt;
    return day.startOfDay().toSecsSinceEpoch();
}

}  // namespace

CatalogWindow::CatalogWindow(const QString& catalogFile, std::shared_ptr<DialogService> dialogs,
                             std::shared_ptr<DesktopService> desktop, MainWindowState mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Window),
      dialogs_(std::move(dialogs)),
      desktop_(std::move(desktop)),
      mainWindow_(std::move(mainWindow)),
      session_(new CatalogSession(catalogFile, this)) {
    // The controls and models must exist first: the connections below name resultModel as a
    // receiver, and setStatus writes to statusLabel.
    createControls();
    connectSignals();
    connect(session_, &CatalogSession::contentsChanged, this, &CatalogWindow::showContents);
    connect(session_, &CatalogSession::failed, this, &CatalogWindow::showError);
    connect(session_, &CatalogSession::searchStarted, resultModel, &CatalogSearchModel::reset);
    connect(session_, &CatalogSession::hitsArrived, this, [this](const std::vector<SearchHit>& hits, bool more) {
        // Read before append, while an empty model still means that this is the first page.
        // resultsShown is thus emitted for the first page and for the last one, but not for the
        // pages between them.
        const bool first = resultModel->rowCount() == 0;
        resultModel->append(hits, more);
        updateResultCount();
        if (first || !more) emit resultsShown();
    });
    connect(session_, &CatalogSession::busyChanged, this, &CatalogWindow::setBusy);
    connect(session_, &CatalogSession::scanProgress, this, [this](qint64 folders, qint64 files) {
        setStatus(QStringLiteral("正在扫描：已访问%1个目录，已记录%2个文件（按Esc键中止）").arg(folders).arg(files));
    });
    connect(session_, &CatalogSession::scanEnded, this, &CatalogWindow::scanEnded);
    connect(session_, &CatalogSession::compared, this, &CatalogWindow::showComparison);
    connect(session_, &CatalogSession::exported, this, &CatalogWindow::exportEnded);
    connect(session_, &CatalogSession::removed, this, [this](const QString& error) {
        // Stopped while another program held the catalog: nothing was removed.
        if (!error.isEmpty() && session_->stopRequested())
            return setStatus(QStringLiteral("删除已中止，目录库未改变"));
        if (!error.isEmpty()) return showError(error);
        setStatus(QStringLiteral("已从目录库删除"));
    });
    // The first refresh is asked for only after the signals are connected, so its contentsChanged
    // or failed finds a slot.
    setStatus(QStringLiteral("目录库：%1").arg(session_->file()));
    updateActions();
    refresh();
}

CatalogWindow::~CatalogWindow() {
    // The session's threads end before the models they report to.
    delete session_;
    // The session is also a child of this window; deleting it removes it from the children, so
    // QObject's own cleanup does not delete it a second time.
    session_ = nullptr;
}

bool CatalogWindow::isBusy() const { return session_->isBusy(); }

QString CatalogWindow::statusText() const { return statusLabel->text(); }

// The accessible name is set along with the text so that assistive tools read the current status,
// and statusShown passes the same text to listeners.
void CatalogWindow::setStatus(const QString& text) {
    statusLabel->setText(text);
    statusLabel->setAccessibleName(text);
    emit statusShown(text);
}

void CatalogWindow::showError(const QString& text) {
    dialogs_->showMessageBox(this, QStringLiteral("目录库"), text, MessageIcon::Error);
}

void CatalogWindow::showMessage(const QString& text) {
    dialogs_->showMessageBox(this, QStringLiteral("目录库"), text, MessageIcon::None);
}

void CatalogWindow::refresh() { session_->refresh(); }

// Rebuilds the tree and the volume filter from the session's contents. What the user had selected,
// made current or expanded is noted as ids first, because clear() deletes the items.
void CatalogWindow::showContents() {
    const CatalogContents& c = session_->contents();
    // The selection outlives the refresh: by volume and scan id.
    std::set<std::pair<qint64, qint64>> selected;
    for (QTreeWidgetItem* item : volumeTree->selectedItems())
        selected.emplace(item->data(0, VolumeRole).toLongLong(), item->data(0, ScanRole).toLongLong());
    // The pair -1, -1 matches no row, so without a current item none is made current after the
    // rebuild. A volume's row is the pair of its id and 0.
    std::pair<qint64, qint64> current{-1, -1};
    if (QTreeWidgetItem* item = volumeTree->currentItem())
        current = {item->data(0, VolumeRole).toLongLong(), item->data(0, ScanRole).toLongLong()};
    std::set<qint64> expanded;
    for (int i = 0; i < volumeTree->topLevelItemCount(); ++i)
        if (volumeTree->topLevelItem(i)->isExpanded())
            expanded.insert(volumeTree->topLevelItem(i)->data(0, VolumeRole).toLongLong());

    // Keeps the tree from sending selection signals while its rows are half built; updateActions
    // is called directly at the end instead.
    const QSignalBlocker block(volumeTree);
    volumeTree->clear();
    for (const CatalogVolume& v : c.volumes) {
        const std::vector<const CatalogScan*> scans = c.scansOf(v.id);
        // scansOf lists the newest scan last, so its figures stand on the volume's row; a volume
        // without scans leaves columns 3 to 5 empty.
        const CatalogScan* last = scans.empty() ? nullptr : scans.back();
        auto* item = new QTreeWidgetItem(volumeTree);
        item->setText(0, volumeName(v));
        item->setText(1, v.online ? QStringLiteral("在线") : QStringLiteral("离线"));
        item->setText(2, v.online ? v.mountPoint : v.lastMountPoint);
        if (last) {
            item->setText(3, timeText(last->startedSeconds));
            item->setText(4, number(last->files));
            item->setText(5, number(last->bytes));
        }
        // Giving both texts in one arg call matters: a "%2" inside the first is then not taken for
        // a place to fill.
        item->setToolTip(0, QStringLiteral("%1\n%2").arg(volumeIdentity(v), v.key));
        item->setData(0, VolumeRole, v.id);
        item->setData(0, ScanRole, qint64(0));
        for (const CatalogScan* s : scans) {
            auto* child = new QTreeWidgetItem(item);
            child->setText(0, QStringLiteral("扫描%1：%2").arg(s->id).arg(s->rootText));
            if (s->unreadable > 0) child->setText(1, QStringLiteral("%1个目录无法读取").arg(s->unreadable));
            child->setText(3, timeText(s->startedSeconds));
            child->setText(4, number(s->files));
            child->setText(5, number(s->bytes));
            child->setData(0, VolumeRole, v.id);
            child->setData(0, ScanRole, s->id);
            if (selected.count({v.id, s->id})) child->setSelected(true);
            // NoUpdate moves the current item without touching the selection, which was restored
            // separately by the line above.
            if (current == std::pair{v.id, s->id}) volumeTree->setCurrentItem(child, 0, QItemSelectionModel::NoUpdate);
        }
        // Offline volumes stay listed and searchable, greyed.
        if (!v.online)
            for (QTreeWidgetItem* row = item; row; row = nullptr) {
                // Colours are set per column, and the children do not inherit them, so each scan
                // row is coloured too. This comes after the loop that creates those rows.
                for (int col = 0; col < volumeTree->columnCount(); ++col) row->setForeground(col, QColor(Qt::gray));
                for (int i = 0; i < row->childCount(); ++i)
                    for (int col = 0; col < volumeTree->columnCount(); ++col)
                        row->child(i)->setForeground(col, QColor(Qt::gray));
            }
        if (selected.count({v.id, 0})) item->setSelected(true);
        if (current == std::pair{v.id, qint64(0)}) volumeTree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        if (expanded.count(v.id)) item->setExpanded(true);
    }
    // Column 0 keeps its width; the others are fitted now that all rows have their text.
    for (int col = 1; col < volumeTree->columnCount(); ++col) volumeTree->resizeColumnToContents(col);

    // The volume filter keeps its choice when that volume is still there.
    const qint64 chosen = volumeCombo->currentData().isValid() ? volumeCombo->currentData().toLongLong() : -1;
    // The choice has to be read before this, as clearing the box loses it.
    volumeCombo->clear();
    volumeCombo->addItem(QStringLiteral("所有卷"), qint64(-1));
    for (const CatalogVolume& v : c.volumes)
        volumeCombo->addItem(v.online ? volumeName(v) : QStringLiteral("%1（离线）").arg(volumeName(v)), v.id);
    // findData returns -1 when the chosen volume is gone, and max turns that into row 0, the entry
    // for all volumes.
    volumeCombo->setCurrentIndex(std::max(0, volumeCombo->findData(chosen)));
    updateActions();
    emit contentsShown();
}

// Sets each button from the busy state, the selection and the shown comparison. It must run again
// after any of these changes, since nothing here is updated by itself.
void CatalogWindow::updateActions() {
    const bool busy = isBusy();
    const std::vector<qint64> scans = selectedScans();
    const qint64 volume = selectedVolume();
    const CatalogVolume* v = session_->contents().volume(volume);
    for (QWidget* w : {static_cast<QWidget*>(scanFolderButton), static_cast<QWidget*>(scanRootButton)})
        w->setEnabled(!busy);
    rescanButton->setEnabled(!busy && v && v->online);
    // Two scans of the volume are enough to enable this, though they may be of different folders;
    // compareWithPrevious checks that and shows a message when no earlier scan fits.
    compareLatestButton->setEnabled(!busy && v && session_->contents().scansOf(volume).size() >= 2);
    compareButton->setEnabled(!busy && scans.size() == 2);
    exportButton->setEnabled(!busy && (!scans.empty() || v));
    removeButton->setEnabled(!busy && (!scans.empty() || v));
    // Depends on the comparison being shown, not on what is selected in the tree.
    exportChangesButton->setEnabled(!busy && changeModel->result());
}

void CatalogWindow::setBusy(bool busy) {
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    // The buttons are brought up to date before workEnded is emitted, so its listeners see the
    // idle state.
    updateActions();
    if (!busy) {
        emit workEnded();
        // A close put off by closeEvent is done here; the session no longer reports itself busy,
        // so this time the event is accepted.
        if (closeWhenIdle_) close();
    }
}

// Returns the ids of the selected scan rows in ascending order; volume rows carry 0 and are
// skipped. Callers rely on the order: back() is the latest scan, and for two scans the first is
// the earlier.
std::vector<qint64> CatalogWindow::selectedScans() const {
    std::vector<qint64> out;
    for (QTreeWidgetItem* item : volumeTree->selectedItems())
        if (const qint64 scan = item->data(0, ScanRole).toLongLong(); scan > 0) out.push_back(scan);
    std::sort(out.begin(), out.end());
    return out;
}

// Prefers the current item, but only if it is selected, since the current row can stay behind
// after a deselection. Otherwise the first selected row counts, and 0 means that there is none. A
// scan's row answers with its volume.
qint64 CatalogWindow::selectedVolume() const {
    QTreeWidgetItem* item = volumeTree->currentItem();
    if (!item || !item->isSelected()) {
        const auto selected = volumeTree->selectedItems();
        item = selected.isEmpty() ? nullptr : selected.first();
    }
    return item ? item->data(0, VolumeRole).toLongLong() : 0;
}

void CatalogWindow::startScan(const QString& root) {
    if (root.isEmpty()) return;
    AddRequest request;
    // Removes doubled slashes and resolves "." and "..", so "/mnt/a//b/../c" is scanned as
    // "/mnt/a/c".
    request.root = QDir::cleanPath(root);
    request.index = mainWindow_.options ? mainWindow_.options() : IndexOptions();
    // Derived from the same options that the scan uses, so the two agree; this has to follow the
    // assignment of index.
    request.arguments = IndexArguments(request.index);
    if (!QDir::isAbsolutePath(request.root)) return showError(QStringLiteral("“%1”不是一个完整的路径").arg(root));
    // While other long work is under way the session refuses, and the status text of that work is
    // left standing.
    if (session_->startScan(request)) setStatus(QStringLiteral("正在扫描%1（按Esc键中止）").arg(request.root));
}

void CatalogWindow::scanFolder() {
    RunGuarded(*dialogs_, this, [this] {
        // The dialog starts at the main window's root, or at the home folder if no root function
        // was given. A cancelled dialog starts nothing.
        const QString start = mainWindow_.root ? mainWindow_.root() : QDir::homePath();
        if (auto chosen = dialogs_->chooseFolder(this, start)) startScan(*chosen);
    });
}

// An empty root needs no check here, because startScan ignores it.
void CatalogWindow::scanCurrentRoot() {
    if (mainWindow_.root) startScan(mainWindow_.root());
}

void CatalogWindow::rescanSelected() {
    const CatalogContents& c = session_->contents();
    const CatalogVolume* v = c.volume(selectedVolume());
    if (!v) return;
    const std::vector<qint64> scans = selectedScans();
    // Of several selected scans the one with the highest id is repeated; with only a volume
    // selected it is that volume's newest. A volume without scans has no folder to repeat, so
    // nothing happens.
    const CatalogScan* scan = scans.empty() ? nullptr : c.scan(scans.back());
    if (!scan) {
        const auto all = c.scansOf(v->id);
        if (all.empty()) return;
        scan = all.back();
    }
    if (!v->online)
        return showMessage(QStringLiteral("卷“%1”现在没有接上。请接上磁盘“%1”（%2）后再扫描。")
                               .arg(volumeName(*v), volumeIdentity(*v)));
    // The same folder on the volume, wherever the volume is mounted now.
    const QString below =
        QString::fromUtf8(scan->relativeRoot.data(), static_cast<qsizetype>(scan->relativeRoot.size()));
    // A scan of "photos" on a volume now at /media/b is repeated at /media/b/photos. An empty
    // relative root stands for the volume's top folder. Under the mount point "/" the join gives a
    // doubled slash, which startScan cleans away.
    startScan(below.isEmpty() ? v->mountPoint : v->mountPoint + u'/' + below);
}

// The tests go in order of precedence: a failure of the catalog, then a stop, then a failure the
// scan itself reported. Only when none applies was the scan stored and is scanId shown. Folders
// that could not be read do not make it a failure.
void CatalogWindow::scanEnded(const AddResult& result, const QString& error) {
    if (!error.isEmpty()) {
        setStatus(QStringLiteral("扫描失败，目录库未改变"));
        return showError(error);
    }
    if (result.stopped) return setStatus(QStringLiteral("扫描已中止，目录库未改变"));
    if (!result.message.isEmpty()) {
        setStatus(QStringLiteral("扫描失败，目录库未改变"));
        return showError(result.message);
    }
    QString text = QStringLiteral("扫描%1已存入目录库").arg(result.scanId);
    if (!result.unreadable.empty()) text += QStringLiteral("，%1个目录无法读取").arg(result.unreadable.size());
    setStatus(text);
}

void CatalogWindow::removeSelected() {
    const CatalogContents& c = session_->contents();
    const std::vector<qint64> scans = selectedScans();
    // Selected scans take precedence: if a volume's row is selected along with them, just the
    // scans are removed and the volume stays.
    if (!scans.empty()) {
        const QString text = scans.size() == 1 ? QStringLiteral("从目录库删除扫描%1？").arg(scans.front())
                                               : QStringLiteral("从目录库删除所选的%1次扫描？").arg(scans.size());
        if (dialogs_->confirm(this, QStringLiteral("删除扫描"), text, QStringLiteral("删除")))
            session_->removeScans(scans);
        return;
    }
    const CatalogVolume* v = c.volume(selectedVolume());
    if (!v) return;
    const QString text = QStringLiteral("从目录库删除卷“%1”及其全部%2次扫描？此卷的文件将不能再被搜索。")
                             .arg(volumeName(*v))
                             .arg(c.scansOf(v->id).size());
    if (dialogs_->confirm(this, QStringLiteral("删除卷"), text, QStringLiteral("删除"))) session_->removeVolume(v->id);
}

void CatalogWindow::compareSelected() {
    const std::vector<qint64> scans = selectedScans();
    if (scans.size() != 2) return showMessage(QStringLiteral("请在左侧选中两次扫描再比较。"));
    // selectedScans sorts by id, so the lower id is the earlier side whatever order the rows were
    // clicked in.
    if (session_->compare(scans[0], scans[1])) setStatus(QStringLiteral("正在比较…（按Esc键中止）"));
}

void CatalogWindow::compareWithPrevious() {
    // The selected scan, else the volume's newest, against the scan of the same folder before it.
    const CatalogContents& c = session_->contents();
    const std::vector<qint64> selected = selectedScans();
    const auto scans = c.scansOf(selectedVolume());
    // Just one selected scan is taken as the later side; with none or several selected, the
    // volume's newest scan is used.
    const CatalogScan* last = selected.size() == 1 ? c.scan(selected.front()) : scans.empty() ? nullptr : scans.back();
    const CatalogScan* previous = nullptr;
    // Scans of the same folder share a treeId. The list runs from old to new and each match
    // replaces the one before, so the nearest earlier scan remains: for scans 3, 4 and 6, where 4
    // has another treeId, 6 is compared with 3.
    for (const CatalogScan* s : scans)
        if (last && s->treeId == last->treeId && s->id < last->id) previous = s;
    if (!previous) return showMessage(QStringLiteral("这个文件夹只扫描过一次，没有可比较的扫描。"));
    if (session_->compare(previous->id, last->id)) setStatus(QStringLiteral("正在比较…（按Esc键中止）"));
}

// A null result without an error means that the comparison was stopped; the one shown before then
// stays on the page.
void CatalogWindow::showComparison(std::shared_ptr<const ComparisonResult> result, const QString& error) {
    if (!error.isEmpty()) {
        setStatus(QStringLiteral("比较失败"));
        return showError(error);
    }
    if (!result) return setStatus(QStringLiteral("比较已中止"));
    // Both models hold the same shared result, so the list of changes and the folder totals
    // describe the same two scans.
    changeModel->setResult(result);
    folderChangeModel->setResult(result);
    compareTitleLabel->setText(QStringLiteral("扫描%1（%2，%3）→ 扫描%4（%5，%6）")
                                   .arg(result->before.id)
                                   .arg(timeText(result->before.startedSeconds), result->before.rootText)
                                   .arg(result->after.id)
                                   .arg(timeText(result->after.startedSeconds), result->after.rootText));
    QStringList counts;
    // The kinds and their captions come from ComparisonModel, so this loop covers every value
    // below ChangeKinds. Unchanged files are not one of these kinds and are added from the
    // comparison's own count.
    for (int k = 0; k < ComparisonModel::ChangeKinds; ++k) {
        const auto kind = static_cast<ComparisonModel::Change>(k);
        counts << QStringLiteral("%1 %2").arg(ComparisonModel::kindCaption(kind), number(changeModel->count(kind)));
    }
    counts << QStringLiteral("未变 %1").arg(number(result->scans.differences.unchanged));
    compareCountsLabel->setText(counts.join(QStringLiteral("　")));
    compareCountsLabel->setAccessibleName(compareCountsLabel->text());
    pages->setCurrentWidget(comparePage);
    setStatus(result->scans.differences.differs() ? QStringLiteral("比较完毕")
                                                  : QStringLiteral("比较完毕：两次扫描相同"));
    // The models now hold a result, which is what enables the button for exporting changes.
    updateActions();
    emit comparisonShown();
}

void CatalogWindow::exportSelected() {
    const CatalogContents& c = session_->contents();
    std::vector<qint64> scans = selectedScans();
    // The id is copied, not the scan's address, because the contents may be read again while the
    // save dialog is open.
    qint64 scanId = scans.empty() ? 0 : scans.back();
    if (!scanId) {
        const auto all = c.scansOf(selectedVolume());
        if (all.empty()) return;
        scanId = all.back()->id;
    }
    const int format = exportFormatCombo->currentData().toInt();
    // Gives the dialog's filter and the file suffix for each format number in the combo box.
    // Formats 2 and 6 both write .html, so the number, not the suffix, has to go into the request.
    static const struct {
        int format;
        const char16_t* filter;
        const char* suffix;
    } kinds[] = {{1, u"文本文件 (*.txt)", "txt"}, {2, u"网页文件 (*.html *.htm)", "html"},
                 {3, u"word文件 (*.doc)", "doc"}, {4, u"JSON Lines (*.jsonl)", "jsonl"},
                 {5, u"CSV表格 (*.csv)", "csv"},  {6, u"报告页 (*.html)", "html"}};
    SaveDialogSettings s;
    s.title = QStringLiteral("导出扫描%1").arg(scanId);
    for (const auto& k : kinds)
        if (k.format == format) {
            s.filters = {QString::fromUtf16(k.filter), QStringLiteral("所有文件 (*)")};
            s.defaultSuffix = QLatin1String(k.suffix);
        }
    // Needs the suffix found in the table above: scan 12 as format 5 is offered as 扫描12.csv.
    s.fileName = QStringLiteral("扫描%1.%2").arg(scanId).arg(s.defaultSuffix);
    s.initialDir = QDir::homePath();
    RunGuarded(*dialogs_, this, [&] {
        const std::optional<QString> path = dialogs_->chooseSaveFile(this, s);
        if (!path) return;
        ScanExport request{scanId, mainWindow_.options ? mainWindow_.options() : IndexOptions(), format, *path};
        if (session_->exportScan(request)) setStatus(QStringLiteral("正在导出扫描%1…（按Esc键中止）").arg(scanId));
    });
}

void CatalogWindow::exportChanges() {
    const ComparisonResult* result = changeModel->result();
    if (!result) return;
    SaveDialogSettings s;
    s.title = QStringLiteral("导出变化");
    s.filters = {QStringLiteral("JSON Lines (*.jsonl)"), QStringLiteral("CSV表格 (*.csv)")};
    s.defaultSuffix = QStringLiteral("jsonl");
    s.fileName = QStringLiteral("扫描%1-扫描%2.jsonl").arg(result->before.id).arg(result->after.id);
    s.initialDir = QDir::homePath();
    RunGuarded(*dialogs_, this, [&] {
        const std::optional<QString> path = dialogs_->chooseSaveFile(this, s);
        if (!path) return;
        // The name's ending decides the format, not the filter picked in the dialog: "a.CSV" is
        // written as CSV, and every other ending as JSON Lines.
        const bool csv = path->endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
        // The model shares the comparison; the export holds it until written.
        std::shared_ptr<const ComparisonResult> held(changeModel->sharedResult());
        if (session_->exportComparison(held, *path, csv)) setStatus(QStringLiteral("正在导出变化…（按Esc键中止）"));
    });
}

void CatalogWindow::exportEnded(const QString& path, ExportEnd end, const QStringList& texts) {
    switch (end) {
    case ExportEnd::Written: return setStatus(QStringLiteral("已导出到%1").arg(path));
    case ExportEnd::WrittenIncomplete:
        // Here each text stands for one folder the scan could not read, so their number is shown;
        // for a failure the texts themselves are shown, one to a line.
        return setStatus(QStringLiteral("已导出到%1（扫描时有%2个目录无法读取）").arg(path).arg(texts.size()));
    case ExportEnd::Stopped: return setStatus(QStringLiteral("导出已中止，没有写入文件"));
    case ExportEnd::Failed: setStatus(QStringLiteral("导出失败")); return showError(texts.join(u'\n'));
    }
}

// Does nothing when idle. The work is still under way when this returns; its end is reported by
// the same signals as an undisturbed one.
void CatalogWindow::stopWork() {
    if (isBusy()) session_->stop();
}

void CatalogWindow::searchNow() {
    // A search still waiting on the timer would repeat this one, so it is cancelled first.
    searchTimer->stop();
    SearchQuery q;
    // Words are separated by any run of whitespace. With no word left, the results and their count
    // are cleared and no search starts, whatever the filters say.
    q.words = searchEdit->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (q.words.isEmpty()) {
        resultModel->reset();
        resultCountLabel->clear();
        return;
    }
    q.wholePath = wholePathBox->isChecked();
    // The entry for all volumes carries -1, so q.volume stays unset and the search is not limited
    // to one volume.
    if (const qint64 v = volumeCombo->currentData().toLongLong(); v > 0) q.volume = v;
    if (typeCombo->currentIndex() > 0) {
        IndexOptions types;
        // AllFiles is turned off so that the single type chosen below counts. Row 0 of the box
        // leaves q.types unset, which means no restriction by type.
        types.AllFiles = false;
        types.TxtFiles = typeCombo->currentIndex() == 1;
        types.DocFiles = typeCombo->currentIndex() == 2;
        types.HtmlFiles = typeCombo->currentIndex() == 3;
        q.types = types;
    }
    struct Bound {
        QLineEdit* edit;
        const char16_t* what;
    };
    // An empty field sets no bound. Text that cannot be read ends the function with a status
    // message before the session is asked, so the results on screen stay as they are. "10K" as the
    // minimum sets minSize to 10240.
    for (const Bound& b : {Bound{minSizeEdit, u"最小大小"}, Bound{maxSizeEdit, u"最大大小"}}) {
        if (b.edit->text().trimmed().isEmpty()) continue;
        const auto size = parseSize(b.edit->text());
        if (!size)
            return setStatus(QStringLiteral("%1“%2”无法识别：请写成 512、10K、10M 或 2G")
                                 .arg(QString::fromUtf16(b.what), b.edit->text()));
        (b.edit == minSizeEdit ? q.minSize : q.maxSize) = *size;
    }
    for (const Bound& b : {Bound{newerEdit, u"起始日期"}, Bound{olderEdit, u"截止日期"}}) {
        if (b.edit->text().trimmed().isEmpty()) continue;
        const auto day = parseDay(b.edit->text());
        if (!day)
            return setStatus(
                QStringLiteral("%1“%2”无法识别：请写成 2026-01-31").arg(QString::fromUtf16(b.what), b.edit->text()));
        (b.edit == newerEdit ? q.newer : q.older) = *day;
    }
    session_->search(q);
}

// A pending sort is tested first, since more pages are on their way then as well and the user need
// not scroll for them. "Nothing found" appears only once no further page is expected.
void CatalogWindow::updateResultCount() {
    const int n = resultModel->rowCount();
    if (resultModel->sortPending())
        resultCountLabel->setText(QStringLiteral("已取得%1项，正在取其余结果以便排序…").arg(number(n)));
    else if (resultModel->hasMore())
        resultCountLabel->setText(QStringLiteral("已显示%1项，向下滚动显示更多").arg(number(n)));
    else
        resultCountLabel->setText(n == 0 ? QStringLiteral("没有找到") : QStringLiteral("共%1项").arg(number(n)));
    resultCountLabel->setAccessibleName(resultCountLabel->text());
}

// There are three outcomes: no value when no result is current, an empty path with a message in
// `offline` when the entry cannot be reached, or the full path. It relies on hitAt giving nothing
// for row -1, which an invalid index has.
std::optional<CatalogWindow::Located> CatalogWindow::locateSelected() const {
    const std::optional<SearchHit> hit = resultModel->hitAt(resultView->currentIndex().row());
    if (!hit) return std::nullopt;
    const CatalogContents& c = session_->contents();
    const CatalogVolume* v = c.volume(hit->volumeId);
    const CatalogScan* scan = c.scan(hit->scanId);
    // The results are not searched again when scans are removed, so a hit can name a scan or
    // volume that the contents no longer hold.
    if (!v || !scan) return Located{QString(), QStringLiteral("这一项所在的扫描已从目录库删除。")};
    const QString name = CatalogSearchModel::nameOf(*hit);
    if (!v->online)
        return Located{QString(), QStringLiteral("“%1”在卷“%2”上，这个卷现在没有接上。请接上磁盘“%2”（%3）后再试。")
                                      .arg(name, volumeName(*v), volumeIdentity(*v))};
    // The path on the volume as it is mounted now, which need not be where it was scanned.
    QByteArray bytes = QFile::encodeName(v->mountPoint);
    for (const std::string& part : {scan->relativeRoot, hit->path})
        if (!part.empty()) {
            // The slash is added only where one is lacking, so the mount point "/" gives
            // "/home/a.txt". With /media/b, "photos" and "trip/a.txt" the result is
            // /media/b/photos/trip/a.txt; an empty part adds nothing.
            if (!bytes.endsWith('/')) bytes += '/';
            bytes += QByteArray(part.data(), static_cast<qsizetype>(part.size()));
        }
    // The parts are joined as raw bytes and decoded once here, so the stored names go through no
    // conversion before that.
    return Located{QFile::decodeName(bytes), QString()};
}

// Shared by opening and showing in the folder: `act` is the DesktopService method to call with the
// path, and `refused` is the message for when it returns false, with %1 standing for the path.
void CatalogWindow::actOnSelected(bool (DesktopService::*act)(const QString&), const QString& refused) {
    const auto located = locateSelected();
    if (!located) return;
    if (located->path.isEmpty()) return showMessage(located->offline);
    if (!((*desktop_).*act)(located->path)) showMessage(refused.arg(located->path));
}

void CatalogWindow::openSelected() { actOnSelected(&DesktopService::open, QStringLiteral("无法打开“%1”")); }

void CatalogWindow::showSelectedInFolder() {
    actOnSelected(&DesktopService::showInFolder, QStringLiteral("无法打开“%1”所在的文件夹"));
}

void CatalogWindow::copySelectedPath() {
    const auto located = locateSelected();
    if (!located) return;
    if (!located->path.isEmpty()) {
        desktop_->copyPath(located->path);
        return;
    }
    // An offline entry's path is still worth having: where it was when scanned.
    const std::optional<SearchHit> hit = resultModel->hitAt(resultView->currentIndex().row());
    // The hit can be dereferenced without a test: locateSelected returned a value, so this same
    // row gave a hit just above.
    desktop_->copyPath(CatalogSearchModel::folderOf(*hit) + u'/' + CatalogSearchModel::nameOf(*hit));
}

void CatalogWindow::closeEvent(QCloseEvent* event) {
    // Closing during a scan stops it (nothing of it is stored) and closes once it has ended.
    if (isBusy()) {
        // setBusy reads this flag when the work ends and calls close() again, which comes back
        // here with the session idle.
        closeWhenIdle_ = true;
        session_->stop();
        event->ignore();
        return;
    }
    event->accept();
}
