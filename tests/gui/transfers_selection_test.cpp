// The pending list and how commands fill it: the three selection routines and their messages,
// the right-button rule of three lists, the pending list's popup, the transfer commands'
// confirmations, and which controls run which command.
#include "tests/gui/transfers_fixture.h"

#include <QAction>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace tolvex::test {
namespace {

// Follows entries into and out of the form's pending list, and the questions asked on the way.
// SelectionTest supplies local files; a test then either fills the lists by hand or logs in to a
// scripted server that lists three folders and three files. Answers to prompts are queued before
// the command that asks for them, because the command asks while it runs. Tests with a connection
// end by disconnecting and checking the script, and some then compare the commands the server
// received. The right-button cases go through one table shared by three lists.
const QString NoFiles = QStringLiteral("Нет омеченного(ых) файла(ов)");
const QString NoFolders = QStringLiteral("Нет отмеченной(ых) директории(й)");

// Replaces the list's rows in one model reset, so a test can have entries without a server listing
// or a folder behind them.
void setNames(NameList& list, const Lines& names)
{
    std::vector<Entry> rows;
    for (const std::string& name : names)
        rows.emplace_back(name);
    list.model().reset(std::move(rows));
}

// A Qt item view accepts a double click only on the row it last saw pressed, so a single click
// goes first. Both go to the viewport, whose coordinates visualRect already uses.
void doubleClick(QAbstractItemView& view, const QModelIndex& index)
{
    const QPoint at = view.visualRect(index).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
}

class SelectionTest : public TransferTest {
protected:
    // The files are written after the form exists, so the list has to be read again to show them.
    // It sorts by name: w.txt comes before x.txt although it is written last.
    SelectionTest()
    {
        for (const char* name : {"x.txt", "y.txt", "z.txt", "w.txt"})
            local_.write(name, name);
        Form1->FileListBox1->Update();
    }

