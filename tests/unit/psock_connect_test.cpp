/*
 * Exercises Connect, Disconnect and RequireConnection of the socket component against real
 * loopback peers. A test sets Host, Port and handlers, calls Connect, which waits and dispatches
 * events until it succeeds or throws, and then compares the message with the handler counts and
 * the Connected flag. HeldResolver takes the place of name look-up where a test needs a chosen,
 * failing or late answer, and SilentPeer gives an address that never completes a handshake.
 * Several tests reuse one component after a failure, because a failed or closed connection must
 * leave it ready for another attempt.
 */
#include "engine/Psock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HeldResolver.h"
#include "tests/support/Later.h"
#include "tests/support/SocketPeer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace tolvex::test;

namespace {

// Turns the outcome of Connect into text: the message on failure, an empty string on success.
// Exceptions of other types pass through and fail the test.
std::string connectError(TPowersock& sock)
{
    try {
        sock.Connect();
    } catch (const ESockError& e) {
        return e.Message;
    }
    return "";
}

// A listener whose one-slot accept queue is full, so a further handshake never completes.
struct SilentPeer {
    // The listener must be declared before the filler and the port, as both are initialised from
    // its actual port. The filler stays open for the lifetime of the object to keep the queue
    // occupied.
    PeerListener listener;
    PeerConnection filler;
    std::uint16_t port;
    explicit SilentPeer(const char* address = "127.0.0.1", std::uint16_t wanted = 0)
        : listener(0, address, wanted), filler(connectToLoopback(listener.port(), nullptr, address)), port(listener.port())
    {
    }
};

}  // namespace

TEST(PowersockConnect, ByDottedAddressWithoutLookupAndByNameWithOne)
{
    struct Case {
        const char* host;
        bool looksUp;
    };
    // The dotted address must not go through a look-up, so it expects no OnHostResolved and one
    // timer; the name expects one of each more.
    for (const Case& c : {Case{"127.0.0.1", false}, Case{"localhost", true}}) {
        PeerListener listener;
        TPowersock sock(nullptr);
        sock.Host = c.host;
        sock.Port = listener.port();
        sock.ReportLevel = 8;
        int connects = 0, resolved = 0;
        std::vector<std::string> status;
        sock.OnConnect = [&](TComponent* sender) {
            EXPECT_EQ(sender, &sock);
            ++connects;
        };
        sock.OnHostResolved = [&](TComponent*) { ++resolved; };
        sock.OnStatus = [&](TComponent*, const std::string& s) { status.push_back(s); };
        sock.Connect();
        EXPECT_TRUE(sock.Connected) << c.host;
        EXPECT_EQ(connects, 1);
        EXPECT_EQ(resolved, c.looksUp ? 1 : 0) << c.host;
        EXPECT_EQ(status[0], "Connecting");
        EXPECT_EQ(status[1], "Resolve Host");
        // The look-up has a timer of its own; the connection attempt always has one.
        EXPECT_EQ(std::count(status.begin(), status.end(), "Timer On"), c.looksUp ? 2 : 1) << c.host;
        // A byte sent from the accepted side shows that the connection really carries data, beyond
        // the flag and the events.
        PeerConnection peer = listener.accept();
        peer.send("x");
        EXPECT_EQ(sock.Read(1), "x");
    }
}

TEST(PowersockConnect, NoAddressAsksInvalidHostOnce)
{
    struct Case {
        const char* host;
        bool withResolverFailure;
    };
    // Three ways to end up without an address: no host at all, the all-zero address, and a name
    // whose look-up fails. Only the last needs the resolver, which is given an error and an empty
    // address list.
    for (const Case& c : {Case{"", false}, Case{"0.0.0.0", false}, Case{"no.such.host", true}}) {
        std::unique_ptr<HeldResolver> resolver;
        if (c.withResolverFailure)
            resolver = std::make_unique<HeldResolver>(11001, std::vector<std::string>{}, false);
        TPowersock sock(nullptr);
        sock.Host = c.host;
        EXPECT_EQ(connectError(sock), "Null Remote Address") << "without a handler: " << c.host;

        int asked = 0;
        sock.OnInvalidHost = [&](bool& handled) {
            ++asked;
            handled = true;  // claims to have fixed the host but did not
        };
        EXPECT_EQ(connectError(sock), "Null Remote Address") << c.host;
        // Connect tries again after a handler says it has handled the problem, but does not ask a
        // second time; otherwise a handler that changes nothing would keep it going for ever.
        EXPECT_EQ(asked, 1) << c.host;

        PeerListener listener;
        sock.Port = listener.port();
        // This handler does repair the host, and the same Connect call must pick up the new value
        // and succeed.
        sock.OnInvalidHost = [&](bool& handled) {
            sock.Host = "127.0.0.1";
            handled = true;
        };
        EXPECT_EQ(connectError(sock), "") << c.host;
        EXPECT_TRUE(sock.Connected);
    }
}

