// A connection the server drops while the prompt waits is made again before the next command, as
// it was: the same login, mode and folder, with a line saying so.
#include "cli/tests/support/CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvex::cli::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

std::size_t positionOf(const std::string& text, const std::string& part, std::size_t from = 0)
{
    const std::size_t at = text.find(part, from);
    EXPECT_NE(at, std::string::npos) << "no '" << part << "' after " << from << " in\n" << text;
    return at == std::string::npos ? text.size() : at;
}

TEST(Reconnect, AfterPyftpdlibEndsTheSessionTheNextCommandRunsWhereTheLastLeft)
{
    tolvex::test::RealFtpServer server;
    server.files().write("docs/a.txt", "a\n");
    tolvex::test::TempDir local("tolvex-cli-local");
    CliRun run;
    run.args = {"--tls", "off", "-v", "-P", std::to_string(server.port()), "-u", server.user(), "127.0.0.1"};
    run.environment["TOLVEX_PASSWORD"] = server.password();
    run.directory = local.path();
    run.terminal = true;
    run.dialogue = {{"tolvex> ", "cd docs\n"},
                    {"tolvex> ", "ascii\n"},
                    {"tolvex> ", "pwd\n", 0, {}, [&server] { server.dropSessions(); }},
                    {"tolvex> ", "get a.txt\n"},
                    {"tolvex> ", "quit\n"}};
    const CliResult result = runCli(run);
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/docs\n");
    EXPECT_EQ(local.read("a.txt"), "a\n");
    const std::size_t said = positionOf(result.err, "tolvex-cli: the server closed the connection: 421 Session ended by the "
                                                    "server.; connecting again to 127.0.0.1 port " +
                                                        std::to_string(server.port()));
    // Logged in again, then the mode and the folder as they were, then the pwd.
    const std::size_t login = positionOf(result.err, "\n230 ", said);
    const std::size_t text = positionOf(result.err, "\nTYPE A", positionOf(result.err, "\nTYPE I", login));
    positionOf(result.err, "\nPWD", positionOf(result.err, "\nCWD /docs", text));
}

struct DropCase {
    const char* name;
    std::function<void(tolvex::test::ScriptedFtpServer&)> drop;
    const char* cwdReply;  // to going back into the folder on the new connection
    const char* folder;    // where pwd finds the session then
    std::string said;      // a line on the terminal
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DroppedWhileIdle : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedWhileIdle, TheNextCommandConnectsAgainFirst)
{
    const DropCase& c = GetParam();
    tolvex::test::ScriptedFtpServer server;
    scriptLogin(server).expect("PWD").send("257 \"/\"\r\n").expect("CWD pub").send("250 ok\r\n");
    c.drop(server);
    scriptLogin(server.acceptControl()).expect("CWD /pub").send(std::string(c.cwdReply) + "\r\n");
    server.expect("PWD").send("257 \"" + std::string(c.folder) + "\"\r\n").expect("QUIT").send("221 bye\r\n");
    server.start();
    CliRun run = runAgainst(server, {"-q", "127.0.0.1"});
    run.terminal = true;
    run.dialogue = {{"tolvex> ", "cd pub\n"}, {"tolvex> ", "pwd\n", 0, 300ms}, {"tolvex> ", "quit\n"}};
    const CliResult result = runCli(run);
    tolvex::test::expectScriptPlayed(server);
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, std::string(c.folder) + "\n");
    const std::string port = std::to_string(server.port());
    for (std::string line : {c.said, std::string("; connecting again to 127.0.0.1 port ") + port + "\r\n"})
        EXPECT_THAT(result.err, HasSubstr(line)) << result;
    EXPECT_THAT(result.err, Not(HasSubstr("tolvex-cli: pwd:"))) << result;
}

const auto close421 = [](tolvex::test::ScriptedFtpServer& s) { s.send("421 Timeout.\r\n").closeControl(); };

INSTANTIATE_TEST_SUITE_P(
    Drops, DroppedWhileIdle,
    ::testing::Values(DropCase{"AnIdle421", close421, "250 ok", "/pub", "tolvex-cli: the server closed the connection: 421 Timeout."},
                      DropCase{"AReset", [](tolvex::test::ScriptedFtpServer& s) { s.resetControl(); }, "250 ok", "/pub",
                               "tolvex-cli: the connection was lost"},
                      // The folder may be gone by then: the command runs all the same, from the login folder.
                      DropCase{"TheFolderGoneMeanwhile", close421, "550 No such folder", "/",
                               "tolvex-cli: /pub: cannot go back there (550 No such folder); in the login folder\r\n"}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::cli::test
