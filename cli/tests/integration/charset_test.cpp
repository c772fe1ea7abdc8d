// --charset against a server that keeps its names in CP1251 or KOI8-R: every command takes the
// words typed in UTF-8, sends the server's bytes and shows the server's names as words.
#include "cli/tests/support/CliFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>

namespace tolvex::cli::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Lines = std::vector<std::string>;

const std::string folderUtf8 = "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";              // "Папка"
const std::string reportUtf8 = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";          // "Отчёт.txt"
const std::string letterUtf8 = "\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE.txt";  // "Письмо.txt"
const std::string madeUtf8 = "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F";                // "Новая"
const std::string totalUtf8 = "\xD0\x98\xD1\x82\xD0\xBE\xD0\xB3.txt";                   // "Итог.txt"

struct ServerSet {
    const char* option;
    std::string folder, report, letter, total;
};

void PrintTo(const ServerSet& set, std::ostream* out) { *out << set.option; }

// The last word of each line: the name, for the listing lines of pyftpdlib.
Lines lastWords(const std::string& out)
{
    Lines words;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        words.push_back(line.substr(line.rfind(' ') + 1));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return words;
}

class ServerCharset : public CliAgainstServer, public ::testing::WithParamInterface<ServerSet> {
protected:
    ServerCharset() : CliAgainstServer(tolvex::test::RealFtpServer::ByteNames{}) {}
};

class ServerCharsetAtThePrompt : public CliAgainstServer {
protected:
    ServerCharsetAtThePrompt() : CliAgainstServer(tolvex::test::RealFtpServer::ByteNames{}) {}

    tolvex::test::TempDir home{"tolvex-cli-home"};
};

TEST_P(ServerCharset, EveryCommandTakesAndShowsWordsAndTheServerGetsItsBytes)
{
    const ServerSet& set = GetParam();
    server.files().write(set.folder + "/" + set.report, "seventeen bytes!\n");
    local.write(letterUtf8, "a letter");

    const CliResult run = cli({"--charset", set.option, "-v", "-c",
                               "ls; cd " + folderUtf8 + "; pwd; get " + reportUtf8 + "; put " + letterUtf8 + "; mkdir " +
                                   madeUtf8 + "; mv " + reportUtf8 + " " + totalUtf8 + "; ls; rm " + totalUtf8 + "; rmdir " +
                                   madeUtf8 + "; ls",
                               "127.0.0.1"});
    ASSERT_EQ(run.exitCode, 0) << run << server.log();
    Lines afterRename{madeUtf8, letterUtf8, totalUtf8};
    std::sort(afterRename.begin(), afterRename.end());
    Lines shown = lastWords(run.out);
    ASSERT_EQ(shown.size(), 6u) << run.out;
    EXPECT_EQ(shown[0], folderUtf8);
    EXPECT_EQ(shown[1], "/" + folderUtf8);
    Lines listed(shown.begin() + 2, shown.begin() + 5);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, afterRename);
    EXPECT_EQ(shown[5], letterUtf8);

    EXPECT_EQ(local.read(reportUtf8), "seventeen bytes!\n");
    EXPECT_THAT(run.err, HasSubstr("\nCWD " + folderUtf8 + "\n")) << run;
    EXPECT_EQ(server.files().names(set.folder), Lines{set.letter});
    EXPECT_EQ(server.files().read(set.folder + "/" + set.letter), "a letter");
}

TEST_P(ServerCharset, MgetCallsTheFilesByTheirWordsOverOneConnectionOrSeveral)
{
    const ServerSet& set = GetParam();
    server.files().write(set.report, "report");
    server.files().write(set.letter, "letter");
    local.mkdir("one");
    const CliResult run = cli({"--charset", set.option, "-q", "-c", "mget -j 2 *.txt; lcd one; mget *.txt", "127.0.0.1"});
    ASSERT_EQ(run.exitCode, 0) << run;
    for (const std::string folder : {"", "one/"}) {
        EXPECT_EQ(local.read(folder + reportUtf8), "report") << folder;
        EXPECT_EQ(local.read(folder + letterUtf8), "letter") << folder;
    }
}

