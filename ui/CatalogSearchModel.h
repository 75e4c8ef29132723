#pragma once
#include "Catalog.h"

#include <QAbstractTableModel>
#include <memory>
#include <optional>
#include <string>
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
    // The result of a row, rebuilt from what the model keeps of it.
    std::optional<SearchHit> hitAt(int row) const;
    bool hasMore() const { return more_; }
    bool sortPending() const { return sortColumn_ >= 0 && more_; }

    static QString nameOf(const SearchHit& hit);
    // The folder as shown: the scan's root and the path above the entry.
    static QString folderOf(const SearchHit& hit);

signals:
    // The view has scrolled to the last row and more are to come; `all`: a sort waits for them
    // all, so the larger the pages the better.
    void moreWanted(bool all);

private:
    // What a row keeps of its hit: a million rows cost about 48 bytes each and their path
    // bytes; what rows share (the volume's label, the scan's root) is kept once.
    struct Row {
        const char* path = nullptr;  // in paths_
        std::uint64_t size = 0;
        qint64 mtimeSeconds = 0;
        qint64 nodeId = 0;
        quint32 pathLength = 0;
        quint32 mtimeNanoseconds = 0;
        quint32 source = 0;  // in sources_
        quint16 kinds = 0;
        bool folder = false;
    };
    struct Source {
        qint64 volumeId = 0, scanId = 0;
        QString volumeLabel, rootText;
        bool online = false;
    };
    void applySort();
    static std::string_view pathOf(const Row& row) { return {row.path, row.pathLength}; }
    QString nameAt(const Row& row) const;
    QString folderAt(const Row& row) const;

    std::vector<Row> rows_;
    // Path bytes in blocks that never move: no copy, and no twice the memory, as they grow.
    std::unique_ptr<PathStore> paths_ = std::make_unique<PathStore>();
    std::vector<Source> sources_;
    bool more_ = false;
    bool wanted_ = false;  // a page is on its way
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};
