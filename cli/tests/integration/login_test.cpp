// Logging in: where the password comes from, refused logins, no server, the proxy, and the
// conversation shown without the password.
#include "cli/tests/support/CliFixture.h"
#include "tests/support/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>

namespace tolvex::cli::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Starts the client as a program for each case and judges a login by its exit status, standard
// output and standard error. Login and FromNetrc each have a pwd helper that varies where the
// password comes from and then runs a single pwd, so a login that worked shows as "/" on standard
// output. The tests without a fixture use a closed port, a listener that accepts nobody, or a
// scripted server that gets its whole script before start() and is checked once the client has
// ended. Status 3 stands for a connection or login that failed, 2 for a password that could not be
// obtained.
class Login : public CliAgainstServer {
protected:
    // pwd after logging in with the password from the environment (nullopt: none) and the given options.
    CliResult pwd(std::optional<std::string> environmentPassword, std::vector<std::string> options = {}) const
    {
        options.insert(options.end(), {"127.0.0.1", "pwd"});
        CliRun run = runFor(options);
        // Assigned for nullopt too, so it replaces any value the run already holds under this
        // name.
        run.environment["TOLVEX_PASSWORD"] = std::move(environmentPassword);
        return runCli(run);
    }
};

TEST_F(Login, TheEnvironmentGivesThePassword)
{
    const CliResult result = pwd(server.password());
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/\n");
}

TEST_F(Login, ARefusedLoginIsStatusThreeWithTheServersReply)
{
    const CliResult result = pwd("wrong");
    EXPECT_EQ(result.exitCode, 3) << result;
    // MatchesRegex has to match the whole text, so a second line on standard error would fail the
    // test.
    EXPECT_THAT(result.err, MatchesRegex("tolvex-cli: open: 530 [^\n]*\n"));
    EXPECT_EQ(result.out, "");
}

TEST_F(Login, APasswordFileGivesItsFirstLineAndComesBeforeTheEnvironment)
{
    // The CR LF and the second line are there to be dropped: if either were sent as part of the
    // password, the server would refuse it.
    local.write("right", server.password() + "\r\nsecond line\n");
    local.write("wrong", "not-it\n");
    // The environment holds a wrong password, so status 0 can come only from the file.
    const CliResult right = pwd("wrong", {"--password-file", (local.path() / "right").string()});
    EXPECT_EQ(right.exitCode, 0) << right;
    // The other way round: the right password waits in the environment, and status 3 shows that
    // the client does not fall back to it when the file's is refused.
    const CliResult wrong = pwd(server.password(), {"--password-file", (local.path() / "wrong").string()});
    EXPECT_EQ(wrong.exitCode, 3) << wrong;
    EXPECT_THAT(wrong.err, HasSubstr("530"));
}

TEST_F(Login, AnUnreadablePasswordFileIsAUsageErrorAndNothingIsSent)
{
    const CliResult result = pwd(server.password(), {"-v", "--password-file", (local.path() / "missing").string()});
    EXPECT_EQ(result.exitCode, 2) << result;
    // With -v the conversation goes to standard error as well. The pattern covers the whole text
    // and allows one line, so a greeting or a USER there would fail it.
    EXPECT_THAT(result.err, MatchesRegex("tolvex-cli: open: cannot read the password file [^\n]*missing[^\n]*\n"));
}

TEST_F(Login, WithoutTerminalOrPasswordTheRunStopsAsking)
{
    const CliResult result = pwd(std::nullopt);
    // Status 2 rather than 3: the run ends for want of a password, not because the server refused
    // one.
    EXPECT_EQ(result.exitCode, 2) << result;
    EXPECT_THAT(result.err, HasSubstr("no terminal to ask on"));
}

