// Drags between the panes, as Qt delivers them: which pane takes a drag from which, the six
// drops ending in transferred files, the drop point choosing the remote folder, and Cancel.
#include "app/Unit1.h"
#include "app/controls/TDirectoryListBox.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"
#include "tests/support/RealFtpServer.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <functional>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// TListView keeps its item view inside itself, so that cast is tried first; the other panes are
// item views themselves. A widget that is neither gives null, which the helpers below dereference
// unchecked, so pass them only panes.
QAbstractItemView* viewOf(QWidget* pane)
{
    if (auto* files = qobject_cast<TListView*>(pane))
        return files->view();
    return qobject_cast<QAbstractItemView*>(pane);
}

// What a drag from the pane carries, as Qt's drag start asks the pane's model for it.
std::unique_ptr<QMimeData> dragDataOf(QWidget* pane)
{
    QAbstractItemView* view = viewOf(pane);
    // The data is built from row 0 whatever is selected, so a test can drag from a pane with no
    // selection. The model hands the object over to its caller, hence the unique_ptr.
    return std::unique_ptr<QMimeData>(view->model()->mimeData({view->model()->index(0, 0)}));
}

// Enter and move over the target's client area at the point; true when the target takes it.
bool dragOver(QWidget* target, const QMimeData* data, QPoint at)
{
    // Qt delivers drag events of a scrolling view to its viewport, and the point is in the
    // viewport's coordinates. Sent to the pane itself, the events would miss the path a real drag
    // takes.
    QWidget* client = viewOf(target)->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &move);
    // Both answers count: a pane that accepts the enter but refuses the move at this point does
    // not take the drag there.
    return enter.isAccepted() && move.isAccepted();
}

// Only asks, never drops. The temporary data lives until the inner call returns, which is long
// enough because both events are sent synchronously.
bool dragOver(QWidget* target, QWidget* source, QPoint at = {5, 5})
{
    return dragOver(target, dragDataOf(source).get(), at);
}

// Any answers must be queued in prompts_ before this call: the callers check the outcome as soon
// as it returns. A refused drag fails the test but leaves only this helper, so the caller's later
// checks still run.
void drop(QWidget* source, QWidget* target, QPoint at = {5, 5})
{
    // One data object serves the enter, the move and the drop. The events hold just a pointer to
    // it, so it has to outlive the last sendEvent.
    const std::unique_ptr<QMimeData> data = dragDataOf(source);
    ASSERT_TRUE(dragOver(target, data.get(), at));
    QDropEvent dropped(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewOf(target)->viewport(), &dropped);
}

// visualRect is in viewport coordinates, the same ones dragOver and drop use. The row must exist,
// since an invalid index has no rectangle to aim at.
QPoint rowPoint(TListBox* list, int row) { return list->visualRect(list->model().index(row, 0)).center(); }

// The user clicks a folder of the local folder list once: selected, not opened.
void pickLocalFolder(const QString& text)
{
    TDirectoryListBox& folders = *Form1->DirectoryListBox1;
    for (int row = 0; row < folders.count(); ++row)
        if (folders.textAt(row) == text) {
            // A real click, not a call to the selection model, so the list reacts as it does to
            // the user. The point is the middle of the row found by its text.
            QTest::mouseClick(folders.viewport(), Qt::LeftButton, {},
                              folders.visualRect(folders.model().index(row, 0)).center());
            return;
        }
    // Reached when no row has the text. FAIL marks the test failed and returns from this helper
    // alone; the calling test goes on.
    FAIL() << text.toStdString();
}

// Covers everything asked since the test began, in order. A test that drops twice therefore
// expects the first question again in front of the second.
QStringList confirmations(const ScriptedPrompts& prompts)
{
    QStringList texts;
    for (const Asked& a : prompts.asked())
        if (a.kind == Asked::Confirm)
            texts.append(a.text);
    return texts;
}

// The constructor scripts the login and the first listing. A test then adds the commands it
// expects, ends with quit(), and only then calls start(), so the whole conversation is laid down
// before the server runs.
class ScriptedDrops : public SessionTest {
protected:
    // Remote folders a, pub and z, remote files r1 and r2; local files l1, l2, l3 and folder ldir.
    ScriptedDrops()
    {
        for (const char* name : {"l1", "l2", "l3"})
            local_.write(name, name);
        local_.mkdir("ldir");
        // Set after the files and ldir are written, so that the folder list is read with ldir in
        // it.
        Form1->DirectoryListBox1->setDirectory(QDir::currentPath());
        login();
        listing(FolderLine + "a\r\n" + FolderLine + "pub\r\n" + FolderLine + "z\r\n" + FileLine + "r1\r\n" + FileLine +
                    "r2\r\n",
                true);
    }

