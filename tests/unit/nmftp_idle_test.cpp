// A connection between commands: what the server says unasked is taken when it comes, and the
// keep-alive NOOP goes out and comes back without an outcome.
#include "tests/unit/nmftp_fixture.h"

#include <chrono>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Pumps as the idle window does until ready() holds, for at most ten seconds.
bool pumpUntil(const std::function<bool()>& ready)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!ready() && std::chrono::steady_clock::now() < end)
        platform::waitAndPump(std::min(end, std::chrono::steady_clock::now() + 50ms));
    return ready();
}

class IdleTest : public NmftpTest {};

// Seen: the server's "421 Timeout" before it closed an idle session was left in the buffer
// and thrown away at the next connect, so nobody ever learnt why the connection had ended.
TEST_F(IdleTest, TheNoticeOfAServerThatClosesAnIdleSessionIsReportedBeforeTheClose)
{
    std::vector<std::string> order;
    ftp.OnStatus = [&](TComponent*, const std::string& text) { order.push_back(text); };
    ftp.OnDisconnect = [&](TComponent*) { order.push_back("disconnect"); };
    greetAndLogin().send("421-Timeout.\r\n421 Bye\r\n").closeControl();
    connect();
    order.clear();
    ASSERT_TRUE(pumpUntil([&] { return !ftp.Connected; }));
    EXPECT_EQ(order, (Lines{"421-Timeout.\r\n", "421 Bye\r\n", "disconnect"}));
    EXPECT_EQ(ftp.UnaskedReply(), "421-Timeout.");
    EXPECT_TRUE(events.log.empty());
    expectScriptPlayed(server);
}

// Taken only once whole: a reply read in part would leave its rest to answer the next command.
TEST_F(IdleTest, AnUnaskedReplyIsTakenWholeWhenItComesAndNeverAnswersTheNextCommand)
{
    greetAndLogin()
        .send("226-Late\r\n")
        .delay(300ms)
        .send("226 Transfer done\r\n")
        .expect("CWD x")
        .send("250 here\r\n")
        .expect("QUIT")
        .send("221 bye\r\n");
    connect();
    ASSERT_TRUE(pumpUntil([&] { return events.reported("226 Transfer done\r\n"); }));
    EXPECT_EQ(ftp.UnaskedReply(), "226-Late");
    EXPECT_EQ(ftp.Buffered(), 0);
    ftp.ChangeDir("x");
    EXPECT_EQ(ftp.LastReply, "250 here\r\n");
    // Old news once a command has run: it must not pass for the reason of a later drop.
    EXPECT_EQ(ftp.UnaskedReply(), "");
    EXPECT_EQ(events.log, (Lines{"success ctChangeDir"}));
    ftp.Disconnect();
    expectScriptPlayed(server);
}

// What no reply can be leaves the client unable to tell which reply answers what: it ends the session.
TEST_F(IdleTest, UnaskedBytesThatAreNoReplyCloseTheConnection)
{
    greetAndLogin().send("hello there\r\n").waitForClientClose();
    connect();
    ASSERT_TRUE(pumpUntil([&] { return !ftp.Connected; }));
    EXPECT_TRUE(events.reported("hello there\r\n"));
    EXPECT_EQ(ftp.UnaskedReply(), "hello there");
    expectScriptPlayed(server);
}

TEST_F(IdleTest, TheKeepAliveIsANoopWithoutAnOutcome)
{
    greetAndLogin().expect("NOOP").send("200 NOOP ok\r\n").expect("QUIT").send("221 bye\r\n");
    connect();
    const auto before = ftp.IdleSince();
    ftp.KeepAlive(2000);
    EXPECT_EQ(ftp.LastReply, "200 NOOP ok\r\n");
    EXPECT_TRUE(events.reported("NOOP"));
    EXPECT_TRUE(events.log.empty());
    EXPECT_FALSE(ftp.Running());
    EXPECT_GT(ftp.IdleSince(), before);
    ftp.Disconnect();
    expectScriptPlayed(server);
}

TEST_F(IdleTest, AKeepAliveThatTheServerLeavesUnansweredClosesTheConnectionWithinItsBound)
{
    ftp.IdleTimeOut = 60000;
    greetAndLogin().expect("NOOP").waitForClientClose();
    connect();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { ftp.KeepAlive(300); }), "Timed out: the server was silent for 300 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(ftp.Connected);
    EXPECT_EQ(ftp.IdleTimeOut, 60000);
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test