TEST_F(Login, VerboseShowsTheConversationOnStderrButNeverThePassword)
{
    const CliResult result = pwd(server.password(), {"-v"});
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/\n");
    // Each part joins a command to the code of its reply, which proves that the two are
    // neighbours; AllOf does not check the order of the parts. "PASS \n" shows the command with
    // nothing where the password would stand.
    EXPECT_THAT(result.err, AllOf(HasSubstr("220 "), HasSubstr("USER tester\n331 "), HasSubstr("PASS \n230 "),
                                  HasSubstr("TYPE I\n200 "), HasSubstr("PWD\n257 "), HasSubstr("QUIT\n221 ")));
    EXPECT_THAT(result.err, Not(HasSubstr(server.password())));
}

TEST_F(Login, ATimeOutLeavesAQuickServerAlone)
{
    // -t counts milliseconds, so this allows five seconds for each wait.
    const CliResult result = pwd(server.password(), {"-t", "5000"});
    EXPECT_EQ(result.exitCode, 0) << result;
}

TEST(LoginFailure, NoServerIsStatusThreeWithWhatWentWrong)
{
    // Free, and one the kernel hands to no listener or connection of the tests alongside.
    const std::uint16_t closed = tolvex::test::freeLoopbackPort();
    const std::string refused = "127.0.0.1:" + std::to_string(closed) + ": connection refused (Connection Failed)";
    // Too long for any name: refused before a look-up could leave the machine.
    const std::string unknown(300, 'x');
    // The first three cases give the same port through -P, through HOST:PORT and as an argument of
    // open, and expect the same message.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-P", std::to_string(closed), "127.0.0.1", "pwd"}, "open: " + refused},
        {{"127.0.0.1:" + std::to_string(closed), "pwd"}, "open: " + refused},
        {{"-c", "open 127.0.0.1 " + std::to_string(closed) + "; pwd"}, "open: " + refused},
        {{"--proxy", "127.0.0.1:" + std::to_string(closed), "ftp.example.org", "pwd"},
         "open: proxy " + refused},
        {{unknown, "pwd"}, "open: " + unknown + ": host not found"},
        {{"-c", "pwd"}, "pwd: not connected (open HOST first)"},
    };
    for (const auto& [args, message] : cases) {
        const CliResult result = runArgs(args);
        EXPECT_EQ(result.exitCode, 3) << result;
        // Compared whole: in the case "open ...; pwd" the failed open must be the last thing
        // reported, with no second line from pwd.
        EXPECT_EQ(result.err, "tolvex-cli: " + message + "\n") << result;
    }
}

class FromNetrc : public CliAgainstServer {
protected:
    // pwd with HOME holding a ~/.netrc of this text and mode, neither -u nor TOLVEX_PASSWORD given.
    CliResult pwd(const std::string& text, std::filesystem::perms mode)
    {
        // The mode is set after writing, because one of the modes tested takes away the owner's
        // right to write. It has to be in place before the client starts, which judges the file by
        // it.
        std::filesystem::permissions(home.write(".netrc", text), mode);
        CliRun run;
        run.args = {"--tls", "off", "-P", port(), "127.0.0.1", "pwd"};
        run.environment["HOME"] = home.path().string();
        run.environment["TOLVEX_PASSWORD"] = std::nullopt;
        return runCli(run);
    }

    // Shared by the pwd calls of one test, so a later call writes the same .netrc again.
    tolvex::test::TempDir home{"tolvex-cli-home"};
};

