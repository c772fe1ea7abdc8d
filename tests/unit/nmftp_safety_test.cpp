// What TNMFTP does against a hostile server or hostile input: data connections only from
// the server, no command with CR, LF or NUL inside, no server name as a local path, and a
// destruction that always completes.
#include "engine/SafeName.h"
#include "tests/support/TempDir.h"
#include "tests/unit/nmftp_fixture.h"

#include <memory>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string FILE_LINE = "-rw-r--r--   1 ftp  ftp       17 Jan   1 10:00 file.txt\r\n";

using SafetyTest = TransferTest;

TEST_F(SafetyTest, ADataConnectionFromAnotherAddressIsClosedAndTheServersAwaited)
{
    greetAndLogin();
    // Passive mode is off here, so the client listens and the server connects to it. That open
    // port is what a third party could reach first.
    port()
        .expect("LIST")
        .send("150 Go\r\n")
        .connectData()
        .sendData(FILE_LINE)
        .closeData()
        .send("226 Done\r\n");
    connect();
    OwnDataConnection intruder(ftp, "127.0.0.2");
    ftp.List();
    // Proves that the foreign connection did reach the client. Without it the test would also pass
    // if that connection had failed by itself.
    EXPECT_TRUE(intruder.connection);
    EXPECT_TRUE(events.reported("Data connection from 127.0.0.2 refused: not the server"));
    EXPECT_EQ(events.items, Lines{FILE_LINE.substr(0, FILE_LINE.size() - 2)});
    EXPECT_EQ(events.log.back(), "success ctList");
    expectScriptPlayed(server);
}

TEST_F(SafetyTest, ThePeerCheckCanBeSwitchedOffForMultiHomedServers)
{
    // The same foreign address as in the test above, but now it is the scripted server that
    // connects from it, and its listing must be taken.
    ftp.CheckDataPeer = false;
    greetAndLogin();
    port()
        .expect("LIST")
        .send("150 Go\r\n")
        .connectDataFrom("127.0.0.2")
        .sendData(FILE_LINE)
        .closeData()
        .send("226 Done\r\n");
    connect();
    ftp.List();
    EXPECT_FALSE(events.reported("Data connection from 127.0.0.2 refused: not the server"));
    EXPECT_EQ(events.items.size(), 1u);
    EXPECT_EQ(events.log.back(), "success ctList");
    expectScriptPlayed(server);
}

const std::string REFUSED = "Refused: a command may not hold CR, LF or NUL";

// The check has to cover every text that ends up in a command, so each operation gets its own
// entry, and Rename one for each of its two names. An embedded line end would let the server read
// a second command, such as the DELE in the first entry.
TEST_F(SafetyTest, NoOperationSendsATextHoldingCrLfOrNul)
{
    // With an empty remote name, Upload takes the name from the local file. The line break
    // therefore comes from the file system and not from an argument.
    const std::string badUpName = dir.write("bad\nname", "x").string();
    // The s suffix matters for texts with a NUL. A plain literal would become a string that ends
    // at the NUL, so "DELE a\0b" would arrive as the harmless "DELE a" and the check would not be
    // tested.
    const std::function<void()> operations[] = {
        [&] { ftp.DoCommand("NOOP\r\nDELE x"); },
        [&] { ftp.DoCommand("DELE a\0b"s); },
        [&] { ftp.ChangeDir("a\nb"); },
        [&] { ftp.MakeDir("new\r"); },
        [&] { ftp.RemoveDir("old\0"s); },
        [&] { ftp.Delete("f\r\nRMD /"); },
        [&] { ftp.Rename("a", "b\r\nDELE c"); },
        [&] { ftp.Rename("a\0x"s, "b"); },
        [&] { ftp.Transaction("NOOP\nDELE x"); },
        [&] { ftp.Download("f\r\nDELE g", local("f")); },
        [&] { ftp.DownloadRestore("f\0g"s, local("up")); },
        [&] { ftp.Upload(up, "x\ny"); },
        [&] { ftp.Upload(badUpName, ""); },
        [&] { ftp.UploadRestore(up, "x\0"s, 0); },
        [&] { ftp.List("-la\r\nDELE x"); },
    };
    // Only one NOOP is scripted. It also shows that the connection is still usable after all the
    // refusals.
    greetAndLogin().expect("NOOP").send("200 fine\r\n");
    connect();
    for (const auto& operation : operations)
        EXPECT_EQ(errorOf(operation), REFUSED);
    EXPECT_TRUE(events.log.empty());
    EXPECT_FALSE(dir.exists("f"));
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 fine\r\n");
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), Lines{"NOOP"});
}

