// Replies that cannot belong to their command, and files or transfers whose sizes lie.
#include "tests/unit/nmftp_fixture.h"

#include <fstream>
#include <sstream>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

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
