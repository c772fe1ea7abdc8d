#pragma once
// The queue pane "Очередь" beside the pending list: every file of the transfer queue with its
// state, progress, rate, time left and the server's reply, the totals, pause and retry.
#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;
class QTreeView;
class QueueModel;
class TransferQueue;

class QueuePane : public QWidget {
    Q_OBJECT

public:
    QueuePane(TransferQueue& queue, QWidget* parent = nullptr);

    QTreeView* View1 = nullptr;
    QLabel* Totals1 = nullptr;
    QToolButton* PauseButton = nullptr;  // checked: no new file starts
    QToolButton* RetryButton = nullptr;  // the selected failed files, or all failed ones

    void PauseButtonClick(bool paused);
    void RetryButtonClick();
    QString totalsText() const;

private:
    void refreshTotals();

    TransferQueue& queue_;
    QueueModel* model_;
    QTimer totalsSoon_;  // the totals follow the queue a few times a second, not every change
};