TEST_P(ServerCharset, FolderCopiesBothWaysCallEachSideByItsOwnBytes)
{
    const ServerSet& set = GetParam();
    server.files().write(set.folder + "/" + set.report, "report");
    server.files().write(set.folder + "/" + set.folder + "/" + set.letter, "letter");
    local.mkdir("one");
    const CliResult run = cli({"--charset", set.option, "-q", "-c",
                               "getdir " + folderUtf8 + "; lcd one; getdir -j 2 " + folderUtf8 + "; mkdir A; cd A; putdir " +
                                   folderUtf8 + "; cd /; mkdir B; cd B; putdir -j 2 " + folderUtf8,
                               "127.0.0.1"});
    ASSERT_EQ(run.exitCode, 0) << run << server.log();
    const std::map<std::string, std::string> words = {{folderUtf8 + "/", ""},
                                                      {folderUtf8 + "/" + reportUtf8, "report"},
                                                      {folderUtf8 + "/" + folderUtf8 + "/", ""},
                                                      {folderUtf8 + "/" + folderUtf8 + "/" + letterUtf8, "letter"}};
    const std::map<std::string, std::string> bytes = {{set.folder + "/", ""},
                                                      {set.folder + "/" + set.report, "report"},
                                                      {set.folder + "/" + set.folder + "/", ""},
                                                      {set.folder + "/" + set.folder + "/" + set.letter, "letter"}};
    std::map<std::string, std::string> oneSide = treeOf(local.path());
    oneSide.erase("one/");
    std::erase_if(oneSide, [](const auto& entry) { return entry.first.starts_with("one/"); });
    EXPECT_EQ(oneSide, words);
    EXPECT_EQ(treeOf(local.path() / "one"), words);
    EXPECT_EQ(treeOf(server.root() / "A"), bytes);
    EXPECT_EQ(treeOf(server.root() / "B"), bytes);
}

TEST_P(ServerCharset, MirrorPairsTheServersBytesWithTheLocalWordsBothWays)
{
    const ServerSet& set = GetParam();
    server.files().write(set.folder + "/" + set.report, "report");
    server.files().write(set.folder + "/" + set.folder + "/" + set.letter, "letter");
    const CliResult down = cli({"--charset", set.option, "-q", "-c", "mirror " + folderUtf8, "127.0.0.1"});
    ASSERT_EQ(down.exitCode, 0) << down << server.log();
    EXPECT_EQ(local.read(folderUtf8 + "/" + reportUtf8), "report");
    EXPECT_EQ(local.read(folderUtf8 + "/" + folderUtf8 + "/" + letterUtf8), "letter");

    // The new file goes up and the one gone is deleted.
    fs::remove(local.path() / folderUtf8 / reportUtf8);
    local.write(folderUtf8 + "/" + totalUtf8, "total");
    const CliResult up = cli({"--charset", set.option, "-q", "-v", "-c", "mirror -R --delete " + folderUtf8, "127.0.0.1"});
    ASSERT_EQ(up.exitCode, 0) << up << server.log();
    Lines expected{set.folder, set.total};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(server.files().names(set.folder), expected);
    EXPECT_EQ(server.files().read(set.folder + "/" + set.total), "total");
    // Only the file gone locally is deleted: the folder below was paired with its word.
    EXPECT_THAT(up.err, HasSubstr("\nDELE /" + folderUtf8 + "/" + reportUtf8 + "\n")) << up;
    EXPECT_THAT(up.err, Not(HasSubstr("RMD"))) << up;
}

// Without --charset a pipe still gets the server's bytes, as before the option.
TEST_P(ServerCharset, AutomaticLeavesAPipeTheServersBytes)
{
    server.files().mkdir(GetParam().folder);
    const CliResult run = commands("ls");
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(lastWords(run.out), Lines{GetParam().folder});
}

