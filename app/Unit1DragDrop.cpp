/*
 * Turns drags between the local and remote panes into uploads and downloads. bindDragDrop gives
 * each pane's model a text naming this window and the pane, and puts a DropTarget on the views
 * that take drops. That filter finds the source pane from the text, asks the form's drag-over
 * handler, and on a drop calls its drop handler, which looks up the pair of panes in dropCases.
 * The action found there queues names in ListBox3 or FolderStack, asks the user, and starts the
 * batch, which reads them from there.
 */
#include "app/Unit1.h"

#include "app/Prompts.h"
#include "app/controls/TDirectoryListBox.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "engine/SafeName.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QTreeView>

#include <cstring>
#include <initializer_list>

namespace {

// The class name from Qt's meta-object is the key into dropCases, so a pane class needs its own
// Q_OBJECT; without it the base class's name is returned and no case matches. A null pane gives
// "", which matches none either.
const char* kindOf(const QObject* pane) { return pane ? pane->metaObject()->className() : ""; }

bool isKind(const QObject* pane, const char* kind) { return std::strcmp(kindOf(pane), kind) == 0; }

// Which window a drag belongs to: a drag from another window or program names no pane here.
QByteArray windowToken(const TForm1& form)
{
    // The process id and the form's address in hex: process 4711 with the form at 0x5a10 gives
    // "4711-5a10". It must contain no space, because dragSource splits at one.
    return QByteArray::number(QCoreApplication::applicationPid()) + '-' + QByteArray::number(quintptr(&form), 16);
}

// Expects the token, one space and the pane's object name, as in "4711-5a10 ListBox1". Anything
// else, including a well-formed text from another window, yields null and the drag is refused.
QObject* dragSource(const TForm1& form, const QMimeData* data)
{
    if (!data || !data->hasFormat(EntryModel::dragFormat()))
        return nullptr;
    const QList<QByteArray> parts = data->data(EntryModel::dragFormat()).split(' ');
    if (parts.size() != 2 || parts[0] != windowToken(form))
        return nullptr;
    // The panes a drag may start from; ListBox3 is not among them.
    for (QWidget* pane : std::initializer_list<QWidget*>{form.ListBox1, form.ListView1, form.DirectoryListBox1,
                                                         form.FileListBox1})
        if (pane->objectName().toLatin1() == parts[1])
            return pane;
    return nullptr;
}

template <typename List>
std::vector<std::string> selectedNames(const List& list)
{
    std::vector<std::string> names;
    for (int row : list.selectedRows())
        names.push_back(list.nameAt(row));
    return names;
}

// The question's number counts what the list held before the drop too.
bool confirmed(const QString& question, std::size_t count)
{
    return prompts().confirm(question.arg(count));
}

// The names are queued before the question, since its number covers the whole list. With 2 names
// waiting and 3 dropped it asks about 5, and a refusal empties all 5, not just the 3. batch takes
// no arguments: the names reach it through ListBox3.
void runFiles(TForm1& form, const std::vector<std::string>& names, const QString& question, void (TForm1::*batch)())
{
    for (const std::string& name : names)
        form.ListBox3->add(name);
    if (!confirmed(question, std::size_t(form.ListBox3->count()))) {
        form.ListBox3->clear();
        return;
    }
    (form.*batch)();
}

// The same pattern as runFiles, with FolderStack as the queue: a refusal also drops the folders
// that were there before.
void runFolders(TForm1& form, const std::vector<std::string>& names, const QString& question, void (TForm1::*walk)())
{
    form.FolderStack.insert(form.FolderStack.end(), names.begin(), names.end());
    if (!confirmed(question, form.FolderStack.size())) {
        form.FolderStack.clear();
        return;
    }
    (form.*walk)();
}

// The dragged local folder becomes the current one, as the folder walk up the server expects.
// The root has no name for its copy (and "/" would read as the walk's return marker); a folder
// that cannot be opened would have the walk upload the one above it under its name.
bool openDraggedFolder(TForm1& form)
{
    TDirectoryListBox& folders = *form.DirectoryListBox1;
    const std::vector<int> rows = folders.selectedRows();
    if (rows.empty())
        return false;
    // Taken before open, which may refill the list and leave the row number pointing elsewhere;
    // the error messages need the path of the dragged folder.
    const QString path = folders.pathAt(rows.front());
    // Checked before open, so a refused folder leaves the local pane where it was.
    if (!IsSafeLocalName(folders.nameAt(rows.front())))
        throw Exception("Cannot upload folder " + path.toStdString() + ": it has no name of its own");
    if (!folders.open(rows.front()))
        throw Exception("Cannot open folder " + path.toStdString());
    return true;
}

// Opens the remote folder under the drop point as a double-click on it does; false (after
// telling the user) when the point is on no folder of a list that has some.
bool enterFolderAt(TForm1& form, int x, int y)
{
    TListBox& folders = *form.ListBox1;
    // With no folders to choose from there is nothing to miss: the drop goes into the folder
    // already shown.
    if (folders.count() == 0)
        return true;
    const QModelIndex at = folders.indexAt(QPoint(x, y));
    if (!at.isValid()) {
        prompts().message(TForm1::tr("Нет отмеченной(ых) директории(й)"));
        return false;
    }
    // ListBox1DblClick enters the first selected row, so an older selection higher up would win
    // over the folder under the pointer.
    folders.clearSelection();
    folders.setSelected(at.row(), true);
    form.ListBox1DblClick();
    return true;
}

// The two unnamed parameters are the drop point, kept so that the function fits DropCase::action.
// An empty selection ends here without a question.
void downloadFolders(TForm1& form, int, int)
{
    const std::vector<std::string> names = selectedNames(*form.ListBox1);
    if (!names.empty())
        runFolders(form, names, TForm1::tr("Скачать %1 папку(ок)?"), &TForm1::DownloadDir);
}

void downloadFiles(TForm1& form, int, int)
{
    const std::vector<std::string> names = selectedNames(*form.ListView1);
    if (!names.empty())
        runFiles(form, names, TForm1::tr("Скачать %1 файл(ов)?"), &TForm1::Download);
}

void uploadFiles(TForm1& form, int, int)
{
    const std::vector<std::string> names = selectedNames(*form.FileListBox1);
    if (!names.empty())
        runFiles(form, names, TForm1::tr("Закачать %1 файл(ов)?"), &TForm1::Upload);
}

void uploadFolder(TForm1& form, int, int)
{
    // The names are read after the folder was opened, so what gets queued is the selection that
    // open leaves behind.
    if (openDraggedFolder(form))
        runFolders(form, selectedNames(*form.DirectoryListBox1), TForm1::tr("Закачать %1 папку(ок)?"), &TForm1::UploadDir);
}

void uploadFilesIntoFolderAt(TForm1& form, int x, int y)
{
    // The selection is tested first, so that a drop with nothing to upload does not move the
    // remote pane to another folder.
    if (form.FileListBox1->selectedRows().empty() || !enterFolderAt(form, x, y))
        return;
    runFiles(form, selectedNames(*form.FileListBox1), TForm1::tr("Закачать %1 файл(ов)?"), &TForm1::Upload);
}

void uploadFolderIntoFolderAt(TForm1& form, int x, int y)
{
    // The local folder is opened first: if that throws, the remote pane has not moved yet.
    if (!openDraggedFolder(form) || !enterFolderAt(form, x, y))
        return;
    runFolders(form, selectedNames(*form.DirectoryListBox1), TForm1::tr("Закачать %1 папку(ок)?"), &TForm1::UploadDir);
}

// One permitted drag: the class names of the two panes, compared as text with kindOf, and what the
// drop does. x and y are the drop point on the target.
struct DropCase {
    const char* target;
    const char* source;
    void (*action)(TForm1&, int x, int y);
};

// Both accepts and drop read this table, so what is offered while hovering is what a drop carries
// out. Files or folders dropped on the TListView go to the current remote folder, those dropped on
// the TListBox to the folder under the pointer. A row for a new target class also needs a
// DropTarget in bindDragDrop.
constexpr DropCase dropCases[] = {
    {"TFileListBox", "TListBox", downloadFolders},
    {"TFileListBox", "TListView", downloadFiles},
    {"TListView", "TFileListBox", uploadFiles},
    {"TListView", "TDirectoryListBox", uploadFolder},
    {"TListBox", "TFileListBox", uploadFilesIntoFolderAt},
    {"TListBox", "TDirectoryListBox", uploadFolderIntoFolderAt},
};

bool accepts(const char* target, const QObject* source)
{
    for (const DropCase& c : dropCases)
        if (std::strcmp(c.target, target) == 0 && isKind(source, c.source))
            return true;
    return false;
}

// The cases of the handler for target, each asking both the sender and the source their kind.
void drop(TForm1& form, const char* target, QObject* sender, QObject* source, int x, int y)
{
    // A drop would add its names to the lists of the batch that runs.
    if (form.refusedWhileBatchRuns())
        return;
    // The pairs in the table are all different, so at most one action runs although the loop goes
    // on to the end.
    for (const DropCase& c : dropCases)
        if (std::strcmp(c.target, target) == 0 && isKind(sender, c.target) && isKind(source, c.source))
            c.action(form, x, y);
}

// Qt's drag events on a target pane's viewport become the pane's drag-over and drop handlers.
class DropTarget : public QObject {
public:
    using Over = void (TForm1::*)(QObject*, QObject*, int, int, bool&);
    using Drop = void (TForm1::*)(QObject*, QObject*, int, int);

