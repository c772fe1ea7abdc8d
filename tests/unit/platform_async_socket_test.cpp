/*
 * Runs the socket layer over real loopback connections and checks which notifications it posts, in
 * what order and how often. A notification reaches its target only while the test pumps messages,
 * so the tests first pump until the expected one has come and then a little longer to see that no
 * other follows. Read and accept notifications are held back until the matching call is made, and
 * close until the data before it has been read. The last tests cover the error numbers, the
 * address texts and the thread's SIGPIPE state around a failing file send.
 */
#include "platform/AsyncSocket.h"
#include "platform/SocketErrors.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SocketPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netdb.h>
#include <optional>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace platform;
using namespace tolvex::test;

namespace {

constexpr std::uint32_t MSG = WM_USER + 1;

struct Event {
    std::uint32_t code;
    int error;
    bool operator==(const Event&) const = default;
};

SockAddrIn loopbackAt(std::uint16_t port)
{
    SockAddrIn a;
    a.family = 2;
    // The address structure holds the port in network byte order, as the system calls expect.
    a.port = hostToNetwork16(port);
    a.addr = inetAddr("127.0.0.1");
    return a;
}

// Records the notifications of one socket.
struct Watched {
    // Declared before target so that it exists before the handler that fills it can run. The
    // handler captures this, so a Watched must stay where it was created.
    std::vector<Event> events;
    Handle target = createTarget([this](const Message& m) {
        if (m.msg == MSG)
            events.push_back({selectEvent(m.lParam), selectError(m.lParam)});
    });
    int fd = openSocket();
    // The socket goes first, so that no notification can be raised for a target that has already
    // been destroyed.
    ~Watched()
    {
        if (fd >= 0)
            closeSocket(fd);
        destroyTarget(target);
    }
    // Selects every event, connects to the listener and returns the accepted end.
    PeerConnection connectedTo(PeerListener& listener)
    {
        // Selecting before the connect makes sure that the connect notification is not missed. The
        // result of the connect is not checked here, as it may still be in progress.
        asyncSelect(fd, target, MSG, FD_ALL_EVENTS);
        connectSocket(fd, loopbackAt(listener.port()));
        return listener.accept();
    }
    int count(std::uint32_t code) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.code == code;
        return n;
    }
    // Pumps a little longer so a notification that should not come has its chance.
    void settle()
    {
        // Each check that something does not happen costs this wait; a shorter one could miss a
        // late notification and pass wrongly.
        pumpFor(std::chrono::milliseconds(40));
    }
};

// Whether this thread holds SIGPIPE back, and whether one is pending.
struct PipeSignal {
    bool blocked;
    bool pending;
    bool operator==(const PipeSignal&) const = default;
};

PipeSignal pipeSignalNow()
{
    sigset_t mask, pending;
    // With no new set given, the call changes nothing and only reads the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigpending(&pending);
    return {sigismember(&mask, SIGPIPE) == 1, sigismember(&pending, SIGPIPE) == 1};
}

}  // namespace

TEST(AsyncSocket, ConnectIsReportedOnceThenWriteOnceThenReadPerReceive)
{
    PeerListener listener;
    Watched w;
    asyncSelect(w.fd, w.target, MSG, FD_ALL_EVENTS);
    const int rc = connectSocket(w.fd, loopbackAt(listener.port()));
    // A connect that does not block may finish at once or report WSAEWOULDBLOCK, and both are
    // fine; the notifications must be the same.
    if (rc != 0) {
        EXPECT_EQ(lastSocketError(), WSAEWOULDBLOCK);
    }
    PeerConnection peer = listener.accept();
    ASSERT_TRUE(pumpUntil([&] { return w.count(FD_WRITE) == 1; }));
    EXPECT_EQ(w.events.front(), (Event{FD_CONNECT, 0}));
    w.settle();
    EXPECT_EQ(w.count(FD_WRITE), 1) << "write is not repeated while sends succeed";

    peer.send("hello");
    ASSERT_TRUE(pumpUntil([&] { return w.count(FD_READ) == 1; }));
    peer.send("more");
    w.settle();
    EXPECT_EQ(w.count(FD_READ), 1) << "read waits for the next recv";
    char buffer[64];
    // One receive takes both messages, 5 + 4 = 9 bytes, although only one read was reported. It
    // also arms the next read notification, which the "x" then triggers.
    EXPECT_EQ(recvSocket(w.fd, buffer, sizeof buffer), 9);
    peer.send("x");
    ASSERT_TRUE(pumpUntil([&] { return w.count(FD_READ) == 2; }));
}