// The server's reply to a name it does not have names it as the word typed.
TEST_P(ServerCharset, AFailureReplyShowsTheServersNameAsItsWord)
{
    tolvex::test::ScriptedFtpServer scripted;
    // cd asks where it is first, for "cd -".
    scriptLogin(scripted).expect("PWD").send("257 \"/\"\r\n").expect("CWD " + GetParam().folder).send("550 " + GetParam().folder + ": No such folder\r\n");
    scripted.expect("QUIT").send("221 bye\r\n");
    scripted.start();
    const CliResult run = runCli(runAgainst(scripted, {"--charset", GetParam().option, "-c", "cd " + folderUtf8, "127.0.0.1"}));
    tolvex::test::expectScriptPlayed(scripted);
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.err, "tolvex-cli: cd: 550 " + folderUtf8 + ": No such folder\n") << run;
}

// A local name in a failure is the local disk's UTF-8, never read as the server's set.
TEST_P(ServerCharset, AFailureNamingALocalFileShowsItAsItIs)
{
    const CliResult run = cli({"--charset", GetParam().option, "-c", "put " + letterUtf8, "127.0.0.1"});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.err, "tolvex-cli: put: " + letterUtf8 + ": no such file\n") << run;
}

TEST_P(ServerCharset, ANameTheSetCannotHoldIsRefusedBeforeAnythingIsSent)
{
    const CliResult run = cli({"--charset", GetParam().option, "-c", "mkdir \xE4\xB8\xAD", "127.0.0.1"});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_THAT(run.err, HasSubstr("cannot hold")) << run;
    EXPECT_TRUE(server.files().names().empty());
}

INSTANTIATE_TEST_SUITE_P(Sets, ServerCharset,
                         ::testing::Values(ServerSet{"cp1251", "\xCF\xE0\xEF\xEA\xE0", "\xCE\xF2\xF7\xB8\xF2.txt",
                                                     "\xCF\xE8\xF1\xFC\xEC\xEE.txt", "\xC8\xF2\xEE\xE3.txt"},
                                           ServerSet{"koi8-r", "\xF0\xC1\xD0\xCB\xC1", "\xEF\xD4\xDE\xA3\xD4.txt",
                                                     "\xF0\xC9\xD3\xD8\xCD\xCF.txt", "\xE9\xD4\xCF\xC7.txt"}),
                         [](const auto& info) { return std::string(info.param.option) == "cp1251" ? "cp1251" : "koi8r"; });

// Tab offers the server's names as words; what it completes reaches the server as its bytes.
TEST_F(ServerCharsetAtThePrompt, TabCompletesTheWordsAndTheCommandsSendTheServersBytes)
{
    server.files().write(std::string("\xCF\xE0\xEF\xEA\xE0/\xCE\xF2\xF7\xB8\xF2.txt"), "report");  // CP1251
    CliRun run = runFor({"--charset", "cp1251", "-q", "127.0.0.1"});
    run.terminal = true;
    run.environment["HOME"] = home.path().string();
    run.environment["XDG_STATE_HOME"] = (home.path() / "state").string();
    run.dialogue = {{"tolvex> ", "cd \xD0\x9F\t"},            // "П"
                    {"\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0/", "\n"},  // "апка/"
                    {"tolvex> ", "get \xD0\x9E\t"},           // "О"
                    {"\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt ", "\n"},
                    {"tolvex> ", "pwd\n"},
                    {"tolvex> ", "quit\n"}};
    const CliResult result = runCli(run);
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/" + folderUtf8 + "\n");
    EXPECT_EQ(local.read(reportUtf8), "report");
}

TEST(CharsetSetting, ABadValueInTheSettingsFileNamesItsLineAndExitsWithUsage)
{
    const tolvex::test::TempDir config("tolvex-config");
    config.write("tolvex/cli.conf", "charset = latin1\n");
    CliRun run;
    run.args = {"-c", "pwd", "127.0.0.1"};
    run.environment["XDG_CONFIG_HOME"] = config.path().string();
    const CliResult bad = runCli(run);
    EXPECT_EQ(bad.exitCode, 2) << bad;
    EXPECT_THAT(bad.err, HasSubstr("cli.conf:1: charset is auto, utf-8, cp1251, koi8-r, cp866 or cp1250, not 'latin1'"));
}

}  // namespace
}  // namespace tolvex::cli::test