    // The asserted order matters beyond this check: the tests address remote folders by row, 0 for
    // a, 1 for pub and 2 for z.
    void start()
    {
        server.start();
        quickConnect();
        ASSERT_EQ(folders(), (Lines{"a", "pub", "z"}));
    }

    // Adds row after row to the selection without clearing it. The Rows flag takes in every
    // column, as a view with several columns needs.
    static void selectAll(QWidget* pane)
    {
        QAbstractItemView* view = viewOf(pane);
        for (int row = 0; row < view->model()->rowCount(); ++row)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

TEST_F(ScriptedDrops, EachTargetTakesOnlyThePanesOfItsTable)
{
    // Nothing is scripted between the first listing and QUIT: hovering over a pane must not send
    // the server a command.
    quit();
    start();
    TForm1& f = *Form1;
    // The position here is the index into Row::takes, so reordering the sources means reordering
    // every row of the table.
    QWidget* const sources[] = {f.ListBox1, f.ListView1, f.DirectoryListBox1, f.FileListBox1};
    struct Row {
        QWidget* target;
        std::array<bool, 4> takes;  // in the order of sources
    };
    // The rule behind the table is that a drag must change sides: remote panes drop on the local
    // files, local panes on either remote pane. A drag within one side is refused, as is a pane
    // dragged onto itself.
    const Row rows[] = {{f.FileListBox1, {true, true, false, false}},
                        {f.ListView1, {false, false, true, true}},
                        {f.ListBox1, {false, false, true, true}}};
    for (const Row& row : rows)
        for (std::size_t s = 0; s < 4; ++s)
            EXPECT_EQ(dragOver(row.target, sources[s]), row.takes[s])
                << row.target->objectName().toStdString() << " from " << sources[s]->objectName().toStdString();
    // The report style's rows take the same drags.
    QTest::mouseClick(f.SpeedButton2, Qt::LeftButton);
    // viewOf asks the pane for its view on each call, so these two drags reach the view in use
    // after the style change.
    EXPECT_TRUE(dragOver(f.ListView1, f.FileListBox1));
    EXPECT_FALSE(dragOver(f.ListView1, f.ListBox1));

    // Drags that come from no pane of this window: other data, another window's pane.
    QMimeData text;
    // The text equals the name of a listed remote file, so a target that went by names alone would
    // wrongly take it.
    text.setText(QStringLiteral("r1"));
    QMimeData otherWindow;
    // The format is the panes' own, so a target cannot refuse this one by format; it has to look
    // at the value.
    otherWindow.setData(EntryModel::dragFormat(), "1-1 ListView1");
    for (const QMimeData* foreign : {&text, &otherWindow})
        for (QWidget* target : {static_cast<QWidget*>(f.FileListBox1), static_cast<QWidget*>(f.ListView1),
                                static_cast<QWidget*>(f.ListBox1)})
            EXPECT_FALSE(dragOver(target, foreign, {5, 5})) << target->objectName().toStdString();

    // The pending list is no drag source, and it and the local folder list take no drops.
    EXPECT_FALSE(f.ListBox3->model().flags(f.ListBox3->model().index(0, 0)) & Qt::ItemIsDragEnabled);
    // The view and its viewport each have an acceptDrops flag, and either one set would let a drop
    // in, so both must be off.
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(f.ListBox3), static_cast<QAbstractItemView*>(f.DirectoryListBox1)})
        EXPECT_FALSE(view->acceptDrops() || view->viewport()->acceptDrops()) << view->objectName().toStdString();
    disconnectAndCheckScript();

    // While no connection is up the remote panes are disabled and take nothing.
    EXPECT_FALSE(dragOver(f.ListView1, f.FileListBox1));
    // This pair and the one before were accepted in the table above, so the lost connection is
    // what makes the difference.
    EXPECT_FALSE(dragOver(f.ListBox1, f.DirectoryListBox1));
}

