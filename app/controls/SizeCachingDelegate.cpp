/*
 * Keeps row sizes by display text, so rows with equal text share one measurement for as long as
 * font and icon size stay the same.
 */
#include "app/controls/SizeCachingDelegate.h"

QSize SizeCachingDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (option.font != font_ || option.decorationSize != decoration_) {
        sizes_.clear();
        font_ = option.font;
        decoration_ = option.decorationSize;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (const auto known = sizes_.constFind(text); known != sizes_.constEnd())
        return *known;
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Emptied whole before the insert, so the table never exceeds MaxTexts.
    if (sizes_.size() >= MaxTexts)
        sizes_.clear();
    sizes_.insert(text, size);
    return size;
}
