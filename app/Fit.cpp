#include "app/Fit.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// Fits the columns again whenever the rows or the view's width change.
class ColumnFitter : public QObject {
public:
    ColumnFitter(QAbstractItemView& view, QHeaderView& header, std::vector<int> documented, int stretch)
        : QObject(&view), view_(view), header_(header), documented_(std::move(documented)), stretch_(stretch)
    {
        view.installEventFilter(this);
        view.viewport()->installEventFilter(this);
        // Queued: a model emptied while its view is destroyed must not reach a view half gone.
        QAbstractItemModel* model = view.model();
        for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, changed, this, &ColumnFitter::fitSoon);
        connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFitter::fitSoon);
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::fitSoon);
        fit();
    }

    // Every change of a burst (a row at a time, a file's size as it grows) asks for one fit:
    // measuring every row again for each would cost more than the changes themselves.
    void fitSoon()
    {
        if (due_)
            return;
        due_ = true;
        QMetaObject::invokeMethod(this, [this] {
            due_ = false;
            fit();
        }, Qt::QueuedConnection);
    }

    void fit()
    {
        // A view out of sight (the other listing style, a closed dialog) is fitted when it is
        // shown: measuring every row of a pane refilled after each file of a batch cost as
        // much as the transfer.
        stale_ = !view_.isVisible();
        // Resizing a column can resize the viewport (a scroll bar comes or goes), which calls again.
        if (fitting_ || stale_)
            return;
        fitting_ = true;
        int others = 0;
        for (int column = 0; column < int(documented_.size()); ++column)
            if (column != stretch_) {
                header_.setSectionResizeMode(column, QHeaderView::Interactive);
                header_.resizeSection(column, needed(column));
                others += header_.sectionSize(column);
            }
        // The rest of the view, unless the names need more: then they scroll, whole.
        const int rest = view_.viewport()->width() - others;
        if (rest >= needed(stretch_)) {
            header_.setSectionResizeMode(stretch_, QHeaderView::Stretch);
        } else {
            header_.setSectionResizeMode(stretch_, QHeaderView::Interactive);
            header_.resizeSection(stretch_, needed(stretch_));
        }
        fitting_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Resize && watched == view_.viewport()) || (event->type() == QEvent::Show && stale_))
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    int needed(int column) const
    {
        return std::max({documented_[std::size_t(column)], header_.sectionSizeHint(column),
                         view_.sizeHintForColumn(column)});
    }

    QAbstractItemView& view_;
    QHeaderView& header_;
    std::vector<int> documented_;
    int stretch_;
    bool fitting_ = false;
    bool due_ = false;
    bool stale_ = false;
};

}  // namespace

void growToFit(QWidget& window, QSize documented)
{
    window.setMinimumSize(documented.expandedTo(window.minimumSizeHint()));
    window.resize(documented.expandedTo(window.sizeHint()));
}

void fitColumns(QAbstractItemView& view, QHeaderView& header, std::initializer_list<int> documented, int stretch)
{
    new ColumnFitter(view, header, std::vector<int>(documented), stretch);
}

int columnsWidth(const QAbstractItemView& view, const QHeaderView& header, std::initializer_list<const char*> usual)
{
    // An item's text has the focus frame's margin on either side.
    const int padding = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
    int width = 2 * view.frameWidth() + view.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const char* const* text = usual.begin();
    for (int column = 0; column < header.count(); ++column) {
        int least = std::max(header.sectionSize(column), header.sectionSizeHint(column));
        if (text != usual.end())
            least = std::max(least, view.fontMetrics().horizontalAdvance(QString::fromLatin1(*text++)) + padding);
        width += least;
    }
    return width;
}

int numberBoxWidth(const QWidget& box, int digits, int documented)
{
    QStyleOptionFrame option;
    option.initFrom(&box);
    const int text = box.fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('0')));
    // The frame and the edit's own margins come on top of the text.
    const QSize needed = box.style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text + 4, 0), &box);
    return std::max(documented, needed.width());
}