TEST_F(FromNetrc, AnOwnerOnlyFileGivesLoginAndPassword)
{
    using std::filesystem::perms;
    // The entry for another machine comes first, so a client that took the first entry instead of
    // the one for its host would log in as x and fail.
    const std::string text = "machine elsewhere login x password y\nmachine 127.0.0.1 login " + server.user() +
                             " password " + server.password() + "\n";
    // The read-only mode comes last: pwd writes the file anew in each round, and a file left
    // read-only could refuse that.
    for (const perms mode : {perms::owner_read | perms::owner_write, perms::owner_read}) {
        const CliResult result = pwd(text, mode);
        EXPECT_EQ(result.exitCode, 0) << result;
        EXPECT_EQ(result.out, "/\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(FromNetrc, AFileTheGroupOrOthersMayReadOrChangeIsIgnoredWithAWarning)
{
    using std::filesystem::perms;
    const perms owner = perms::owner_read | perms::owner_write;
    // Each round adds a single right to 0600, giving 0640 and then 0602, so reading by the group
    // and writing by others are each enough for the file to be ignored.
    for (const perms extra : {perms::group_read, perms::others_write}) {
        const CliResult result = pwd(
            "machine 127.0.0.1 login " + server.user() + " password " + server.password() + "\n", owner | extra);
        EXPECT_EQ(result.exitCode, 3) << "anonymous is refused\n" << result;
        EXPECT_THAT(result.err, HasSubstr(".netrc ignored: others may read or change it (chmod 600 it)"));
        EXPECT_THAT(result.err, Not(HasSubstr(server.password())));
    }
}

// A listener whose accept queue is full lets a connect hang, as an unreachable host would.
TEST(LoginFailure, ATimeOutEndsAConnectThatHangs)
{
    using tolvex::test::UniqueFd;
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = tolvex::test::loopbackAddress("127.0.0.1", 0);
    // Port 0 lets the kernel pick a free port, which localPort reads back below.
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The smallest backlog, and nothing here calls accept, so a few connections are enough to fill
    // the queue.
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    const std::uint16_t port = tolvex::test::localPort(listener.get());
    std::vector<UniqueFd> queued;
    // The sockets do not block, so connect returns at once even when the queue is full, and its
    // result does not matter. They stay in queued until the test ends, because closing them could
    // make room.
    for (int i = 0; i < 3; ++i) {
        queued.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        address = tolvex::test::loopbackAddress("127.0.0.1", port);
        ::connect(queued.back().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    const auto start = std::chrono::steady_clock::now();
    const CliResult result = runArgs({"-t", "300", "-P", std::to_string(port), "127.0.0.1", "pwd"});
    EXPECT_EQ(result.exitCode, 3) << result;
    EXPECT_EQ(result.err, "tolvex-cli: open: 127.0.0.1:" + std::to_string(port) + ": timed out (Connection Timed out)\n");
    // Far more than the 300 ms asked for, to leave room on a busy machine, yet well short of the
    // time the kernel itself would keep trying to connect.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(LoginAnonymous, WithoutUserItIsAnonymousWithAnEmailShapedPassword)
{
    tolvex::test::ScriptedFtpServer server;
    scriptLogin(server, "anonymous", "tolvex@example.com")
        .expect("QUIT")
        .send("221 bye\r\n");
    server.start();
    CliRun run;
    run.args = {"--tls", "off", "-v", "-P", std::to_string(server.port()), "127.0.0.1", "quit"};
    // The script expects the e-mail shaped password, so a client that sent this one would leave
    // the script unfinished.
    run.environment["TOLVEX_PASSWORD"] = "not for anonymous";
    const CliResult result = runCli(run);
    tolvex::test::expectScriptPlayed(server);
    EXPECT_EQ(result.exitCode, 0) << result;
}

TEST(LoginThroughProxy, TheProxyLearnsTheTargetFromTheUserName)
{
    tolvex::test::ScriptedFtpServer proxy;
    scriptLogin(proxy, "tester@ftp.example.org")
        .expect("PWD")
        .send("257 \"/far away\"\r\n")
        .expect("QUIT")
        .send("221 bye\r\n");
    proxy.start();
    CliRun run;
    // The target is never looked up here: only the proxy is.
    run.args = {"--tls", "off", "--proxy", "127.0.0.1:" + std::to_string(proxy.port()), "-u", "tester", "ftp.example.org", "pwd"};
    run.environment["TOLVEX_PASSWORD"] = "secret";
    const CliResult result = runCli(run);
    tolvex::test::expectScriptPlayed(proxy);
    EXPECT_EQ(result.exitCode, 0) << result;
    // The path is what stood between the quotes of the 257 reply, with its blank kept.
    EXPECT_EQ(result.out, "/far away\n");
}

}  // namespace
}  // namespace tolvex::cli::test
