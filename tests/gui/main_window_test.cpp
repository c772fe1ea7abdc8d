// The main window's frame: its two command states, the listing-style pair, the pane widths,
// and what a screen reader and a user see of its controls.
#include "app/Unit1.h"
#include "app/controls/TDirectoryListBox.h"
#include "app/controls/TDriveComboBox.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/GuiTest.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <map>
#include <set>

namespace tolvex::test {
namespace {

// Checks Form1's enabled states, sizes, names and key handling on a live window, with new forms
// built, shown and exposed before each test. enabledStates() takes a snapshot of name and enabled
// flag, and the first test compares snapshots with the two name sets below before and after
// ShowHideButtons(). The other tests click, drag or press keys on the same window, or put an Entry
// into a list's model and read back what the view shows. They reach the window through the global
// Form1, so createForms() must have run first.
class MainWindowTest : public GuiTest {
protected:
    MainWindowTest()
    {
        // The window has to be exposed before a test measures or clicks it, since layout sizes are
        // settled only once it is shown. A constructor cannot use the ASSERT macros, which return
        // from the function, so a window that never appears is recorded as a failure and the test
        // body still runs.
        createForms();
        Form1->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }

    // Every control the command states are about, by name, with its enabled state.
    std::map<std::string, bool> enabledStates() const
    {
        // The object name is the key, so two controls sharing a name would collapse into one entry
        // and lower the total that the first test checks.
        std::map<std::string, bool> states;
        for (const QToolButton* b : Form1->Panel1->findChildren<QToolButton*>())
            states[b->objectName().toStdString()] = b->isEnabled();
        // Separators and unnamed actions are left out: they have no name to look up in the
        // expected sets, and all the unnamed ones would share the empty key.
        for (const QAction* a : Form1->findChildren<QAction*>())
            if (!a->objectName().isEmpty() && !a->isSeparator())
                states[a->objectName().toStdString()] = a->isEnabled();
        for (const QWidget* w : std::initializer_list<const QWidget*>{Form1->BitBtn1, Form1->ComboBox1, Form1->ListBox1,
                 Form1->ListView1, Form1->DriveComboBox1, Form1->DirectoryListBox1, Form1->FileListBox1, Form1->ListBox3})
            states[w->objectName().toStdString()] = w->isEnabled();
        return states;
    }
};

// What one call of ShowHideButtons() flips. Four of these, the two connect buttons and their menu
// items, also stand in enabledAtStart and so go from enabled to disabled; the other 22 go the
// opposite way.
const std::set<std::string> toggled = {"QuickConnectButton", "SiteManagerButton", "DisconnectButton", "DownloadButton",
    "UploadButton", "AbortButton", "CreateDirButton", "RemoveDirButton", "DeleteButton", "RenameButton", "SpeedButton1",
    "SpeedButton2", "Connect1", "SiteManager1", "Disconnect1", "Download1", "Upload1", "Abort1", "Rename1", "Delete1",
    "Create1", "Remove1", "Delete3", "EmptyAll1", "Upload2", "Abort3"};

// A name missing here is expected to be disabled at the start. ComboBox1, ListBox1 and ListView1
// are in neither set, so they must stay disabled after the flip as well.
const std::set<std::string> enabledAtStart = {"QuickConnectButton", "SiteManagerButton", "Connect1", "SiteManager1",
    "Exit1", "Help1", "Create2", "Remove2", "Download2", "Rename2", "Delete2", "Abort2", "Rename3", "Delete4", "Refresh1", "RefreshRemote", "RefreshLocal", "ShowLog1", "ShowQueue1", "BitBtn1",
    "DriveComboBox1", "DirectoryListBox1", "FileListBox1", "ListBox3"};

TEST_F(MainWindowTest, StartsDisconnectedAndShowHideButtonsTogglesExactlyTheTwentySix)
{
    const std::map<std::string, bool> start = enabledStates();
    // The loop below walks only the names found in the window, so a control that has vanished
    // would not fail there. The total of 49 catches it, and has to be raised together with the
    // sets when a named control is added.
    EXPECT_EQ(start.size(), 12u + 24u + 3u + 8u + 2u);  // buttons, menu items, refresh items, the panes' controls, the log's and the queue's items
    for (const auto& [name, enabled] : start)
        EXPECT_EQ(enabled, enabledAtStart.count(name) == 1) << name;
    EXPECT_TRUE(Form1->SpeedButton1->isChecked());
    EXPECT_FALSE(Form1->SpeedButton2->isChecked());

    // The call takes no target state, it inverts the current one. That is why the second call
    // further down must give back the starting snapshot exactly, entry for entry.
    Form1->ShowHideButtons();
    const std::map<std::string, bool> connected = enabledStates();
    for (const auto& [name, enabled] : connected)
        EXPECT_EQ(enabled, toggled.count(name) ? !start.at(name) : start.at(name)) << name;

    Form1->ShowHideButtons();
    EXPECT_EQ(enabledStates(), start);
}

TEST_F(MainWindowTest, ListingStylePairLatches)
{
    // SpeedButton1 and SpeedButton2 are disabled in the starting state and a disabled button
    // ignores clicks, so the window is put into its other state first.
    Form1->ShowHideButtons();
    struct Step {
        QToolButton* press;
        TViewStyle style;
    };
    // Each style is also pressed while already chosen. A plain checkable button would pop up on
    // the second press of SpeedButton2; here it must stay down and the style must stay vsReport.
    const Step steps[] = {{Form1->SpeedButton1, TViewStyle::vsList},  // the pressed one: nothing changes
                          {Form1->SpeedButton2, TViewStyle::vsReport},
                          {Form1->SpeedButton2, TViewStyle::vsReport},
                          {Form1->SpeedButton1, TViewStyle::vsList}};
    for (const Step& step : steps) {
        QTest::mouseClick(step.press, Qt::LeftButton);
        EXPECT_TRUE(step.press->isChecked());
        // Unequal flags mean that exactly one of the two is down, which rules out both the none
        // and the both case.
        EXPECT_NE(Form1->SpeedButton1->isChecked(), Form1->SpeedButton2->isChecked());
        EXPECT_EQ(Form1->ListView1->ViewStyle(), step.style);
        EXPECT_EQ(Form1->ListView1->currentWidget(), Form1->ListView1->view());
    }
}

TEST_F(MainWindowTest, StartsWithThePanesSizes)
{
    // The documented size is the least; the window grows to show its texts whole.
    EXPECT_GE(Form1->width(), 473);
    EXPECT_GE(Form1->height(), 478);
    // Unlike the window, whose size is only a lower bound, the panels and the status bar must keep
    // these heights exactly, even when the window has grown for its texts.
    EXPECT_EQ(Form1->Panel1->height(), 29);
    EXPECT_EQ(Form1->Panel3->height(), 34);
    EXPECT_EQ(Form1->Panel5->height(), 161);
    EXPECT_EQ(Form1->Panel8->height(), 24);
    EXPECT_EQ(Form1->StatusBar1->height(), 20);
    for (QToolButton* b : Form1->Panel1->findChildren<QToolButton*>())
        EXPECT_EQ(b->size(), QSize(22, 22)) << b->objectName().toStdString();
    EXPECT_EQ(Form1->BitBtn1->size(), QSize(22, 21));
}

TEST_F(MainWindowTest, DraggingEitherSplitterKeepsTheFolderPanesEquallyWide)
{
    EXPECT_EQ(Form1->Panel6->width(), 192);
    EXPECT_EQ(Form1->Panel7->width(), 192);
    struct Drag {
        QSplitter* splitter;
        int width;
    };
    // The splitters are moved in turn, 3, 4 and 3 again, so each has to follow the other and then
    // lead once more from a position it did not set itself.
    for (const Drag& drag : {Drag{Form1->Splitter3, 140}, Drag{Form1->Splitter4, 230}, Drag{Form1->Splitter3, 200}}) {
        // The two sizes given to setSizes() add up to the old total, so the splitter has nothing
        // to redistribute and the first pane gets exactly the width asked for. At 140 both panels
        // are 140 wide, ComboBox1 is 119 and DriveComboBox1 is 140.
        const int total = drag.splitter->sizes()[0] + drag.splitter->sizes()[1];
        drag.splitter->setSizes({drag.width, total - drag.width});
        EXPECT_EQ(Form1->Panel6->width(), drag.width);
        EXPECT_EQ(Form1->Panel7->width(), drag.width);
        EXPECT_EQ(Form1->ComboBox1->width(), drag.width - 21);
        EXPECT_EQ(Form1->DriveComboBox1->width(), drag.width);
    }
}

TEST_F(MainWindowTest, EveryControlHasANameAPictureAndTheDocumentedClass)
{
    expectNamedForScreenReaders(*Form1);
    for (QToolButton* b : Form1->findChildren<QToolButton*>()) {
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
        // A screen reader must hear what the tooltip shows. BitBtn1 is the one exception and is
        // checked against its own fixed text.
        EXPECT_EQ(b->accessibleName(), b == Form1->BitBtn1 ? QStringLiteral("Вверх") : b->toolTip());
    }
    EXPECT_EQ(Form1->QuickConnectButton->toolTip(), QStringLiteral("Быстрый коннект"));
    EXPECT_EQ(Form1->SpeedButton2->toolTip(), QStringLiteral("Длинный листинг"));

    const std::pair<QObject*, const char*> classes[] = {{Form1->ListBox1, "TListBox"}, {Form1->ListBox3, "TListBox"},
        {Form1->ListView1, "TListView"}, {Form1->FileListBox1, "TFileListBox"},
        {Form1->DirectoryListBox1, "TDirectoryListBox"}, {Form1->DriveComboBox1, "TDriveComboBox"}};
    // className() gives the derived name only if that class has its own Q_OBJECT; without the
    // macro the nearest base class that has one would be reported.
    for (const auto& [object, name] : classes)
        EXPECT_STREQ(object->metaObject()->className(), name);

    QStringList menus;
    // iconText() drops the mnemonic ampersand, so a title such as "&Вид" compares as "Вид".
    for (QAction* a : Form1->menuBar()->actions())
        menus.append(a->iconText());
    EXPECT_EQ(menus, (QStringList{"ФТП", "Команда", "Файл", "Папка", "Вид", "Об авторе"}));
    EXPECT_EQ(Form1->Help1->menu(), nullptr);
    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("TOLVEX"));
    EXPECT_FALSE(Form1->windowIcon().isNull());
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("tolvex"));
}

