// Closing the main window: QUIT when connected, nothing when not, a refused QUIT keeps it open,
// a server that never answers cannot hold it, and a running transfer is stopped first.
#include "app/Unit1.h"
#include "tests/gui/support/Session.h"

#include <QElapsedTimer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// Shared scaffolding in two halves: connect() only adds steps to the server script and start()
// plays it. Each test appends what the server does on QUIT between the two calls, because a step
// has to be in the script before the server runs.
class ClosingTest : public SessionTest {
protected:
    void connect()
    {
        login();
        listing("", true);
    }

    // The status check shows that the login and the first listing are over, so whatever follows
    // belongs to closing. A failed ASSERT here leaves start() only, and the test body still goes
    // on.
    void start()
    {
        server.start();
        quickConnect();
        ASSERT_EQ(status(), QStringLiteral("List success"));
    }
};

class ClosingWhileConnected : public ClosingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosingWhileConnected, SendsQuitFirst)
{
    connect();
    server.expect("QUIT").send("221 bye\r\n");
    start();
    // False closes the window directly, true goes through the Exit action; the suite names them
    // CloseBox and Exit.
    if (GetParam())
        Form1->Exit1->trigger();
    else
        Form1->close();
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin().back(), "QUIT");
    EXPECT_TRUE(prompts_->errors().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingWhileConnected, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Exit" : "CloseBox"); });

TEST_F(ClosingTest, ExitWhileNotConnectedClosesAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    Form1->Exit1->trigger();
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_TRUE(prompts_->errors().isEmpty());
}

TEST_F(ClosingTest, ARefusedQuitKeepsTheWindowOpenAndClosingAgainSucceeds)
{
    connect();
    server.expect("QUIT").send("500 not now\r\n");
    start();
    asEvent([] { Form1->close(); });
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(prompts_->errors(), QStringList{"500 not now\r\n"});
    // The refusal keeps the window but not the connection. That is why the second close needs no
    // server step, and why the sent lines below hold a single QUIT for two closes.
    EXPECT_FALSE(Form1->NMFTP1->Connected);
    Form1->close();
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_TRUE(server.join());
    EXPECT_EQ(sentAfterLogin(), (Lines{"FEAT", "TYPE L 8", "SYST", "PORT *", "LIST", "QUIT"}));
}

TEST_F(ClosingTest, AServerThatNeverAnswersQuitHoldsTheWindowOnlyAFewSeconds)
{
    connect();
    // The script gives no reply and ends once the client drops the connection, so join() also
    // shows that the client gave up by itself.
    server.expect("QUIT").waitForClientClose();
    start();
    QElapsedTimer clock;
    clock.start();
    asEvent([] { Form1->close(); });
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(prompts_->errors().isEmpty());
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
}

TEST_F(ClosingTest, ClosingDuringATransferStopsItThenClosesWithoutAnError)
{
    connect();
    // The PORT argument is not known in advance, so that step accepts any line. The data then
    // flows until the client closes it, which keeps the transfer running until something stops it.
    // ABOR gets two replies in one send: 426 ends the RETR and 226 answers the ABOR itself.
    server.expectAny()
        .send("200 PORT ok\r\n")
        .expect("RETR big.iso")
        .send("150 Opening BINARY mode data connection for big.iso (5000000000 bytes)\r\n")
        .connectData()
        .sendDataUntilClosed(std::string(16384, 'x'))
        .expect("ABOR")
        .send("426 Transfer aborted\r\n226 ABOR ok\r\n")
        .expect("QUIT")
        .send("221 bye\r\n");
    start();
    // The close box, clicked once the first bytes are in.
    bool asked = false;
    QObject::connect(Form1->StatusBar1, &QStatusBar::messageChanged, Form1, [&](const QString& text) {
        // The status text can change many times during the transfer; the flag lets only the first
        // match ask for a close.
        if (!asked && text.endsWith(QStringLiteral(" received"))) {
            asked = true;
            // A zero timer closes from the event loop instead of from inside the signal, while
            // Download() is still on the stack.
            QTimer::singleShot(0, Form1, [] { Form1->close(); });
        }
    });
    QElapsedTimer clock;
    clock.start();
    asEvent([] { Form1->NMFTP1->Download("big.iso", "big.iso"); });
    EXPECT_TRUE(asked);
    // The window may still be visible when Download() returns, so the test keeps waiting for it.
    // The clock started before the download, so the limit below covers transfer, abort and close
    // together.
    EXPECT_TRUE(waitFor([] { return !Form1->isVisible(); }, 5000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(prompts_->errors().isEmpty());
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin().back(), "QUIT");
    EXPECT_FALSE(Form1->NMFTP1->Connected);
}

}  // namespace
}  // namespace tolvex::test
