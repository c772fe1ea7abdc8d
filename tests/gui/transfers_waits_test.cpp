// The window's waits on the control connection: Abort ends them, and a silent server ends
// them in an error once the window's idle time-out has passed.
#include "tests/gui/transfers_fixture.h"

#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <algorithm>

namespace tolvex::test {
namespace {

using WaitTest = TransferTest;

// Clicks Abort once the server has the command, so the click lands in the wait for its reply.
void abortOnceSent(ScriptedFtpServer& server, const std::string& command)
{
    auto* poll = new QTimer(Form1);
    QObject::connect(poll, &QTimer::timeout, Form1, [&server, command, poll] {
        const Lines sent = server.commands();
        if (std::find(sent.begin(), sent.end(), command) == sent.end())
            return;
        poll->stop();
        QTest::mouseClick(Form1->AbortButton, Qt::LeftButton);
    });
    poll->start(5);
}

TEST_F(WaitTest, AbortEndsTheWaitForAReplyThatNeverComes)
{
    connected(fileLine("big.iso", 1'000'000'000));
    server.expectAny()
        .send("200 PORT ok\r\n")
        .expect("RETR big.iso")
        .expect("ABOR")
        .send("426 Transfer aborted\r\n226 ABOR ok\r\n");
    quit();
    start();
    select(*Form1->ListView1, {"big.iso"});
    prompts_->answer();
    abortOnceSent(server, "RETR big.iso");
    asEvent([] { Form1->DownloadButtonClick(); });
    ASSERT_EQ(prompts_->errors().size(), 1);
    EXPECT_TRUE(prompts_->errors().front().contains(QStringLiteral("aborted"))) << prompts_->errors().front().toStdString();
    EXPECT_TRUE(Form1->NMFTP1->Connected) << "the replies owed were taken: the connection is in step";
    EXPECT_EQ(pending(), Lines{});
    disconnectAndCheckScript();
}

TEST_F(WaitTest, ASilentServerEndsInAnErrorAfterTheIdleTimeOut)
{
    EXPECT_GT(Form1->IdleTimeOutMs, 0) << "the window bounds its waits by default";
    Form1->IdleTimeOutMs = 300;
    connected(fileLine("big.iso", 1'000'000'000));
    server.expectAny().send("200 PORT ok\r\n").expect("RETR big.iso").waitForClientClose();
    start();
    select(*Form1->ListView1, {"big.iso"});
    prompts_->answer();
    asEvent([] { Form1->DownloadButtonClick(); });
    ASSERT_EQ(prompts_->errors().size(), 1);
    EXPECT_TRUE(prompts_->errors().front().contains(QStringLiteral("silent for 300 ms")))
        << prompts_->errors().front().toStdString();
    EXPECT_FALSE(Form1->NMFTP1->Connected);
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test
