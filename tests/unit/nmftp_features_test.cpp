// What FEAT offers after the login, and the parsed listing through MLSD with LIST behind it.
#include "tests/unit/nmftp_fixture.h"

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// Scripts a server's answer to FEAT and checks what the client makes of it: the remembered
// features, the OPTS commands that follow, and whether a listing goes through MLSD or LIST. The
// FEAT exchange is queued right after the login, the transfers behind it. This line stands for the
// LIST result, so finding its name in the parsed list shows which command supplied it.
const std::string LIST_LINE = "-rw-r--r--   1 ftp  ftp       17 Jan   1 10:00 listed.txt\r\n";

// Both switches are set before any connect, because FEAT is sent as part of it. The helpers append
// to the one script, so they must be called in the order the client will send.
class FeaturesTest : public TransferTest {
protected:
    FeaturesTest()
    {
        ftp.UseFeatures = true;
        ftp.ParseList = true;
    }

    ScriptedFtpServer& listing(const std::string& command, const std::string& data)
    {
        return port().expect(command).send("150 Here it comes\r\n").connectData().sendData(data).closeData().send("226 Done\r\n");
    }
    ScriptedFtpServer& offering(const std::string& featReply)
    {
        return greetAndLogin().expect("FEAT").send(featReply);
    }
    ScriptedFtpServer& listedByList()
    {
        // The comma only sequences two steps: the SYST exchange is queued first, then the LIST
        // transfer, whose script is returned.
        return server.expect("SYST").send("215 UNIX Type: L8\r\n"), listing("LIST", LIST_LINE);
    }
};

TEST_F(FeaturesTest, FeatIsRememberedAndUtf8IsSwitchedOnWhereOffered)
{
    offering("211-Features:\r\n MLST type*;size*;modify*;\r\n UTF8\r\n mdtm\r\n211 End\r\n")
        .expect("OPTS UTF8 ON")
        .send("200 ok\r\n");
    connect();
    // Feature names are kept in upper case and without their facts: "mdtm" becomes MDTM, and the
    // MLST line leaves just MLST.
    EXPECT_EQ(ftp.Features(), (std::set<std::string>{"MLST", "UTF8", "MDTM"}));
    expectScriptPlayed(server);
}

TEST_F(FeaturesTest, AServerWithoutFeatListsAsBefore)
{
    offering("500 FEAT not understood\r\n");
    listedByList();
    connect();
    EXPECT_TRUE(ftp.Features().empty());
    ftp.List();
    EXPECT_EQ(ftp.FTPDirectoryList()->NameList, Lines{"listed.txt"});
    expectScriptPlayed(server);
    // No MLSD is tried once FEAT was refused.
    EXPECT_EQ(sentAfterLogin(), (Lines{"FEAT", "SYST", "PORT *", "LIST"}));
}

TEST_F(FeaturesTest, MlsdGivesTheListWithoutItsFolderEntriesAndNamesKeepTheirBytes)
{
    // MLST offered says MLSD is, as pyftpdlib and vsftpd announce it.
    offering("211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n");
    // The name starts after the first blank behind the facts, so the double blank in "a  b"
    // belongs to it. The entries typed cdir and pdir are left out of the list, yet OnListItem
    // still sees all four raw lines.
    listing("MLSD", "type=cdir;modify=20260101000000; .\r\ntype=pdir; ..\r\n"
                    "type=dir;modify=20260101000000; sub\r\ntype=file;size=17;modify=20260101000000; a  b\xe9.txt\r\n");
    connect();
    ftp.List();
    const TFTPDirectoryList& list = *ftp.FTPDirectoryList();
    EXPECT_EQ(list.NameList, (Lines{"sub", "a  b\xe9.txt"}));
    EXPECT_EQ(list.SizeList[1], "17");
    EXPECT_EQ(list.AttributeList[0].front(), 'd');
    EXPECT_EQ(list.AttributeList[1].front(), '-');
    EXPECT_EQ(events.items.size(), 4u);
    EXPECT_EQ(events.log.back(), "success ctList");
    expectScriptPlayed(server);
    // A listing through MLSD needs no SYST.
    EXPECT_EQ(sentAfterLogin(), (Lines{"FEAT", "PORT *", "MLSD"}));
}