TEST(PowersockConnect, OverlongOrNulNamesAreRefusedNotCut)
{
    HeldResolver resolver(0, {"127.0.0.1"}, false);
    PeerListener listener;
    TPowersock sock(nullptr);
    sock.Port = listener.port();
    // 127 + 1 = 128 characters, one more than the longest name accepted below. Cut to 127 it would
    // become that valid name, so the differing last letter marks what would be lost.
    const std::string longName = std::string(127, 'a') + "b";
    // The explicit length 14 keeps the NUL and the four letters after it (9 + 1 + 4); without it
    // the string would end at "localhost".
    for (const std::string& host : {longName, std::string("localhost\0evil", 14)}) {
        sock.Host = host;
        EXPECT_EQ(connectError(sock), "Null Remote Address");
    }
    // Both names have to be turned down before the look-up, so the resolver has not been called at
    // all.
    EXPECT_EQ(resolver.calls(), 0);
    sock.Host = std::string(127, 'a');
    EXPECT_EQ(connectError(sock), "");
    EXPECT_EQ(resolver.lastName(), std::string(127, 'a'));
}

TEST(PowersockConnect, RefusedConnectionFailsThroughOnConnectionFailed)
{
    TPowersock sock(nullptr);
    sock.Host = "127.0.0.1";
    // Nothing listens on this port, so loopback answers with a refusal straight away and no
    // time-out is needed.
    sock.Port = tolvex::test::freeLoopbackPort();
    int failed = 0, connected = 0;
    sock.OnConnectionFailed = [&](TComponent*) { ++failed; };
    sock.OnConnect = [&](TComponent*) { ++connected; };
    EXPECT_EQ(connectError(sock), "Connection Failed");
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(connected, 0);
    EXPECT_FALSE(sock.Connected);
}

TEST(PowersockConnect, SilentPeerTimesOutOrIsCanceled)
{
    // The same full queue serves both blocks: the first ends by the time-out, the second by a
    // cancel from outside.
    SilentPeer silent;
    {
        TPowersock sock(nullptr);
        sock.Host = "127.0.0.1";
        sock.Port = silent.port;
        sock.TimeOut = 150;
        int failed = 0;
        sock.OnConnectionFailed = [&](TComponent*) { ++failed; };
        EXPECT_EQ(connectError(sock), "Connection Timed out");
        // A time-out is reported through OnConnectionFailed as well as by the exception, just like
        // a refusal.
        EXPECT_EQ(failed, 1);
    }
    {
        TPowersock sock(nullptr);
        sock.Host = "127.0.0.1";
        sock.Port = silent.port;
        sock.Cancel();  // cleared by Connect itself
        // Connect blocks this function, so the cancel has to be scheduled beforehand and fire
        // while Connect is waiting.
        Later cancel(100, [&] { sock.Cancel(); });
        EXPECT_EQ(connectError(sock), "Connection Canceled");
        EXPECT_TRUE(cancel.fired());
        // The flag is left set after the failure, so a caller can still tell a cancel from other
        // errors; the next Connect clears it.
        EXPECT_TRUE(sock.Canceled);
    }
}