TEST_F(MainWindowTest, EnterOnARowIsADoubleClickInEveryList)
{
    // ListBox1's own Enter opens the folder (the browser tests); these lists have their handlers next.
    Form1->ListView1->setEnabled(true);
    Entry entry("row");
    entry.setColumns({"1", "Jan 1 10:00", "-rw-r--r--"});
    // Each list needs a row, because index(0, 0) of an empty model is invalid and Enter would have
    // no current item to act on.
    for (NameList* list : std::initializer_list<NameList*>{Form1->ListBox3, Form1->FileListBox1})
        list->model().reset({entry});
    Form1->ListView1->model().reset({entry});
    // The view receives the key and the owner emits the signal. They are the same object for the
    // plain lists, while both inner views of ListView1 report through ListView1 itself.
    struct Case {
        QAbstractItemView* view;
        QObject* owner;
    };
    std::vector<Case> cases{{Form1->ListBox3, Form1->ListBox3},
                            {Form1->FileListBox1, Form1->FileListBox1}};
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(Form1->ListView1->listView()),
                                 static_cast<QAbstractItemView*>(Form1->ListView1->reportView())})
        cases.push_back({v, Form1->ListView1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view->objectName().toStdString());
        // The style is switched first so that the inner view under test is the one being shown.
        if (c.owner == Form1->ListView1)
            Form1->ListView1->setViewStyle(c.view == Form1->ListView1->listView() ? TViewStyle::vsList
                                                                                   : TViewStyle::vsReport);
        // The owner is held as a plain QObject, so the signal is looked up by its text. An owner
        // without DblClick() would leave the count at 0 and fail below.
        QSignalSpy spy(c.owner, SIGNAL(DblClick()));
        c.view->setCurrentIndex(c.view->model()->index(0, 0));
        QTest::keyClick(c.view, Qt::Key_Return);
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST_F(MainWindowTest, RemoteFilesShowTheirFourColumnsInTheReportStyle)
{
    Entry entry("report.txt");
    entry.setColumns({"17", "Jan 1 10:00", "-rw-r--r--"});
    Form1->ListView1->model().reset({entry});
    EntryModel& model = Form1->ListView1->model();
    QStringList headers;
    // The name is model column 0 and the values given to setColumns() follow it: "17" lands in
    // column 1, the date in column 2 and the attributes in column 3.
    for (int c = 0; c < model.columnCount(); ++c)
        headers.append(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_EQ(headers, (QStringList{"Имя файла", "Размер", "Дата", "Атрибуты"}));
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("Jan 1 10:00"));
    EXPECT_EQ(model.index(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_GE(Form1->ListView1->reportView()->columnWidth(0), 70);
    EXPECT_GE(Form1->ListView1->reportView()->columnWidth(2), 80);
}

// A row holds the server's bytes once and decodes them when shown: every column comes back
// whole, empty ones and CP1251 included, and a column past the last is empty.
TEST_F(MainWindowTest, ARowShowsEachColumnDecodedFromItsOwnBytes)
{
    const std::string cp1251 = "\xEE\xF2\xF7\xE5\xF2";  // "отчет"
    Entry entry(cp1251 + ".txt");
    // The length is given explicitly because a C string would end at the zero byte and lose the
    // "b". With an empty column in front of it, this shows that columns are told apart neither by
    // a terminator nor by being non-empty.
    entry.setColumns({"", std::string_view("a\0b", 3), cp1251});
    ASSERT_EQ(entry.columnCount(), 3u);
    EXPECT_EQ(entry.column(0), "");
    EXPECT_EQ(entry.column(1), std::string_view("a\0b", 3));
    EXPECT_EQ(entry.column(2), cp1251);
    EXPECT_EQ(entry.column(3), "");
    // A shorter set replaces the whole old one: columns 1 and 2 from before must not show through.
    entry.setColumns({"17"});
    EXPECT_EQ(entry.columnCount(), 1u);
    EXPECT_EQ(entry.column(0), "17");
    EXPECT_EQ(entry.column(1), "");
    // Three columns besides the name are the limit, and a fourth is refused with an exception
    // rather than dropped.
    EXPECT_THROW(entry.setColumns({"1", "2", "3", "4"}), std::length_error);

    entry.setColumns({"17", "Jan 1 10:00", cp1251});
    Form1->ListView1->model().reset({entry});
    const EntryModel& model = Form1->ListView1->model();
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("отчет.txt"));
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("17"));
    EXPECT_EQ(model.index(0, 3).data().toString(), QStringLiteral("отчет"));
    // The model decodes the name for display, but nameAt() must return the original bytes, not the
    // decoded text.
    EXPECT_EQ(Form1->ListView1->nameAt(0), cp1251 + ".txt");
}

}  // namespace
}  // namespace tolvex::test