// Without the mode a listing shows only what this user may do ("-rw-"), not the rights ls shows.
TEST_F(FeaturesTest, FactsTheListingShowsButTheServerDoesNotSendAreAskedFor)
{
    // A star marks a fact the server already sends. OPTS is due when a useful fact lacks it, as
    // unix.mode does in the first case, and then names all the useful facts offered, in lower
    // case, leaving out unix.uid and unique.
    struct Case {
        const char* feat;
        const char* opts;  // nothing when no OPTS MLST is due
    } cases[] = {
        {" MLST type*;perm*;size*;modify*;unix.mode;unix.uid;unique;\r\n", "OPTS MLST type;perm;size;modify;unix.mode;"},
        {" MLST Type*;Size;\r\n", "OPTS MLST type;size;"},
        {" MLST type*;size*;modify*;unix.mode*;\r\n", nullptr},
        {" MLST unique;lang;\r\n", nullptr},
        {" MDTM\r\n", nullptr},
    };
    for (const Case& c : cases) {
        // The features are learnt at login, so each case needs a fresh server and client.
        ScriptedFtpServer played;
        played.send("220 ready\r\n").expect("USER user").send("331 password\r\n").expect("PASS secret");
        played.send("230 logged in\r\n").expect("FEAT").send(std::string("211-Features:\r\n") + c.feat + "211 End\r\n");
        if (c.opts)
            played.expect(c.opts).send("200 MLST OPTS ok\r\n");
        played.expect("QUIT").send("221 bye\r\n");
        played.start();
        TNMFTP client(nullptr);
        client.Host = "127.0.0.1";
        client.Port = played.port();
        client.UserID = "user";
        client.Password = "secret";
        client.UseFeatures = true;
        client.Connect();
        client.Disconnect();
        SCOPED_TRACE(c.feat);
        expectScriptPlayed(played);
    }
}

// MLSD that is refused, or that gives nothing a listing can show, leaves the list to LIST.
struct FallbackCase {
    const char* name;
    // Queues the server's side of the MLSD attempt, from its PORT on; the LIST exchange is
    // appended afterwards.
    std::function<void(ScriptedFtpServer&)> mlsd;
};

class MlsdFallback : public FeaturesTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(MlsdFallback, LeavesTheListToList)
{
    offering("211-Features:\r\n MLSD\r\n211 End\r\n");
    GetParam().mlsd(server);
    listedByList();
    connect();
    ftp.List();
    EXPECT_EQ(ftp.FTPDirectoryList()->NameList, Lines{"listed.txt"});
    EXPECT_EQ(events.log.back(), "success ctList");
    // Two listing commands ran, but the caller asked for one list, so the abandoned attempt must
    // not report a success of its own.
    EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "success ctList"), 1);
    expectScriptPlayed(server);
}

// MLSD fails to help in three ways: an error reply before any data, a transfer without lines, and
// a line with a size but no type. The last two end in 226, so a good reply alone is not enough to
// keep the result.
INSTANTIATE_TEST_SUITE_P(Replies, MlsdFallback,
    ::testing::Values(FallbackCase{"Refused", [](ScriptedFtpServer& s) { s.expectAny().send("200 ok\r\n").expect("MLSD").send("500 no\r\n"); }},
        FallbackCase{"Empty", [](ScriptedFtpServer& s) {
                         s.expectAny().send("200 ok\r\n").expect("MLSD").send("150 go\r\n").connectData().closeData().send("226 Done\r\n");
                     }},
        FallbackCase{"WithoutTypes", [](ScriptedFtpServer& s) {
                         s.expectAny().send("200 ok\r\n").expect("MLSD").send("150 go\r\n").connectData().sendData("size=17; a.txt\r\n").closeData().send("226 Done\r\n");
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::test
