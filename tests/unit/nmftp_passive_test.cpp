// Passive mode: EPSV first and PASV once the server refuses it, the data connection always to
// the server of the control connection, and replies that name no usable port refused clearly.
#include "engine/PassiveReply.h"
#include "tests/support/TempDir.h"
#include "tests/unit/nmftp_fixture.h"

#include <chrono>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Ends in CR LF as a listing line does on the wire. The listing test cuts these two characters off
// again, since the item handed to the events has none.
const std::string FILE_LINE = "-rw-r--r--   1 ftp  ftp       17 Jan   1 10:00 file.txt\r\n";

TEST(PassiveReplies, GiveThePortTheServerNamesOrNothing)
{
    // The character around the fields is free, as the reply with exclamation marks shows, but
    // there must be three before the port and one after it. The two fields before the port must be
    // empty. The port itself must be all digits from 1 to 65535, so 0, 65536 and 64a6 give
    // nullopt. The last entry stops right after the bracket, to check that parsing copes with the
    // end of the text.
    const std::pair<const char*, std::optional<std::uint16_t>> extended[] = {
        {"229 Entering Extended Passive Mode (|||6446|)\r\n", 6446},
        {"229 Entering Extended Passive Mode (!!!1!)\r\n", 1},
        {"229 (|||65535|)", 65535},
        {"229 Entering Extended Passive Mode (|||0|)\r\n", std::nullopt},
        {"229 Entering Extended Passive Mode (|||65536|)\r\n", std::nullopt},
        {"229 Entering Extended Passive Mode (|||6446)\r\n", std::nullopt},
        {"229 Entering Extended Passive Mode (||6446|)\r\n", std::nullopt},
        {"229 Entering Extended Passive Mode (|1|127.0.0.1|6446|)\r\n", std::nullopt},
        {"229 Entering Extended Passive Mode (|||64a6|)\r\n", std::nullopt},
        {"229 Entering Extended Passive Mode\r\n", std::nullopt},
        {"229 (", std::nullopt},
    };
    for (const auto& [reply, port] : extended)
        EXPECT_EQ(ExtendedPassivePort(reply), port) << reply;

    // The last two numbers are the high and low byte of the port: 4,1 gives 4 * 256 + 1 = 1025,
    // and 19,137 gives 4864 + 137 = 5001. Brackets and the wording before the numbers are
    // optional. The reply with "2 of 3" makes sure that stray numbers in the text are not taken
    // for the start of the address.
    const std::tuple<const char*, const char*, std::uint16_t> named[] = {
        {"227 Entering Passive Mode (127,0,0,1,4,1)\r\n", "127.0.0.1", 1025},
        {"227 Entering Passive Mode 10,1,2,3,255,255\r\n", "10.1.2.3", 65535},
        {"227 =192,168,1,20,19,137", "192.168.1.20", 5001},
        {"227 Mode 2 of 3 (127,0,0,1,0,21)", "127.0.0.1", 21},
    };
    for (const auto& [reply, host, port] : named) {
        const auto target = PassiveTargetOf(reply);
        // ASSERT rather than EXPECT, because the lines below dereference the optional.
        ASSERT_TRUE(target) << reply;
        EXPECT_EQ(target->host, host) << reply;
        EXPECT_EQ(target->port, port) << reply;
    }
    // In order: five numbers instead of six, port 0, a number above 255, one of four digits, wrong
    // separators, no numbers, and a bare code. Each must yield an empty optional rather than a
    // partly filled target.
    for (const char* malformed : {"227 Entering Passive Mode (127,0,0,1,4)\r\n", "227 Entering Passive Mode (127,0,0,1,0,0)\r\n",
             "227 Entering Passive Mode (127,0,0,1,256,1)\r\n", "227 Entering Passive Mode (127,0,0,1,1234,1)\r\n",
             "227 Entering Passive Mode (127;0;0;1;4;1)\r\n", "227 Entering Passive Mode\r\n", "227"})
        EXPECT_FALSE(PassiveTargetOf(malformed)) << malformed;
}

