/*
 * Presents one comparison of two scans as two read-only tables, one of single changes and one of
 * totals per folder. The change table is a flat list of rows, each naming a kind and a position in
 * that kind's list; setResult and setShown rebuild it, and data and pathAt follow it back into the
 * result. The folder table needs no such list, as its rows are the result's folders in order. Both
 * models share ownership of the result, so what their rows refer to lives as long as they show it.
 */
#include "ComparisonModel.h"

#include <QDateTime>
#include <QLocale>

namespace {

// Goes by the view's length, as a string_view need not end in a zero byte.
QString fromBytes(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Groups the digits whatever the system's locale: 1234567 becomes 1,234,567.
QString number(std::uint64_t n) { return QLocale(QLocale::Chinese).toString(qulonglong(n)); }

// The seconds count from the epoch in UTC; the text is in the local time zone.
QString timeText(const SnapshotFile& f) {
    return QDateTime::fromSecsSinceEpoch(f.mtimeSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The fields are bits and may be combined: Size with Mtime gives 大小、修改时间.
QString fieldsText(unsigned fields) {
    QStringList parts;
    if (fields & SnapshotComparison::Size) parts << QStringLiteral("大小");
    if (fields & SnapshotComparison::Mtime) parts << QStringLiteral("修改时间");
    if (fields & SnapshotComparison::Attributes) parts << QStringLiteral("属性");
    return parts.join(u'、');
}

}  // namespace

ComparisonModel::ComparisonModel(QObject* parent) : QAbstractTableModel(parent) {}

QString ComparisonModel::kindCaption(Change kind) {
    switch (kind) {
    case Change::Added: return QStringLiteral("新增");
    case Change::Removed: return QStringLiteral("删除");
    case Change::Changed: return QStringLiteral("修改");
    case Change::Moved: return QStringLiteral("移动");
    case Change::Unknown: return QStringLiteral("未知");
    case Change::Unreadable: return QStringLiteral("无法读取");
    }
    return {};
}

// A valid parent is a cell, and the cells of a table have no children.
int ComparisonModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ComparisonModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Counts a kind whether or not it is shown. Unreadable folders are those of both scans together,
// so 2 in the earlier and 3 in the later give 5; rebuild numbers its rows by this sum.
qint64 ComparisonModel::count(Change kind) const {
    if (!result_) return 0;
    const SnapshotComparison& c = result_->scans.differences;
    switch (kind) {
    case Change::Added: return static_cast<qint64>(c.added.size());
    case Change::Removed: return static_cast<qint64>(c.removed.size());
    case Change::Changed: return static_cast<qint64>(c.changed.size());
    case Change::Moved: return static_cast<qint64>(c.moved.size());
    case Change::Unknown: return static_cast<qint64>(c.unknown.size());
    case Change::Unreadable:
        return static_cast<qint64>(result_->scans.before.unreadable.size() + result_->scans.after.unreadable.size());
    }
    return 0;
}

// A null result empties the table. The rows change between the begin and end of the reset, so a
// view never sees old rows over a new result.
void ComparisonModel::setResult(std::shared_ptr<const ComparisonResult> result) {
    beginResetModel();
    result_ = std::move(result);
    rebuild();
    endResetModel();
}

void ComparisonModel::setShown(Change kind, bool shown) {
    // A reset costs the view its selection, so it is avoided when nothing changes.
    if (shown_[static_cast<int>(kind)] == shown) return;
    beginResetModel();
    shown_[static_cast<int>(kind)] = shown;
    rebuild();
    endResetModel();
}

// Callers wrap this in a model reset. A row stores the position within its kind, not in the table:
// one unreadable folder and two added files give (Unreadable, 0), (Added, 0), (Added, 1). The
// numbers in the loop are Change values.
void ComparisonModel::rebuild() {
    rows_.clear();
    if (!result_) return;
    // Unreadable folders first: they say why some rows are unknown rather than removed.
    for (int k : {5, 0, 1, 2, 3, 4}) {
        const auto kind = static_cast<Change>(k);
        if (!shown_[k]) continue;
        const auto n = static_cast<std::size_t>(count(kind));
        for (std::size_t i = 0; i < n; ++i) rows_.push_back(Row{kind, i});
    }
}

ComparisonModel::Change ComparisonModel::changeAt(int row) const {
    // A negative row becomes a huge unsigned one, so at() throws for it as it does for a row past
    // the end.
    return rows_.at(static_cast<std::size_t>(row)).kind;
}

// For a moved file this is the new path. A row exists only while there is a result, so result_
// needs no check once at() has passed.
std::string ComparisonModel::pathAt(int row) const {
    const Row& r = rows_.at(static_cast<std::size_t>(row));
    const SnapshotComparison& c = result_->scans.differences;
    switch (r.kind) {
    case Change::Added: return std::string(c.added[r.at]->path());
    case Change::Removed: return std::string(c.removed[r.at]->path());
    case Change::Changed: return std::string(c.changed[r.at].file->path());
    case Change::Moved: return std::string(c.moved[r.at].to->path());
    case Change::Unknown: return std::string(c.unknown[r.at]->path());
    case Change::Unreadable: {
        const auto& before = result_->scans.before.unreadable;
        // Positions run through the earlier scan's folders and on into the later's: with 2 in the
        // earlier, position 3 is the later's folder 1.
        const UnreadableFolder& f =
            r.at < before.size() ? before[r.at] : result_->scans.after.unreadable[r.at - before.size()];
        // The scan's root is recorded as "."; the empty path returned for it is what data shows as
        // （根目录）.
        return f.path == "." ? std::string() : f.path;
    }
    }
    return {};
}

QVariant ComparisonModel::data(const QModelIndex& index, int role) const {
    // The row is checked here, so the unchecked access below stays within rows_.
    if (!result_ || index.row() < 0 || index.row() >= rowCount()) return {};
    if (role == Qt::TextAlignmentRole && index.column() == Size)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole) return {};
    const Row& r = rows_[static_cast<std::size_t>(index.row())];
    const SnapshotComparison& c = result_->scans.differences;
    const SnapshotFile* file = nullptr;
    QString detail;
    switch (r.kind) {
    case Change::Added: file = c.added[r.at]; break;
    case Change::Removed: file = c.removed[r.at]; break;
    case Change::Changed:
        file = c.changed[r.at].file;
        detail = fieldsText(c.changed[r.at].fields);
        break;
    case Change::Moved:
        // Size and time are those of the file in its new place; the old path goes into the detail.
        file = c.moved[r.at].to;
        detail = QStringLiteral("原位置：%1").arg(fromBytes(c.moved[r.at].from->path()));
        break;
    case Change::Unknown:
        file = c.unknown[r.at];
        detail = QStringLiteral("所在文件夹无法读取");
        break;
    case Change::Unreadable: {
        const auto& before = result_->scans.before.unreadable;
        // The same split as in pathAt, here also telling which scan could not read the folder.
        const bool inBefore = r.at < before.size();
        const UnreadableFolder& f = inBefore ? before[r.at] : result_->scans.after.unreadable[r.at - before.size()];
        detail = QStringLiteral("%1：%2").arg(inBefore ? QStringLiteral("较早的扫描") : QStringLiteral("较新的扫描"),
                                              QString::fromStdString(f.reason));
        break;
    }
    }
    switch (index.column()) {
    case Kind: return kindCaption(r.kind);
    case Path: {
        const QString path = fromBytes(pathAt(index.row()));
        return path.isEmpty() ? QStringLiteral("（根目录）") : path;
    }
    // A row for an unreadable folder has no file, so its size and time stay blank.
    case Size: return file ? number(file->size) : QString();
    case Modified: return file ? timeText(*file) : QString();
    case Detail: return detail;
    }
    return {};
}

QVariant ComparisonModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The order must follow the column enum, which data uses to choose a cell's content.
    static const char16_t* const captions[] = {u"变化", u"路径", u"大小", u"修改时间", u"说明"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(captions[section]) : QVariant();
}

FolderChangeModel::FolderChangeModel(QObject* parent) : QAbstractTableModel(parent) {}

int FolderChangeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !result_ ? 0 : static_cast<int>(result_->folders.size());
}

int FolderChangeModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FolderChangeModel::data(const QModelIndex& index, int role) const {
    if (!result_ || index.row() < 0 || index.row() >= rowCount()) return {};
    // The columns other than the folder hold numbers, right-aligned so that their digits line up.
    if (role == Qt::TextAlignmentRole && index.column() != Folder)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    const FolderChange& f = result_->folders[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    // An empty folder name stands for the root of the scan.
    case Folder: return f.folder.empty() ? QStringLiteral("（根目录）") : fromBytes(f.folder);
    case FilesIn: return number(static_cast<std::uint64_t>(f.filesIn));
    case BytesIn: return number(f.bytesIn);
    case FilesOut: return number(static_cast<std::uint64_t>(f.filesOut));
    case BytesOut: return number(f.bytesOut);
    case Changed: return number(static_cast<std::uint64_t>(f.changed));
    }
    return {};
}

QVariant FolderChangeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char16_t* const captions[] = {u"文件夹",   u"新增文件", u"新增字节",
                                               u"减少文件", u"减少字节", u"修改文件"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(captions[section]) : QVariant();
}

// The row count comes straight from the result, so swapping it inside the reset is enough; null
// gives an empty table.
void FolderChangeModel::setResult(std::shared_ptr<const ComparisonResult> result) {
    beginResetModel();
    result_ = std::move(result);
    endResetModel();
}
