#include "IndexListModel.h"
#include "IndexList.h"

#include <limits>

IndexListModel::IndexListModel(QObject* parent) : QAbstractListModel(parent) {}

int IndexListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QString IndexListModel::lineAt(int row) const {
    // The source may have been emptied before the view was told (a run clears the lists
    // first); such rows read as empty rather than out of range.
    if (!source_ || row < 0 || row >= shown_ || row >= source_->count()) return {};
    return source_->at(row).toString();
}

QVariant IndexListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return lineAt(index.row());
}

void IndexListModel::clear() {
    beginResetModel();
    shown_ = 0;
    endResetModel();
}

void IndexListModel::showLines(const IndexList& lines) {
    if (shown_ == 0) source_ = &lines;
    // Rows past the model's int range cannot be shown by a view anyway.
    const qsizetype limit = std::min<qsizetype>(source_->count(), std::numeric_limits<int>::max());
    if (source_ != &lines || limit <= shown_) return;
    beginInsertRows(QModelIndex(), shown_, static_cast<int>(limit) - 1);
    shown_ = static_cast<int>(limit);
    endInsertRows();
}