// Switches the transfer fixture to passive mode. Each test scripts what the server expects and
// answers, then connects and runs the client against it. A command that is missing, extra or out
// of order shows up in expectScriptPlayed() or sentAfterLogin().
class PassiveTest : public TransferTest {
protected:
    PassiveTest() { ftp.Passive = true; }

    // Scripts the opening of one passive data connection. It must come before the REST, RETR, STOR
    // or LIST step, because the client opens the connection before it sends the transfer command.
    // The server is returned so that further steps can be chained.
    ScriptedFtpServer& epsv() { return server.expect("EPSV").listenPassive(epsvReply()).acceptData(); }
};

// One operation with the commands it should send after login, in order, and the transfer type
// expected in the success event.
struct PassiveCase {
    const char* name;
    Op op;
    Lines sent;
    const char* type;
};

class PassiveTransfers : public PassiveTest, public ::testing::WithParamInterface<PassiveCase> {};

TEST_P(PassiveTransfers, RunOverTheConnectionTheClientOpens)
{
    const PassiveCase& c = GetParam();
    greetAndLogin();
    epsv();
    switch (c.op) {
    case Op::list:
        server.expect("LIST").send("150 Go\r\n").sendData(FILE_LINE).closeData();
        break;
    case Op::download:
        server.expect("RETR f").send("150 Go\r\n").sendData("bytes").closeData();
        break;
    case Op::downloadRestore:
        // The local file already holds "part", 4 bytes, so the client asks for the rest from byte
        // 4. "more" is appended to it, and the file must read "partmore" below.
        server.expect("REST 4").send("350 ok\r\n").expect("RETR f").send("150 Go\r\n").sendData("more").closeData();
        break;
    case Op::upload:
        server.expect("STOR f").send("150 Go\r\n").receiveData();
        break;
    case Op::uploadRestore:
        // Resuming at byte 2 of "data" leaves only "ta" to be sent.
        server.expect("REST 2").send("350 ok\r\n").expect("STOR f").send("150 Go\r\n").receiveData();
        break;
    }
    // The closing reply is common to all five operations and follows the end of the data
    // connection.
    server.send("226 Done\r\n");
    connect();
    run(c.op);
    // The order matters: the transfer reports its stop before the success, which depends on the
    // closing 226.
    EXPECT_EQ(events.log, (Lines{"start", "stop", std::string("success ") + c.type}));
    EXPECT_EQ(ftp.DataSocket, nullptr);
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), c.sent);
    switch (c.op) {
    case Op::list:
        EXPECT_EQ(events.items, Lines{FILE_LINE.substr(0, FILE_LINE.size() - 2)});
        break;
    case Op::download:
        EXPECT_EQ(dir.read("new"), "bytes");
        break;
    case Op::downloadRestore:
        EXPECT_EQ(dir.read("down"), "partmore");
        break;
    case Op::upload:
        EXPECT_EQ(server.dataReceived(), "data");
        break;
    case Op::uploadRestore:
        EXPECT_EQ(server.dataReceived(), "ta");
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, PassiveTransfers,
    ::testing::Values(PassiveCase{"List", Op::list, {"EPSV", "LIST"}, "ctList"},
        PassiveCase{"Download", Op::download, {"EPSV", "RETR f"}, "ctDownload"},
        PassiveCase{"DownloadRestore", Op::downloadRestore, {"EPSV", "REST 4", "RETR f"}, "ctDownload"},
        PassiveCase{"Upload", Op::upload, {"EPSV", "STOR f"}, "ctUpload"},
        PassiveCase{"UploadRestore", Op::uploadRestore, {"EPSV", "REST 2", "STOR f"}, "ctUploadRestore"}),
    [](const auto& info) { return std::string(info.param.name); });