    // Both the listing and the goodbye are put into the script before start() sets the server
    // going. The goodbye is then owed, so a test that calls this ends with
    // disconnectAndCheckScript().
    void connectedToFolders()
    {
        connected(folderLine("pub") + folderLine("incoming") + folderLine("old") + fileLine("a", 1) +
                  fileLine("b", 1) + fileLine("c", 1));
        quit();
        start();
    }
};

TEST_F(SelectionTest, RoutinesAppendSelectionsInListOrderBehindWhatIsThere)
{
    connectedToFolders();
    Form1->ListBox3->add("left");
    select(*Form1->ListView1, {"c", "a"});
    select(*Form1->FileListBox1, {"z.txt", "w.txt"});
    select(*Form1->ListBox1, {"old", "incoming"});

    EXPECT_TRUE(Form1->GetSelFTPFile());
    // The second call adds a and c again: the selection outlasts the first call and duplicates are
    // kept.
    EXPECT_TRUE(Form1->GetSelFTPFile());
    EXPECT_TRUE(Form1->GetSelLocalFile());
    // One folder is returned, the first in list order. The listing is pub, incoming, old, so
    // incoming wins although old is named first in the selection.
    EXPECT_EQ(Form1->GetSelFTPDir(), "incoming");
    EXPECT_EQ(pending(), (Lines{"left", "a", "c", "a", "c", "w.txt", "z.txt"}));
    EXPECT_TRUE(prompts_->messages().isEmpty());
    disconnectAndCheckScript();
}

TEST_F(SelectionTest, WithNothingSelectedEachRoutineSaysSoAndAddsNothing)
{
    connectedToFolders();
    EXPECT_FALSE(Form1->GetSelFTPFile());
    EXPECT_FALSE(Form1->GetSelLocalFile());
    EXPECT_EQ(Form1->GetSelFTPDir(), "");
    // One message for each call, in call order; the two file routines share a text and the folder
    // routine has its own.
    EXPECT_EQ(prompts_->messages(), (QStringList{NoFiles, NoFiles, NoFolders}));
    EXPECT_EQ(pending(), Lines{});
    disconnectAndCheckScript();
}

TEST_F(SelectionTest, WithoutAConnectionRemoteFilesAreNotTakenAndTheDoubleClicksDoNothing)
{
    // Both file lists are given a selection, so the missing connection is the only reason left for
    // nothing being taken.
    Form1->ListView1->model().reset({Entry("a")});
    Form1->ListView1->setSelected(0, true);
    select(*Form1->FileListBox1, {"x.txt"});
    EXPECT_FALSE(Form1->GetSelFTPFile());
    asEvent([] { Form1->ListView1DblClick(); });
    asEvent([] { Form1->FileListBox1DblClick(); });
    EXPECT_TRUE(prompts_->asked().empty());
    EXPECT_EQ(pending(), Lines{});
}

// One press and its effect. The before and after fields hold the selected row numbers, counted
// from 0 in a list of four entries.
struct RightClick {
    const char* name;
    // A function rather than a pointer to the list, because the table is built before any test has
    // made Form1; the test body calls it once the form exists.
    NameList* (*list)();
    std::vector<int> before;
    int row;  // -1: below the last entry
    Qt::MouseButton button;
    std::vector<int> after;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const RightClick& c, std::ostream* out) { *out << c.name; }

// The local list's four rows come from the SelectionTest constructor; the test body fills only the
// other two lists.
class RightButtonRule : public SelectionTest, public ::testing::WithParamInterface<RightClick> {};

// Pressed as a user presses, so the list's own handling of the press comes after the rule's.
TEST_P(RightButtonRule, SelectsTheEntryUnderTheMouseBeforeThePopupOpens)
{
    const RightClick& c = GetParam();
    // No connection is made here, so the list is enabled by hand; a disabled widget would not act
    // on the press.
    Form1->ListBox1->setEnabled(true);
    setNames(*Form1->ListBox1, {"pub", "incoming", "old", "tmp"});
    for (const char* name : {"p", "q", "r", "s"})
        Form1->ListBox3->add(name);
    NameList& list = *c.list();
    for (int row : c.before)
        list.setSelected(row, true);
    const QRect last = list.visualRect(list.model().index(list.count() - 1, 0));
    // For row -1 the point lies 10 pixels under the last entry, on the empty part of the viewport.
    const QPoint at = c.row < 0 ? QPoint(last.center().x(), last.bottom() + 10)
                                : list.visualRect(list.model().index(c.row, 0)).center();

    QTest::mousePress(list.viewport(), c.button, {}, at);
    // The selection is read only after the release, since an item view may still change it when
    // the button goes up.
    QTest::mouseRelease(list.viewport(), c.button, {}, at);
    EXPECT_EQ(list.selectedRows(), c.after);
}

NameList* remoteFolders() { return Form1->ListBox1; }
NameList* pendingList() { return Form1->ListBox3; }
NameList* localFiles() { return Form1->FileListBox1; }

// The lists differ when the press lands on one of several selected entries: the folder list goes
// from 0, 1, 2 to the pressed row 1 alone, while the pending and local lists keep all three. On an
// unselected entry each list keeps just that one, and below the last entry nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RightButtonRule,
    ::testing::Values(
        RightClick{"FolderOnOneOfSeveralSelectedLeavesOnlyIt", remoteFolders, {0, 1, 2}, 1, Qt::RightButton, {1}},
        RightClick{"FolderOnAnUnselectedOneLeavesOnlyIt", remoteFolders, {0}, 3, Qt::RightButton, {3}},
        RightClick{"FolderBelowTheLastChangesNothing", remoteFolders, {0, 2}, -1, Qt::RightButton, {0, 2}},
        RightClick{"PendingOnASelectedOneKeepsAll", pendingList, {0, 1, 2}, 2, Qt::RightButton, {0, 1, 2}},
        RightClick{"PendingOnAnUnselectedOneLeavesOnlyIt", pendingList, {0, 1, 2}, 3, Qt::RightButton, {3}},
        RightClick{"PendingBelowTheLastChangesNothing", pendingList, {1}, -1, Qt::RightButton, {1}},
        RightClick{"LocalOnTheThirdOfThreeSelectedKeepsAll", localFiles, {0, 1, 2}, 2, Qt::RightButton, {0, 1, 2}},
        RightClick{"LocalOnAnUnselectedFourthLeavesOnlyIt", localFiles, {0, 1, 2}, 3, Qt::RightButton, {3}},
        RightClick{"LocalBelowTheLastChangesNothing", localFiles, {0, 3}, -1, Qt::RightButton, {0, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectionTest, TheHandlersLeaveTheLeftButtonToTheLists)
{
    setNames(*Form1->ListBox1, {"pub", "incoming", "old"});
    Form1->ListBox1->setSelected(0, true);
    Form1->ListBox1->setSelected(1, true);
    const QPoint third = Form1->ListBox1->visualRect(Form1->ListBox1->model().index(2, 0)).center();
    // The handler is called directly, so the list's own reaction to a press cannot hide what it
    // does. The point is on row 2, yet rows 0 and 1 must stay selected.
    Form1->ListBox1MouseDown(Qt::LeftButton, {}, third.x(), third.y());
    Form1->ListBox1MouseDown(Qt::MiddleButton, {}, third.x(), third.y());
    EXPECT_EQ(Form1->ListBox1->selectedRows(), (std::vector<int>{0, 1}));
}

TEST_F(SelectionTest, PopupRemovesTheSelectedEntriesInOrderOrClearsAll)
{
    for (const char* name : {"1", "2", "3", "4", "5"})
        Form1->ListBox3->add(name);
    Form1->ListBox3->setSelected(1, true);
    Form1->ListBox3->setSelected(2, true);
    // Triggering a disabled QAction does nothing, so the item is enabled first.
    Form1->Delete3->setEnabled(true);
    Form1->Delete3->trigger();
    // Rows 1 and 2 hold 2 and 3. Once row 1 is gone, 3 moves up into it and 4 takes row 2, so
    // removing by the old numbers in rising order would lose 4 instead of 3.
    EXPECT_EQ(pending(), (Lines{"1", "4", "5"}));
    Form1->EmptyAll1->setEnabled(true);
    Form1->EmptyAll1->trigger();
    EXPECT_EQ(pending(), Lines{});
}

TEST_F(SelectionTest, CancellingAConfirmationEmptiesThePendingListItCounted)
{
    connectedToFolders();
    for (const char* left : {"left1", "left2"})
        Form1->ListBox3->add(left);
    select(*Form1->ListView1, {"b"});
    prompts_->cancel();
    asEvent([] { Form1->ListView1DblClick(); });
    select(*Form1->FileListBox1, {"x.txt", "y.txt"});
    prompts_->cancel();
    asEvent([] { Form1->FileListBox1DblClick(); });
    // The download counts left1, left2 and b. Cancelling drops all three, so the upload counts
    // just x.txt and y.txt; had they stayed, it would ask about 5.
    EXPECT_EQ(confirmations(), (QStringList{"Скачать 3 файл(ов)?", "Закачать 2 файл(ов)?"}));
    EXPECT_EQ(pending(), Lines{});
    disconnectAndCheckScript();
    EXPECT_EQ(sentAfterFirstListing(), Lines{"QUIT"});
}

// Every control bound to a command runs it: the transfer commands ask their confirmation (answered
// Cancel here), Abort empties both lists.
TEST_F(SelectionTest, EveryButtonMenuItemAndDoubleClickRunsItsCommand)
{
    connectedToFolders();
    select(*Form1->ListView1, {"a"});
    select(*Form1->FileListBox1, {"x.txt"});
    const std::vector<std::function<void()>> downloads{
        [] { QTest::mouseClick(Form1->DownloadButton, Qt::LeftButton); },
        [] { Form1->Download1->trigger(); },
        [] { Form1->Download2->trigger(); },
        [] {
            QAbstractItemView* view = Form1->ListView1->view();
            doubleClick(*view, view->model()->index(0, 0));
        }};
    const std::vector<std::function<void()>> uploads{
        [] { QTest::mouseClick(Form1->UploadButton, Qt::LeftButton); },
        [] { Form1->Upload1->trigger(); },
        [] { Form1->Upload2->trigger(); },
        [] {
            doubleClick(*Form1->FileListBox1, Form1->FileListBox1->model().index(0, 0));
        }};
    for (const auto& run : downloads) {
        // Every run needs its own Cancel. The count of 1 in each question also shows that the run
        // before left nothing pending.
        prompts_->cancel();
        select(*Form1->ListView1, {"a"});
        asEvent(run);
    }
    for (const auto& run : uploads) {
        prompts_->cancel();
        select(*Form1->FileListBox1, {"w.txt"});
        asEvent(run);
    }
    EXPECT_EQ(confirmations(), (QStringList{"Скачать 1 файл(ов)?", "Скачать 1 файл(ов)?", "Скачать 1 файл(ов)?",
                                            "Скачать 1 файл(ов)?", "Закачать 1 файл(ов)?", "Закачать 1 файл(ов)?",
                                            "Закачать 1 файл(ов)?", "Закачать 1 файл(ов)?"}));

    const std::vector<std::function<void()>> aborts{
        [] { QTest::mouseClick(Form1->AbortButton, Qt::LeftButton); }, [] { Form1->Abort1->trigger(); },
        [] { Form1->Abort2->trigger(); }, [] { Form1->Abort3->trigger(); }};
    // The list and the folder stack are filled anew each round, because the previous Abort has
    // emptied them.
    for (const auto& run : aborts) {
        Form1->ListBox3->add("left");
        Form1->FolderStack = {"left"};
        asEvent(run);
        EXPECT_EQ(pending(), Lines{});
        EXPECT_EQ(Form1->FolderStack, Lines{});
    }
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    disconnectAndCheckScript();
    // QUIT is all the server hears: neither a cancelled transfer nor an Abort with nothing running
    // sends a command.
    EXPECT_EQ(sentAfterFirstListing(), Lines{"QUIT"});
}

}  // namespace
}  // namespace tolvex::test