TEST(PowersockConnect, AFailedAttemptLeavesAFreshSocketForTheNext)
{
    SilentPeer silent;
    PeerListener listener;
    TPowersock sock(nullptr);
    sock.Host = "127.0.0.1";
    sock.Port = silent.port;
    sock.TimeOut = 100;
    EXPECT_EQ(connectError(sock), "Connection Timed out");
    sock.Port = listener.port();
    // Zero means no time limit, so the second attempt is not bound by the short limit of the
    // first.
    sock.TimeOut = 0;
    EXPECT_EQ(connectError(sock), "") << "the half-open attempt must not be in the way";
    EXPECT_TRUE(sock.Connected);
}

TEST(PowersockConnect, ACompletionThatMeetsTheCancelNeverConnects)
{
    PeerListener listener;
    TPowersock sock(nullptr);
    sock.Host = "127.0.0.1";
    sock.Port = listener.port();
    // The connect notification and the cancel are handled in the same pump.
    sock.OnConnect = [&](TComponent*) { sock.Cancel(); };
    int failed = 0;
    sock.OnConnectionFailed = [&](TComponent*) {
        ++failed;
        // The component must already count as unconnected when the failure handler runs, although
        // OnConnect was fired just before.
        EXPECT_FALSE(sock.Connected);
    };
    EXPECT_EQ(connectError(sock), "Connection Canceled");
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(sock.Connected);
    // With the cancelling handler gone the same component connects, so neither the cancel nor the
    // dropped socket carries over.
    sock.OnConnect = nullptr;
    EXPECT_EQ(connectError(sock), "");
    EXPECT_TRUE(sock.Connected);
}

TEST(PowersockConnect, LookupTimesOutOrIsCanceledWithoutAskingInvalidHost)
{
    struct Case {
        int timeOut;
        const char* expected;
    };
    for (const Case& c : {Case{100, "Host Lookup Timed Out"}, Case{0, "Host Lookup Canceled"}}) {
        // Built without arguments, this resolver keeps its answer back until release() is called,
        // so the look-up stays pending.
        HeldResolver resolver;
        TPowersock sock(nullptr);
        sock.Host = "slow.example";
        sock.TimeOut = c.timeOut;
        int asked = 0;
        sock.OnInvalidHost = [&](bool&) { ++asked; };
        // Only the case without a time-out is cancelled, so the two never race.
        Later cancel(100, [&] {
            if (c.timeOut == 0)
                sock.Cancel();
        });
        EXPECT_EQ(connectError(sock), c.expected);
        // A look-up that is cut short says nothing about whether the host is valid, so the handler
        // is not asked to correct it.
        EXPECT_EQ(asked, 0);
    }
}

TEST(PowersockConnect, LateLookupAfterTheComponentIsGoneTouchesNothing)
{
    // Declared outside the block so that it outlives the component: the answer is released when
    // the component that asked is already destroyed.
    HeldResolver resolver;
    {
        TPowersock sock(nullptr);
        sock.Host = "late.example";
        sock.TimeOut = 50;
        EXPECT_EQ(connectError(sock), "Host Lookup Timed Out");
    }
    resolver.release();
    // Pumping gives the late answer a chance to be delivered; without it the test could pass
    // because nothing had been dispatched yet.
    pumpFor(std::chrono::milliseconds(40));

    // A late answer to an abandoned look-up is not taken for the next one.
    HeldResolver second;
    TPowersock sock(nullptr);
    sock.Host = "first.example";
    sock.TimeOut = 50;
    EXPECT_EQ(connectError(sock), "Host Lookup Timed Out");
    // The answer for first.example is let go right before the next Connect, with no pumping
    // between, so it can arrive while that call is dispatching events.
    second.release();
    PeerListener listener;
    sock.Host = "127.0.0.1";
    sock.Port = listener.port();
    EXPECT_EQ(connectError(sock), "");
}

TEST(PowersockConnect, ProxyIsResolvedAndUsedInsteadOfHost)
{
    HeldResolver resolver(0, {"127.0.0.1"}, false);
    PeerListener proxy;
    TPowersock sock(nullptr);
    sock.Host = "target.example";
    // Host and Port describe the target behind the proxy and are not dialled here; a connection is
    // only possible through Proxy and ProxyPort.
    sock.Port = 1;
    sock.Proxy = "proxy.example";
    sock.ProxyPort = proxy.port();
    sock.Connect();
    EXPECT_TRUE(sock.Connected);
    // A single look-up, and for the proxy's name: the target's name is not resolved on this side.
    EXPECT_EQ(resolver.calls(), 1);
    EXPECT_EQ(resolver.lastName(), "proxy.example");
}

