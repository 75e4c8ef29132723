/*
 * Holds search hits in a compact form, adds them page by page and sorts them in place. Each row
 * points to its path text in a shared store and refers by number to a source entry holding what
 * the hits of one scan have in common; texts for display are built on demand. Paging and sorting
 * are tied together: while a sort is set and pages are still to come, append() keeps asking for
 * the rest and sorts only after the last one. The flag for a page on its way keeps the view and a
 * sort from both asking for it.
 */
#include "CatalogSearchModel.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <malloc.h>

namespace {

QString fromBytes(std::string_view bytes) {
    // Bytes that are no UTF-8 show as U+FFFD, as everywhere else in the program.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A root that already ends in a slash gets no second one: "/" and "etc" give "/etc", while "/mnt"
// and "a/b" give "/mnt/a/b".
QString joined(const QString& root, std::string_view below) {
    if (below.empty()) return root;
    return root.endsWith(u'/') ? root + fromBytes(below) : root + u'/' + fromBytes(below);
}

}  // namespace

CatalogSearchModel::CatalogSearchModel(QObject* parent) : QAbstractTableModel(parent) {}

int CatalogSearchModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CatalogSearchModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

namespace {

QString nameIn(std::string_view path) {
    const auto slash = path.rfind('/');
    return fromBytes(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Under the root "/mnt", "a/b.txt" gives "/mnt/a", and "b.txt", which has no slash, gives "/mnt"
// itself.
QString folderIn(const QString& root, std::string_view path) {
    const auto slash = path.rfind('/');
    return joined(root, slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

}  // namespace

QString CatalogSearchModel::nameOf(const SearchHit& hit) { return nameIn(hit.path); }

QString CatalogSearchModel::folderOf(const SearchHit& hit) { return folderIn(hit.rootText, hit.path); }

QString CatalogSearchModel::nameAt(const Row& row) const { return nameIn(pathOf(row)); }

QString CatalogSearchModel::folderAt(const Row& row) const {
    return folderIn(sources_[row.source].rootText, pathOf(row));
}

QVariant CatalogSearchModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1 and ends here too, before rows_ is read.
    if (index.row() < 0 || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const Source& source = sources_[row.source];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case Name: return nameAt(row);
        case Folder: return folderAt(row);
        case Size:
            return row.folder ? QStringLiteral("文件夹") : QLocale(QLocale::Chinese).toString(qulonglong(row.size));
        case Modified:
            return QDateTime::fromSecsSinceEpoch(row.mtimeSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case Volume: return source.online ? source.volumeLabel : QStringLiteral("%1（离线）").arg(source.volumeLabel);
        }
    }
    if (role == Qt::ForegroundRole && !source.online) return QColor(Qt::gray);
    if (role == Qt::ToolTipRole) return joined(source.rootText, pathOf(row));
    if (role == Qt::TextAlignmentRole && index.column() == Size)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CatalogSearchModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // In the order of the Column enum, which indexes this array; a new column needs its caption at
    // the same place.
    static const char16_t* const captions[] = {u"名称", u"所在文件夹", u"大小", u"修改时间", u"卷"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(captions[section]) : QVariant();
}

bool CatalogSearchModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && more_ && !wanted_;
}

void CatalogSearchModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    // Set before the signal: a receiver that answers at once calls append(), which clears the
    // flag. Set afterwards, it would stay true and no further page would be asked for.
    wanted_ = true;
    emit moreWanted(false);
}

// The rows point into the path store, so both are replaced within the same reset. The sort column
// is kept, so the next search's results are sorted the same way.
void CatalogSearchModel::reset() {
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    paths_ = std::make_unique<PathStore>();
    sources_.clear();
    more_ = false;
    wanted_ = false;
    endResetModel();
}

// An empty page still counts: it can be the one that says no more will come, and so the one that
// lets a waiting sort run.
void CatalogSearchModel::append(const std::vector<SearchHit>& hits, bool more) {
    wanted_ = false;
    more_ = more;
    if (!hits.empty()) {
        const int first = static_cast<int>(rows_.size());
        // The last row is inclusive: with 200 rows present and 3 hits the range is 200 to 202. No
        // hits would give a last row before the first, hence the check above.
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(hits.size()) - 1);
        for (const SearchHit& h : hits) {
            // Linear, as there is one entry for each scan and volume pair and not one for each
            // hit.
            auto source = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) {
                return s.scanId == h.scanId && s.volumeId == h.volumeId;
            });
            if (source == sources_.end())
                source =
                    sources_.insert(sources_.end(), Source{h.volumeId, h.scanId, h.volumeLabel, h.rootText, h.online});
            Row row;
            // The row keeps a pointer to the stored copy and not to the hit's own string, which
            // belongs to the caller.
            const std::string_view stored = paths_->add(h.path);
            row.path = stored.data();
            row.pathLength = static_cast<quint32>(stored.size());
            row.size = h.size;
            row.mtimeSeconds = h.mtimeSeconds;
            row.mtimeNanoseconds = h.mtimeNanoseconds;
            row.nodeId = h.nodeId;
            // A position and not a pointer, because sources_ may move its entries as it grows.
            row.source = static_cast<quint32>(source - sources_.begin());
            row.kinds = h.kinds;
            row.folder = h.folder;
            rows_.push_back(row);
        }
        endInsertRows();
    }
    if (sortColumn_ >= 0) {
        // The rest must be in before a sort by another column can be right.
        if (more_) {
            wanted_ = true;
            emit moreWanted(true);
        } else {
            applySort();
            // The pages came through the catalog's thread, whose heap keeps what they took
            // unless told to give it back: a million results would hold twice their size.
            malloc_trim(0);
        }
    }
}