    // The view is the parent and deletes this object, which is why bindDragDrop keeps no pointer.
    // The filter sits on the viewport because that is the widget of an item view that receives the
    // drag events.
    DropTarget(TForm1& form, QWidget* pane, QAbstractItemView* view, Over over, Drop dropped)
        : QObject(view), form_(form), pane_(pane), over_(over), drop_(dropped)
    {
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
    }

    // Returns true for all three drag events, accepted or not, which keeps the view's own drag and
    // drop handling from acting on them too.
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        // Valid for all three types: Qt derives the enter and move events from QDropEvent.
        auto* e = static_cast<QDropEvent*>(event);
        // In viewport coordinates, which is what indexAt in enterFolderAt needs.
        const QPoint at = e->position().toPoint();
        // A disabled pane finds no source, so it takes no drops while the remote side is
        // disconnected.
        QObject* source = pane_->isEnabled() ? dragSource(form_, e->mimeData()) : nullptr;
        bool accept = false;
        // Asked again for the drop itself, because a batch may have started since the last move.
        if (source)
            (form_.*over_)(pane_, source, at.x(), at.y(), accept);
        if (!accept) {
            e->ignore();
            return true;
        }
        // A move would let the source view remove its dragged rows once the drag ends; the names
        // must stay in their list.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        if (type == QEvent::Drop)
            (form_.*drop_)(pane_, source, at.x(), at.y());
        return true;
    }

private:
    TForm1& form_;
    // The pane handed to the handlers, not the view: for ListView1 the view is an inner widget
    // whose class is not in dropCases.
    QWidget* pane_;
    Over over_;
    Drop drop_;
};

}  // namespace