// The client remembers the refusal for as long as the connection lasts. The second download
// therefore scripts no EPSV step and starts with PASV at once.
TEST_F(PassiveTest, ARefusedEpsvFallsBackToPasvForTheRestOfTheConnection)
{
    greetAndLogin().expect("EPSV").send("500 EPSV not understood\r\n");
    server.expect("PASV").listenPassive(pasvReply()).acceptData();
    server.expect("RETR f").send("150 Go\r\n").sendData("first").closeData().send("226 Done\r\n");
    server.expect("PASV").listenPassive(pasvReply()).acceptData();
    server.expect("RETR f").send("150 Go\r\n").sendData("second").closeData().send("226 Done\r\n");
    connect();
    ftp.Download("f", local("new"));
    EXPECT_EQ(dir.read("new"), "first");
    ftp.Download("f", local("new"));
    EXPECT_EQ(dir.read("new"), "second");
    EXPECT_EQ(events.log, (Lines{"start", "stop", "success ctDownload", "start", "stop", "success ctDownload"}));
    expectScriptPlayed(server);
    // EPSV appears once for two downloads, while PASV is asked anew each time, since each transfer
    // needs its own data connection.
    EXPECT_EQ(sentAfterLogin(), (Lines{"EPSV", "PASV", "RETR f", "PASV", "RETR f"}));
}

TEST_F(PassiveTest, APasvReplyNamingAnotherHostStillConnectsToTheServer)
{
    // Nothing listens on 127.0.0.2: a client that followed the reply would fail.
    greetAndLogin().expect("EPSV").send("502 no\r\n");
    // The host is given with commas, as it stands inside the 227 reply. Only the address in the
    // reply differs; the script still accepts the data connection at the server itself.
    server.expect("PASV").listenPassive(pasvReply("127,0,0,2")).acceptData();
    server.expect("RETR f").send("150 Go\r\n").sendData("from the server").closeData().send("226 Done\r\n");
    connect();
    ftp.Download("f", local("new"));
    EXPECT_EQ(dir.read("new"), "from the server");
    // The client does not drop the address silently: the status text names both the ignored
    // address and the one used.
    EXPECT_TRUE(events.reported("Passive address 127.0.0.2 ignored: the data connection goes to the server 127.0.0.1"));
    EXPECT_EQ(events.log.back(), "success ctDownload");
    expectScriptPlayed(server);
}

// One pair of server answers that leaves the client without a data port. A null pasv means that
// the client must not send PASV at all. The error for a malformed reply quotes it without its line
// end, whereas a refusal is passed on as the whole reply, CR LF included. Only a refusal logs a
// failure event; the malformed cases leave the log empty.
struct RefusalCase {
    const char* name;
    const char* epsv;
    const char* pasv;  // sent when the EPSV reply is a refusal
    std::string error;
    Lines log;
};

