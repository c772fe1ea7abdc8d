// The two bridges the window needs between Qt's event loop and the engine's pump.
#include "engine/Psock.h"
#include "tests/support/SocketPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tolvex::test;

namespace {

int argc = 1;
char name[] = "qt_bridge_test";
char* argv[] = {name, nullptr};

}  // namespace

TEST(QtBridge, NotifyDescriptorLetsQtsIdleLoopNoticeAServerClose)
{
    QCoreApplication app(argc, argv);
    QSocketNotifier notifier(platform::notifyFd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [] { platform::processMessages(); });

    PeerListener listener;
    TPowersock sock(nullptr);
    sock.Host = "127.0.0.1";
    sock.Port = listener.port();
    sock.Connect();
    int disconnects = 0;
    sock.OnDisconnect = [&](TComponent*) {
        ++disconnects;
        app.quit();
    };
    PeerConnection peer = listener.accept();
    peer.close();

    // No engine wait runs: only Qt's own loop, woken by the descriptor.
    QTimer::singleShot(5000, &app, [&] { app.exit(1); });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(sock.Connected);
}

TEST(QtBridge, AnEngineWaitThatBlocksInQtsLoopKeepsQtTimersFiring)
{
    QCoreApplication app(argc, argv);
    // The engine's wait blocks in Qt's loop, which the descriptor wakes when the engine
    // has work; the pump then runs what Qt has and what the engine has.
    QSocketNotifier engineWork(platform::notifyFd(), QSocketNotifier::Read);
    platform::Waiter previousWaiter = platform::setWaiter([](int ms) {
        QTimer bound;
        if (ms >= 0)
            bound.start(ms);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    platform::Pump previous = platform::setPump([] {
        QCoreApplication::processEvents();
        platform::processMessages();
    });
    PeerListener listener;
    TPowersock sock(nullptr);
    sock.Host = "127.0.0.1";
    sock.Port = listener.port();
    sock.Connect();
    PeerConnection peer = listener.accept();

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 5)
            peer.send("done\r\n");  // the reply the engine waits for comes from a Qt timer
    });
    timer.start(10);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(sock.ReadLn(), "done\r\n");
    EXPECT_EQ(ticks, 5);
    EXPECT_LT(clock.elapsed(), 2000);
    platform::setPump(previous);
    platform::setWaiter(previousWaiter);
}