// The object names must be set before this runs, since they are copied into the drag text;
// renaming a pane later would make dragSource miss it.
void TForm1::bindDragDrop()
{
    const QByteArray token = windowToken(*this);
    for (NameList* pane : std::initializer_list<NameList*>{ListBox1, DirectoryListBox1, FileListBox1})
        pane->model().setDragData(token + ' ' + pane->objectName().toLatin1());
    ListView1->model().setDragData(token + ' ' + ListView1->objectName().toLatin1());

    new DropTarget(*this, FileListBox1, FileListBox1, &TForm1::FileListBox1DragOver, &TForm1::FileListBox1DragDrop);
    new DropTarget(*this, ListBox1, ListBox1, &TForm1::ListBox1DragOver, &TForm1::ListBox1DragDrop);
    const auto views = std::initializer_list<QAbstractItemView*>{ListView1->listView(), ListView1->reportView()};
    // Both views report ListView1 as their pane, so a drop works the same in either listing style.
    for (QAbstractItemView* view : views)
        new DropTarget(*this, ListView1, view, &TForm1::ListView1DragOver, &TForm1::ListView1DragDrop);
}

void TForm1::FileListBox1DragOver(QObject*, QObject* Source, int, int, bool& Accept)
{
    Accept = !batchRunning() && accepts("TFileListBox", Source);
}

void TForm1::ListView1DragOver(QObject*, QObject* Source, int, int, bool& Accept)
{
    Accept = !batchRunning() && accepts("TListView", Source);
}

void TForm1::ListBox1DragOver(QObject*, QObject* Source, int, int, bool& Accept)
{
    // Accepts at any point, even beside the folders; enterFolderAt judges the point when the drop
    // comes and tells the user if it misses.
    Accept = !batchRunning() && accepts("TListBox", Source);
}

void TForm1::FileListBox1DragDrop(QObject* Sender, QObject* Source, int X, int Y)
{
    // The target is named by the handler, and drop compares it with Sender's class as well, so a
    // call with another sender does nothing.
    drop(*this, "TFileListBox", Sender, Source, X, Y);
}

void TForm1::ListView1DragDrop(QObject* Sender, QObject* Source, int X, int Y)
{
    drop(*this, "TListView", Sender, Source, X, Y);
}

void TForm1::ListBox1DragDrop(QObject* Sender, QObject* Source, int X, int Y)
{
    drop(*this, "TListBox", Sender, Source, X, Y);
}