// The number in the message is MAX_WRITE less the 2 characters of the CR LF that ends a command.
const std::string TOO_LONG = "Refused: a command may not be longer than 16382 characters";

TEST_F(SafetyTest, ACommandThatWriteCannotSendWholeIsRefusedBeforeAnythingIsSent)
{
    // Exactly at the limit: 5 characters for "SITE " and MAX_WRITE - 7 for the rest make MAX_WRITE
    // - 2. One more "a" must be refused, while the text itself is sent further down and must
    // arrive whole.
    const std::string longest = "SITE " + std::string(MAX_WRITE - 2 - 5, 'a');
    const std::string name(MAX_WRITE - 2 - 4, 'n');  // one too many after a four-letter command and its blank
    const std::function<void()> operations[] = {
        [&] { ftp.DoCommand(longest + "a"); },
        [&] { ftp.Transaction(longest + "a"); },
        [&] { ftp.Delete(name); },
        [&] { ftp.Rename("a", name); },
        [&] { ftp.Download(name, local("f")); },
        [&] { ftp.DownloadRestore(name, local("down")); },
        [&] { ftp.Upload(up, name); },
        [&] { ftp.UploadRestore(up, name, 0); },
    };
    greetAndLogin().expect(longest).send("200 fine\r\n");
    connect();
    for (const auto& operation : operations)
        EXPECT_EQ(errorOf(operation), TOO_LONG);
    EXPECT_TRUE(events.log.empty());
    EXPECT_FALSE(dir.exists("f"));
    ftp.DoCommand(longest);
    EXPECT_EQ(ftp.LastReply, "200 fine\r\n");
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), Lines{longest});
}

// One set of login texts that must be refused. The error defaults to the one for control
// characters, so only the cases with overlong texts name another.
struct CredentialCase {
    const char* name;
    std::string user;
    std::string password;
    std::string proxyHost;  // "" connects directly
    std::string error = REFUSED;
};

class BadCredentials : public SafetyTest, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(BadCredentials, AreRefusedBeforeConnecting)
{
    const CredentialCase& c = GetParam();
    ftp.UserID = c.user;
    ftp.Password = c.password;
    // With a proxy, the socket goes to the proxy and the real host becomes part of the USER
    // command. That makes the host name a command text as well, subject to the same checks.
    if (!c.proxyHost.empty()) {
        ftp.Proxy = "127.0.0.1";
        ftp.ProxyPort = server.port();
        ftp.Host = c.proxyHost;
    }
    bool socketConnected = false;
    // The event of the base class, raised for the bare socket connection. It must stay silent, as
    // the check comes before the socket is opened.
    ftp.TPowersock::OnConnect = [&](TComponent*) { socketConnected = true; };
    EXPECT_EQ(errorOf([&] { ftp.Connect(); }), c.error);
    EXPECT_FALSE(ftp.Connected);
    EXPECT_FALSE(socketConnected);
    EXPECT_TRUE(events.status.empty());
}

