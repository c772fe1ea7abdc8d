#pragma once
// Rows measured once per text. The remote pane is refilled after every file of a batch, and its
// rows, each as wide as its own name, were all measured again each time: as costly as drawing
// them, for the same names.
#include <QFont>
#include <QHash>
#include <QSize>
#include <QStyledItemDelegate>

class SizeCachingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // A folder of a million names is measured once a name still, but not all kept.
    static constexpr qsizetype MaxTexts = 100000;

    mutable QHash<QString, QSize> sizes_;
    mutable QFont font_;
    mutable QSize decoration_;
};
