// What a person at a terminal sees: the progress line, the prompt, the password question.
#include "cli/tests/support/CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace tolvex::cli::test {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Where the size of a download comes from when the progress line needs it.
enum class SizeFrom { OpeningReply, SizeCommand, Listing, Nowhere };

// A download that takes about 0.6 s: 12 chunks of 20 000 bytes, 50 ms apart.
class SlowDownload : public ::testing::Test {
protected:
    // Scripts one whole session for the chosen size source, plays it against the client at a
    // terminal and makes the checks that hold for each variant; the caller gets the result for its
    // own. The script is played in order, so the size queries have to be queued before the
    // transfer.
    CliResult get(std::vector<std::string> options, SizeFrom from, int columns = 0, std::vector<TerminalStep> dialogue = {})
    {
        scriptLogin(server);
        // For Nowhere no SIZE is scripted, so a client that asks for one departs from the script
        // and the test fails.
        if (from != SizeFrom::Nowhere)
            server.expect("SIZE slow.bin")
                .send(from == SizeFrom::Listing        ? "500 no SIZE here\r\n"
                      : from == SizeFrom::OpeningReply ? "213 999999\r\n"  // the opening reply's count wins
                                                       : "213 240000\r\n");
        // With SIZE refused, the size has to come from a listing, which needs a data connection of
        // its own before the one for the file. The 240000 in the listed line is the length of
        // content.
        if (from == SizeFrom::Listing) {
            server.expect("SYST").send("215 UNIX\r\n").expectAny().send("200 port\r\n").expect("LIST");
            server.send("150 listing\r\n").connectData();
            server.sendData("-rw-r--r-- 1 u g 240000 Dec 22 01:22 slow.bin\r\n").closeData().send("226 done\r\n");
        }
        // The command that prepares the data connection is accepted whatever its text, as its
        // argument depends on the port the client happens to get.
        server.expectAny()
            .send("200 port\r\n")
            .expect("RETR slow.bin")
            .send(from == SizeFrom::OpeningReply ? "150 Opening BINARY mode data connection for slow.bin (240000 bytes).\r\n"
                                                 : "150 here it comes\r\n")
            .connectData()
            .sendDataSlowly(content, 20000, 50ms)
            .closeData()
            .send("226 done\r\n")
            .expect("QUIT")
            .send("221 bye\r\n");
        server.start();
        options.insert(options.end(), {"127.0.0.1", "get", "slow.bin"});
        CliRun run = runAgainst(server, options);
        run.directory = local.path();
        run.terminal = true;
        run.columns = columns;
        run.dialogue = std::move(dialogue);
        const auto start = std::chrono::steady_clock::now();
        const CliResult result = runCli(run);
        // Covers the whole run, with process start and login, so it is somewhat longer than the
        // download itself. A limit computed from it is therefore generous, never too tight.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tolvex::test::expectScriptPlayed(server);
        EXPECT_EQ(result.exitCode, 0) << result;
        EXPECT_EQ(result.out, "") << "progress goes to stderr only";
        // The bytes are compared in each variant, so drawing progress must not disturb the data.
        EXPECT_TRUE(local.read("slow.bin") == content);
        return result;
    }

    const std::string content = randomBytes(240000, 5);
    tolvex::test::ScriptedFtpServer server;
    tolvex::test::TempDir local{"tolvex-cli-local"};
    // Set by get(); it means nothing before that call has returned.
    double seconds = 0;
};

class SizeSources : public SlowDownload, public ::testing::WithParamInterface<SizeFrom> {};

TEST_P(SizeSources, ShowBytesPercentRateAndTimeLeftAtMostTenTimesASecondThenASummary)
{
    const CliResult result = get({}, GetParam());
    // 240000 / 1024 = 234.375, shown as 234.4 KiB. For OpeningReply the scripted SIZE answer of
    // 999999 would give 976.6 KiB, so this total also proves which source was used. The summary
    // starts with a carriage return to overwrite the progress line, and the escape code erases
    // what a longer line left behind.
    EXPECT_THAT(result.err, AllOf(ContainsRegex("\rslow\\.bin  [0-9.]+ KiB / 234\\.4 KiB  [0-9]+%  [0-9.]+ [KM]iB/s  "
                                                "0:0[0-9] left"),
                                  ContainsRegex("\rslow\\.bin  234\\.4 KiB in 0:0[0-9] \\([0-9.]+ KiB/s\\)\x1b\\[K\r\n")));
    // Each redraw starts with a carriage return, but so does each line end, so the line ends are
    // taken off: 9 carriage returns and 1 newline make 8 redraws. The summary counts as one of
    // them.
    const auto redraws = std::count(result.err.begin(), result.err.end(), '\r') -
                         std::count(result.err.begin(), result.err.end(), '\n');  // the terminal sends CR LF
    EXPECT_GE(redraws, 2) << result;
    // A run of 0.85 s allows 8 + 2 = 10 redraws. The extra 2 leave room for draws outside the
    // regular rhythm, such as the summary.
    EXPECT_LE(redraws, static_cast<long>(seconds * 10) + 2) << "over " << seconds << " s";
}

