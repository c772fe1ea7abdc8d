// The window's layout kept between runs: what is saved on close comes back at the next start,
// a position on no screen is not used, and the site list is never touched.
#include "app/QueuePane.h"
#include "app/Unit1.h"
#include "app/WindowState.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/GuiTest.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace tolvex::test {
namespace {

// Saves and restores the window's layout across simulated runs inside one process. A run is
// start() followed by closeWindow(); closing writes the file under home_, and the next start reads
// whatever the last close or a direct write left there. Tests of odd values therefore write the
// file just before start(), since each close replaces it. Values are judged one by one: a rejected
// position, for example, does not cost the saved size. The path is relative to home_.
const std::filesystem::path stateFile = "config/tolvex/window.ini";

class WindowStateTest : public GuiTest {
protected:
    // A new start: fresh forms, the saved layout restored, the window shown.
    void start()
    {
        createForms();
        restoreWindowState(*Form1);
        Form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }

    void closeWindow()
    {
        asEvent([] { Form1->close(); });
        ASSERT_FALSE(Form1->isVisible());
    }

    // Makes the forms without restoring anything, which gives the position a rejected one must
    // fall back to. The next start() makes new forms.
    QPoint builtPosition()
    {
        createForms();
        return Form1->pos();
    }
};

TEST_F(WindowStateTest, SizePositionSplittersAndListingStyleComeBackAtTheNextStart)
{
    start();
    Form1->resize(640, 520);
    Form1->move(30, 40);
    Form1->Splitter1->setSizes({380, 60});
    Form1->Splitter2->setSizes({200, 180});
    Form1->Splitter3->setSizes({250, 390});
    Form1->Splitter4->setSizes({250, 390});
    Form1->SpeedButton2->setEnabled(true);
    QTest::mouseClick(Form1->SpeedButton2, Qt::LeftButton);
    // A resize may take effect only after events have been handled, so the splitters are read once
    // the window has its final size.
    ASSERT_TRUE(waitFor([] { return Form1->size() == QSize(640, 520); }));
    // A splitter fits the requested sizes to the room it has, so what it settled on is recorded
    // and compared, not the numbers passed to setSizes.
    const QList<int> sizes[] = {Form1->Splitter1->sizes(), Form1->Splitter2->sizes(), Form1->Splitter3->sizes(),
                                Form1->Splitter4->sizes()};
    closeWindow();
    ASSERT_TRUE(home_.exists(stateFile));

    start();
    EXPECT_EQ(Form1->size(), QSize(640, 520));
    EXPECT_EQ(Form1->pos(), QPoint(30, 40));
    EXPECT_EQ(Form1->Splitter1->sizes(), sizes[0]);
    EXPECT_EQ(Form1->Splitter2->sizes(), sizes[1]);
    EXPECT_EQ(Form1->Splitter3->sizes(), sizes[2]);
    EXPECT_EQ(Form1->Splitter4->sizes(), sizes[3]);
    // Checked as a plain number too: comparing before with after would also pass if the splitter
    // had ignored setSizes both times.
    EXPECT_EQ(Form1->Splitter3->sizes().at(0), 250);
    EXPECT_TRUE(Form1->SpeedButton2->isChecked());
    EXPECT_FALSE(Form1->SpeedButton1->isChecked());
    EXPECT_EQ(Form1->ListView1->ViewStyle(), TViewStyle::vsReport);
    EXPECT_TRUE(prompts_->errors().isEmpty());
}

TEST_F(WindowStateTest, TheQueuePaneAndTheParallelCountComeBackAndABadCountIsTheDefault)
{
    start();
    EXPECT_EQ(Form1->Parallel, 4);
    EXPECT_FALSE(Form1->ShowQueue1->isChecked());
    Form1->ShowQueue1->trigger();
    EXPECT_TRUE(Form1->QueuePane1->isVisible());
    Form1->Parallel = 2;
    closeWindow();
    start();
    EXPECT_TRUE(Form1->ShowQueue1->isChecked());
    EXPECT_TRUE(Form1->QueuePane1->isVisible());
    EXPECT_EQ(Form1->Parallel, 2);
    closeWindow();

    // The two ends are treated differently: 17 is cut down to the maximum of 16, while 0, negative
    // numbers and text give the default of 4.
    const struct {
        const char* stored;
        int used;
    } counts[] = {{"1", 1}, {"16", 16}, {"17", 16}, {"0", 4}, {"-3", 4}, {"four", 4}, {"", 4}};
    for (const auto& count : counts) {
        home_.write(stateFile, std::string("[Window]\nParallel=") + count.stored + "\n");
        start();
        EXPECT_EQ(Form1->Parallel, count.used) << count.stored;
        closeWindow();
    }
}

TEST_F(WindowStateTest, AMaximizedWindowStartsMaximizedAndKeepsItsNormalSize)
{
    start();
    Form1->resize(600, 500);
    // The normal size must have settled before maximizing, since it is the size the window is
    // expected to return to.
    ASSERT_TRUE(waitFor([] { return Form1->size() == QSize(600, 500); }));
    Form1->showMaximized();
    ASSERT_TRUE(waitFor([] { return Form1->isMaximized(); }));
    closeWindow();

    start();
    EXPECT_TRUE(Form1->isMaximized());
    EXPECT_EQ(Form1->normalGeometry().size(), QSize(600, 500));
    // Leaving the maximized state shows that the restored normal size is really applied, not
    // merely reported.
    Form1->showNormal();
    EXPECT_TRUE(waitFor([] { return Form1->size() == QSize(600, 500); }));
}

TEST_F(WindowStateTest, APositionOnNoScreenIsNotUsed)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint built = builtPosition();
    struct Case {
        const char* what;
        QPoint saved;
        bool used;
    };
    // Being partly visible is not enough. At y -200 a window 400 high still shows its lower half
    // but not its title, and at screen.right() - 20 only 21 columns remain. At x -200 a window 500
    // wide keeps 300 columns on a screen that begins at 0, so that position is used.
    const Case cases[] = {
        {"right of the screen", {screen.right() + 100, 40}, false},
        {"below it", {40, screen.bottom() + 100}, false},
        {"left of it", {-3000, 40}, false},
        {"the title above its top", {40, -200}, false},
        {"only a sliver at the right", {screen.right() - 20, 40}, false},
        {"half off the left, still grabbable", {-200, 40}, true},
        {"inside", {20, 30}, true},
    };
    for (const Case& c : cases) {
        home_.write(stateFile, "[Window]\nX=" + std::to_string(c.saved.x()) + "\nY=" + std::to_string(c.saved.y()) +
                                   "\nWidth=500\nHeight=400\n");
        start();
        // The size is restored in every case, including those whose position is refused.
        EXPECT_EQ(Form1->size(), QSize(500, 400)) << c.what;
        EXPECT_EQ(Form1->pos(), c.used ? c.saved : built) << c.what;
        closeWindow();
    }
}

