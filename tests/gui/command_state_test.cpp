// The command state follows the connection whatever order its events come in, and stopping an
// operation hides only what that operation raises.
#include "app/QtPump.h"
#include "app/Unit1.h"
#include "platform/Exceptions.h"
#include "tests/gui/support/Session.h"
#include "tests/support/LoopbackSocket.h"

#include <QAction>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace tolvex::test {
namespace {

class CommandStateTest : public WindowTest {
protected:
    // A port whose TCP connect stays waiting: Linux queues one connection beyond a backlog of 0
    // and drops the SYNs after it.
    UniqueFd full_ = listenOnLoopback(0);
    UniqueFd filler_ = connectTo(loopbackAddress("127.0.0.1", localPort(full_.get())), nullptr,
                                 after(std::chrono::seconds(5)));

    void quickConnectToTheFullPort()
    {
        test::quickConnect(*prompts_, localPort(full_.get()), QString(), QStringLiteral("user"),
                           QStringLiteral("secret"));
    }

    // Runs act once an engine operation waits below it.
    void whileWaiting(std::function<void()> act)
    {
        auto* poll = new QTimer(Form1);
        QObject::connect(poll, &QTimer::timeout, Form1, [poll, act] {
            if (!QtPump::insideEngineWait())
                return;
            poll->deleteLater();
            poll->stop();
            act();
        });
        poll->start(5);
    }

    // The disconnect asked for inside the wait runs once the wait has unwound.
    static void waitForTheDeferredDisconnect()
    {
        EXPECT_TRUE(waitFor([] {
            return !QtPump::insideEngineWait() &&
                   !Form1->findChild<QTimer*>(QStringLiteral("DisconnectWhenIdle"), Qt::FindDirectChildrenOnly);
        }));
    }

    void expectDisconnectedState()
    {
        EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
        EXPECT_TRUE(Form1->SiteManagerButton->isEnabled());
        EXPECT_TRUE(Form1->Connect1->isEnabled());
        EXPECT_FALSE(Form1->DisconnectButton->isEnabled());
        EXPECT_FALSE(Form1->Disconnect1->isEnabled());
        EXPECT_FALSE(Form1->DownloadButton->isEnabled());
        EXPECT_FALSE(Form1->SpeedButton2->isEnabled());
    }
};

TEST_F(CommandStateTest, DisconnectWhileTheTcpConnectWaitsEndsDisconnected)
{
    whileWaiting([] { QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton); });
    quickConnectToTheFullPort();
    waitForTheDeferredDisconnect();
    EXPECT_FALSE(Form1->NMFTP1->Connected);
    expectDisconnectedState();
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
}

TEST_F(CommandStateTest, StoppingAnOperationStillShowsErrorsOfOthers)
{
    whileWaiting([] {
        QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
        // Something else goes wrong before the stopped operation has unwound.
        QTimer::singleShot(0, Form1, [] { throw Exception("Another thing failed"); });
    });
    quickConnectToTheFullPort();
    waitForTheDeferredDisconnect();
    EXPECT_EQ(prompts_->errors(), QStringList{"Another thing failed."});
    expectDisconnectedState();
}

}  // namespace
}  // namespace tolvex::test
