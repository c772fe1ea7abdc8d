/*
 * Feeds Qt's views from rows of raw bytes, decoding a text with the current character set only
 * when a view asks for it. Entry packs a row's further columns into one string with their end
 * offsets. Changes to the rows go through reset and append, which announce them to the views;
 * changing the character set leaves the bytes alone and only has them shown anew.
 */
#include "app/controls/EntryModel.h"

#include "app/Display.h"

#include <QMimeData>

#include <stdexcept>

EntryModel::EntryModel(QStringList headers, QObject* parent) : QAbstractTableModel(parent), headers_(std::move(headers))
{
}

// A table has no rows below a row, so a valid parent gets 0; otherwise a tree-like view would find
// the same rows under each one.
int EntryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int EntryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(headers_.size()); }

QVariant EntryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Entry& entry = at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        if (column == 0)
            return displayText(entry.name, charset_);
        // Model column 1 is the entry's column 0, as the name is kept apart. A row with fewer
        // columns than there are headers shows empty text.
        if (std::size_t(column - 1) < entry.columnCount())
            return displayText(entry.column(std::size_t(column - 1)), charset_);
        return QString();
    case Qt::DecorationRole:
        if (column != 0)
            return {};
        // Row icons go by row number; rows past the end of that list fall back to the common icon.
        if (std::size_t(index.row()) < rowIcons_.size())
            return rowIcons_[std::size_t(index.row())];
        return icon_.isNull() ? QVariant() : QVariant(icon_);
    case Qt::TextAlignmentRole:
        return column == 0 ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter)) : QVariant(int(subAlignment_));
    default:
        return {};
    }
}

QVariant EntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size())
        return {};
    if (role == Qt::DisplayRole)
        return headers_[section];
    if (role == Qt::TextAlignmentRole)
        return section == 0 ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter)) : QVariant(int(subAlignment_));
    return {};
}

void EntryModel::reset(std::vector<Entry> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    // The icons belonged to the old rows by position, so new ones must be set after the reset.
    rowIcons_.clear();
    endResetModel();
}

void EntryModel::setCharset(platform::Charset charset)
{
    if (charset == charset_)
        return;
    charset_ = charset;
    // With no rows there is no last index to name, hence the check.
    if (count() > 0)
        emit dataChanged(index(0, 0), index(count() - 1, columnCount() - 1));
}

void EntryModel::append(Entry entry)
{
    // First and last are both the current count, the number the new row is about to get; the views
    // need it before the row is added.
    beginInsertRows({}, count(), count());
    rows_.push_back(std::move(entry));
    endInsertRows();
}

void Entry::setColumns(std::initializer_list<std::string_view> columns)
{
    // Checked before anything is cleared, so a throw leaves the row as it was.
    if (columns.size() > MaxColumns)
        throw std::length_error("a row has at most " + std::to_string(MaxColumns) + " further columns");
    columns_.clear();
    count_ = 0;
    for (std::string_view column : columns) {
        columns_.append(column);
        // Each end is the length so far: "12", "rw", "x" become "12rwx" with ends 2, 4 and 5, and
        // column(1) reads the 2 bytes from offset 2.
        ends_[count_++] = std::uint32_t(columns_.size());
    }
    columns_.shrink_to_fit();
}

// The view points into the row's own block, so it must not be kept past a change to the row.
std::string_view Entry::column(std::size_t k) const
{
    const std::uint32_t start = k == 0 ? 0 : ends_[k - 1];
    return k < count_ ? std::string_view(columns_).substr(start, ends_[k] - start) : std::string_view();
}

Qt::ItemFlags EntryModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && !dragData_.isEmpty())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList EntryModel::mimeTypes() const { return {dragFormat()}; }

// The rows themselves are read from the pane's selection by whoever takes the drop.
QMimeData* EntryModel::mimeData(const QModelIndexList&) const
{
    // Handed over to the caller, as Qt expects of this method.
    auto* data = new QMimeData;
    data->setData(dragFormat(), dragData_);
    return data;
}
