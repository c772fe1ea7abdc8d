// A Windows server in its default listing style, through TNMFTP and the scripted server:
// its folders must show, whatever SYST said.
#include "tests/unit/nmftp_fixture.h"

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// Plays one DOS-style listing, a folder and a file, through a complete LIST transfer and checks
// the parsed columns. It runs once per SYST reply, Windows and Unix, and expects the same result,
// so the format must be recognised from the lines themselves.
class DosListing : public TransferTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DosListing, FoldersAndFilesAreListed)
{
    ftp.ParseList = true;
    greetAndLogin().expect("SYST").send(GetParam());
    port()
        .expect("LIST")
        .send("150 Opening ASCII mode data connection\r\n")
        .connectData()
        .sendData("01-16-02  11:14AM       <DIR>          epsgroup\r\n"
                  "04-27-10  05:12PM                   35 file.txt\r\n")
        .closeData()
        .send("226 Transfer complete\r\n");
    connect();

    ftp.List();
    ASSERT_NE(ftp.FTPDirectoryList(), nullptr);
    EXPECT_EQ(ftp.FTPDirectoryList()->NameList, (Lines{"epsgroup", "file.txt"}));
    // The lists run in parallel: index 0 is the folder in all of them. "<DIR>" gives it the
    // attribute "d" and, having no size, "0" below.
    EXPECT_EQ(ftp.FTPDirectoryList()->AttributeList, (Lines{"d", "-"}));
    EXPECT_EQ(ftp.FTPDirectoryList()->SizeList, (Lines{"0", "35"}));
    EXPECT_EQ(ftp.FTPDirectoryList()->DateList, (Lines{"01-16-02 11:14AM", "04-27-10 05:12PM"}));
    EXPECT_EQ(events.log.back(), "success ctList");
    expectScriptPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(Syst, DosListing, ::testing::Values("215 Windows_NT\r\n", "215 UNIX Type: L8\r\n"),
    [](const auto& info) { return info.index == 0 ? std::string("WindowsNt") : std::string("Unix"); });

}  // namespace
}  // namespace tolvex::test
