#pragma once
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

// A captioned group of radio buttons whose state is one item index, like the VCL's radio
// group: the index is what a run or a save reads.
class ChoiceGroup : public QGroupBox {
    Q_OBJECT
public:
    ChoiceGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int itemIndex() const;
    void setItemIndex(int index);
    QStringList items() const { return items_; }

private:
    QStringList items_;
    QButtonGroup* buttons_;
};