TEST(PowersockConnect, AlreadyConnectedAndDisconnectReArming)
{
    PeerListener listener;
    TPowersock sock(nullptr);
    int disconnects = 0;
    sock.OnDisconnect = [&](TComponent*) { ++disconnects; };
    sock.Disconnect();  // never connected: still closes, reports and re-arms
    EXPECT_EQ(disconnects, 1);
    // Disconnect closes the old socket and creates a new one at once, so the component has a
    // socket even while it is not connected.
    EXPECT_NE(sock.Socket, NO_SOCKET);

    sock.Host = "127.0.0.1";
    sock.Port = listener.port();
    sock.Connect();
    // The second Connect throws but must leave the existing connection untouched.
    EXPECT_EQ(connectError(sock), "Already connected");
    EXPECT_TRUE(sock.Connected);
    sock.Disconnect();
    EXPECT_EQ(disconnects, 2);
    EXPECT_FALSE(sock.Connected);
    EXPECT_EQ(connectError(sock), "") << "a fresh socket connects again";
}

TEST(PowersockConnect, RequireConnectionGivesTheHandlerOneChance)
{
    PeerListener listener;
    TPowersock sock(nullptr);
    // Catches the base Exception, not just socket errors. Both returns must have the same type for
    // the lambda's result to be deduced, hence std::string() rather than "".
    auto require = [&] {
        try {
            sock.RequireConnection();
        } catch (const Exception& e) {
            return e.Message;
        }
        return std::string();
    };
    EXPECT_EQ(require(), "Not Connected");
    int asked = 0;
    sock.OnConnectionRequired = [&](bool& handled) {
        ++asked;
        handled = true;
    };
    // Setting handled is not enough: the connection itself is checked after the handler, which is
    // called once and not again.
    EXPECT_EQ(require(), "Not Connected");
    EXPECT_EQ(asked, 1);
    sock.OnConnectionRequired = [&](bool& handled) {
        sock.Host = "127.0.0.1";
        sock.Port = listener.port();
        // The handler may call Connect from within RequireConnection, which then finds the
        // component connected and returns.
        sock.Connect();
        handled = true;
    };
    EXPECT_EQ(require(), "");
    EXPECT_EQ(require(), "") << "connected: returns at once";
}

TEST(PowersockConnect, ExceptionsOfEventHandlersNeverLeaveTheDispatch)
{
    PeerListener listener;
    TPowersock sock(nullptr);
    sock.Host = "127.0.0.1";
    sock.Port = listener.port();
    // One handler throws the component's own exception type and the other a standard one, so both
    // kinds must be stopped where events are dispatched.
    sock.OnConnect = [](TComponent*) { throw Exception("handler failed"); };
    sock.OnDataReceived = [](TComponent*) { throw std::runtime_error("also failed"); };
    EXPECT_NO_THROW(sock.Connect());
    EXPECT_TRUE(sock.Connected);
    PeerConnection peer = listener.accept();
    peer.send("ok\n");
    // OnDataReceived throws when these bytes arrive, yet they must still be buffered and readable.
    EXPECT_EQ(sock.ReadLn(), "ok\n");
}

TEST(PowersockConnect, ServerCloseDrainsPendingBytesAndReArms)
{
    PeerListener listener;
    TPowersock sock(nullptr);
    sock.Host = "127.0.0.1";
    sock.Port = listener.port();
    int disconnects = 0;
    sock.OnDisconnect = [&](TComponent*) { ++disconnects; };
    sock.Connect();
    {
        // The peer goes out of scope at the end of this block, which closes its side with the
        // bytes still unread by the component.
        PeerConnection peer = listener.accept();
        peer.send("bye\r\ntail");
    }
    ASSERT_TRUE(pumpUntil([&] { return !sock.Connected; }));
    EXPECT_EQ(disconnects, 1);
    // "bye\r\n" is 5 bytes and "tail" 4. They are read from the socket before it is replaced, so
    // ReadLn still works on the buffer after the disconnect.
    EXPECT_EQ(sock.Buffered(), 9);
    EXPECT_NE(sock.Socket, NO_SOCKET);
    EXPECT_EQ(sock.ReadLn(), "bye\r\n");
}

