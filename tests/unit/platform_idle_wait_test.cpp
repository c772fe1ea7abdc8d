// An engine wait with nothing happening must sleep, not poll: it wakes for a message, a
// socket event or a timer, and for nothing else.
#include "platform/AsyncSocket.h"
#include "platform/MessageQueue.h"
#include "tests/support/SocketPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform;
using namespace tolvex::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Counts the wake-ups of engine waits: each one ends in exactly one pump.
struct WakeUps {
    int count = 0;
    Pump previous = setPump([this] {
        ++count;
        processMessages();
    });
    ~WakeUps() { setPump(previous); }
};

struct Target {
    std::function<void(const Message&)> onMessage;
    Handle handle = createTarget([this](const Message& m) {
        if (onMessage)
            onMessage(m);
    });
    ~Target() { destroyTarget(handle); }
};

}  // namespace

TEST(IdleWait, WakesOnceForWhatEndsItAfterAQuietStretch)
{
    constexpr std::uint32_t SOCKET_MSG = WM_USER + 7;
    enum class Ending { timer, socketData, postFromAnotherThread };
    for (Ending ending : {Ending::timer, Ending::socketData, Ending::postFromAnotherThread}) {
        SCOPED_TRACE(static_cast<int>(ending));
        PeerListener listener;
        const int fd = openSocket();
        bool done = false;
        PeerConnection peer;
        std::thread poster;
        Target target;
        target.onMessage = [&](const Message& m) {
            if (m.msg == WM_TIMER) {
                killTimer(target.handle, 1);
                if (ending == Ending::timer)
                    done = true;
                else if (ending == Ending::socketData)
                    peer.send("x");
                else
                    poster = std::thread([&] { postMessage(target.handle, WM_USER + 8, 0, 0); });
            } else if (m.msg == WM_USER + 8 ||
                       (m.msg == SOCKET_MSG && selectEvent(m.lParam) == FD_READ)) {
                done = true;
            }
        };
        SockAddrIn to;
        to.family = 2;
        to.port = hostToNetwork16(listener.port());
        to.addr = inetAddr("127.0.0.1");
        asyncSelect(fd, target.handle, SOCKET_MSG, FD_READ | FD_CLOSE);
        connectSocket(fd, to);
        peer = listener.accept();
        pumpFor(20ms);  // the connect is over and reported

        WakeUps wakeUps;
        const auto start = Clock::now();
        ASSERT_TRUE(setTimer(target.handle, 1, 200));
        while (!done)
            waitAndPump();
        EXPECT_GE(Clock::now() - start, 195ms);
        // The timer, what it caused, and at most one spurious wake-up; polling every 2 ms
        // would wake a hundred times.
        EXPECT_LE(wakeUps.count, 3);
        if (poster.joinable())
            poster.join();
        closeSocket(fd);
    }
}

TEST(IdleWait, AWaitWithADeadlineSleepsUntilItInOneWakeUp)
{
    WakeUps wakeUps;
    const auto start = Clock::now();
    waitAndPump(start + 100ms);
    EXPECT_GE(Clock::now() - start, 100ms);
    EXPECT_EQ(wakeUps.count, 1);
}
