// Ctrl-C at the prompt during downloads from a server that answers the abort late (pyftpdlib
// throttled to 20 MiB/s): every later command gets its own reply.
#include "cli/tests/support/CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvex::cli::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Seconds at the server's pace: the interrupt lands long before the end.
constexpr std::uintmax_t kBigFile = 200u << 20;

struct InterruptCase {
    const char* name;
    const char* command;
    const char* progress;  // a text of the progress line, seen once the data flows
    const char* interrupted;  // the error of the broken command
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class InterruptAtThePrompt : public ::testing::TestWithParam<InterruptCase> {
protected:
    InterruptAtThePrompt()
    {
        // Sparse: the server still reads and sends every byte.
        for (const char* name : {"big.bin", "tree/big.bin"})
            std::filesystem::resize_file(server.files().write(name, ""), kBigFile);
        server.files().write("tree/small.txt", "s");
    }

    tolvex::test::RealFtpServer server{tolvex::test::RealFtpServer::Throttled{20 << 20}};
    tolvex::test::TempDir local{"tolvex-cli-local"};
};

TEST_P(InterruptAtThePrompt, PwdAndLsTwoSecondsLaterGetTheirOwnReplies)
{
    const InterruptCase& c = GetParam();
    CliRun run;
    run.args = {"--tls", "off", "-P", std::to_string(server.port()), "-u", server.user(), "127.0.0.1"};
    run.environment["TOLVEX_PASSWORD"] = server.password();
    run.directory = local.path();
    run.terminal = true;
    run.columns = 100;
    run.dialogue = {{"tolvex> ", std::string(c.command) + "\n"},
                    {c.progress, "\x03"},
                    {"tolvex> ", "pwd\n", 0, 2s},
                    {"tolvex> ", "ls\n"},
                    {"tolvex> ", "quit\n"}};
    const CliResult result = runCli(run);
    EXPECT_FALSE(result.timedOut) << result;
    EXPECT_EQ(result.exitCode, 0) << "pwd and ls after the interrupt succeed\n" << result;
    EXPECT_THAT(result.err, ContainsRegex(c.interrupted)) << result;
    // The folder, then pyftpdlib's LIST lines of the root, and nothing of the broken transfer.
    EXPECT_THAT(result.out, ContainsRegex("^/\n")) << result;
    EXPECT_THAT(result.out, ContainsRegex("\n[-d]rw[^\n]* big\\.bin\n")) << result;
    EXPECT_THAT(result.out, ContainsRegex("\ndrw[^\n]* tree\n")) << result;
    for (const char* stale : {"Entering", "passive", "Malformed", "Out of step"}) {
        EXPECT_THAT(result.out, Not(HasSubstr(stale))) << result;
        EXPECT_THAT(result.err, Not(HasSubstr(stale))) << result;
    }
    // A reply code, not the digits of the count of bytes kept.
    for (const char* stale : {"(^|[^0-9])226[ -]", "(^|[^0-9])426[ -]"}) {
        EXPECT_THAT(result.out, Not(ContainsRegex(stale))) << result;
        EXPECT_THAT(result.err, Not(ContainsRegex(stale))) << result;
    }
    EXPECT_THAT(result.err, Not(HasSubstr("tolvex-cli: pwd:"))) << result;
    EXPECT_THAT(result.err, Not(HasSubstr("tolvex-cli: ls:"))) << result;
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, InterruptAtThePrompt,
    ::testing::Values(InterruptCase{"get", "get big.bin", "big.bin  ", "get: interrupted; [1-9][0-9]* bytes kept in big\\.bin"},
                      InterruptCase{"mget", "mget b*.bin", "big.bin  ", "mget: interrupted; [1-9][0-9]* bytes kept in big\\.bin"},
                      InterruptCase{"getdir", "getdir tree", "big.bin", "getdir: [^\n]*interrupted"}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::cli::test
