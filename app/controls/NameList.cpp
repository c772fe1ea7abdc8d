/*
 * Ties a list view to its own model and turns both a double-click and Enter into the one signal
 * DblClick, so that a listener needs a single connection.
 */
#include "app/controls/NameList.h"

#include "app/Display.h"

#include <QKeyEvent>

#include <algorithm>

NameList::NameList(QWidget* parent) : QListView(parent), model_(QStringList{QString()})
{
    QListView::setModel(&model_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { emit DblClick(); });
}

std::vector<int> NameList::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model gives rows in no promised order, so they are sorted here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void NameList::setSelected(int row, bool selected)
{
    selectionModel()->select(model_.index(row, 0),
                             selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

QString NameList::textAt(int row) const { return displayText(model_.at(row).name, model_.charset()); }

// The current row is the one with the keyboard focus; it need not be among the selected rows.
int NameList::currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void NameList::keyPressEvent(QKeyEvent* event)
{
    // With no current row, Enter goes on to the base class like other keys.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit DblClick();
        return;
    }
    QListView::keyPressEvent(event);
}
