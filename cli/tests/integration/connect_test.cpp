// Opening a connection: what the person waiting sees, when the password is asked, whose login a new
// host gets, and Ctrl-C while it connects.
#include "cli/tests/support/CliFixture.h"
#include "tests/support/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvex::cli::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The server behind this fixture asks for a real login, so the tests can tell a question asked
// from one left out. They differ in the dialogue typed and in the options given.
class Opening : public CliAgainstServer {
protected:
    // At the terminal, no password in the environment.
    CliRun atTerminal(const std::vector<std::string>& args, std::vector<TerminalStep> dialogue) const
    {
        CliRun run = runFor(args);
        // An empty optional stands for no variable at all, which is not the same as an empty
        // password.
        run.environment["TOLVEX_PASSWORD"] = std::nullopt;
        run.terminal = true;
        run.dialogue = std::move(dialogue);
        // A dialogue waiting for text that never comes ends as a failed test instead of hanging
        // the run.
        run.bound = std::chrono::seconds(20);
        return run;
    }
    std::string ask() const { return "Password for " + server.user() + "@127.0.0.1: "; }
};

TEST_F(Opening, CtrlCAtThePasswordQuestionReturnsToThePromptAndTheNextOpenAsksAgain)
{
    // Each step pairs the text to wait for with the keys typed once it has appeared. The byte \x03
    // is Ctrl-C and needs no newline. The question appears twice in the list, so a client that
    // kept the broken-off answer would leave the third step waiting.
    const CliResult result = runCli(atTerminal({"127.0.0.1"}, {{ask(), "\x03"},
                                                               {"tolvex> ", "open 127.0.0.1\n"},
                                                               {ask(), server.password() + "\n"},
                                                               {"tolvex> ", "pwd\n"},
                                                               {"tolvex> ", "quit\n"}}));
    EXPECT_EQ(result.exitCode, 0) << result;
    // Only the answer to pwd belongs in the standard output; prompts and questions must not mix
    // with it.
    EXPECT_EQ(result.out, "/\n");
    EXPECT_THAT(result.err, HasSubstr("tolvex-cli: open: interrupted"));
}

TEST(OpeningSilentServer, CtrlCWhileItWaitsForTheGreetingReturnsToThePrompt)
{
    // Connections complete in the backlog and are never greeted.
    const tolvex::test::UniqueFd silent = tolvex::test::listenOnLoopback();
    const std::string port = std::to_string(tolvex::test::localPort(silent.get()));
    CliRun run;
    run.args = {"-u", "tester", "127.0.0.1:" + port};
    // With a password at hand no question can come up, so the wait for the greeting is what Ctrl-C
    // breaks off.
    run.environment["TOLVEX_PASSWORD"] = "secret";
    run.terminal = true;
    run.bound = std::chrono::seconds(20);
    run.dialogue = {{"Connecting to 127.0.0.1 port " + port + "\u2026", "\x03"}, {"tolvex> ", "quit\n"}};
    const CliResult result = runCli(run);
    EXPECT_EQ(result.exitCode, 3) << "the status of the open that was stopped, not the signal's\n" << result;
    EXPECT_THAT(result.err, HasSubstr("tolvex-cli: open: interrupted"));
    // The wait must end through the key typed, not through the 20 second bound.
    EXPECT_FALSE(result.timedOut);
}

TEST_F(Opening, NothingIsAskedBeforeTheServerIsReached)
{
    // Free, and one the kernel hands to no listener or connection of the tests alongside.
    const std::uint16_t closed = tolvex::test::freeLoopbackPort();
    // The empty dialogue types nothing.
    const CliResult result = runCli(atTerminal({"127.0.0.1:" + std::to_string(closed), "pwd"}, {}));
    EXPECT_EQ(result.exitCode, 3) << result;
    EXPECT_THAT(result.err, HasSubstr("connection refused"));
    EXPECT_THAT(result.err, Not(HasSubstr("Password for")));
}

TEST_F(Opening, AtTheTerminalItSaysWhereItConnectsAndWhoLoggedIn)
{
    const std::string connecting = "Connecting to 127.0.0.1 port " + port() + "\u2026";
    const std::string loggedIn = "Logged in as " + server.user() + ".";
    struct Case {
        const char* name;
        bool terminal;
        std::vector<std::string> options;
        bool shown;
    };
    const Case cases[] = {
        {"a terminal", true, {}, true},
        {"a terminal, -q", true, {"-q"}, false},
        {"no terminal", false, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"127.0.0.1", "pwd"});
        CliRun run = runFor(args);
        run.terminal = c.terminal;
        const CliResult result = runCli(run);
        EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result;
        // Comparing found with expected checks both directions: the line must be there in the
        // first case and missing in the other two.
        EXPECT_EQ(result.err.find(connecting) != std::string::npos, c.shown) << c.name << "\n" << result;
        EXPECT_EQ(result.err.find(loggedIn) != std::string::npos, c.shown) << c.name << "\n" << result;
        EXPECT_EQ(result.out, "/\n") << c.name;
    }
}

TEST(SilentServer, AtTheTerminalALongWaitForAReplyIsSaidOnce)
{
    using namespace std::chrono_literals;
    tolvex::test::ScriptedFtpServer server;
    // The 1500 ms lie between the notice, due after 2000 / 4 = 500 ms, and the time-out at 2000
    // ms, so the first pwd is slow but succeeds. The second reply comes at once and gives no
    // reason for another notice.
    scriptLogin(server).expect("PWD").delay(1500ms).send("257 \"/slow\"\r\n").expect("PWD").send("257 \"/quick\"\r\n");
    server.expect("QUIT").send("221 bye\r\n");
    server.start();
    // A quarter of the time-out, at most five seconds, of silence.
    CliRun run = runAgainst(server, {"-t", "2000", "-c", "pwd; pwd", "127.0.0.1"});
    run.terminal = true;
    const CliResult result = runCli(run);
    tolvex::test::expectScriptPlayed(server);
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/slow\n/quick\n");
    const std::string notice = "Waiting for the server: no answer for 1 s; giving up after 2000 ms (-t)\u2026";
    ASSERT_NE(result.err.find(notice), std::string::npos) << result;
    // The first and the last match are the same position only if the text occurs once. Two misses
    // would be equal as well, hence the ASSERT before it.
    EXPECT_EQ(result.err.find(notice), result.err.rfind(notice)) << "once for one silence\n" << result;
}

TEST_F(Opening, ANewHostStartsFromTheLoginRulesNotFromAnEarlierAddressesUser)
{
    CliRun run;
    // The first open names a user and the second does not, so the second must not inherit that
    // name. With -v the commands sent appear in the error output, where the USER lines are looked
    // for.
    run.args = {"-v", "-c", "open " + server.user() + "@127.0.0.1:" + port() + "; open 127.0.0.1 " + port()};
    run.environment["TOLVEX_PASSWORD"] = server.password();
    run.environment["HOME"] = local.path().string();  // no ~/.netrc
    const CliResult result = runCli(run);
    // The newline keeps a longer user name from matching. No exit status is checked, so the test
    // does not depend on whether the server accepts the anonymous login.
    EXPECT_THAT(result.err, HasSubstr("USER " + server.user() + "\n"));
    EXPECT_THAT(result.err, HasSubstr("USER anonymous\n")) << result;
}

}  // namespace
}  // namespace tolvex::cli::test
