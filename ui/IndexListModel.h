#pragma once
#include <QAbstractListModel>

class IndexList;

// The result list's rows: the first `count` lines of an IndexList, read in place, so a
// million-line index is shown without a copy. The list must outlive the model's use of it.
class IndexListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit IndexListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // No rows.
    void clear();
    // Shows every line of `lines` after the rows already shown; `lines` becomes the source
    // when nothing is shown.
    void showLines(const IndexList& lines);
    QString lineAt(int row) const;

private:
    const IndexList* source_ = nullptr;
    int shown_ = 0;
};
