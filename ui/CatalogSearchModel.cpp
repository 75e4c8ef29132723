#include "CatalogSearchModel.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <algorithm>

namespace {

QString fromBytes(std::string_view bytes) {
    // Bytes that are no UTF-8 show as U+FFFD, as everywhere else in the program.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString joined(const QString& root, std::string_view below) {
    if (below.empty()) return root;
    return root.endsWith(u'/') ? root + fromBytes(below) : root + u'/' + fromBytes(below);
}

}  // namespace

CatalogSearchModel::CatalogSearchModel(QObject* parent) : QAbstractTableModel(parent) {}

int CatalogSearchModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

int CatalogSearchModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString CatalogSearchModel::nameOf(const SearchHit& hit) {
    const std::string_view path = hit.path;
    const auto slash = path.rfind('/');
    return fromBytes(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

QString CatalogSearchModel::folderOf(const SearchHit& hit) {
    const std::string_view path = hit.path;
    const auto slash = path.rfind('/');
    return joined(hit.rootText, slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

QVariant CatalogSearchModel::data(const QModelIndex& index, int role) const {
    const SearchHit* hit = hitAt(index.row());
    if (!hit) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case Name: return nameOf(*hit);
        case Folder: return folderOf(*hit);
        case Size:
            return hit->folder ? QStringLiteral("文件夹") : QLocale(QLocale::Chinese).toString(qulonglong(hit->size));
        case Modified:
            return QDateTime::fromSecsSinceEpoch(hit->mtimeSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case Volume: return hit->online ? hit->volumeLabel : QStringLiteral("%1（离线）").arg(hit->volumeLabel);
        }
    }
    if (role == Qt::ForegroundRole && !hit->online) return QColor(Qt::gray);
    if (role == Qt::ToolTipRole) return joined(hit->rootText, hit->path);
    if (role == Qt::TextAlignmentRole && index.column() == Size)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CatalogSearchModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char16_t* const captions[] = {u"名称", u"所在文件夹", u"大小", u"修改时间", u"卷"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(captions[section]) : QVariant();
}

bool CatalogSearchModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && more_ && !wanted_;
}

void CatalogSearchModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    wanted_ = true;
    emit moreWanted();
}

void CatalogSearchModel::reset() {
    beginResetModel();
    hits_.clear();
    hits_.shrink_to_fit();
    more_ = false;
    wanted_ = false;
    endResetModel();
}

void CatalogSearchModel::append(const std::vector<SearchHit>& hits, bool more) {
    wanted_ = false;
    more_ = more;
    if (!hits.empty()) {
        const int first = static_cast<int>(hits_.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(hits.size()) - 1);
        hits_.insert(hits_.end(), hits.begin(), hits.end());
        endInsertRows();
    }
    if (sortColumn_ >= 0) {
        // The rest must be in before a sort by another column can be right.
        if (more_) {
            wanted_ = true;
            emit moreWanted();
        } else {
            applySort();
        }
    }
}

const SearchHit* CatalogSearchModel::hitAt(int row) const {
    return row >= 0 && row < static_cast<int>(hits_.size()) ? &hits_[static_cast<std::size_t>(row)] : nullptr;
}

void CatalogSearchModel::sort(int column, Qt::SortOrder order) {
    // No column: the catalog's own order, which the next search gives.
    sortColumn_ = column >= 0 && column < ColumnCount ? column : -1;
    if (sortColumn_ < 0) return;
    sortOrder_ = order;
    if (more_) {
        if (!wanted_) {
            wanted_ = true;
            emit moreWanted();
        }
        return;
    }
    applySort();
}

void CatalogSearchModel::applySort() {
    if (sortColumn_ < 0) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> order(hits_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const int column = sortColumn_;
    auto less = [&](std::size_t a, std::size_t b) {
        const SearchHit& x = hits_[a];
        const SearchHit& y = hits_[b];
        switch (column) {
        case Name: return QString::compare(nameOf(x), nameOf(y), Qt::CaseInsensitive) < 0;
        case Folder: return QString::compare(folderOf(x), folderOf(y), Qt::CaseInsensitive) < 0;
        case Size: return x.size < y.size;
        case Modified:
            return std::pair(x.mtimeSeconds, x.mtimeNanoseconds) < std::pair(y.mtimeSeconds, y.mtimeNanoseconds);
        default: return QString::compare(x.volumeLabel, y.volumeLabel) < 0;
        }
    };
    if (sortOrder_ == Qt::AscendingOrder)
        std::stable_sort(order.begin(), order.end(), less);
    else
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
    std::vector<int> newRow(hits_.size());
    std::vector<SearchHit> sorted;
    sorted.reserve(hits_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newRow[order[i]] = static_cast<int>(i);
        sorted.push_back(std::move(hits_[order[i]]));
    }
    hits_ = std::move(sorted);
    QModelIndexList after;
    for (const QModelIndex& i : before) after << index(newRow[static_cast<std::size_t>(i.row())], i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
