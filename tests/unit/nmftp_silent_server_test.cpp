// A server that goes silent: with IdleTimeOut set, every wait for it ends after that much
// silence with a clear error and the connection closed; the reply to QUIT is waited for a
// few seconds at most even without it.
#include "tests/support/TempDir.h"
#include "tests/unit/nmftp_fixture.h"

#include <chrono>
#include <functional>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds the exact text of the timeout error, so the tests also check which limit was applied.
std::string silentFor(int ms) { return "Timed out: the server was silent for " + std::to_string(ms) + " ms"; }

// The points at which the server can fall silent, from the greeting to the reply that closes a
// transfer.
enum class Stall { greeting, reply, dataConnection, download, listingLine, upload, closingReply };

struct StallCase {
    const char* name;
    Stall stall;
};

class SilentServer : public TransferTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(SilentServer, IsGivenUpAfterTheIdleTimeOutAndTheConnectionClosed)
{
    constexpr int IDLE_MS = 300;
    ftp.IdleTimeOut = IDLE_MS;
    // Set in the switch and run later, so that the clock covers only the call that stalls and not
    // the login before it.
    std::function<void()> action;
    std::string kept;  // what a stalled download leaves in its file
    switch (GetParam().stall) {
    case Stall::greeting:
        server.waitForClientClose();
        server.start();
        action = [&] { ftp.Connect(); };
        break;
    case Stall::reply:
        greetAndLogin().expect("NOOP").waitForClientClose();
        connect();
        action = [&] { ftp.DoCommand("NOOP"); };
        break;
    case Stall::dataConnection:
        greetAndLogin();
        // The 150 announces a transfer, but the server does not open the data connection, so the
        // client waits on its listening socket.
        port().expect("RETR f").send("150 Go\r\n").waitForClientClose();
        connect();
        action = [&] { run(Op::download); };
        break;
    case Stall::download:
        // These bytes arrive before the silence. They must stay in the local file, which is
        // compared with them below.
        kept = "the first part";
        greetAndLogin();
        port().expect("RETR f").send("150 Go\r\n").connectData().sendData(kept).waitForClientClose();
        connect();
        action = [&] { run(Op::download); };
        break;
    case Stall::listingLine:
        greetAndLogin();
        // The line has no CR LF, so the client holds half a line when the silence begins.
        port().expect("LIST").send("150 Go\r\n").connectData().sendData("-rw-r--r-- 1 ftp ftp").waitForClientClose();
        connect();
        action = [&] { run(Op::list); };
        break;
    case Stall::upload: {
        // More than the socket buffers of both ends hold, and never read.
        const std::string big = dir.write("big", std::string(32 << 20, 'u')).string();
        greetAndLogin();
        port().expect("STOR big").send("150 Go\r\n").connectData().waitForClientClose();
        connect();
        // The path is captured by value, because it goes out of scope with this block before the
        // action runs.
        action = [&, big] { ftp.Upload(big, "big"); };
        break;
    }
    case Stall::closingReply:
        greetAndLogin();
        // All the data arrives and the data connection closes; only the final reply is missing.
        port().expect("RETR f").send("150 Go\r\n").connectData().sendData("whole").closeData().waitForClientClose();
        connect();
        action = [&] { run(Op::download); };
        break;
    }
    const auto start = Clock::now();
    EXPECT_EQ(errorOf(action), silentFor(IDLE_MS));
    const auto waited = Clock::now() - start;
    // The lower bound shows that the client did wait for the full time, the upper one that it did
    // not wait several times over.
    EXPECT_GE(waited, std::chrono::milliseconds(IDLE_MS));
    EXPECT_LT(waited, 5s);
    EXPECT_FALSE(ftp.Connected);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    if (!kept.empty()) {
        EXPECT_EQ(dir.read("new"), kept);
    }
    // The script ends only when the client has closed the control connection.
    expectScriptPlayed(server);
    // Later commands must fail at once with a clear error instead of using the closed connection.
    EXPECT_EQ(errorOf([&] { ftp.DoCommand("NOOP"); }), "Not Connected");
}

INSTANTIATE_TEST_SUITE_P(Waits, SilentServer,
    ::testing::Values(StallCase{"NeverGreets", Stall::greeting}, StallCase{"NeverAnswers", Stall::reply},
        StallCase{"NeverConnectsTheData", Stall::dataConnection}, StallCase{"StopsSendingAFile", Stall::download},
        StallCase{"StopsInAListingLine", Stall::listingLine}, StallCase{"StopsTakingAnUpload", Stall::upload},
        StallCase{"NeverSendsTheClosingReply", Stall::closingReply}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, TheIdleTimeOutBoundsSilenceNotTheWholeTransfer)
{
    // The 15 bytes come one at a time, 100 ms apart, about 1.5 seconds in all, with 300 ms of
    // delay before and after. The whole takes about 2 seconds, twice the timeout, but no single
    // gap comes near 1000 ms. A limit on the total time would fail here.
    ftp.IdleTimeOut = 1000;
    const std::string file(15, 'f');
    greetAndLogin();
    port()
        .expect("RETR f")
        .delay(300ms)
        .send("150 Go\r\n")
        .connectData()
        .sendDataSlowly(file, 1, 100ms)
        .closeData()
        .delay(300ms)
        .send("226 Done\r\n");
    connect();
    ftp.Download("f", local("new"));
    EXPECT_EQ(dir.read("new"), file);
    EXPECT_EQ(events.log, (Lines{"start", "stop", "success ctDownload"}));
    EXPECT_TRUE(ftp.Connected);
    expectScriptPlayed(server);
}

// The bound is the wait in milliseconds that the error must name.
struct QuitCase {
    const char* name;
    int idleTimeOut;
    int bound;
};

class UnansweredQuit : public NmftpTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(UnansweredQuit, EndsTheDisconnectAfterAFewSecondsOrTheShorterIdleTimeOut)
{
    const QuitCase& c = GetParam();
    // Switched off, so that only the idle timeout or the built-in limit for QUIT can end the wait.
    ftp.TimeOut = 0;
    ftp.IdleTimeOut = c.idleTimeOut;
    greetAndLogin().expect("QUIT").waitForClientClose();
    connect();
    const auto start = Clock::now();
    EXPECT_EQ(errorOf([&] { ftp.Disconnect(); }), silentFor(c.bound));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(c.bound));
    EXPECT_LT(waited, std::chrono::milliseconds(c.bound) + 3s);
    EXPECT_FALSE(ftp.Connected);
    // The shorter limit holds for the QUIT alone; the caller's setting must read the same
    // afterwards.
    EXPECT_EQ(ftp.IdleTimeOut, c.idleTimeOut);
    // The disconnect is reported even though the call ends with an error.
    EXPECT_EQ(events.log, Lines{"disconnect"});
    expectScriptPlayed(server);
}

// The shorter of 5000 ms and the idle timeout applies, with 0 meaning no idle timeout: 0 gives
// 5000, 300 gives 300 and 60000 gives 5000.
INSTANTIATE_TEST_SUITE_P(Bounds, UnansweredQuit,
    ::testing::Values(QuitCase{"WithoutIdleTimeOut", 0, 5000}, QuitCase{"WithAShorterIdleTimeOut", 300, 300},
        QuitCase{"WithALongerIdleTimeOut", 60000, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::test