std::optional<SearchHit> CatalogSearchModel::hitAt(int at) const {
    if (at < 0 || at >= rowCount()) return std::nullopt;
    const Row& row = rows_[static_cast<std::size_t>(at)];
    const Source& source = sources_[row.source];
    SearchHit hit;
    hit.volumeId = source.volumeId;
    hit.scanId = source.scanId;
    hit.nodeId = row.nodeId;
    hit.volumeLabel = source.volumeLabel;
    hit.online = source.online;
    hit.folder = row.folder;
    hit.rootText = source.rootText;
    hit.path = std::string(pathOf(row));
    hit.size = row.size;
    hit.mtimeSeconds = row.mtimeSeconds;
    hit.mtimeNanoseconds = row.mtimeNanoseconds;
    hit.kinds = row.kinds;
    return hit;
}

void CatalogSearchModel::sort(int column, Qt::SortOrder order) {
    // No column: the catalog's own order, which the next search gives.
    sortColumn_ = column >= 0 && column < ColumnCount ? column : -1;
    if (sortColumn_ < 0) return;
    sortOrder_ = order;
    // With a page already on its way nothing is asked for here; append() sees the sort column when
    // that page arrives and asks for the rest.
    if (more_) {
        if (!wanted_) {
            wanted_ = true;
            emit moreWanted(true);
        }
        return;
    }
    applySort();
}

// Sorts row numbers first and moves the rows afterwards, so the comparisons see rows_ unchanged
// throughout.
void CatalogSearchModel::applySort() {
    if (sortColumn_ < 0) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, since views may save their selection as persistent indexes in answer
    // to it.
    const QModelIndexList before = persistentIndexList();
    // order[i] is the old number of the row that is to stand at place i.
    std::vector<std::size_t> order(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Texts are made once for a sort by them, not twice for every comparison.
    std::vector<QString> texts;
    if (sortColumn_ == Name || sortColumn_ == Folder || sortColumn_ == Volume) {
        texts.reserve(rows_.size());
        for (const Row& r : rows_)
            texts.push_back(sortColumn_ == Name     ? nameAt(r)
                            : sortColumn_ == Folder ? folderAt(r)
                                                    : sources_[r.source].volumeLabel);
    }
    const int column = sortColumn_;
    auto less = [&](std::size_t a, std::size_t b) {
        const Row& x = rows_[a];
        const Row& y = rows_[b];
        switch (column) {
        case Size: return x.size < y.size;
        case Modified:
            return std::pair(x.mtimeSeconds, x.mtimeNanoseconds) < std::pair(y.mtimeSeconds, y.mtimeNanoseconds);
        default: return QString::compare(texts[a], texts[b], Qt::CaseInsensitive) < 0;
        }
    };
    // Descending swaps the arguments instead of reversing the result, so equal rows keep their
    // earlier order both ways: sizes 5, 7, 5 give old rows 0, 2, 1 ascending and 1, 0, 2
    // descending.
    if (sortOrder_ == Qt::AscendingOrder)
        std::stable_sort(order.begin(), order.end(), less);
    else
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
    // Rows put in their new places by following each cycle of the permutation: a million rows
    // are sorted without a second copy of them.
    std::vector<int> newRow(rows_.size());
    // The inverse of order, from old row to new place. It is made now because the loop below
    // overwrites order.
    for (std::size_t i = 0; i < order.size(); ++i) newRow[order[i]] = static_cast<int>(i);
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        // With order {2, 0, 1}, row 0 is held, place 0 takes row 2, place 2 takes row 1, and place
        // 1 takes the held row. Each place filled is marked by order[at] = at, so later starts
        // skip it.
        Row held = rows_[start];
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            rows_[at] = rows_[from];
            order[at] = at;
            at = from;
        }
        rows_[at] = held;
        order[at] = at;
    }
    QModelIndexList after;
    // Moves the selection and current cell along with their results instead of leaving them at the
    // old row numbers.
    for (const QModelIndex& i : before) after << index(newRow[static_cast<std::size_t>(i.row())], i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
