#pragma once
// Rows of names that keep their bytes, each shown decoded, with optional sub-texts; one model
// serves every list of the window so that filling 100 000 rows is one reset.
#include <QAbstractTableModel>
#include <QByteArray>
#include <QIcon>
#include <QStringList>

#include <string>
#include <vector>

struct Entry {
    std::string name;         // the bytes every operation uses
    QString shown;            // what the user reads
    std::vector<QString> sub;  // further columns, in column order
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
    // Alignment of the columns after the first.
    void setSubAlignment(Qt::Alignment alignment) { subAlignment_ = alignment; }

private:
    QStringList headers_;
    std::vector<Entry> rows_;
    QIcon icon_;
    std::vector<QIcon> rowIcons_;
    Qt::Alignment subAlignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QByteArray dragData_;
};

Entry entryOf(std::string name);
