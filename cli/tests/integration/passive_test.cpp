// Passive mode, the default, and the time-out of every wait: against pyftpdlib both ways in both
// modes, and against a scripted server the replies and silences a real server will not produce.
#include "cli/tests/support/CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace tolvex::cli::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using tolvex::test::ScriptedFtpServer;

// Moves files in passive and active mode against a real server, then plays replies and silences
// from scripts. BothModes repeats one session for each mode and tells the mode from the commands
// shown by -v. Silence runs a table of scripts that each stop answering at a different stage, and
// expects the client to give up after the 300 ms of -t with an exact message. Each script is
// complete before start(), and expectScriptPlayed then confirms that the client kept to it.
class BothModes : public CliAgainstServer, public ::testing::WithParamInterface<bool> {};

TEST_P(BothModes, MoveFilesByteForByteBothWays)
{
    const bool active = GetParam();
    // The sizes differ, so neither file can be taken for the other.
    const std::string down = randomBytes(700000, 11), up = randomBytes(500000, 12);
    server.files().write("down.bin", down);
    local.write("up.bin", up);
    std::vector<std::string> args = {"-v", "-c", "get down.bin; put up.bin; ls", "127.0.0.1"};
    // Put at the front, because options have to come before the host.
    if (active)
        args.insert(args.begin(), "--active");
    const CliResult result = cli(args);
    EXPECT_EQ(result.exitCode, 0) << result;
    // EXPECT_TRUE on a comparison, since EXPECT_EQ would print hundreds of thousands of random
    // bytes on a failure.
    EXPECT_TRUE(local.read("down.bin") == down);
    EXPECT_TRUE(server.files().read("up.bin") == up);
    EXPECT_THAT(result.out, HasSubstr("up.bin"));
    // The line break in front ties the command to the start of a line. The next check rules out
    // the other mode, so a silent change from one to the other fails too.
    EXPECT_THAT(result.err, active ? HasSubstr("\nPORT ") : HasSubstr("\nEPSV\n"));
    EXPECT_THAT(result.err, active ? Not(HasSubstr("\nEPSV\n")) : Not(HasSubstr("\nPORT ")));
}

INSTANTIATE_TEST_SUITE_P(Mode, BothModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Active" : "Passive"; });

TEST(PassiveScripted, APasvReplyNamingAnotherHostStillConnectsToTheServer)
{
    ScriptedFtpServer server;
    // Nothing listens on 127.0.0.2: a client that followed the reply would fail.
    scriptLogin(server).expect("EPSV").send("500 EPSV not understood\r\n");
    // The refused EPSV is what brings the client to PASV, and a PASV reply carries a host address
    // while an EPSV reply has just a port.
    server.expect("PASV").listenPassive(tolvex::test::pasvReply("127,0,0,2")).acceptData();
    // The script takes the data connection before it reads RETR, so a client that sent RETR first
    // and waited for its answer before connecting would get stuck.
    server.expect("RETR f.txt").send("150 here\r\n").sendData("from the server").closeData().send("226 done\r\n");
    server.expect("QUIT").send("221 bye\r\n");
    server.start();
    tolvex::test::TempDir local("tolvex-cli-local");
    CliRun run;
    run.args = {"--tls", "off", "-P", std::to_string(server.port()), "-u", "tester", "127.0.0.1", "get", "f.txt"};
    run.environment["TOLVEX_PASSWORD"] = "secret";
    run.directory = local.path();
    const CliResult result = runCli(run);
    tolvex::test::expectScriptPlayed(server);
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(local.read("f.txt"), "from the server");
}

// One silence: the script says how far the server goes before it falls silent, and err is all that
// standard error may hold. The exit code is 3 if the silence falls into opening the connection and
// 1 if it falls into a later command.
struct SilenceCase {
    const char* name;
    std::vector<std::string> options;  // before HOST
    std::vector<std::string> command;  // after HOST
    std::function<void(ScriptedFtpServer&)> script;
    int exitCode;
    std::string err;  // %PORT% stands for the server's port
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class Silence : public ::testing::TestWithParam<SilenceCase> {};

// The 300 ms repeat the -t 300 that the test passes; the two have to change together.
const std::string kSilent = "timed out (Timed out: the server was silent for 300 ms)";

TEST_P(Silence, EndsTheWaitWithATimedOutErrorAndAFailedStatus)
{
    const SilenceCase& c = GetParam();
    ScriptedFtpServer server;
    c.script(server);
    server.start();
    CliRun run;
    run.args = {"--tls", "off", "-t", "300", "-P", std::to_string(server.port()), "-u", "tester"};
    run.args.insert(run.args.end(), c.options.begin(), c.options.end());
    run.args.push_back("127.0.0.1");
    run.args.insert(run.args.end(), c.command.begin(), c.command.end());
    run.environment["TOLVEX_PASSWORD"] = "secret";
    tolvex::test::TempDir local("tolvex-cli-local");
    run.directory = local.path();
    const auto start = std::chrono::steady_clock::now();
    const CliResult result = runCli(run);
    // The wait itself is 300 ms; the rest is room for starting the program and for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    tolvex::test::expectScriptPlayed(server);
    std::string err = c.err;
    if (const std::size_t at = err.find("%PORT%"); at != std::string::npos)
        err.replace(at, 6, std::to_string(server.port()));
    EXPECT_EQ(result.exitCode, c.exitCode) << result;
    EXPECT_EQ(result.err, err) << result;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Silence,
    ::testing::Values(
        SilenceCase{"a_server_that_never_greets", {}, {"pwd"}, [](ScriptedFtpServer& s) { s.waitForClientClose(); }, 3,
                    "tolvex-cli: open: 127.0.0.1:%PORT%: " + kSilent + "\n"},
        SilenceCase{"a_reply_that_never_comes", {}, {"pwd"},
                    [](ScriptedFtpServer& s) { scriptLogin(s).expect("PWD").waitForClientClose(); }, 1,
                    "tolvex-cli: pwd: " + kSilent + "\n"},
        SilenceCase{"a_passive_port_that_never_accepts", {}, {"get", "f"},
                    [](ScriptedFtpServer& s) {
                        // No RETR is in the script: the client has to give up while it is still
                        // making the data connection.
                        scriptLogin(s).expect("EPSV").listenPassiveFull(tolvex::test::epsvReply()).waitForClientClose();
                    },
                    1, "tolvex-cli: get: " + kSilent + "\n"},
        SilenceCase{"an_active_server_that_never_connects", {"--active"}, {"get", "f"},
                    [](ScriptedFtpServer& s) {
                        // expectAny, because the command that announces the client's own port has
                        // a number that cannot be known beforehand. The 150 promises data, so the
                        // client is left waiting for a connection to come in.
                        scriptLogin(s).expectAny().send("200 port\r\n").expect("RETR f").send("150 soon\r\n").waitForClientClose();
                    },
                    1, "tolvex-cli: get: " + kSilent + "\n"},
        SilenceCase{"a_transfer_that_stops_half_way", {}, {"get", "f"},
                    [](ScriptedFtpServer& s) {
                        scriptLogin(s).expect("EPSV").listenPassive(tolvex::test::epsvReply()).acceptData();
                        // Neither closeData nor a 226 follows, so the bytes that did arrive must
                        // not pass for a whole file.
                        s.expect("RETR f").send("150 here\r\n").sendData("the first half").waitForClientClose();
                    },
                    1, "tolvex-cli: get: " + kSilent + "\n"}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvex::cli::test