TEST(AsyncSocket, CloseFollowsTheDataBeforeItAndComesOnce)
{
    PeerListener listener;
    Watched w;
    PeerConnection peer = w.connectedTo(listener);
    peer.send("last words");
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return w.count(FD_READ) == 1; }));
    w.settle();
    EXPECT_EQ(w.count(FD_CLOSE), 0) << "close waits until the data was read";
    char buffer[64];
    // Reading the 10 bytes of "last words" releases the close; reported any earlier, it could make
    // a client drop data it had not read.
    EXPECT_EQ(recvSocket(w.fd, buffer, sizeof buffer), 10);
    ASSERT_TRUE(pumpUntil([&] { return w.count(FD_CLOSE) == 1; }));
    w.settle();
    EXPECT_EQ(w.count(FD_CLOSE), 1);
}

// Nothing listens on the port, so the failure arrives as the error of the connect notification,
// 10061 for a refused connection. No write or close may follow, as there never was a connection.
TEST(AsyncSocket, RefusedConnectCarriesItsErrorCode)
{
    const std::uint16_t freePort = tolvex::test::freeLoopbackPort();
    Watched w;
    asyncSelect(w.fd, w.target, MSG, FD_ALL_EVENTS);
    connectSocket(w.fd, loopbackAt(freePort));
    ASSERT_TRUE(pumpUntil([&] { return !w.events.empty(); }));
    EXPECT_EQ(w.events.front(), (Event{FD_CONNECT, 10061}));
    w.settle();
    EXPECT_EQ(w.events.size(), 1u);
}

TEST(AsyncSocket, AcceptIsReportedOncePerAcceptCall)
{
    Watched w;
    SockAddrIn any;
    any.family = 2;
    bindSocket(w.fd, any);
    asyncSelect(w.fd, w.target, MSG, FD_ACCEPT);
    listenSocket(w.fd, 4);
    SockAddrIn local;
    // The bind named no port, so the one the system chose has to be read back before anyone can
    // connect.
    getSockName(w.fd, &local);
    PeerConnection first = connectToLoopback(networkToHost16(local.port));
    PeerConnection second = connectToLoopback(networkToHost16(local.port));
    ASSERT_TRUE(pumpUntil([&] { return w.count(FD_ACCEPT) == 1; }));
    w.settle();
    // Two connections are waiting, but the second is reported only after acceptSocket has taken
    // the first.
    EXPECT_EQ(w.count(FD_ACCEPT), 1);
    SockAddrIn peer;
    const int accepted = acceptSocket(w.fd, &peer);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(inetNtoa(peer.addr), "127.0.0.1");
    ASSERT_TRUE(pumpUntil([&] { return w.count(FD_ACCEPT) == 2; }));
    closeSocket(accepted);
}

TEST(AsyncSocket, NotificationsOfAClosedOrReselectedSocketAreDropped)
{
    PeerListener listener;
    Watched w;
    PeerConnection peer = w.connectedTo(listener);
    ASSERT_TRUE(pumpUntil([&] { return w.count(FD_WRITE) == 1; }));
    peer.send("data");
    // Let the read be queued, then switch notifications off before it is dispatched.
    while (!waitForEvents(100)) {
    }
    // Removes the connect and write events already recorded, so anything found later could only be
    // the queued read.
    w.events.clear();
    asyncSelect(w.fd, w.target, 0, 0);
    w.settle();
    EXPECT_TRUE(w.events.empty());
}

// Linux polls a new TCP socket as writable and hung up at once, which must not turn into write or
// close notifications.
TEST(AsyncSocket, AnUnconnectedSocketReportsNothing)
{
    Watched w;
    asyncSelect(w.fd, w.target, MSG, FD_ALL_EVENTS);
    w.settle();
    EXPECT_TRUE(w.events.empty());
}