TEST_F(ScriptedDrops, TheDropPointPicksTheRemoteFolder)
{
    // A single CWD is scripted for three drops: the first names no folder, the second opens pub,
    // and the third must stay where it is.
    server.expect("CWD pub").send("250 ok\r\n");
    listing(FileLine + "old\r\n");
    quit();
    start();
    selectAll(Form1->FileListBox1);
    // Two cancels for three drops, because the first drop ends in a message before anything is
    // asked.
    prompts_->cancel().cancel();

    // Below the last folder: no folder is meant.
    drop(Form1->FileListBox1, Form1->ListBox1, {5, Form1->ListBox1->viewport()->height() - 2});
    // This drop stops with a message instead of a question, although three local files are
    // selected.
    EXPECT_EQ(prompts_->messages(), QStringList{"Нет отмеченной(ых) директории(й)"});
    EXPECT_TRUE(confirmations(*prompts_).isEmpty());

    // Row 1 is pub. The folder is changed before the question comes, so cancelling the upload
    // leaves the window in /pub/ with its listing shown.
    drop(Form1->FileListBox1, Form1->ListBox1, rowPoint(Form1->ListBox1, 1));
    EXPECT_EQ(history(), (QStringList{"/", "/pub/"}));
    EXPECT_EQ(files(), Lines{"old"});
    EXPECT_EQ(confirmations(*prompts_), QStringList{"Закачать 3 файл(ов)?"});
    EXPECT_EQ(Form1->ListBox3->count(), 0);

    // pub has no folders: the files would go into pub itself.
    drop(Form1->FileListBox1, Form1->ListBox1);
    // The same question twice: one from the drop on pub's row, one from the drop on the now empty
    // folder list.
    EXPECT_EQ(confirmations(*prompts_), (QStringList{"Закачать 3 файл(ов)?", "Закачать 3 файл(ов)?"}));
    EXPECT_EQ(history(), (QStringList{"/", "/pub/"}));
    EXPECT_EQ(Form1->ListBox3->count(), 0);
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
    disconnectAndCheckScript();
}

TEST_F(ScriptedDrops, CancelEmptiesWhatItCountedAndTransfersNothing)
{
    quit();
    start();
    TForm1& f = *Form1;
    // One cancel for each of the three drops below.
    prompts_->cancel().cancel().cancel();

    // Names already pending are counted with the dragged ones: left, over and the one selected
    // file make the 3 of the first question. Cancel then drops all three, not just the new one.
    f.ListBox3->add("left");
    f.ListBox3->add("over");
    f.ListView1->setSelected(1, true);
    drop(f.ListView1, f.FileListBox1);
    EXPECT_EQ(f.ListBox3->count(), 0);

    // Rows 0 and 2 are a and z, the 2 folders of the second question.
    f.ListBox1->setSelected(0, true);
    f.ListBox1->setSelected(2, true);
    drop(f.ListBox1, f.FileListBox1);
    EXPECT_TRUE(f.FolderStack.empty());

    // The dragged local folder is opened first and stays opened.
    pickLocalFolder(QStringLiteral("ldir"));
    drop(f.DirectoryListBox1, f.ListView1);
    EXPECT_TRUE(f.FolderStack.empty());
    EXPECT_EQ(QDir::current().dirName(), QStringLiteral("ldir"));

    // Each question counts its own drop: files first, then remote folders, then the one local
    // folder. The cancelled batches before it add nothing to a later count.
    EXPECT_EQ(confirmations(*prompts_),
              (QStringList{"Скачать 3 файл(ов)?", "Скачать 2 папку(ок)?", "Закачать 1 папку(ок)?"}));
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
    disconnectAndCheckScript();
}

TEST_F(ScriptedDrops, NothingSelectedInTheSourceDoesNothing)
{
    quit();
    start();
    TForm1& f = *Form1;
    drop(f.ListView1, f.FileListBox1);
    drop(f.ListBox1, f.FileListBox1);
    drop(f.FileListBox1, f.ListView1);
    // The script has no CWD, so the empty selection must be noticed before the folder under the
    // drop point is opened.
    drop(f.FileListBox1, f.ListBox1, rowPoint(f.ListBox1, 1));
    EXPECT_TRUE(confirmations(*prompts_).isEmpty());
    EXPECT_TRUE(prompts_->messages().isEmpty());
    EXPECT_EQ(f.ListBox3->count(), 0);
    EXPECT_TRUE(f.FolderStack.empty());
    disconnectAndCheckScript();
}

TEST_F(ScriptedDrops, ARefusedFolderChangeEndsTheDrop)
{
    // No listing follows the refusal, so the client must not ask for one.
    server.expect("CWD pub").send("550 pub: Permission denied\r\n");
    quit();
    start();
    Form1->FileListBox1->setSelected(0, true);
    // No answer is queued here: the drop has to end at the refused CWD, before the upload
    // question.
    drop(Form1->FileListBox1, Form1->ListBox1, rowPoint(Form1->ListBox1, 1));
    // The error shown is the server's reply as it came, line ending included.
    EXPECT_EQ(prompts_->errors(), QStringList{"550 pub: Permission denied\r\n"});
    EXPECT_TRUE(confirmations(*prompts_).isEmpty());
    EXPECT_EQ(Form1->ListBox3->count(), 0);
    EXPECT_EQ(status(), QStringLiteral("ChangeDir failure"));
    disconnectAndCheckScript();
}

