#pragma once
// The remote file list: one model shown either as names in columns (list style) or as rows of
// name, size, date and attributes (report style), with one selection shared by both.
#include "app/controls/EntryModel.h"

#include <QStackedWidget>

#include <vector>

class QAbstractItemView;
class QListView;
class QTreeView;

enum class TViewStyle { vsList, vsReport };

class TListView : public QStackedWidget {
    Q_OBJECT

public:
    explicit TListView(QWidget* parent = nullptr);

    EntryModel& model() { return model_; }
    const EntryModel& model() const { return model_; }
    int count() const { return model_.count(); }
    const std::string& nameAt(int row) const { return model_.at(row).name; }
    void clear() { model_.clear(); }

    TViewStyle ViewStyle() const { return style_; }
    void setViewStyle(TViewStyle style);
    // The view in use.
    QAbstractItemView* view() const;
    QListView* listView() const { return list_; }
    QTreeView* reportView() const { return report_; }

    std::vector<int> selectedRows() const;
    void setSelected(int row, bool selected);

signals:
    void DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EntryModel model_;
    QListView* list_;
    QTreeView* report_;
    TViewStyle style_ = TViewStyle::vsList;
};
