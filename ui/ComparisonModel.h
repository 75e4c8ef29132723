#pragma once
#include "CatalogSession.h"

#include <QAbstractTableModel>
#include <memory>
#include <vector>

// The changes between two scans as one flat table: what changed, the path, the size and time
// after (before, for a removal), and what a change touched or where a file moved from. Folders
// that could not be read are rows of their own, never removals. Filtered by kind of change.
class ComparisonModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Change { Added, Removed, Changed, Moved, Unknown, Unreadable };
    static constexpr int ChangeKinds = 6;
    enum Column { Kind, Path, Size, Modified, Detail, ColumnCount };

    explicit ComparisonModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setResult(std::shared_ptr<const ComparisonResult> result);
    const ComparisonResult* result() const { return result_.get(); }
    std::shared_ptr<const ComparisonResult> sharedResult() const { return result_; }
    // Only rows of the kinds shown; all by default.
    void setShown(Change kind, bool shown);
    bool isShown(Change kind) const { return shown_[static_cast<int>(kind)]; }
    // How many of each kind the comparison holds, shown or not.
    qint64 count(Change kind) const;
    // The path of a row below the scans' root (the newer path for a move).
    std::string pathAt(int row) const;
    Change changeAt(int row) const;

    static QString kindCaption(Change kind);

private:
    struct Row {
        Change kind;
        std::size_t at;  // in the comparison's list of that kind
    };
    void rebuild();

    std::shared_ptr<const ComparisonResult> result_;
    std::vector<Row> rows_;
    bool shown_[ChangeKinds] = {true, true, true, true, true, true};
};

// The per-folder totals of a comparison: files and bytes that came and went, files changed.
class FolderChangeModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Folder, FilesIn, BytesIn, FilesOut, BytesOut, Changed, ColumnCount };
    explicit FolderChangeModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void setResult(std::shared_ptr<const ComparisonResult> result);

private:
    std::shared_ptr<const ComparisonResult> result_;
};