TEST_F(ScriptedDrops, ALocalFolderThatCannotBeOpenedOrHasNoNameEndsTheDropAtOnce)
{
    quit();
    start();
    TForm1& f = *Form1;
    // Taken before the drops, it serves both to build the expected error text and to show that the
    // working folder did not move.
    const std::string here = QDir::currentPath().toStdString();
    // Gone since it was listed: the walk would have filled the remote copy from the folder above.
    pickLocalFolder(QStringLiteral("ldir"));
    // Removed after the click, so the list still shows and selects a folder that no longer exists.
    std::filesystem::remove(local_.path() / "ldir");
    drop(f.DirectoryListBox1, f.ListView1);
    // The root: its "/" would have read as the walk's way back up.
    f.DirectoryListBox1->setCurrentIndex(f.DirectoryListBox1->model().index(0, 0));
    // The drop point is pub's row, yet the history below still holds just the start folder: the
    // nameless source is refused before pub is opened.
    drop(f.DirectoryListBox1, f.ListBox1, rowPoint(f.ListBox1, 1));

    EXPECT_EQ(prompts_->errors(), (QStringList{QString::fromStdString("Cannot open folder " + here + "/ldir."),
                                               QStringLiteral("Cannot upload folder /: it has no name of its own.")}));
    EXPECT_TRUE(confirmations(*prompts_).isEmpty());
    EXPECT_TRUE(f.FolderStack.empty());
    EXPECT_EQ(QDir::currentPath().toStdString(), here);
    EXPECT_EQ(history(), QStringList{"/"});
    disconnectAndCheckScript();
}

// The parameter table is built when the tests are registered, before a fixture has run, so it
// cannot hold widget pointers. It names the panes, and paneOf finds the widgets once the test is
// running.
enum class Pane { RemoteFolders, RemoteFiles, LocalFolders, LocalFiles };

QWidget* paneOf(Pane pane)
{
    switch (pane) {
    case Pane::RemoteFolders: return Form1->ListBox1;
    case Pane::RemoteFiles: return Form1->ListView1;
    case Pane::LocalFolders: return Form1->DirectoryListBox1;
    case Pane::LocalFiles: return Form1->FileListBox1;
    }
    // Unreachable for the four enumerators; it is there because a switch without a default does
    // not count as returning on every path.
    return nullptr;
}

// Picks the directory that is read after the drop: the local one or the one the FTP server serves.
enum class Side { Local, Server };

// Drops against a real server, each ending in files moved.
struct RealDrop {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // Called inside the test, after the login, when the panes are filled and can be selected in.
    std::function<void()> select;
    Pane source;
    Pane target;
    bool onPub;  // dropped on the remote folder pub, else anywhere
    // The exact and only question the drop may ask, with its count.
    const char* question;
    Side arrivesOn;
    const char* path;  // where the copy arrives, relative to the folder the side started in
    // The four source files differ in content, so a match proves that the right file arrived, not
    // merely one with the right name.
    const char* content;
};

// The server's files are written before quickConnect, so the first listing already shows them.
// Assertions that end a test do not work in a constructor, so the login is checked at the start of
// the test body.
class RealDrops : public WindowTest, public ::testing::WithParamInterface<RealDrop> {
protected:
    RealDrops()
    {
        ftp.files().write("r.txt", "remote file");
        ftp.files().write("rdir/inner.txt", "remote inner");
        ftp.files().mkdir("pub");
        local_.write("l.txt", "local file");
        local_.write("ldir/linner.txt", "local inner");
        Form1->DirectoryListBox1->setDirectory(QDir::currentPath());
        quickConnect(*prompts_, ftp.port(), QString(), QString::fromStdString(ftp.user()),
                     QString::fromStdString(ftp.password()));
    }

    RealFtpServer ftp;
};

// The counterpart of viewOf for models. The static_cast is unchecked: every pane except TListView
// must be a NameList.
EntryModel& modelOf(QWidget* pane)
{
    if (auto* files = qobject_cast<TListView*>(pane))
        return files->model();
    return static_cast<NameList*>(pane)->model();
}

