// Login and logout of TNMFTP against the scripted server.
#include "tests/unit/nmftp_fixture.h"

#include <optional>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// One row describes both the script and the expected result. The error text is the refusing reply
// itself, and its being empty or not also decides whether a QUIT is scripted.
struct LoginCase {
    const char* name;
    const char* userReply;
    std::optional<std::string> passReply;  // PASS is expected only with a reply to it
    Lines log;
    std::string error;  // "" when the login succeeds
};

class LoginPaths : public NmftpTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginPaths, SendsWhatTheReplyAsksForAndReportsTheOutcome)
{
    const LoginCase& c = GetParam();
    server.send("220 ready\r\n").expect("USER user").send(c.userReply);
    Lines sent = {"USER user"};
    if (c.passReply) {
        server.expect("PASS secret").send(*c.passReply);
        sent.push_back("PASS secret");
    }
    // After a refusal the client still says QUIT before it closes, so the script has to answer
    // that too.
    if (!c.error.empty()) {
        server.expect("QUIT").send("221 bye\r\n");
        sent.push_back("QUIT");
    }
    server.start();

    EXPECT_EQ(errorOf([&] { ftp.Connect(); }), c.error);
    EXPECT_EQ(events.log, c.log);
    EXPECT_EQ(ftp.Connected, c.error.empty());
    if (!c.error.empty()) {
        EXPECT_EQ(events.status.back(), "Disconnected");
    }
    expectScriptPlayed(server);
    EXPECT_EQ(server.commands(), sent);
}

