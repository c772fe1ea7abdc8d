// How TNMFTP keeps a hostile or failing server from fooling its user: a transfer the
// server failed is a failure, UploadRestore reads the real closing reply, lines and replies have
// a bound, and an operation started inside another one's wait is refused,
// and a server that went away is not waited for.
#include "tests/support/TempDir.h"
#include "tests/unit/nmftp_fixture.h"

#include <utility>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string FILE_LINE = "-rw-r--r--   1 ftp  ftp       17 Jan   1 10:00 file.txt\r\n";

// The closing text serves twice, as the last reply of the script and as the expected error when
// the case raises. With handle set, the failure event marks the failure as handled and the call
// returns normally.
struct ClosingCase {
    const char* name;
    Op op;
    const char* closing;
    bool handle;
    Lines log;
    bool raises;
};

class ClosingReplies : public TransferTest, public ::testing::WithParamInterface<ClosingCase> {};

// In each branch the data phase ends normally, so the closing reply alone decides between success
// and failure. PORT is scripted before the switch, which puts it ahead of REST in the resumed
// transfers.
TEST_P(ClosingReplies, DecideTheOutcomeOfTheTransfer)
{
    const ClosingCase& c = GetParam();
    events.handleFailures = c.handle;
    greetAndLogin();
    port();
    switch (c.op) {
    case Op::list:
        server.expect("LIST").send("150 Go\r\n").connectData().sendData(FILE_LINE).closeData();
        break;
    case Op::download:
        server.expect("RETR f").send("150 Go\r\n").connectData().sendData("bytes").closeData();
        break;
    case Op::downloadRestore:
        server.expect("REST 4")
            .send("350 ok\r\n")
            .expect("RETR f")
            .send("150 Go\r\n")
            .connectData()
            .sendData("bytes")
            .closeData();
        break;
    case Op::upload:
        server.expect("STOR f").send("150 Go\r\n").connectData().receiveData();
        break;
    case Op::uploadRestore:
        server.expect("REST 2").send("350 ok\r\n").expect("STOR f").send("150 Go\r\n").connectData().receiveData();
        break;
    }
    server.send(c.closing);
    connect();
    EXPECT_EQ(errorOf([&] { run(c.op); }), c.raises ? c.closing : "");
    EXPECT_EQ(events.log, c.log);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    expectScriptPlayed(server);
}