class PassiveRefusals : public PassiveTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PassiveRefusals, EndTheTransferClearlyAndLeaveTheConnectionInStep)
{
    const RefusalCase& c = GetParam();
    greetAndLogin().expect("EPSV").send(c.epsv);
    if (c.pasv)
        server.expect("PASV").send(c.pasv);
    // The NOOP is a probe. Had the client left a reply unread or sent a transfer command,
    // LastReply or the script would no longer match.
    server.expect("NOOP").send("200 fine\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { run(Op::download); }), c.error);
    EXPECT_EQ(events.log, c.log);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    // The local file must not be created before the data connection is there, or a refused
    // transfer would leave an empty file behind.
    EXPECT_FALSE(dir.exists("new"));
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 fine\r\n");
    expectScriptPlayed(server);
}

// What follows EPSV depends on the answer. A 229 without a usable port ends the transfer, with no
// PASV. A 500, or a success code other than 229, leads to PASV. The 227 given to EPSV names a
// well-formed port, 0 * 256 + 1 = 1, and still is not used. A 425 says busy rather than unknown,
// so it is reported as it stands.
INSTANTIATE_TEST_SUITE_P(Replies, PassiveRefusals,
    ::testing::Values(
        RefusalCase{"EpsvWithoutPort", "229 Entering Extended Passive Mode\r\n", nullptr,
            "Malformed passive reply: 229 Entering Extended Passive Mode", {}},
        RefusalCase{"EpsvPortZero", "229 Entering Extended Passive Mode (|||0|)\r\n", nullptr,
            "Malformed passive reply: 229 Entering Extended Passive Mode (|||0|)", {}},
        // Another command's answer to EPSV is read whole and PASV is asked instead.
        RefusalCase{"EpsvAnsweredOtherwise", "200-fine\r\n200 really\r\n", "227 Entering Passive Mode (127,0,0,1,4)\r\n",
            "Malformed passive reply: 227 Entering Passive Mode (127,0,0,1,4)", {}},
        RefusalCase{"EpsvAnsweredAsPasv", "227 Entering Passive Mode (127,0,0,1,0,1)\r\n",
            "227 Entering Passive Mode (127,0,0,1,4)\r\n", "Malformed passive reply: 227 Entering Passive Mode (127,0,0,1,4)", {}},
        RefusalCase{"EpsvBusy", "425 busy\r\n", nullptr, "425 busy\r\n", {"failure ctDownload"}},
        RefusalCase{"PasvWithFiveNumbers", "500 no\r\n", "227 Entering Passive Mode (127,0,0,1,4)\r\n",
            "Malformed passive reply: 227 Entering Passive Mode (127,0,0,1,4)", {}},
        RefusalCase{"PasvNumberTooBig", "500 no\r\n", "227 Entering Passive Mode (127,0,0,1,256,1)\r\n",
            "Malformed passive reply: 227 Entering Passive Mode (127,0,0,1,256,1)", {}},
        RefusalCase{"PasvRefusedToo", "500 no\r\n", "502 no passive mode\r\n", "502 no passive mode\r\n",
            {"failure ctDownload"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PassiveTest, AHandledRefusalOfPassiveModeEndsTheTransferWithoutSuccess)
{
    // The failure counts as handled, so run() below returns without an exception. The test makes
    // sure that this is not mistaken for success: neither start nor success may be logged, and no
    // STOR may go out.
    events.handleFailures = true;
    greetAndLogin().expect("EPSV").send("500 no\r\n").expect("PASV").send("502 not here\r\n");
    connect();
    run(Op::upload);
    EXPECT_EQ(events.log, Lines{"failure ctUpload"});
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), (Lines{"EPSV", "PASV"}));
}

TEST_F(PassiveTest, APassivePortThatNeverAcceptsTimesOutWithTheIdleTimeOutAndKeepsTheControlConnection)
{
    // The idle timeout has to cover the opening of the data connection too, not only waits for
    // replies.
    ftp.IdleTimeOut = 300;
    greetAndLogin().expect("EPSV").listenPassiveFull(epsvReply()).expect("NOOP").send("200 still here\r\n");
    connect();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { run(Op::download); }), "Timed out: the server was silent for 300 ms");
    // A loose upper bound: it leaves room for a slow machine but fails if the wait falls back to a
    // far longer system timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // No transfer command went out: the control connection is in step.
    EXPECT_TRUE(ftp.Connected);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 still here\r\n");
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), (Lines{"EPSV", "NOOP"}));
}

TEST_F(PassiveTest, AnAbortWhileConnectingEndsTheTransfer)
{
    greetAndLogin().expect("EPSV").listenPassiveFull(epsvReply()).expect("QUIT").send("221 bye\r\n");
    connect();
    FromPump abort([&] { ftp.Abort(); });
    // The 229 reply passes through OnStatus just before the client opens the data connection. The
    // abort is posted, not called here, so that it arrives while the client is already waiting for
    // that connection.
    ftp.OnStatus = [&](TComponent*, const std::string& text) {
        if (text.rfind("229 ", 0) == 0)
            abort.post();
    };
    EXPECT_EQ(errorOf([&] { run(Op::download); }), "Transfer aborted");
    EXPECT_EQ(ftp.DataSocket, nullptr);
    // An abort at this point logs nothing, neither a start nor a failure.
    EXPECT_TRUE(events.log.empty());
    // The abort ends only the transfer. The control connection still works, so QUIT goes out and
    // gets its 221 as scripted.
    ftp.Disconnect();
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test