// Selects the row of that name as the user would, leaving the others as they are.
void selectNamed(Pane pane, const std::string& name)
{
    // A name that is not listed selects nothing and raises no failure here; it shows up later as a
    // missing question.
    const EntryModel& model = modelOf(paneOf(pane));
    for (int row = 0; row < model.count(); ++row)
        if (model.at(row).name == name)
            viewOf(paneOf(pane))->selectionModel()->select(model.index(row, 0),
                                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void pickLdir() { pickLocalFolder(QStringLiteral("ldir")); }

// The selected entry is the current folder itself: nothing new is opened.
void openLdir() { Form1->DirectoryListBox1->setDirectory(QStringLiteral("ldir")); }

// A missing name gives names.size(), one past the last row, which rowPoint cannot turn into a
// point. The search spares the table from relying on the order in which a real server lists its
// folders.
int rowOf(const std::vector<std::string>& names, const std::string& name)
{
    return int(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST_P(RealDrops, EndInTheFilesMoved)
{
    ASSERT_EQ(status(), QStringLiteral("List success")) << ftp.log();
    const RealDrop& c = GetParam();
    TForm1& f = *Form1;
    // Taken before select() runs, because openLdir already sets the local list to ldir. The drop
    // must still end in the folder the test started in.
    const QString started = QDir::currentPath();
    c.select();
    prompts_->answer();
    // rowPoint measures in ListBox1, so onPub only suits rows whose target is RemoteFolders.
    drop(paneOf(c.source), paneOf(c.target), c.onPub ? rowPoint(f.ListBox1, rowOf(folders(), "pub")) : QPoint(5, 5));

    EXPECT_EQ(confirmations(*prompts_), QStringList{QString::fromUtf8(c.question)});
    const TempDir& side = c.arrivesOn == Side::Local ? local_ : ftp.files();
    EXPECT_EQ(side.read(c.path), c.content);
    EXPECT_EQ(QDir::currentPath(), started);
    EXPECT_EQ(f.ListBox3->count(), 0);
    EXPECT_TRUE(f.FolderStack.empty());
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
    // ftp belongs to the derived fixture and is destroyed before the base class's part, so the
    // window disconnects while the server is still there.
    QTest::mouseClick(f.DisconnectButton, Qt::LeftButton);
}

// Six pairs of source and target, with the local folder on the remote files given twice: once with
// ldir picked in its parent, once with ldir already open. Both must arrive at the same path.
INSTANTIATE_TEST_SUITE_P(
    SourceOnTarget, RealDrops,
    ::testing::Values(
        RealDrop{"RemoteFileOnLocalFiles", [] { selectNamed(Pane::RemoteFiles, "r.txt"); }, Pane::RemoteFiles,
                 Pane::LocalFiles, false, "Скачать 1 файл(ов)?", Side::Local, "r.txt", "remote file"},
        RealDrop{"RemoteFolderOnLocalFiles", [] { selectNamed(Pane::RemoteFolders, "rdir"); }, Pane::RemoteFolders,
                 Pane::LocalFiles, false, "Скачать 1 папку(ок)?", Side::Local, "rdir/inner.txt", "remote inner"},
        RealDrop{"LocalFileOnRemoteFiles", [] { selectNamed(Pane::LocalFiles, "l.txt"); }, Pane::LocalFiles,
                 Pane::RemoteFiles, false, "Закачать 1 файл(ов)?", Side::Server, "l.txt", "local file"},
        RealDrop{"LocalFolderOnRemoteFiles", pickLdir, Pane::LocalFolders, Pane::RemoteFiles, false,
                 "Закачать 1 папку(ок)?", Side::Server, "ldir/linner.txt", "local inner"},
        RealDrop{"CurrentLocalFolderOnRemoteFiles", openLdir, Pane::LocalFolders, Pane::RemoteFiles, false,
                 "Закачать 1 папку(ок)?", Side::Server, "ldir/linner.txt", "local inner"},
        RealDrop{"LocalFileOnRemoteFolder", [] { selectNamed(Pane::LocalFiles, "l.txt"); }, Pane::LocalFiles,
                 Pane::RemoteFolders, true, "Закачать 1 файл(ов)?", Side::Server, "pub/l.txt", "local file"},
        RealDrop{"LocalFolderOnRemoteFolder", pickLdir, Pane::LocalFolders, Pane::RemoteFolders, true,
                 "Закачать 1 папку(ок)?", Side::Server, "pub/ldir/linner.txt", "local inner"}),
    [](const ::testing::TestParamInfo<RealDrop>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::test