// The rows place the edges: 399 and 600 count as success, while the codes from 426 to 599 listed
// here fail. The stop event comes before the outcome in both cases. A resumed download reports
// itself as ctDownload, but a resumed upload has its own ctUploadRestore.
INSTANTIATE_TEST_SUITE_P(Codes, ClosingReplies,
    ::testing::Values(
        ClosingCase{"Download226", Op::download, "226 ok\r\n", false, {"start", "stop", "success ctDownload"}, false},
        ClosingCase{"Download399", Op::download, "399 odd\r\n", false, {"start", "stop", "success ctDownload"}, false},
        ClosingCase{
            "Download426", Op::download, "426 broken\r\n", false, {"start", "stop", "failure ctDownload"}, true},
        ClosingCase{
            "Download451", Op::download, "451 local error\r\n", false, {"start", "stop", "failure ctDownload"}, true},
        ClosingCase{"Download550", Op::download, "550 gone\r\n", false, {"start", "stop", "failure ctDownload"}, true},
        ClosingCase{"Download600", Op::download, "600 odd\r\n", false, {"start", "stop", "success ctDownload"}, false},
        ClosingCase{"DownloadHandled", Op::download, "451 local error\r\n", true,
            {"start", "stop", "failure ctDownload"}, false},
        ClosingCase{"List450", Op::list, "450 busy\r\n", false, {"start", "stop", "failure ctList"}, true},
        ClosingCase{
            "Upload452DiskFull", Op::upload, "452 disk full\r\n", false, {"start", "stop", "failure ctUpload"}, true},
        ClosingCase{"Upload599", Op::upload, "599 no\r\n", false, {"start", "stop", "failure ctUpload"}, true},
        ClosingCase{"DownloadRestore426", Op::downloadRestore, "426 broken\r\n", false,
            {"start", "stop", "failure ctDownload"}, true},
        ClosingCase{"UploadRestore552", Op::uploadRestore, "552 quota\r\n", false,
            {"start", "stop", "failure ctUploadRestore"}, true},
        ClosingCase{"UploadRestore226", Op::uploadRestore, "226 ok\r\n", false,
            {"start", "stop", "success ctUploadRestore"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct WatchedCase {
    const char* name;
    Op op;
    const char* late;
    const char* type;
};

class WatcherDuringTransfer : public TransferTest, public ::testing::WithParamInterface<WatchedCase> {};

// The late line is sent before the data phase is over, and the script sends no other closing
// reply. The client must therefore keep that line as the transfer's result, since waiting for a
// further reply would get it nothing.
TEST_P(WatcherDuringTransfer, ALate421Or426IsTheFailedClosingReply)
{
    const WatchedCase& c = GetParam();
    greetAndLogin();
    port();
    switch (c.op) {
    case Op::list:
        // Slowly: the client may already have stopped reading when the late line came.
        server.expect("LIST")
            .send("150 Go\r\n")
            .connectData()
            .sendData(FILE_LINE)
            .send(c.late)
            .sendDataSlowly(FILE_LINE, 8, 1ms)
            .closeData();
        break;
    case Op::download:
        server.expect("RETR f")
            .send("150 Go\r\n")
            .connectData()
            .sendData("first")
            .send(c.late)
            .sendDataSlowly("second", 3, 1ms)
            .closeData();
        break;
    default:
        // For the upload the late line goes out even before the server opens the data connection,
        // so it can reach the client before any byte has been sent.
        server.expect("STOR f").send("150 Go\r\n").send(c.late).connectData().receiveData();
        break;
    }
    connect();
    EXPECT_EQ(errorOf([&] { run(c.op); }), c.late);
    EXPECT_EQ(events.log, (Lines{"start", "stop", std::string("failure ") + c.type}));
    EXPECT_TRUE(events.reported(c.late));
    // The failure comes from the server's reply, so it must not look like a cancel by the user.
    EXPECT_FALSE(ftp.Canceled);
    expectScriptPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(Lines, WatcherDuringTransfer,
    ::testing::Values(WatchedCase{"Download426", Op::download, "426 lost\r\n", "ctDownload"},
        WatchedCase{"Download421", Op::download, "421 closing\r\n", "ctDownload"},
        WatchedCase{"List426", Op::list, "426 lost\r\n", "ctList"},
        WatchedCase{"Upload426", Op::upload, "426 lost\r\n", "ctUpload"}),
    [](const auto& info) { return std::string(info.param.name); });

// Offset 6 skips "hello " and leaves "world" as the data sent. The 300 ms pause before the 226
// separates the end of the data from the real reply, so a success reported too early would miss
// the expected status text.
TEST_F(TransferTest, UploadRestoreWaitsForTheServersOwnClosingReply)
{
    const std::string path = dir.write("whole", "hello world").string();
    greetAndLogin();
    port()
        .expect("REST 6")
        .send("350 ok\r\n")
        .expect("STOR whole")
        .send("150 Go\r\n")
        .connectData()
        .receiveData()
        .delay(300ms)
        .send("226 Stored at last\r\n")
        .expect("NOOP")
        .send("200 fine\r\n");
    connect();
    ftp.UploadRestore(path, "whole", 6);
    EXPECT_TRUE(events.reported("226 Stored at last\r\n"));
    EXPECT_FALSE(events.reported("226 Upload OK"));
    EXPECT_EQ(events.log, (Lines{"start", "stop", "success ctUploadRestore"}));
    // An invented reply would leave the real one to be taken as the answer to NOOP.
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 fine\r\n");
    expectScriptPlayed(server);
    EXPECT_EQ(server.dataReceived(), "world");
}

TEST_F(TransferTest, AReplyLineMayHoldUpTo64KiBWithItsLineEnd)
{
    // The limit includes the code, the space and the line end: 4 + (65536 - 6) + 2 is exactly
    // 65536 bytes. The second line has one more letter, 65537 bytes in all, and is refused.
    const std::string longest = "200 " + std::string(TNMFTP::MaxReplyLineLength - 6, 'a') + "\r\n";
    const std::string tooLong = "200 " + std::string(TNMFTP::MaxReplyLineLength - 5, 'a') + "\r\n";
    greetAndLogin().expect("NOOP").send(longest).expect("NOOP").send(tooLong);
    connect();
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, longest);
    EXPECT_EQ(errorOf([&] { ftp.DoCommand("NOOP"); }), "Line longer than 65536 bytes");
    // The refused line raises an error without a failure event, so the log holds just the first
    // command.
    EXPECT_EQ(events.log, Lines{"success ctDoCommand"});
    expectScriptPlayed(server);
}

// The rest of such a reply would answer the next commands: the connection goes.
TEST_F(TransferTest, AReplyThatNeverEndsIsRefusedWithoutWaitingForItsEndAndClosesTheConnection)
{
    // These 70000 bytes pass the limit of 65536 and contain no line end, so a client that checked
    // the length only on complete lines would go on waiting. The script in turn waits for the
    // client to close.
    const std::string endless(70000, 'x');
    greetAndLogin().expect("NOOP").send(endless).waitForClientClose();
    connect();
    EXPECT_EQ(errorOf([&] { ftp.DoCommand("NOOP"); }), "Line longer than 65536 bytes");
    EXPECT_FALSE(ftp.Connected);
    // The next command finds no connection and fails at once, so none of the leftover bytes can be
    // read as its reply.
    EXPECT_EQ(errorOf([&] { ftp.DoCommand("NOOP"); }), "Not Connected");
    expectScriptPlayed(server);
}

// The line limit holds for listing data as well as for replies. The transfer breaks off after its
// start event, with no stop, no outcome and no item delivered, but the data socket must still be
// released.
TEST_F(TransferTest, AListingLineOver64KiBEndsTheListing)
{
    greetAndLogin();
    port()
        .expect("LIST")
        .send("150 Go\r\n")
        .connectData()
        .sendDataSlowly(std::string(70000, 'l') + "\r\n", 16384, 1ms)
        .closeData()
        .send("226 Done\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.List(); }), "Line longer than 65536 bytes");
    EXPECT_EQ(events.log, Lines{"start"});
    EXPECT_TRUE(events.items.empty());
    EXPECT_EQ(ftp.DataSocket, nullptr);
    expectScriptPlayed(server);
}

// The opening line counts as the first continuation line, so the loop adds one fewer. For 3 it
// builds "250-first", two times "250-more" and then "250 end", which makes 4 lines in all.
std::string replyOfLines(int continuationLines)
{
    std::string reply = "250-first\r\n";
    for (int i = 1; i < continuationLines; ++i)
        reply += "250-more\r\n";
    return reply + "250 end\r\n";
}

// The first reply has 10000 continuation lines plus its final line and passes, as the last status
// shows. One more continuation line gives the error, again without a failure event.
TEST_F(TransferTest, AReplyMayHave10000ContinuationLinesButNoMore)
{
    greetAndLogin()
        .expect("STAT")
        .send(replyOfLines(TNMFTP::MaxReplyLines))
        .expect("STAT")
        .send(replyOfLines(TNMFTP::MaxReplyLines + 1));
    connect();
    ftp.DoCommand("STAT");
    EXPECT_EQ(events.status.back(), "250 end\r\n");
    EXPECT_EQ(errorOf([&] { ftp.DoCommand("STAT"); }), "Reply longer than 10000 lines");
    EXPECT_EQ(events.log, Lines{"success ctDoCommand"});
    expectScriptPlayed(server);
}

const std::string ANOTHER = "Another command is running";

// The intruder is posted before STAT is sent, so the pump runs it while DoCommand waits, and the
// 100 ms delay holds that wait open.
TEST_F(TransferTest, AnOperationStartedInsideAWaitIsRefusedAndTheWaitingOneGoesOn)
{
    Lines refusals;
    FromPump intruder([&] {
        refusals.push_back(errorOf([&] { ftp.DoCommand("DELE x"); }));
        refusals.push_back(errorOf([&] { ftp.List(); }));
        refusals.push_back(errorOf([&] { ftp.Transaction("DELE x"); }));
        refusals.push_back(errorOf([&] { ftp.Disconnect(); }));
        refusals.push_back(errorOf([&] { ftp.Connect(); }));
    });
    greetAndLogin().expect("STAT").delay(100ms).send("211 status\r\n");
    connect();
    intruder.post();
    ftp.DoCommand("STAT");
    // errorOf gives an empty string where nothing was raised, so five equal messages mean that all
    // five calls were refused, Connect and Disconnect included.
    EXPECT_EQ(refusals, Lines(5, ANOTHER));
    EXPECT_EQ(ftp.LastReply, "211 status\r\n");
    EXPECT_EQ(events.log, Lines{"success ctDoCommand"});
    EXPECT_TRUE(ftp.Connected);
    expectScriptPlayed(server);
    // A refusal has to come before anything is written, since a stray DELE on the wire would bring
    // a reply that STAT could mistake for its own.
    EXPECT_EQ(sentAfterLogin(), Lines{"STAT"});
}

// One refusal comes from the start event and one from the single listing line, which makes two.
// These handlers replace those of the fixture, so the log has no "start" and begins with "stop".
TEST_F(TransferTest, AnOperationStartedWhileATransferHoldsTheDataConnectionIsRefused)
{
    Lines refusals;
    ftp.OnListItem = [&](const std::string&) { refusals.push_back(errorOf([&] { ftp.DoCommand("NOOP"); })); };
    ftp.OnTransactionStart = [&](TComponent*) { refusals.push_back(errorOf([&] { ftp.List(); })); };
    greetAndLogin();
    port().expect("LIST").send("150 Go\r\n").connectData().sendData(FILE_LINE).closeData().send("226 Done\r\n");
    connect();
    ftp.List();
    EXPECT_EQ(refusals, Lines(2, ANOTHER));
    EXPECT_EQ(events.log, (Lines{"stop", "success ctList"}));
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), (Lines{"PORT *", "LIST"}));
}

enum class Midway { status, unsupported, loginRefused, credentialPrompt };

struct MidwayCase {
    const char* name;
    Midway event;
};

class EventsMidExchange : public TransferTest, public ::testing::WithParamInterface<MidwayCase> {};

TEST_P(EventsMidExchange, RefuseAnOperationTheirHandlerStartsAndTheExchangeGoesOn)
{
    Lines refusals;
    bool tried = false;
    // An event such as OnStatus can fire several times in one exchange. The flag is set before the
    // first attempt, so later or nested events return at once and the count stays at four.
    auto intrude = [&] {
        if (std::exchange(tried, true))
            return;
        refusals.push_back(errorOf([&] { ftp.DoCommand("DELE x"); }));
        refusals.push_back(errorOf([&] { ftp.List(); }));
        refusals.push_back(errorOf([&] { ftp.Disconnect(); }));
        refusals.push_back(errorOf([&] { ftp.Connect(); }));
    };
    switch (GetParam().event) {
    case Midway::status:
        greetAndLogin().expect("STAT").send("211 fine\r\n");
        connect();
        // The handler is installed after the login, so that the attempts fall within the STAT
        // exchange and not within Connect.
        ftp.OnStatus = [&](TComponent*, const std::string&) { intrude(); };
        ftp.DoCommand("STAT");
        EXPECT_EQ(events.log, Lines{"success ctDoCommand"});
        break;
    case Midway::unsupported:
        greetAndLogin().expect("SITE x").send("500 what\r\n");
        connect();
        ftp.OnUnSupportedFunction = [&](TCmdType) { intrude(); };
        // With the failure marked as handled, the 500 does not raise and the test can go on to
        // check the log.
        events.handleFailures = true;
        ftp.DoCommand("SITE x");
        EXPECT_EQ(events.log, Lines{"failure ctDoCommand"});
        break;
    case Midway::loginRefused:
        // The refusal still has a QUIT exchange ahead of it when the handler runs. A Disconnect
        // accepted from inside the handler would interfere with it.
        server.send("220 ready\r\n").expect("USER user").send("530 no\r\n").expect("QUIT").send("221 bye\r\n");
        server.start();
        ftp.OnConnectionFailed = [&](TComponent*) { intrude(); };
        EXPECT_EQ(errorOf([&] { ftp.Connect(); }), "530 no\r\n");
        EXPECT_FALSE(ftp.Connected);
        break;
    case Midway::credentialPrompt:
        // The empty password is what triggers the prompt. The handler first makes its refused
        // attempts and then supplies the password, and the login must go on with it as if nothing
        // had happened.
        ftp.Password = "";
        ftp.OnAuthenticationNeeded = [&](bool&) {
            intrude();
            ftp.Password = "secret";
        };
        greetAndLogin();
        server.start();
        ftp.Connect();
        EXPECT_TRUE(ftp.Connected);
        break;
    }
    EXPECT_EQ(refusals, Lines(4, ANOTHER));
    expectScriptPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(Events, EventsMidExchange,
    ::testing::Values(MidwayCase{"OnStatus", Midway::status}, MidwayCase{"OnUnSupportedFunction", Midway::unsupported},
        MidwayCase{"OnConnectionFailed", Midway::loginRefused},
        MidwayCase{"OnAuthenticationNeeded", Midway::credentialPrompt}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the events in the middle of an exchange, OnSuccess and OnFailure come when the operation
// has finished and its reply is read, so a new operation is accepted there.
TEST_F(TransferTest, OutcomeHandlersMayStartTheNextOperation)
{
    ftp.OnSuccess = [&](TCmdType type) {
        events.log.push_back("success " + cmdName(type));
        // Just a finished ChangeDir starts the listing. Without this condition the success of the
        // listing would start another one, and so on without end.
        if (type == ctChangeDir)
            ftp.List();
    };
    ftp.OnFailure = [&](bool& handled, TCmdType type) {
        events.log.push_back("failure " + cmdName(type));
        ftp.DoCommand("NOOP");
        // The NOOP runs inside the failure event of Delete, and marking the failure as handled
        // lets Delete return without raising the 550.
        handled = true;
    };
    greetAndLogin()
        .expect("CWD pub")
        .send("250 ok\r\n")
        .expectAny()
        .send("200 PORT ok\r\n")
        .expect("LIST")
        .send("150 Go\r\n")
        .connectData()
        .sendData(FILE_LINE)
        .closeData()
        .send("226 Done\r\n")
        .expect("DELE gone")
        .send("550 no such file\r\n")
        .expect("NOOP")
        .send("200 ok\r\n");
    connect();
    ftp.ChangeDir("pub");
    ftp.Delete("gone");
    // The handlers log before they start the nested operation, so the outer outcome stands ahead
    // of the nested events.
    EXPECT_EQ(events.log,
        (Lines{"success ctChangeDir", "start", "stop", "success ctList", "failure ctDelete", "success ctDoCommand"}));
    expectScriptPlayed(server);
}

// The two owed replies come apart here, 200 ms after ABOR and 200 ms after each other. A client
// that stopped after the 426 would hand the 226 to NOOP, and LastReply would show it.
TEST_F(TransferTest, TheLateReplyToAnAbortedTransferIsNotTakenForTheNextCommands)
{
    ftp.OnPacketRecvd = [&](TComponent*) { ftp.Abort(); };
    greetAndLogin();
    port()
        .expect("RETR big")
        .send("150 Opening\r\n")
        .connectData()
        .sendDataUntilClosed(std::string(4096, 'b'))
        .expect("ABOR")
        .delay(200ms)
        .send("426 Transfer aborted\r\n")
        .delay(200ms)
        .send("226 ABOR ok\r\n")
        .expect("NOOP")
        .send("200 fine\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("big", local("big")); }), "Transfer aborted");
    EXPECT_TRUE(events.reported("426 Transfer aborted\r\n"));
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 fine\r\n");
    expectScriptPlayed(server);
}

// The server opens no data connection after its 150, so the closing of the control connection is
// the one sign that none will come. The wait ends with that error and the data socket is released.
TEST_F(TransferTest, AServerThatClosesBeforeConnectingDataEndsTheWait)
{
    greetAndLogin();
    port().expect("RETR f").send("150 Opening\r\n").closeControl();
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("f", local("new")); }), "Connection Closed");
    EXPECT_EQ(ftp.DataSocket, nullptr);
    EXPECT_TRUE(events.log.empty()) << "no outcome event";
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test
