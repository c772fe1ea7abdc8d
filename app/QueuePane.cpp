/*
 * Builds the queue's list, totals line and two buttons, and ties them to the queue both ways.
 * Clicks become pause, resume and retry calls; the queue's signals bring the totals and the retry
 * button up to date, at once for reset and finished, after a short delay for added and changed.
 * The list is fed by its model, which listens to the queue on its own.
 */
#include "app/QueuePane.h"

#include "app/Icons.h"
#include "app/Named.h"
#include "app/QueueModel.h"
#include "app/TransferQueue.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <set>

QueuePane::QueuePane(TransferQueue& queue, QWidget* parent)
    : QWidget(parent), queue_(queue), model_(new QueueModel(queue, this))
{
    setAccessibleName(tr("Очередь"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);
    const auto button = [this](const char* name, const QString& caption, const QString& hint, const char* theme,
                               QStyle::StandardPixmap fallback) {
        auto* b = named(new QToolButton(this), name);
        b->setText(caption);
        b->setIcon(themedIcon(theme, fallback));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        return b;
    };
    PauseButton = button("PauseButton", tr("Пауза"), tr("Пауза: новые файлы не начинаются"), "media-playback-pause",
                         QStyle::SP_MediaPause);
    PauseButton->setCheckable(true);
    RetryButton = button("RetryButton", tr("Повторить"), tr("Повторить файлы с ошибкой"), "view-refresh",
                         QStyle::SP_BrowserReload);
    Totals1 = named(new QLabel(this), "Totals1");
    Totals1->setAccessibleName(tr("Итого"));
    // A line of their own, and a second one in a narrow pane, rather than lose their end.
    Totals1->setWordWrap(true);
    bar->addWidget(PauseButton);
    bar->addWidget(RetryButton);
    bar->addStretch(1);
    layout->addWidget(Totals1);
    View1 = named(new QTreeView(this), "QueueView1");
    View1->setModel(model_);
    View1->setRootIsDecorated(false);
    // Rows of one height let the view work out positions without measuring each row, which counts
    // with thousands of files.
    View1->setUniformRowHeights(true);
    View1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // selectedRows() in RetryButtonClick returns only rows selected in every column, so a click
    // has to select the whole row.
    View1->setSelectionBehavior(QAbstractItemView::SelectRows);
    View1->setAccessibleName(tr("Файлы очереди"));
    View1->header()->setStretchLastSection(true);
    layout->addWidget(View1, 1);

    totalsSoon_.setSingleShot(true);
    totalsSoon_.setInterval(200);
    connect(&totalsSoon_, &QTimer::timeout, this, &QueuePane::refreshTotals);
    for (auto signal : {&TransferQueue::added, &TransferQueue::changed})
        connect(&queue_, signal, this, [this] {
            // A running timer is left alone: restarting it would put the totals off for as long as
            // changes come less than 200 ms apart. Changes at 0, 50 and 190 ms give one refresh at
            // about 200.
            if (!totalsSoon_.isActive())
                totalsSoon_.start();
        });
    connect(&queue_, &TransferQueue::reset, this, [this] {
        const QSignalBlocker quiet(PauseButton);  // the new job's state, not an order to it
        PauseButton->setChecked(queue_.paused());
        refreshTotals();
    });
    connect(&queue_, &TransferQueue::finished, this, &QueuePane::refreshTotals);
    // toggled also fires when code calls setChecked(), hence the blocker in the reset handler.
    connect(PauseButton, &QToolButton::toggled, this, &QueuePane::PauseButtonClick);
    connect(RetryButton, &QToolButton::clicked, this, &QueuePane::RetryButtonClick);
    // No signal has come yet: this sets the first text and the retry button's state.
    refreshTotals();
}

void QueuePane::PauseButtonClick(bool paused)
{
    if (paused)
        queue_.pause();
    else
        queue_.resume();
}

void QueuePane::RetryButtonClick()
{
    const TFtpJob* job = queue_.job();
    if (!job)
        return;
    // The rows are gathered before the first retry, so signals sent while retrying cannot alter
    // what the loop runs over. The set puts them in queue order, whatever order they were selected
    // in. With nothing selected, every row of the job goes in; an item's state is not looked at
    // here.
    std::set<std::size_t> rows;
    for (const QModelIndex& index : View1->selectionModel()->selectedRows())
        rows.insert(std::size_t(index.row()));
    if (rows.empty())
        for (std::size_t i = 0; i < job->Count(); ++i)
            rows.insert(i);
    for (std::size_t row : rows)
        queue_.retry(row);
    refreshTotals();
}

QString QueuePane::totalsText() const
{
    const TFtpJob* job = queue_.job();
    if (!job)
        return tr("Очередь пуста");
    // Each arg() fills the lowest number left, so the order of the calls must match %1 to %5.
    return tr("Всего %1: ждут %2, идут %3, готово %4, с ошибкой %5")
        .arg(job->Count())
        .arg(job->CountIn(TJobItemState::Waiting))
        .arg(job->CountIn(TJobItemState::Moving))
        .arg(job->CountIn(TJobItemState::Done))
        .arg(job->CountIn(TJobItemState::Failed));
}

void QueuePane::refreshTotals()
{
    Totals1->setText(totalsText());
    RetryButton->setEnabled(queue_.job() && queue_.job()->CountIn(TJobItemState::Failed) > 0);
}
