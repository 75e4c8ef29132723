/*
 * Gives each radio button its item's position as its group id, so that the checked id is the item
 * index.
 */
#include "ChoiceGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

ChoiceGroup::ChoiceGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), items_(items), buttons_(new QButtonGroup(this)) {
    // Without it a screen reader names the group after the group box it sits in.
    setAccessibleName(caption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        buttons_->addButton(button, i);
        layout->addWidget(button);
    }
    layout->addStretch(1);
}

// Returns -1 while no button is checked, as after construction.
int ChoiceGroup::itemIndex() const { return buttons_->checkedId(); }

void ChoiceGroup::setItemIndex(int index) {
    // An index without a button, such as -1, leaves the present choice standing.
    if (auto* button = buttons_->button(index)) button->setChecked(true);
}
