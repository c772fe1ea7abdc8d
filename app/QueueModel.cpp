/*
 * Shows the transfer queue as a table whose cells are worked out from the job on each request; the
 * model itself holds only a row count. That count follows the queue's signals: reset reads it
 * anew, added extends it, and changed has a known row painted again. data() checks the index and
 * the job before it calls text(), which relies on both.
 */
#include "app/QueueModel.h"

#include "app/Display.h"
#include "app/RateText.h"
#include "app/TransferQueue.h"

#include <algorithm>

QueueModel::QueueModel(TransferQueue& queue, QObject* parent) : QAbstractTableModel(parent), queue_(queue)
{
    connect(&queue_, &TransferQueue::reset, this, [this] {
        beginResetModel();
        // rows_ changes only between the begin and end calls, as Qt requires of a model. A queue
        // without a job has no rows.
        rows_ = queue_.job() ? int(queue_.job()->Count()) : 0;
        endResetModel();
    });
    connect(&queue_, &TransferQueue::added, this, [this](std::size_t) {
        const int count = int(queue_.job()->Count());
        // The signal's row is not used; the count comes from the job. If two files were added
        // before the first signal came, that one inserts both rows, and the second finds count
        // equal to rows_ and must not announce an empty insert.
        if (count <= rows_)
            return;
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    });
    connect(&queue_, &TransferQueue::changed, this, [this](std::size_t row) {
        // A change to a row the views have not been told of is dropped; painting that row later
        // reads its current state anyway.
        if (int(row) < rows_)
            emit dataChanged(index(int(row), 0), index(int(row), Columns - 1));
    });
}

int QueueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int QueueModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Columns; }

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case FileColumn:
        return tr("Файл");
    case DirectionColumn:
        return tr("Куда");
    case StateColumn:
        return tr("Состояние");
    case DoneColumn:
        return tr("Передано");
    case RateColumn:
        return tr("Скорость");
    case LeftColumn:
        return tr("Осталось");
    case ReplyColumn:
        return tr("Ответ сервера");
    default:
        return {};
    }
}

QVariant QueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_ || !queue_.job())
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && (index.column() == DoneColumn || index.column() == RateColumn ||
                                          index.column() == LeftColumn))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QString QueueModel::text(int row, int column) const
{
    const TFtpJob& job = *queue_.job();
    const TJobItem& item = job.Item(std::size_t(row));
    const bool down = item.Direction == TJobDirection::Download;
    if (column == FileColumn)
        return down ? displayText(item.Remote, queue_.ServerCharset) : displayText(item.Local);
    if (column == DirectionColumn)
        return down ? tr("сюда") : tr("на сервер");
    const TJobItemStatus status = job.Status(std::size_t(row));
    const bool moving = status.State == TJobItemState::Moving;
    switch (column) {
    case StateColumn:
        switch (status.State) {
        case TJobItemState::Waiting:
            return tr("ждёт");
        case TJobItemState::Moving:
            return tr("идёт");
        case TJobItemState::Done:
            return tr("готово");
        case TJobItemState::Failed:
            return tr("ошибка");
        }
        return {};
    case DoneColumn:
        if (status.State == TJobItemState::Done)
            return QStringLiteral("100 %");
        if (!moving)
            return {};
        // Whole percent, rounded down: 999 of 1000 bytes gives 99. The clamp holds the figure at
        // 100 when more bytes pass than the size promised. With a size of zero or less there is no
        // ratio, and the byte count is shown instead.
        if (item.Size > 0)
            return QStringLiteral("%1 %").arg(std::clamp<std::int64_t>(status.Bytes * 100 / item.Size, 0, 100));
        return QString::number(status.Bytes);
    case RateColumn:
        return moving && status.Rate > 0 ? rateText(status.Rate) : QString();
    case LeftColumn:
        if (!moving || status.Rate <= 0 || item.Size < 0)
            return {};
        // With Size 10000, 4000 bytes done and a rate of 1600, 6000 / 1600 is 3.75; adding 0.5 and
        // cutting gives 4, shown as "0:04". max keeps a file that outgrew its size from giving a
        // negative time.
        return durationText(std::int64_t(double(std::max<std::int64_t>(item.Size - status.Bytes, 0)) / status.Rate + 0.5));
    case ReplyColumn:
        return status.State == TJobItemState::Failed ? displayText(status.Reply, queue_.ServerCharset) : QString();
    default:
        return {};
    }
}