// The overlong cases are one past the limit of 16382: "USER " or "PASS " with 16378 characters
// makes 16383. Through the proxy it is 5 for the command, 4 for the user, 1 for the separator and
// 16373 for the host, again 16383.
INSTANTIATE_TEST_SUITE_P(Texts, BadCredentials,
    ::testing::Values(CredentialCase{"UserWithCrLf", "user\r\nDELE x", "secret", ""},
        CredentialCase{"PasswordWithNul", "user", "sec\0ret"s, ""},
        CredentialCase{"PasswordWithLf", "user", "secret\nDELE x", ""},
        CredentialCase{"ProxyTargetWithCrLf", "user", "secret", "127.0.0.1\r\nDELE x"},
        CredentialCase{"UserTooLong", std::string(16378, 'u'), "secret", "", TOO_LONG},
        CredentialCase{"PasswordTooLong", "user", std::string(16378, 'p'), "", TOO_LONG},
        CredentialCase{"ProxyTargetMakesUserTooLong", "user", "secret", std::string(16373, 'h'), TOO_LONG}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SafetyTest, CredentialsFromThePromptAreCheckedBeforeUser)
{
    ftp.Password = "";
    // The handler supplies the password once the connection is up, too late for the check made
    // before connecting. The credentials must therefore be checked again, before USER.
    ftp.OnAuthenticationNeeded = [&](bool&) { ftp.Password = "a\r\nDELE x"; };
    server.send("220 ready\r\n").expect("QUIT").send("221 bye\r\n");
    server.start();
    EXPECT_EQ(errorOf([&] { ftp.Connect(); }), REFUSED);
    EXPECT_FALSE(ftp.Connected);
    expectScriptPlayed(server);
    // Neither USER nor PASS went out; the client only took its leave.
    EXPECT_EQ(server.commands(), Lines{"QUIT"});
}

TEST(SafeLocalName, OnlyAPlainEntryOfTheCurrentFolderIsSafe)
{
    // A slash, an empty name, "." and ".." are refused, as they lead elsewhere or name a folder. A
    // NUL is refused because file functions stop reading there. A backslash is an ordinary
    // character in a name here, and three dots have no special meaning.
    const std::pair<std::string, bool> cases[] = {
        {"file.txt", true},
        {"...", true},
        {".hidden", true},
        {"a b", true},
        {"back\\slash", true},
        {"имя", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/etc", false},
        {"dir/", false},
        {"a\0b"s, false},
        {"\0"s, false},
        {"../up", false},
    };
    for (const auto& [name, safe] : cases) {
        EXPECT_EQ(IsSafeLocalName(name), safe) << name;
        // RequireSafeLocalName must throw exactly when IsSafeLocalName says no; errorOf gives an
        // empty text when nothing is thrown. The name is captured by an initializer because C++17
        // lambdas cannot capture a structured binding directly.
        EXPECT_EQ(errorOf([&name = name] { RequireSafeLocalName(name); }).empty(), safe) << name;
    }
    EXPECT_EQ(errorOf([] { RequireSafeLocalName("a\0b"s); }),
        "Refused the name \"a\\0b\" from the server: it is no plain local file or folder name");
}

TEST_F(SafetyTest, ADownloadWithoutLocalNameRefusesAServerNameThatIsNoPlainName)
{
    greetAndLogin();
    connect();
    // Carries the name of the temporary folder, so a file found beside that folder can be traced
    // to this test.
    const std::string escape = "../" + dir.path().filename().string() + "-escaped";
    EXPECT_EQ(errorOf([&] { ftp.Download(escape, ""); }),
        "Refused the name \"" + escape + "\" from the server: it is no plain local file or folder name");
    EXPECT_NE(errorOf([&] { ftp.DownloadRestore("sub/file", ""); }), "");
    EXPECT_NE(errorOf([&] { ftp.Download("..", ""); }), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / (dir.path().filename().string() + "-escaped")));
    EXPECT_TRUE(events.log.empty());
    expectScriptPlayed(server);
    // The name is refused before the first command, so the server sees nothing after the login.
    EXPECT_EQ(sentAfterLogin(), Lines{});
}

TEST_F(SafetyTest, DestructionSendsQuitAndSwallowsItsRefusal)
{
    greetAndLogin().expect("QUIT").send("500 no quitting\r\n");
    server.start();
    {
        TComponent owner(nullptr);
        // Not deleted here: the owner destroys it at the end of the block, and that destruction
        // sends the QUIT. The 500 it gets would be an error in a normal Disconnect, but must not
        // escape from a destructor.
        auto* owned = new TNMFTP(&owner);
        owned->Host = "127.0.0.1";
        owned->Port = server.port();
        owned->UserID = "user";
        owned->Password = "secret";
        owned->Connect();
    }
    expectScriptPlayed(server);
    EXPECT_EQ(server.commands(), (Lines{"USER user", "PASS secret", "QUIT"}));
}

TEST_F(SafetyTest, DestructionCompletesWhenTheServerNeverAnswersQuit)
{
    // Never answered: the QUIT must arrive all the same, and the connection close after it.
    greetAndLogin().expect("QUIT").waitForClientClose();
    server.start();
    auto silent = std::make_unique<TNMFTP>(nullptr);
    silent->Host = "127.0.0.1";
    silent->Port = server.port();
    silent->UserID = "user";
    silent->Password = "secret";
    silent->Connect();
    const auto start = std::chrono::steady_clock::now();
    // Destroys the component while it is connected. The wait for the reply to QUIT is bounded, so
    // this must return within the 10 seconds allowed below.
    silent.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    expectScriptPlayed(server);
    EXPECT_EQ(server.commands(), (Lines{"USER user", "PASS secret", "QUIT"}));
}

}  // namespace
}  // namespace tolvex::test