std::string sourceName(const ::testing::TestParamInfo<SizeFrom>& info)
{
    // Indexed by the enum's value, so the names must stay in the order of SizeFrom, and a new
    // enumerator needs its name at the same position. GoogleTest builds the test names from them,
    // which rules out spaces and duplicates.
    constexpr const char* kNames[] = {"OpeningReply", "SizeCommand", "Listing", "Nowhere"};
    return kNames[static_cast<int>(info.param)];
}

// Nowhere is left out because the test expects a total and a percentage, and neither can be given
// without a size.
INSTANTIATE_TEST_SUITE_P(From, SizeSources,
                         ::testing::Values(SizeFrom::OpeningReply, SizeFrom::SizeCommand, SizeFrom::Listing), sourceName);

// The progress lines as drawn: the text between each "\r" and the erase code after it.
std::vector<std::string> drawnLines(const std::string& terminal)
{
    std::vector<std::string> lines;
    for (std::size_t at = terminal.find('\r'); at != std::string::npos; at = terminal.find('\r', at + 1)) {
        const std::size_t end = terminal.find("\x1b[K", at);
        const std::size_t next = terminal.find('\r', at + 1);
        // Text counts as a drawn line only if its erase code comes before the next carriage
        // return. In "\rabc\x1b[K\r\n" the first carriage return yields "abc"; the second, part of
        // the line end, has no erase code after it and is skipped.
        if (end != std::string::npos && (next == std::string::npos || end < next))
            lines.push_back(terminal.substr(at + 1, end - at - 1));
    }
    return lines;
}

TEST_F(SlowDownload, TheLineFitsTheTerminalAndFollowsAResize)
{
    // The terminal starts 40 columns wide. Once the file name has appeared, the step types nothing
    // and changes the width to 70.
    const CliResult result = get({}, SizeFrom::SizeCommand, 40, {{"slow.bin", "", 70}});
    const std::vector<std::string> lines = drawnLines(result.err);
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_GE(lines.size(), 3u) << result;
    // 40 columns less one: the last column stays free, since a line that fills it can make a
    // terminal wrap, and a carriage return would then no longer reach the start of the line.
    EXPECT_EQ(lines.front().size(), 39u) << lines.front();
    bool wider = false;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 69u) << line;
        // More than 39 characters fit only after the resize, so one such line proves that the new
        // width was taken up; 69 is again the width less one.
        wider = wider || line.size() > 39;
    }
    EXPECT_TRUE(wider) << "after the resize the line grows\n" << result;
}

TEST_F(SlowDownload, QuietShowsNoneAndAsksNoSize)
{
    // The script has no SIZE, so playing it to the end shows that none was asked for. get() still
    // checks that the file arrived whole.
    const CliResult result = get({"-q"}, SizeFrom::Nowhere);
    EXPECT_THAT(result.err, Not(HasSubstr("slow.bin")));
}

TEST(Interrupt, CtrlCAtThePromptStopsTheTransferAndTheSessionGoesOn)
{
    tolvex::test::ScriptedFtpServer server;
    // The data never ends by itself: the server sends until the client closes the connection, and
    // only then expects ABOR. Two replies answer that one command, and the client has to read
    // both, or quit would be given the 226.
    scriptLogin(server)
        .expect("SIZE endless.bin")
        .send("213 1000000000\r\n")
        .expectAny()
        .send("200 port\r\n")
        .expect("RETR endless.bin")
        .send("150 here it comes\r\n")
        .connectData()
        .sendDataUntilClosed(std::string(65536, 'x'))
        .expect("ABOR")
        .send("426 aborted\r\n226 ABOR ok\r\n")
        .expect("QUIT")
        .send("221 bye\r\n");
    server.start();
    tolvex::test::TempDir local("tolvex-cli-local");
    CliRun run = runAgainst(server, {"127.0.0.1"});
    run.directory = local.path();
    run.terminal = true;
    // The progress line shows that the data flows.
    run.dialogue = {{"tolvex> ", "get endless.bin\n"}, {"endless.bin  ", "\x03"}, {"tolvex> ", "quit\n"}};
    const CliResult result = runCli(run);
    tolvex::test::expectScriptPlayed(server);
    EXPECT_EQ(result.exitCode, 1) << "quit gives the status of the broken get before it\n" << result;
    // The leading [1-9] demands that at least one byte was kept, so an interrupt before any data
    // does not pass.
    EXPECT_THAT(result.err, ContainsRegex("tolvex-cli: get: interrupted; [1-9][0-9]* bytes kept in endless\\.bin "
                                          "\\(reget goes on from there\\)\r?\n"));
    // The word comes from the server's 426 reply, which must not be shown: the user asked for the
    // stop.
    EXPECT_THAT(result.err, Not(HasSubstr("aborted")));
    EXPECT_TRUE(local.exists("endless.bin")) << "the part that came stays, for reget";
}

