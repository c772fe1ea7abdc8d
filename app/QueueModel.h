#pragma once
// The rows of the queue pane: one per file of the transfer queue, read from the job as they are
// painted, so a queue of thousands costs no more than the rows in view.
#include <QAbstractTableModel>

class TransferQueue;

class QueueModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { FileColumn, DirectionColumn, StateColumn, DoneColumn, RateColumn, LeftColumn, ReplyColumn, Columns };

    explicit QueueModel(TransferQueue& queue, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString text(int row, int column) const;

    TransferQueue& queue_;
    int rows_ = 0;
};
