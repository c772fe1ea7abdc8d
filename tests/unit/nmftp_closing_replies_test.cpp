// The closing reply of a transfer: read whole however the server splits it, taken by the
// transfer it belongs to however the transfer ends, and never confused with a flood.
#include "tests/support/RandomBytes.h"
#include "tests/unit/nmftp_fixture.h"

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string FILE_LINE = "-rw-r--r--   1 ftp  ftp       17 Jan   1 10:00 file.txt\r\n";
const std::string FAILED = "426 transfer failed\r\n";

struct SplitCase {
    const char* name;
    Op op;
    bool dataConnects;  // else the server gives up before it connects
    bool hangsUp;       // after the reply, instead of answering NOOP
};

class SplitClosingReply : public TransferTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitClosingReply, FailsTheTransferAndLeavesTheConnectionInStep)
{
    const SplitCase& c = GetParam();
    greetAndLogin();
    port().expect(c.op == Op::list ? "LIST" : c.op == Op::upload ? "STOR f" : "RETR f").send("150 Go\r\n");
    if (c.dataConnects) {
        server.connectData();
        if (c.op != Op::upload)
            server.sendData(c.op == Op::list ? FILE_LINE : "bytes");
    }
    // The rest of the line comes only after the data connection has closed.
    server.send("426 t");
    if (c.dataConnects) {
        if (c.op == Op::upload)
            server.receiveData();
        else
            server.closeData();
    }
    server.delay(50ms).send("ransfer failed\r\n");
    if (c.hangsUp)
        server.closeControl();
    else
        server.expect("NOOP").send("200 fine\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { run(c.op); }), FAILED);
    EXPECT_EQ(events.log, (Lines{"start", "stop", c.op == Op::list ? "failure ctList" : c.op == Op::upload ? "failure ctUpload" : "failure ctDownload"}));
    EXPECT_EQ(ftp.DataSocket, nullptr);
    if (!c.hangsUp) {
        ftp.DoCommand("NOOP");
        EXPECT_EQ(ftp.LastReply, "200 fine\r\n");
    }
    expectScriptPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(Phases, SplitClosingReply,
    ::testing::Values(SplitCase{"WhileDownloading", Op::download, true, false},
        SplitCase{"WhileListing", Op::list, true, false}, SplitCase{"WhileUploading", Op::upload, true, false},
        SplitCase{"InsteadOfConnectingADownload", Op::download, false, false},
        SplitCase{"InsteadOfConnectingAnUpload", Op::upload, false, false},
        SplitCase{"InsteadOfConnectingThenHangingUp", Op::download, false, true},
        SplitCase{"WhileDownloadingThenHangingUp", Op::download, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, AnUploadTheServerBrokeOffTakesItsLateReplyBeforeTheNextCommands)
{
    // Big enough that the client is still sending when the server resets the data connection.
    const std::string big = dir.write("big", randomBytes(4 << 20, 3)).string();
    greetAndLogin();
    port()
        .expect("STOR big")
        .send("150 Go\r\n")
        .connectData()
        .resetData()
        .delay(200ms)
        .send("552 quota exceeded\r\n")
        .expect("PWD")
        .send("257 \"/\"\r\n")
        .expect("MKD x")
        .send("257 \"/x\" created\r\n");
    connect();
    // The server's reply tells what went wrong, not the broken socket.
    EXPECT_EQ(errorOf([&] { ftp.Upload(big, "big"); }), "552 quota exceeded\r\n");
    ftp.DoCommand("PWD");
    EXPECT_EQ(ftp.LastReply, "257 \"/\"\r\n");
    ftp.MakeDir("x");
    EXPECT_EQ(ftp.LastReply, "257 \"/x\" created\r\n");
    EXPECT_EQ(events.log, (Lines{"start", "stop", "failure ctUpload", "success ctCurrentDir", "success ctMakeDir"}));
    expectScriptPlayed(server);
}

TEST_F(TransferTest, AClosingLineWithoutAReplyCodeFailsTheTransfer)
{
    greetAndLogin();
    port().expect("RETR f").send("150 Go\r\n").connectData().sendData("bytes").closeData().send("all done\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("f", local("new")); }), "all done\r\n");
    EXPECT_EQ(events.log, (Lines{"start", "stop", "failure ctDownload"}));
    expectScriptPlayed(server);
}

TEST_F(TransferTest, AClosingReplyCodeTooBigIsAMalformedReply)
{
    greetAndLogin();
    port()
        .expect("RETR f")
        .send("150 Go\r\n")
        .connectData()
        .sendData("bytes")
        .closeData()
        .send("99999 done\r\n")
        .expect("NOOP")
        .send("200 fine\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("f", local("new")); }), "99999 done\r\n");
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 fine\r\n");
    expectScriptPlayed(server);
}

TEST_F(TransferTest, AFloodOnTheControlConnectionIsCutOffAtItsBound)
{
    std::string flood;
    while (flood.size() < 65536)
        flood += "junk without a reply code\r\n";
    greetAndLogin();
    port()
        .expect("RETR f")
        .send("150 Go\r\n")
        .connectData()
        .sendData("first")
        .sendUntilClosed(flood)
        .sendData("second")
        .closeData();
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("f", local("new")); }),
        "More than 1048576 unread bytes from the server: connection closed");
    EXPECT_FALSE(ftp.Connected);
    EXPECT_EQ(ftp.Buffered(), 0);
    EXPECT_EQ(dir.read("new"), "firstsecond") << "the data connection is not the flooded one";
    expectScriptPlayed(server);
}

class HangUpTest : public TransferTest {
protected:
    // The server connects for the listing, sends it whole and hangs up.
    void listingThenHangUp()
    {
        greetAndLogin().expect("SYST").send("215 UNIX Type: L8\r\n");
        port().expect("LIST").send("150 Go\r\n").connectData().sendData(FILE_LINE).closeData()
            .send("226 done\r\n").closeControl();
        ftp.ParseList = true;
        connect();
    }

    void listsWhole()
    {
        ftp.List();
        ASSERT_NE(ftp.FTPDirectoryList(), nullptr);
        EXPECT_EQ(ftp.FTPDirectoryList()->NameList, (Lines{"file.txt"}));
        EXPECT_EQ(events.log.back(), "success ctList");
        expectScriptPlayed(server);
    }
};

// The server connects, sends everything and hangs up before the client has looked at its
// data socket: the listing is there to take, and the server's going is no failure.
TEST_F(HangUpTest, AServerThatFinishesAndHangsUpBeforeTheAcceptStillDeliversTheListing)
{
    listingThenHangUp();
    listsWhole();
}

// The same when the close has been seen before the data connection is accepted: the peer check
// still knows the server, and takes its connection.
TEST_F(HangUpTest, AServerThatHungUpBeforeTheAcceptIsStillKnownAsTheDataConnectionsPeer)
{
    listingThenHangUp();
    // What a busy machine does now and then: the close comes in before the accept is looked at.
    ftp.OnTransactionStart = [this](TComponent*) {
        while (ftp.Connected)
            platform::waitAndPump();
    };
    listsWhole();
}

}  // namespace
}  // namespace tolvex::test
