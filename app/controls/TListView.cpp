/*
 * Stacks a list view and a tree view over one model and one selection model, so switching style
 * changes only which page is visible and has the focus. Selection is read and set through list_
 * whichever view is in use. Double-clicks and Enter from either view come out as the same DblClick
 * signal, the key by way of an event filter.
 */
#include "app/controls/TListView.h"

#include "app/controls/SizeCachingDelegate.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QTreeView>

#include <algorithm>

TListView::TListView(QWidget* parent)
    : QStackedWidget(parent),
      model_({tr("Имя файла"), tr("Размер"), tr("Дата"), tr("Атрибуты")}),
      list_(new QListView(this)),
      report_(new QTreeView(this))
{
    model_.setSubAlignment(Qt::AlignCenter);
    list_->setObjectName(QStringLiteral("ListStyle"));
    list_->setModel(&model_);
    list_->setViewMode(QListView::ListMode);
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    // Each column of names as wide as its own longest: one size for all cut the longer names.
    // The batched layout measures them a batch at a time, so a big folder still shows at once.
    list_->setUniformItemSizes(false);
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(2000);
    list_->setItemDelegate(new SizeCachingDelegate(list_));
    report_->setObjectName(QStringLiteral("ReportStyle"));
    report_->setModel(&model_);
    // Has to follow both setModel calls: each gives its view a new selection model, and a view
    // accepts only one that works on its own model.
    report_->setSelectionModel(list_->selectionModel());
    report_->setRootIsDecorated(false);
    report_->setItemsExpandable(false);
    report_->setUniformRowHeights(true);
    report_->setAllColumnsShowFocus(true);
    const int widths[] = {70, 50, 80, 60};
    for (int column = 0; column < 4; ++column)
        report_->setColumnWidth(column, widths[column]);
    // A tree view's last column stretches by default; with that off it keeps the width set above.
    report_->header()->setStretchLastSection(false);
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(report_)}) {
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setMouseTracking(false);
        // Key presses go to the view with the focus and not to this widget, so Enter is caught by
        // a filter on both.
        v->installEventFilter(this);
        connect(v, &QAbstractItemView::doubleClicked, this, [this] { emit DblClick(); });
    }
    addWidget(list_);
    addWidget(report_);
    setFocusProxy(list_);
}

void TListView::setViewStyle(TViewStyle style)
{
    // Nothing to do at the start either: style_ begins as vsList, and list_, added first, is
    // already the stack's current page.
    if (style == style_)
        return;
    style_ = style;
    setCurrentWidget(view());
    setFocusProxy(view());
}

QAbstractItemView* TListView::view() const
{
    return style_ == TViewStyle::vsList ? static_cast<QAbstractItemView*>(list_) : report_;
}

std::vector<int> TListView::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TListView::setSelected(int row, bool selected)
{
    // The Rows flag takes in all the columns. Without it only the first cell would be selected,
    // and selectedRows() reports a row only when the whole of it is.
    list_->selectionModel()->select(model_.index(row, 0), (selected ? QItemSelectionModel::Select
                                                                     : QItemSelectionModel::Deselect) |
                                                              QItemSelectionModel::Rows);
}

bool TListView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && view()->currentIndex().isValid()) {
            emit DblClick();
            // True ends the event here, so the view does not act on Enter as well.
            return true;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}
