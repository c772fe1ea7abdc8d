// Replies that cannot belong to their command, and files or transfers whose sizes lie.
#include "tests/unit/nmftp_fixture.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Seen: a server answered a broken transfer two seconds late, and from then on every command
// got the previous one's reply.
TEST_F(TransferTest, TheRepliesAnAbortedTransferOwesAreTakenHoweverLateTheyCome)
{
    // Aborting from the packet event puts the abort in the middle of the transfer, when the 150
    // has been read and data is flowing.
    ftp.OnPacketRecvd = [&](TComponent*) { ftp.Abort(); };
    greetAndLogin();
    // An abort leaves two replies owed, one to RETR and one to ABOR, and here both arrive in a
    // single send after 1.5 seconds. Were either left unread, CWD would be paired with it instead
    // of with its own 550.
    port()
        .expect("RETR big")
        .send("150 Opening\r\n")
        .connectData()
        .sendDataUntilClosed(std::string(4096, 'b'))
        .expect("ABOR")
        .delay(1500ms)
        .send("426 Transfer aborted\r\n226 ABOR ok\r\n")
        .expect("CWD nothere")
        .send("550 no such folder\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("big", local("big")); }), "Transfer aborted");
    EXPECT_EQ(errorOf([&] { ftp.ChangeDir("nothere"); }), "550 no such folder\r\n");
    // The aborted download logs its start but neither a stop nor an outcome, so the next entry
    // already belongs to CWD.
    EXPECT_EQ(events.log, (Lines{"start", "failure ctChangeDir"}));
    expectScriptPlayed(server);
}

// A server that never answers the transfer command is given up once ABOR goes unanswered
// too: the connection closes rather than guessing which reply is which.
TEST_F(TransferTest, AnAbortThatTheServerNeverAnswersClosesTheConnection)
{
    ftp.IdleTimeOut = 300;
    bool aborted = false;
    TThreadTimer abortOnceSent(nullptr);
    abortOnceSent.SetInterval(5);
    abortOnceSent.SetOnTimer([&](TComponent*) {
        // The timer polls what the server has received, because an abort before RETR has gone out
        // would never reach the wait this test is about. The flag keeps later ticks from aborting
        // again.
        const Lines sent = server.commands();
        if (!aborted && std::find(sent.begin(), sent.end(), "RETR f") != sent.end()) {
            aborted = true;
            ftp.Abort();
        }
    });
    greetAndLogin();
    // Neither RETR nor ABOR gets a reply, and the script can finish only when the client closes
    // the connection itself.
    port().expect("RETR f").expect("ABOR").waitForClientClose();
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("f", local("new")); }),
        "Transfer aborted; Out of step with the server (Timed out: the server was silent for 300 ms): connection closed");
    EXPECT_FALSE(ftp.Connected);
    expectScriptPlayed(server);
}

TEST_F(TransferTest, APassiveDataConnectionIsNotReadIntoMemoryBeforeTheTransferStarts)
{
    ftp.Passive = true;
    const std::string data(48 * 1024, 'd');  // well within the kernel's buffers
    // The data is sent 300 ms before the 150, which leaves the 5 ms timer a long window in which
    // bytes are available but the transfer has not started. The block has to fit the kernel's
    // buffers, since the 150 follows it in the script while the client is not reading yet.
    greetAndLogin()
        .expect("EPSV")
        .listenPassive(epsvReply())
        .acceptData()
        .expect("RETR f")
        .sendData(data)
        .delay(300ms)
        .send("150 Go\r\n")
        .closeData()
        .send("226 done\r\n");
    connect();
    bool started = false;
    std::int64_t heldInMemory = 0;
    ftp.OnTransactionStart = [&](TComponent*) { started = true; };
    TThreadTimer sample(nullptr);
    sample.SetInterval(5);
    sample.SetOnTimer([&](TComponent*) {
        // Samples count only until the start event, as buffering is normal once the transfer runs.
        if (ftp.DataSocket && !started)
            heldInMemory = std::max(heldInMemory, ftp.DataSocket->Buffered());
    });
    ftp.Download("f", local("new"));
    EXPECT_EQ(heldInMemory, 0);
    EXPECT_EQ(dir.read("new"), data);
    expectScriptPlayed(server);
}

