// Closing the window or disconnecting while a batch or a folder walk runs: the running
// operation stops, the batch or walk ends there, the partial file stays for a later
// "Продолжить", QUIT is sent, and no error is shown for what the user asked for.
#include "tests/gui/transfers_fixture.h"

#include <QElapsedTimer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

namespace tolvex::test {
namespace {

// Stops a running download in six ways, crossing window close and disconnect with three moments
// given by this enum. The value picks both the server script and the trigger, so a new one needs a
// branch in each. The trigger is armed before the download starts and fires from the event loop
// while it runs. The test then waits for the window to settle and checks the leftovers and the
// server's record.
enum class Where { FileOfABatch, FileOfAWalk, FolderChangeOfAWalk };

struct Interruption {
    const char* name;
    bool close;  // else disconnect
    Where where;
};

void PrintTo(const Interruption& c, std::ostream* out) { *out << c.name; }

class Interrupted : public TransferTest, public ::testing::WithParamInterface<Interruption> {
protected:
    // The listing offers a second file, but only big.iso has a scripted RETR, so a batch or walk
    // that went on to next would break the script.
    void bigFileThenNext()
    {
        listing(fileLine("big.iso", 1'000'000'000) + fileLine("next", 1));
        retrUntilAborted("big.iso");
    }

    void interrupt() const
    {
        if (GetParam().close)
            Form1->close();
        else
            QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    }

    // Interrupts once the first bytes are in, or once the folder change has reached the server.
    void interruptWhenUnderWay()
    {
        // A folder change moves no file bytes and so gives no " received" message, which is why
        // that case watches the server's commands instead.
        if (GetParam().where != Where::FolderChangeOfAWalk) {
            QObject::connect(Form1->StatusBar1, &QStatusBar::messageChanged, Form1, [this](const QString& text) {
                if (!interrupted_ && text.endsWith(QStringLiteral(" received"))) {
                    interrupted_ = true;
                    QTimer::singleShot(0, Form1, [this] { interrupt(); });
                }
            });
            return;
        }
        auto* poll = new QTimer(Form1);
        QObject::connect(poll, &QTimer::timeout, Form1, [this, poll] {
            const Lines sent = server.commands();
            if (std::find(sent.begin(), sent.end(), "CWD top") == sent.end())
                return;
            // Stopped before interrupting, so that a tick handled while the interruption is at
            // work cannot start a second one.
            poll->stop();
            interrupted_ = true;
            interrupt();
        });
        poll->start(5);
    }

    // Keeps later progress messages from interrupting again, and lets the test confirm that the
    // trigger fired at all.
    bool interrupted_ = false;
};

TEST_P(Interrupted, EndsTheBatchOrWalkCleanlyKeepingThePartialFile)
{
    const Interruption& c = GetParam();
    const bool walk = c.where != Where::FileOfABatch;
    login();
    if (walk) {
        listing(folderLine("top"), true);
        // For a folder change no reply follows, so the client is still waiting for one when the
        // interruption comes.
        server.expect("CWD top");
        if (c.where == Where::FileOfAWalk) {
            server.send("250 ok\r\n");
            bigFileThenNext();
        }
    } else {
        // bigFileThenNext() calls listing() without the first-listing flag, so the SYST exchange
        // is scripted by hand before it.
        server.expect("SYST").send("215 UNIX Type: L8\r\n");
        bigFileThenNext();
    }
    quit();
    start();
    interruptWhenUnderWay();

    // Started after login, so the five seconds cover the download and its interruption as well as
    // the wait below.
    QElapsedTimer clock;
    clock.start();
    if (walk) {
        Form1->FolderStack = {"top"};
        asEvent([] { Form1->DownloadDir(); });
    } else {
        select(*Form1->ListView1, {"big.iso", "next"});
        prompts_->answer();
        asEvent([] { Form1->DownloadButtonClick(); });
    }
    EXPECT_TRUE(interrupted_);
    // The sign of being done differs: a closed window is hidden, while a disconnected one offers
    // connecting again.
    EXPECT_TRUE(waitFor([&c] { return c.close ? !Form1->isVisible() : Form1->QuickConnectButton->isEnabled(); }, 5000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_FALSE(Form1->NMFTP1->Connected);
    if (!c.close) {
        EXPECT_EQ(pending(), Lines{});
        EXPECT_EQ(Form1->FolderStack, Lines{});
    }
    const std::filesystem::path partial = walk ? local_.path() / "top" / "big.iso" : local_.path() / "big.iso";
    // No file was begun during a folder change, and file_size() throws for a path that does not
    // exist.
    if (c.where != Where::FolderChangeOfAWalk) {
        EXPECT_GT(std::filesystem::file_size(partial), 0u);
    }
    // The interruption itself ended the session, so the server is joined here without
    // disconnecting first, and QUIT must be the last command it saw.
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin().back(), "QUIT");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Interrupted,
    ::testing::Values(Interruption{"CloseDuringAFileOfABatch", true, Where::FileOfABatch},
                      Interruption{"CloseDuringAFileOfAWalk", true, Where::FileOfAWalk},
                      Interruption{"CloseDuringAFolderChangeOfAWalk", true, Where::FolderChangeOfAWalk},
                      Interruption{"DisconnectDuringAFileOfABatch", false, Where::FileOfABatch},
                      Interruption{"DisconnectDuringAFileOfAWalk", false, Where::FileOfAWalk},
                      Interruption{"DisconnectDuringAFolderChangeOfAWalk", false, Where::FolderChangeOfAWalk}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::test