TEST_F(WindowStateTest, ABrokenFileLeavesTheWindowAsBuilt)
{
    start();
    const QSize size = Form1->size();
    const QPoint pos = Form1->pos();
    const QList<int> splitter1 = Form1->Splitter1->sizes();
    closeWindow();
    // Written after the close, which has just saved a good layout to the same file. Each key is
    // bad in its own way, such as digits with a letter behind them or three sizes for Splitter1,
    // and each must leave its own setting as built.
    home_.write(stateFile, "[Window]\nX=left\nY=\nWidth=-5\nHeight=12x\nMaximized=yes\nSplitter1=1,2,3\n"
                           "Splitter2=a,b\nListingStyle=Fancy\n");
    start();
    EXPECT_EQ(Form1->size(), size);
    EXPECT_EQ(Form1->pos(), pos);
    EXPECT_FALSE(Form1->isMaximized());
    EXPECT_EQ(Form1->Splitter1->sizes(), splitter1);
    EXPECT_TRUE(Form1->SpeedButton1->isChecked());
    EXPECT_EQ(Form1->ListView1->ViewStyle(), TViewStyle::vsList);
}

TEST_F(WindowStateTest, TheSiteListStaysByteForByteAndItsFileNeverHoldsTheLayout)
{
    // Rewriting the file from parsed values would be likely to lose the leading comment, so the
    // whole text is compared, not just the values.
    const std::string sites = "; my own comment\n[Sites]\nCount=0\n";
    home_.write("config/tolvex/tolvex.ini", sites);
    start();
    closeWindow();
    EXPECT_EQ(home_.read("config/tolvex/tolvex.ini"), sites);
    EXPECT_NE(home_.read(stateFile).find("[Window]"), std::string::npos);
}

TEST_F(WindowStateTest, AnUnwritableFolderLosesTheLayoutButTheWindowStillCloses)
{
    // With a plain file in the folder's place, window.ini cannot be created by any user, whereas a
    // read-only folder would not stop root.
    home_.write("config/tolvex", "a file where the folder should be");
    start();
    closeWindow();
    EXPECT_TRUE(prompts_->errors().isEmpty());
}

}  // namespace
}  // namespace tolvex::test

namespace tolvex::test {
namespace {

TEST_F(WindowStateTest, TheKeepAliveIsReadInSecondsWithinADayAndWrittenBack)
{
    // Zero is a valid value here and is kept. 86401, one second more than a day, is not cut down
    // to the limit but gives the default of 60, as do negative, malformed and empty values.
    struct Case {
        const char* name;
        const char* value;
        std::chrono::milliseconds expected;
    } cases[] = {
        {"seconds", "15", std::chrono::seconds(15)}, {"off", "0", std::chrono::seconds(0)},
        {"negative", "-5", std::chrono::seconds(60)}, {"over a day", "86401", std::chrono::seconds(60)},
        {"not a number", "5s", std::chrono::seconds(60)}, {"empty", "", std::chrono::seconds(60)},
    };
    for (const Case& c : cases) {
        home_.write(stateFile, std::string("[Window]\nKeepAlive=") + c.value + "\n");
        start();
        EXPECT_EQ(Form1->KeepAliveInterval, c.expected) << c.name;
        closeWindow();
        // The interval is in milliseconds, so 15000 is looked for as KeepAlive=15. The newline
        // ends the match, or KeepAlive=150 would pass as well. After a bad value the file must
        // hold 60.
        EXPECT_NE(home_.read(stateFile).find("KeepAlive=" + std::to_string(c.expected.count() / 1000) + "\n"),
                  std::string::npos)
            << c.name;
    }
}

}  // namespace
}  // namespace tolvex::test
