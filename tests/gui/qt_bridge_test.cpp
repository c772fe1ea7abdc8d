// The window's bridge between Qt's event loop and the engine's pump: the engine is served while
// Qt's loop is idle, Qt is served while the engine waits, and neither polls.
#include "app/QtPump.h"
#include "tests/gui/support/GuiTest.h"
#include "tests/support/ConnectedSocket.h"

#include <QDialog>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/resource.h>

namespace tolvex::test {
namespace {

using Connection = ConnectedSocket;

// Ends an engine read that Qt never served with a line of its own, so the test fails
// instead of hanging.
class Watchdog {
public:
    explicit Watchdog(PeerConnection& peer)
        : thread_([this, &peer] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::seconds(5), [this] { return stopped_; }))
                  peer.send("watchdog\r\n");
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool stopped_ = false;
    std::thread thread_;
};

// Times this thread gave up the processor of its own accord: each is one sleep and one
// wake-up, so a loop that polls every few milliseconds shows hundreds a second.
long voluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

class QtBridge : public ::testing::Test {
protected:
    QtBridge() { ensureApplication(); }
};

TEST_F(QtBridge, QtsIdleLoopServesTheEngine)
{
    Connection c;
    int disconnects = 0;
    c.sock.OnDisconnect = [&](TComponent*) { ++disconnects; };
    c.peer.close();
    // No engine wait runs: only Qt's own loop, woken by the engine's descriptor.
    EXPECT_TRUE(QTest::qWaitFor([&] { return disconnects == 1; }, 5000));
    EXPECT_FALSE(c.sock.Connected);
}

TEST_F(QtBridge, AnEngineWaitRepaintsAndTakesClicksInsideTheEnginesPump)
{
    Connection c;
    PaintCounter window;
    window.resize(100, 100);
    auto* button = new QPushButton(QStringLiteral("Прервать"), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool clickedInsideWait = false;
    QObject::connect(button, &QPushButton::clicked, [&] {
        clickedInsideWait = QtPump::insideEngineWait();
        c.peer.send("done\r\n");  // the reply the engine waits for comes from a click
    });
    const int paintsBefore = window.paints;
    QTimer::singleShot(20, &window, [&] { window.update(); });
    QTimer::singleShot(60, button, [&] { QTest::mouseClick(button, Qt::LeftButton); });

    Watchdog watchdog(c.peer);
    EXPECT_EQ(c.sock.ReadLn(), "done\r\n");
    EXPECT_TRUE(clickedInsideWait);
    EXPECT_GT(window.paints, paintsBefore);
    EXPECT_FALSE(QtPump::insideEngineWait());
}

TEST_F(QtBridge, NothingHappeningWakesNobodyInAnEngineWaitOrOutOfIt)
{
    Connection c;
    QCoreApplication::processEvents();

    // Qt's own loop, an engine socket open and quiet.
    long before = voluntarySwitches();
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    const long idleLoop = voluntarySwitches() - before;

    // An engine wait for a reply that comes after half a second.
    QTimer::singleShot(500, [&] { c.peer.send("late\r\n"); });
    QElapsedTimer clock;
    clock.start();
    before = voluntarySwitches();
    Watchdog watchdog(c.peer);
    EXPECT_EQ(c.sock.ReadLn(), "late\r\n");
    const long engineWait = voluntarySwitches() - before;
    EXPECT_GE(clock.elapsed(), 490);
    // The timer and what it caused, and a spare; polling every 2 ms would switch 250 times.
    EXPECT_LE(idleLoop, 5);
    EXPECT_LE(engineWait, 5);
}

TEST_F(QtBridge, AModalDialogOpenedFromAnEngineEventKeepsSocketsServed)
{
    Connection first;
    Connection second;
    QDialog dialog;
    int result = -1;
    first.sock.OnDataReceived = [&](TComponent*) {
        // The second socket's data can only arrive through the dialog's own loop.
        QTimer::singleShot(10, [&] { second.peer.send("x"); });
        QTimer::singleShot(5000, &dialog, [&] { dialog.done(2); });
        result = dialog.exec();
    };
    second.sock.OnDataReceived = [&](TComponent*) { dialog.done(1); };
    first.peer.send("a");
    EXPECT_TRUE(QTest::qWaitFor([&] { return result != -1; }, 5000));
    EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace tolvex::test
