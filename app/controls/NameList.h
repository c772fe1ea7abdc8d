#pragma once
// A list box of names over an EntryModel: multi-select, and Enter on a row does what a
// double-click does.
#include "app/controls/EntryModel.h"

#include <QListView>

#include <string>
#include <vector>

class NameList : public QListView {
    Q_OBJECT

public:
    explicit NameList(QWidget* parent = nullptr);

    EntryModel& model() { return model_; }
    const EntryModel& model() const { return model_; }
    int count() const { return model_.count(); }
    const std::string& nameAt(int row) const { return model_.at(row).name; }
    QString textAt(int row) const;
    void add(std::string name) { model_.append(Entry(std::move(name))); }
    void clear() { model_.clear(); }

    // Selected rows, lowest first.
    std::vector<int> selectedRows() const;
    void setSelected(int row, bool selected);
    // The row under the view's current index, or -1.
    int currentRow() const;

signals:
    void DblClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    EntryModel model_;
};
