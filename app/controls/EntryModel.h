#pragma once
// Rows of names that keep their bytes, each shown decoded, with optional further columns; one
// model serves every list of the window so that filling 100 000 rows is one reset.
#include "platform/Charset.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QIcon>
#include <QStringList>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// One row: its name's bytes, which every operation uses, and the bytes of its further columns in
// one block. Texts are decoded only when a row is painted, so a big listing costs its bytes once.
class Entry {
public:
    static constexpr std::size_t MaxColumns = 3;

    Entry() = default;
    explicit Entry(std::string name) : name(std::move(name)) {}

    std::string name;

    // At most MaxColumns, in column order.
    void setColumns(std::initializer_list<std::string_view> columns);
    std::size_t columnCount() const { return count_; }
    std::string_view column(std::size_t k) const;

    bool operator==(const Entry&) const = default;

private:
    std::string columns_;
    std::array<std::uint32_t, MaxColumns> ends_{};
    std::uint8_t count_ = 0;
};

class EntryModel : public QAbstractTableModel {
public:
    // headers: one per column; the first column is the name.
    explicit EntryModel(QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const Entry& at(int row) const { return rows_.at(std::size_t(row)); }
    int count() const { return int(rows_.size()); }
    void reset(std::vector<Entry> rows);
    // Whether the rows are these, in this order.
    bool holds(const std::vector<Entry>& rows) const { return rows_ == rows; }
    void append(Entry entry);
    void clear() { reset({}); }

    // Rows can be dragged once the drag data is set; every drag carries it, under dragFormat.
    void setDragData(QByteArray data) { dragData_ = std::move(data); }
    static QString dragFormat() { return QStringLiteral("application/x-tolvex-pane"); }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // A picture in front of every name, or in front of one row.
    void setIcon(QIcon icon) { icon_ = std::move(icon); }
    void setRowIcons(std::vector<QIcon> icons) { rowIcons_ = std::move(icons); }
    // The set the rows' bytes are shown in: a remote list's is its site's.
    void setCharset(platform::Charset charset);
    platform::Charset charset() const { return charset_; }
    // Alignment of the columns after the first.
    void setSubAlignment(Qt::Alignment alignment) { subAlignment_ = alignment; }

private:
    QStringList headers_;
    std::vector<Entry> rows_;
    QIcon icon_;
    std::vector<QIcon> rowIcons_;
    Qt::Alignment subAlignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QByteArray dragData_;
    platform::Charset charset_ = platform::Charset::automatic;
};