// A read as large as the bound of unread bytes, on top of an unfinished line, passed it.
TEST_F(NmftpTest, ALongReplyIsNoFloodWhateverTheChunkSize)
{
    ftp.ChunkSize = 1 << 20;
    std::string reply = "211-status\r\n";
    // Each filler line takes 1 + 998 + 2 = 1001 bytes, so the loop stops after 3143 lines, just
    // past 3 MiB and well below the limit of 10000 lines. The leading space keeps a filler line
    // from looking like the closing "211 ".
    while (reply.size() < (3u << 20))
        reply += " " + std::string(998, 's') + "\r\n";
    reply += "211 end\r\n";
    greetAndLogin().expect("STAT").send(reply);
    connect();
    ftp.DoCommand("STAT");
    EXPECT_EQ(events.log, Lines{"success ctDoCommand"});
    expectScriptPlayed(server);
}

// The announced size is above 4294967296, so it survives into the message only if it is held in
// more than 32 bits. The closing 226 does not outweigh the missing bytes.
TEST_F(TransferTest, ADownloadShorterThanAnnouncedFailsAndKeepsThePartialFile)
{
    greetAndLogin();
    port()
        .expect("RETR f")
        .send("150 Opening f (5000000000 bytes)\r\n")
        .connectData()
        .sendData("0123456789")
        .closeData()
        .send("226 done\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("f", local("new")); }),
        "Transfer incomplete: 10 of 5000000000 bytes arrived; the partial file is kept");
    EXPECT_EQ(dir.read("new"), "0123456789");
    EXPECT_EQ(events.log, (Lines{"start", "stop"}));
    expectScriptPlayed(server);
}

// Files under /proc report a size of 0 although reading them yields text, so an upload that
// trusted the reported size would send nothing.
TEST_F(TransferTest, AnUploadReadsAFileToItsRealEndWhateverSizeItReports)
{
    std::ifstream in("/proc/version");
    std::stringstream content;
    content << in.rdbuf();
    ASSERT_FALSE(content.str().empty());
    greetAndLogin();
    port().expect("STOR v").send("150 Go\r\n").connectData().receiveData().send("226 stored\r\n");
    connect();
    ftp.Upload("/proc/version", "v");
    expectScriptPlayed(server);
    EXPECT_EQ(server.dataReceived(), content.str());
    EXPECT_EQ(events.log, (Lines{"start", "stop", "success ctUpload"}));
}

// Opening a fifo without a writer can block, and /dev/zero has no end, so the check must come
// before any reading. The NOOP as sole command after the login proves that not even a PORT went
// out.
TEST_F(TransferTest, AnUploadOfWhatIsNoRegularFileIsRefusedBeforeAnythingIsSent)
{
    const std::string fifo = local("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    greetAndLogin().expect("NOOP").send("200 ok\r\n");
    connect();
    for (const std::string& name : {fifo, std::string("/dev/zero"), dir.path().string()})
        EXPECT_EQ(errorOf([&] { ftp.Upload(name, "x"); }), "Refused: " + name + " is not a regular file");
    EXPECT_TRUE(events.log.empty());
    ftp.DoCommand("NOOP");
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), Lines{"NOOP"});
}

// A 200 is normally a success, but without a folder in the reply PWD has no result to give. The
// NOOP then shows that the failed command left replies and commands paired.
TEST_F(NmftpTest, APwdAnsweredWithoutAFolderIsNoSuccess)
{
    greetAndLogin().expect("PWD").send("200 fine\r\n").expect("NOOP").send("200 ok\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.DoCommand("PWD"); }), "200 fine\r\n");
    EXPECT_EQ(events.log, Lines{"failure ctCurrentDir"});
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 ok\r\n");
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test