TEST(BrokenUpload, TheCommandsAfterItAtThePromptGetTheirOwnReplies)
{
    tolvex::test::ScriptedFtpServer server;
    // The data connection breaks first and the 552 follows 200 ms later. If the client went on
    // without waiting for it, pwd would read the 552, mkdir the answer to pwd, and each later
    // command the reply of the one before.
    scriptLogin(server)
        .expectAny()
        .send("200 port\r\n")
        .expect("STOR big.bin")
        .send("150 ok to send\r\n")
        .connectData()
        .resetData()
        .delay(200ms)
        .send("552 quota exceeded\r\n")
        .expect("PWD")
        .send("257 \"/home\"\r\n")
        .expect("MKD x")
        .send("257 \"/home/x\" created\r\n")
        .expect("PWD")
        .send("257 \"/home\"\r\n")
        .expect("QUIT")
        .send("221 bye\r\n");
    server.start();
    tolvex::test::TempDir local("tolvex-cli-local");
    // Big enough that the client is still sending when the server resets the data connection.
    local.write("big.bin", randomBytes(4 << 20, 7));
    CliRun run = runAgainst(server, {"-q", "127.0.0.1"});
    run.directory = local.path();
    run.terminal = true;
    run.dialogue = {{"tolvex> ", "put big.bin\n"}, {"tolvex> ", "pwd\n"}, {"tolvex> ", "mkdir x\n"},
        {"tolvex> ", "pwd\n"}, {"tolvex> ", "quit\n"}};
    const CliResult result = runCli(run);
    tolvex::test::expectScriptPlayed(server);
    // The failed put does not count here, because quit gives the status of the command before it,
    // a pwd that succeeded.
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_THAT(result.err, HasSubstr("tolvex-cli: put: "));
    EXPECT_THAT(result.err, Not(HasSubstr("tolvex-cli: pwd: ")));
    EXPECT_THAT(result.err, Not(HasSubstr("tolvex-cli: mkdir: ")));
    // One line for each pwd; an answer shifted by one would bring /home/x in here.
    EXPECT_EQ(result.out, "/home\n/home\n");
}

class AtTheTerminal : public CliAgainstServer {};

TEST_F(AtTheTerminal, ThePromptGoesOnAfterAFailure)
{
    CliRun run = runFor({"127.0.0.1"});
    run.terminal = true;
    // The failed cd leaves the folder as it was, so both pwd commands print "/", and the last of
    // them makes the exit status 0.
    run.dialogue = {{"tolvex> ", "pwd\n"}, {"tolvex> ", "cd nowhere\n"}, {"tolvex> ", "pwd\n"}, {"tolvex> ", "quit\n"}};
    const CliResult result = runCli(run);
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/\n/\n");
    EXPECT_THAT(result.err, HasSubstr("tolvex-cli: cd: 550 "));
}

TEST_F(AtTheTerminal, ThePasswordIsAskedWithoutEcho)
{
    CliRun run = runFor({"127.0.0.1", "pwd"});
    // Takes the password out of the environment, so that the client has to ask for it.
    run.environment["TOLVEX_PASSWORD"] = std::nullopt;
    run.terminal = true;
    run.dialogue = {{"Password for tester@127.0.0.1: ", server.password() + "\n"}};
    const CliResult result = runCli(run);
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/\n");
    // A terminal that echoed would put the typed characters into this captured output.
    EXPECT_THAT(result.err, Not(HasSubstr(server.password())));
}

TEST_F(AtTheTerminal, ARefusedPasswordIsAskedForAgainAtTheNextOpen)
{
    CliRun run = runFor({"127.0.0.1"});
    run.environment["TOLVEX_PASSWORD"] = std::nullopt;
    run.terminal = true;
    const std::string ask = "Password for tester@127.0.0.1: ";
    // The second question is the point of the test: a client that kept the refused password would
    // not ask again, and the dialogue would not get past that step.
    run.dialogue = {{ask, "wrong\n"},
                    {"tolvex> ", "open 127.0.0.1 " + port() + "\n"},
                    {ask, server.password() + "\n"},
                    {"tolvex> ", "pwd\n"},
                    {"tolvex> ", "quit\n"}};
    const CliResult result = runCli(run);
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/\n");
    // The first login was started by the command line, yet its failure is reported under the name
    // open.
    EXPECT_THAT(result.err, HasSubstr("tolvex-cli: open: 530 "));
}

TEST_F(AtTheTerminal, APasswordTypedForOneHostIsNeverSentToAnother)
{
    CliRun run = runFor({"127.0.0.1"});
    run.environment["TOLVEX_PASSWORD"] = std::nullopt;
    run.terminal = true;
    run.bound = std::chrono::seconds(20);
    // Both names lead to the same machine, so the question for localhost shows that a typed
    // password is bound to the host name as given and not to the address it resolves to.
    run.dialogue = {{"Password for tester@127.0.0.1: ", server.password() + "\n"},
                    {"tolvex> ", "open 127.0.0.1\n"},
                    {"tolvex> ", "open localhost\n"},
                    {"Password for tester@localhost: ", server.password() + "\n"},
                    {"tolvex> ", "pwd\n"},
                    {"tolvex> ", "quit\n"}};
    const CliResult result = runCli(run);
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/\n");
}

}  // namespace
}  // namespace tolvex::cli::test