// The rows pin the edges of a refusal: 401 and 599 fail the login while 400 and 600 pass. PASS
// follows a 331, whereas a 332 ends the login as connected with nothing more sent.
INSTANTIATE_TEST_SUITE_P(Replies, LoginPaths,
    ::testing::Values(LoginCase{"User230NeedsNoPassword", "230 welcome\r\n", std::nullopt, {"connect"}, ""},
        LoginCase{"User331SendsPassword", "331 password\r\n", "230 in\r\n", {"connect"}, ""},
        LoginCase{"User332SendsNothingMore", "332 account\r\n", std::nullopt, {"connect"}, ""},
        LoginCase{"User400IsNoFailure", "400 odd\r\n", std::nullopt, {"connect"}, ""},
        LoginCase{"User600IsNoFailure", "600 odd\r\n", std::nullopt, {"connect"}, ""},
        LoginCase{"User401Refuses", "401 no\r\n", std::nullopt, {"connection failed", "disconnect"}, "401 no\r\n"},
        LoginCase{"User530Refuses", "530 no\r\n", std::nullopt, {"connection failed", "disconnect"}, "530 no\r\n"},
        LoginCase{"User599Refuses", "599 no\r\n", std::nullopt, {"connection failed", "disconnect"}, "599 no\r\n"},
        LoginCase{"Pass530Refuses", "331 password\r\n", "530 wrong\r\n", {"connection failed", "disconnect"},
            "530 wrong\r\n"},
        LoginCase{"Pass400IsNoFailure", "331 password\r\n", "400 odd\r\n", {"connect"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NmftpTest, AfterAnAbandonedConnectTheNextOneLogsIn)
{
    {
        // This listener merely lets the first attempt complete its connection, so the scripted
        // server sees nothing of it and its script stays untouched for the second attempt.
        PeerListener elsewhere;
        ftp.Port = elsewhere.port();
        // The attempt completes in the very pump that cancels it.
        ftp.TPowersock::OnConnect = [&](TComponent*) { ftp.Cancel(); };
        EXPECT_EQ(errorOf([&] { ftp.Connect(); }), "Connection Canceled");
        EXPECT_FALSE(ftp.Connected);
    }
    // With the handler left in place, the second attempt would be cancelled like the first.
    ftp.TPowersock::OnConnect = nullptr;
    ftp.Port = server.port();
    greetAndLogin();
    server.start();
    ftp.Connect();
    EXPECT_TRUE(ftp.Connected);
    expectScriptPlayed(server);
    EXPECT_EQ(server.commands(), (Lines{"USER user", "PASS secret"}));
}

// The status line for PASS stops after the space, while the raw bytes on the wire prove that the
// real password was sent.
TEST_F(NmftpTest, ReportsTheUserButNeverThePassword)
{
    greetAndLogin();
    server.start();
    ftp.Connect();
    EXPECT_EQ(events.status, (Lines{"220 ready\r\n", "USER user", "331 password\r\n", "PASS ", "230 logged in\r\n"}));
    expectScriptPlayed(server);
    EXPECT_EQ(server.rawControlBytes(), "USER user\r\nPASS secret\r\n");
}

struct PromptCase {
    const char* name;
    const char* user;
    const char* password;
    bool asked;
};

class CredentialPrompt : public NmftpTest, public ::testing::WithParamInterface<PromptCase> {};

// The login script accepts just "user" and "secret", so it also proves that values set inside the
// handler are the ones sent. In the last case both are given beforehand and the handler must stay
// silent.
TEST_P(CredentialPrompt, AsksOnlyForMissingCredentialsAndUsesWhatTheHandlerSet)
{
    const PromptCase& c = GetParam();
    ftp.UserID = c.user;
    ftp.Password = c.password;
    bool asked = false;
    ftp.OnAuthenticationNeeded = [&](bool&) {
        asked = true;
        ftp.UserID = "user";
        ftp.Password = "secret";
    };
    greetAndLogin();
    server.start();
    ftp.Connect();
    EXPECT_EQ(asked, c.asked);
    expectScriptPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(Credentials, CredentialPrompt,
    ::testing::Values(PromptCase{"NoUser", "", "secret", true}, PromptCase{"NoPassword", "user", "", true},
        PromptCase{"Neither", "", "", true}, PromptCase{"Both", "user", "secret", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Host and port name a target the test never reaches, so a login can succeed only through the
// proxy address. The target travels inside the USER argument, yet the status shows the plain user
// name. The 230 to USER makes a PASS unnecessary.
TEST_F(NmftpTest, ThroughAProxyConnectsToTheProxyAndNamesTheTargetInUser)
{
    ftp.Proxy = "127.0.0.1";
    ftp.ProxyPort = server.port();
    ftp.Host = "ftp.example.org";
    ftp.Port = 1;
    server.send("220 proxy\r\n").expect("USER user@ftp.example.org").send("230 in\r\n");
    server.start();
    ftp.Connect();
    EXPECT_TRUE(events.reported("USER user"));
    EXPECT_FALSE(events.reported("USER user@ftp.example.org"));
    expectScriptPlayed(server);
}

TEST_F(NmftpTest, ReadsAMultiLineGreetingCompletelyBeforeUser)
{
    // Were a greeting line taken as the reply to USER, no PASS would follow.
    server.send("220-Welcome\r\n220-second line\r\n indented line\r\n220 ready\r\n")
        .expect("USER user")
        .send("331 password\r\n")
        .expect("PASS secret")
        .send("230 in\r\n");
    server.start();
    ftp.Connect();
    EXPECT_TRUE(events.reported(" indented line\r\n"));
    EXPECT_TRUE(events.reported("220 ready\r\n"));
    expectScriptPlayed(server);
}

// "230 is not the end" has the form of a final line, a code and a space, but its code differs from
// the opening 220 and so it must not end the greeting. Had the greeting been cut short there, its
// remaining lines would be taken as replies to USER and PASS, and PWD would no longer get its 257.
TEST_F(NmftpTest, ABannerWithBlankAndPlainLinesIsReadWholeBeforeUser)
{
    server.send("220-Welcome\r\n\r\nBe nice.\r\n230 is not the end\r\n220-\r\n220 ready\r\n")
        .expect("USER user")
        .send("331 password\r\n")
        .expect("PASS secret")
        .send("230 in\r\n")
        .expect("PWD")
        .send("257 \"/\"\r\n");
    server.start();
    ftp.Connect();
    ftp.DoCommand("PWD");
    EXPECT_EQ(ftp.LastReply, "257 \"/\"\r\n");
    EXPECT_EQ(events.log, (Lines{"connect", "success ctCurrentDir"}));
    expectScriptPlayed(server);
}

class ClosingGreeting : public NmftpTest, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// The pause between the two pieces lets the client see a line without its end, and the error must
// still hold the whole line. The connection then closes without any USER having been read by the
// script.
TEST_P(ClosingGreeting, FailsTheLoginWithTheServersReason)
{
    const auto [first, rest] = GetParam();
    server.send(first).delay(std::chrono::milliseconds(50)).send(rest).closeControl();
    server.start();
    EXPECT_EQ(errorOf([&] { ftp.Connect(); }), std::string(first) + rest);
    // The assertion stops the test here, because front() on an empty list is undefined.
    ASSERT_FALSE(events.log.empty());
    EXPECT_EQ(events.log.front(), "connection failed");
    EXPECT_FALSE(ftp.Connected);
    EXPECT_EQ(events.status.back(), "Disconnected");
    expectScriptPlayed(server);
}

// The pieces cover a complete line, a line cut within its text, and a bare code whose separator
// has not arrived yet.
INSTANTIATE_TEST_SUITE_P(Lines, ClosingGreeting,
    ::testing::Values(std::pair("421 Too many users\r\n", ""), std::pair("421 Too", " many users\r\n"),
        std::pair("426", " odd but closing\r\n")));

// A second login would show up as another USER after the first, so the lone NOOP proves that the
// repeated Connect sent nothing.
TEST_F(NmftpTest, ConnectWhileConnectedAndDisconnectWhileDisconnectedDoNothing)
{
    EXPECT_EQ(errorOf([&] { ftp.Disconnect(); }), "");
    EXPECT_TRUE(events.log.empty());
    greetAndLogin().expect("NOOP").send("200 ok\r\n");
    connect();
    ftp.Connect();
    ftp.DoCommand("NOOP");
    EXPECT_EQ(events.log, Lines{"success ctDoCommand"});
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), Lines{"NOOP"});
}

struct QuitCase {
    const char* name;
    const char* reply;
    std::string error;
};

class Logout : public NmftpTest, public ::testing::WithParamInterface<QuitCase> {};

// A QUIT reply of 301 or 500 raises an error and 221 or 300 does not, but the connection is closed
// and the disconnect event fires in all four cases. The vendor is set to fvUnix first so that the
// reset to fvDetect can be seen.
TEST_P(Logout, ClosesAndResetsTheVendorWhateverQuitAnswers)
{
    greetAndLogin().expect("QUIT").send(GetParam().reply);
    ftp.Vendor = fvUnix;
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Disconnect(); }), GetParam().error);
    EXPECT_FALSE(ftp.Connected);
    EXPECT_EQ(ftp.Vendor, fvDetect);
    EXPECT_EQ(events.log, Lines{"disconnect"});
    EXPECT_EQ(events.status.front(), "QUIT");
    expectScriptPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(Replies, Logout,
    ::testing::Values(QuitCase{"Quit221", "221 bye\r\n", ""}, QuitCase{"Quit300", "300 odd\r\n", ""},
        QuitCase{"Quit301", "301 odd\r\n", "301 odd\r\n"}, QuitCase{"Quit500", "500 no\r\n", "500 no\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The login itself succeeded, so the client leaves in order with a QUIT before the handler's
// exception goes on to the caller of Connect.
TEST_F(NmftpTest, AnErrorOfTheConnectHandlerDisconnectsAndReachesTheCaller)
{
    ftp.OnConnect = [](TComponent*) { throw Exception("handler failed"); };
    greetAndLogin().expect("QUIT").send("221 bye\r\n");
    server.start();
    EXPECT_EQ(errorOf([&] { ftp.Connect(); }), "handler failed");
    EXPECT_FALSE(ftp.Connected);
    EXPECT_EQ(events.status.back(), "Disconnected");
    expectScriptPlayed(server);
}

// The handler runs inside both Connect calls, so its TYPE command shows up once on each control
// connection. It replaces the fixture's handler, which is why no "connect" is logged. The second
// login is answered with 230 at once and needs no PASS.
TEST_F(NmftpTest, TheConnectHandlerMayRunCommandsAndTheComponentConnectsAgainAfterwards)
{
    ftp.OnConnect = [&](TComponent*) { ftp.Mode(3); };
    greetAndLogin().expect("TYPE L 8").send("200 type set\r\n").expect("QUIT").send("221 bye\r\n");
    server.acceptControl()
        .send("220 again\r\n")
        .expect("USER user")
        .send("230 in\r\n")
        .expect("TYPE L 8")
        .send("200 type set\r\n");
    server.start();
    ftp.Connect();
    ftp.Disconnect();
    ftp.Connect();
    EXPECT_EQ(events.log, (Lines{"success ctDoCommand", "disconnect", "success ctDoCommand"}));
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test