TEST(AsyncSocket, ErrnoAndResolverErrorsMapOntoTheWinsockNumbers)
{
    // Different causes may share a number: EWOULDBLOCK and EINPROGRESS both give 10035, EBADF and
    // ENOTSOCK both 10038.
    const std::pair<int, int> errnos[] = {
        {0, 0},          {EWOULDBLOCK, 10035}, {EINPROGRESS, 10035}, {ECONNREFUSED, 10061},
        {ECONNRESET, 10054}, {ETIMEDOUT, 10060}, {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
        {EADDRINUSE, 10048}, {EBADF, 10038},    {ENOTSOCK, 10038},    {ENOTCONN, 10057},
    };
    for (auto [from, to] : errnos)
        EXPECT_EQ(wsaErrorFromErrno(from), to) << from;
    const std::pair<int, int> resolver[] = {
        {0, 0}, {EAI_NONAME, 11001}, {EAI_AGAIN, 11002}, {EAI_FAIL, 11003}, {EAI_NODATA, 11004},
    };
    for (auto [from, to] : resolver)
        EXPECT_EQ(wsaErrorFromResolver(from), to) << from;
}

TEST(AsyncSocket, DottedTextsAndTheirAddresses)
{
    EXPECT_EQ(inetAddr(""), 0u);
    EXPECT_EQ(inetAddr("0.0.0.0"), 0u);
    EXPECT_EQ(inetNtoa(inetAddr("10.0.0.7")), "10.0.0.7");
    EXPECT_EQ(inetAddr("ftp.example.org"), INADDR_NONE_VALUE);
    // The broadcast address has the same bits as the error value, so a caller cannot tell it from
    // a text that is no address.
    EXPECT_EQ(inetAddr("255.255.255.255"), INADDR_NONE_VALUE);
}

TEST(AsyncSocket, AFileSentWhereNoMoreCanGoFailsAndLeavesTheSignalStateAsItWas)
{
    TempDir dir;
    const std::string path = dir.write("f.bin", std::string(4096, 'f')).string();
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    struct Case {
        const char* name;
        bool held;          // under a hold that spans the sends
        bool otherPending;  // a SIGPIPE that is not the send's waits, held back by its owner
    };
    for (const Case c : {Case{"one send alone", false, false}, Case{"two sends under one hold", true, false},
                         Case{"another's SIGPIPE already pending", true, true}}) {
        SCOPED_TRACE(c.name);
        PeerListener listener;
        Watched w;
        PeerConnection peer = w.connectedTo(listener);
        // The connection must be established first, because shutting down an unconnected socket
        // fails.
        ASSERT_TRUE(pumpUntil([&] { return w.count(FD_CONNECT) == 1; }));
        ::shutdown(w.fd, SHUT_WR);  // a send now fails with EPIPE and raises SIGPIPE
        sigset_t pipe, before;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_SETMASK, nullptr, &before);
        if (c.otherPending) {
            // Blocked before it is raised; otherwise the signal would end the test process instead
            // of staying pending.
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            pthread_kill(pthread_self(), SIGPIPE);
        }
        const PipeSignal start = pipeSignalNow();
        {
            // Optional so that one loop serves both cases; the hold ends with this block, before
            // the signal state is compared.
            std::optional<PeerGoneSignalHold> hold;
            if (c.held)
                hold.emplace();
            for (int send = 0; send < (c.held ? 2 : 1); ++send) {
                EXPECT_EQ(sendFileToSocket(w.fd, file, 0, 4096), -1);
                EXPECT_EQ(lastSocketError(), 10058);
            }
        }
        // A pending SIGPIPE is not queued twice, so the send's own merges with one already
        // waiting. Removing it without looking at the earlier state would take away the other's.
        EXPECT_EQ(pipeSignalNow(), start) << "the send's own signal is taken away, another's is left";
        if (c.otherPending) {
            // The zero timeout takes the pending signal without waiting. This has to come before
            // the mask is restored, or the signal would be delivered at that moment.
            const timespec now{};
            sigtimedwait(&pipe, nullptr, &now);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
    }
    ::close(file);
}