TEST(PowersockConnect, LiveComponentsAreCounted)
{
    // The counter is shared by the whole process, so the test compares with its value at the start
    // instead of assuming zero.
    const int before = TPowersock::InitCount;
    {
        TPowersock a(nullptr);
        auto* owned = new TPowersock(&a);  // freed by its owner
        EXPECT_EQ(TPowersock::InitCount, before + 2);
        EXPECT_EQ(a.Components().size(), 2u);  // its timer and the owned socket
        (void)owned;
    }
    EXPECT_EQ(TPowersock::InitCount, before);
}

TEST(PowersockConnect, AHostOfSeveralAddressesIsReachedByTheFirstThatAnswersInTheirOrder)
{
    enum Peer { silent, refusing, listening };
    // A null reached means that Connect has to fail. A refusing peer needs no object, since a port
    // without a listener refuses by itself.
    struct Case {
        const char* name;
        Peer first;   // on ::1
        Peer second;  // on 127.0.0.1
        const char* reached;
    };
    for (const Case& c : {Case{"a first address that never answers costs only the stagger", silent, listening, "127.0.0.1"},
                          Case{"a refusing first address is left at once", refusing, listening, "127.0.0.1"},
                          Case{"the first that answers wins; the next is never needed", listening, silent, "::1"},
                          Case{"every address refusing fails", refusing, refusing, nullptr}}) {
        // One port on both families.
        auto reserved = std::make_unique<PeerListener>(8, "127.0.0.1");
        const std::uint16_t port = reserved->port();
        std::unique_ptr<SilentPeer> silentPeer;
        std::unique_ptr<PeerListener> listener;
        if (c.first == silent)
            silentPeer = std::make_unique<SilentPeer>("::1", port);
        if (c.first == listening)
            listener = std::make_unique<PeerListener>(8, "::1", port);
        std::unique_ptr<PeerListener> secondListener;
        std::unique_ptr<SilentPeer> secondSilent;
        reserved.reset();  // frees the port for the second peer
        if (c.second == listening)
            secondListener = std::make_unique<PeerListener>(8, "127.0.0.1", port);
        if (c.second == silent)
            secondSilent = std::make_unique<SilentPeer>("127.0.0.1", port);

        // The order of this list is the order in which the addresses are to be tried: ::1 first.
        HeldResolver resolver(0, {"::1", "127.0.0.1"}, false);
        TPowersock sock(nullptr);
        sock.Host = "dual.example";
        sock.Port = port;
        sock.TimeOut = 5000;
        int connects = 0;
        sock.OnConnect = [&](TComponent*) { ++connects; };
        const auto start = std::chrono::steady_clock::now();
        const std::string error = connectError(sock);
        const auto took = std::chrono::steady_clock::now() - start;
        // There is no winning address to compare in this case, so the remaining checks are
        // skipped.
        if (!c.reached) {
            EXPECT_FALSE(error.empty()) << c.name;
            EXPECT_FALSE(sock.Connected) << c.name;
            continue;
        }
        EXPECT_EQ(error, "") << c.name;
        EXPECT_TRUE(sock.Connected) << c.name;
        // Two attempts may be under way at once, but only the winner may be reported.
        EXPECT_EQ(connects, 1) << c.name;
        EXPECT_EQ(platform::addressText(sock.SockAddr), c.reached) << c.name;
        // Well below the TimeOut of 5000 set above, so a silent first address has not used up the
        // whole limit before the second was tried.
        EXPECT_LT(took, std::chrono::milliseconds(1000)) << c.name;
        platform::SockAddrIn peer;
        // Asks the system who is at the other end, so SockAddr cannot merely name an address that
        // was tried while the socket belongs to another.
        ASSERT_EQ(platform::getPeerName(sock.Socket, &peer), 0);
        EXPECT_EQ(platform::addressText(peer), c.reached) << c.name;
    }
}
