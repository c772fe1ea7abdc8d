#include "app/Unit1.h"

#include "app/Prompts.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"

#include <QAction>
#include <QMouseEvent>

#include <algorithm>
#include <functional>

namespace {

using MouseDown = std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)>;

// Hands a list's button presses, in the list's own coordinates, to its mouse-down handler
// before the list sees them. The list's own answer to the right button's release would clear
// the selection after a click below the last entry, so that release stops here.
class MouseDownFilter : public QObject {
public:
    MouseDownFilter(NameList& list, MouseDown handler) : QObject(&list), handler_(std::move(handler))
    {
        list.viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            const QPoint at = press->position().toPoint();
            handler_(press->button(), press->modifiers(), at.x(), at.y());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    MouseDown handler_;
};

// The popup that opens next acts on the selection this leaves: the entry under the mouse
// selected, alone unless keepSelection and it was selected already.
void selectUnderMouse(NameList& list, Qt::MouseButton button, int x, int y, bool keepSelection)
{
    if (button != Qt::RightButton)
        return;
    const QModelIndex at = list.indexAt(QPoint(x, y));
    if (!at.isValid())
        return;
    if (!keepSelection || !list.selectionModel()->isSelected(at))
        list.clearSelection();
    list.setSelected(at.row(), true);
}

// Appends the names selected in list to the pending list; false, after saying so, for none.
template <typename List>
bool appendSelected(const List& list, TListBox& pending)
{
    const std::vector<int> rows = list.selectedRows();
    if (rows.empty()) {
        prompts().message(TForm1::tr("Нет омеченного(ых) файла(ов)"));
        return false;
    }
    // The pending list shows its names as the pane they came from does.
    pending.model().setCharset(list.model().charset());
    for (int row : rows)
        pending.add(list.nameAt(row));
    return true;
}

}  // namespace

void TForm1::bindPendingHandlers()
{
    connect(Delete3, &QAction::triggered, this, &TForm1::Delete3Click);
    connect(EmptyAll1, &QAction::triggered, this, &TForm1::EmptyAll1Click);
    auto bind = [this](NameList& list, void (TForm1::*handler)(Qt::MouseButton, Qt::KeyboardModifiers, int, int)) {
        new MouseDownFilter(list, [this, handler](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
            (this->*handler)(b, s, x, y);
        });
    };
    bind(*ListBox1, &TForm1::ListBox1MouseDown);
    bind(*ListBox3, &TForm1::ListBox3MouseDown);
    bind(*FileListBox1, &TForm1::FileListBox1MouseDown);
}

// While a batch runs its pending list is its own: a command that added to it would have the
// batch transfer, or a local delete remove, names the user never meant.
bool TForm1::GetSelFTPFile()
{
    return NMFTP1->Connected && !refusedWhileBatchRuns() && appendSelected(*ListView1, *ListBox3);
}

std::string TForm1::GetSelFTPDir()
{
    const std::vector<int> rows = ListBox1->selectedRows();
    if (rows.empty()) {
        prompts().message(tr("Нет отмеченной(ых) директории(й)"));
        return {};
    }
    return ListBox1->nameAt(rows.front());
}

bool TForm1::GetSelLocalFile() { return !refusedWhileBatchRuns() && appendSelected(*FileListBox1, *ListBox3); }

void TForm1::Delete3Click()
{
    const std::vector<int> selected = ListBox3->selectedRows();
    std::vector<Entry> kept;
    for (int row = 0; row < ListBox3->count(); ++row)
        if (!std::binary_search(selected.begin(), selected.end(), row))
            kept.push_back(ListBox3->model().at(row));
    ListBox3->model().reset(std::move(kept));
}

void TForm1::EmptyAll1Click() { ListBox3->clear(); }

void TForm1::ListBox1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y)
{
    selectUnderMouse(*ListBox1, Button, X, Y, false);
}

void TForm1::ListBox3MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y)
{
    selectUnderMouse(*ListBox3, Button, X, Y, true);
}

void TForm1::FileListBox1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y)
{
    selectUnderMouse(*FileListBox1, Button, X, Y, true);
}
