#pragma once
#include "Catalog.h"

#include <QAbstractTableModel>
#include <vector>

// The catalog search's results as a table: name, folder, size, modified, volume. Rows come a
// page at a time as the view scrolls to them (canFetchMore/fetchMore ask the session for the
// next page), so a million results cost only the rows shown so far. Results from a volume that
// is not mounted are marked and greyed.
class CatalogSearchModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Folder, Size, Modified, Volume, ColumnCount };
    explicit CatalogSearchModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Sorts the results by a column. The catalog gives them by volume and path; a sort by
    // another column needs them all, so the rest are fetched first (sortPending says so).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // A new search: no rows until its first page.
    void reset();
    void append(const std::vector<SearchHit>& hits, bool more);
    const SearchHit* hitAt(int row) const;
    bool hasMore() const { return more_; }
    bool sortPending() const { return sortColumn_ >= 0 && more_; }

    static QString nameOf(const SearchHit& hit);
    // The folder as shown: the scan's root and the path above the entry.
    static QString folderOf(const SearchHit& hit);

signals:
    // The view has scrolled to the last row and more are to come.
    void moreWanted();

private:
    void applySort();

    std::vector<SearchHit> hits_;
    bool more_ = false;
    bool wanted_ = false;  // a page is on its way
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};
