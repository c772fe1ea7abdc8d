// The prompt at a terminal against pyftpdlib: Tab completion, history, Ctrl-C and the way out.
#include "cli/tests/support/CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tolvex::cli::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Plays a user at a terminal: each step of a dialogue waits for a text to appear and then types
// its keys. session() gives the client a home of its own and returns the exit status, standard
// output and standard error. The tests read command results from standard output, and prompts,
// completions and the -v conversation from the terminal. They also look at the files moved and at
// the history file, which stays in the home from one session of a test to the next.
class AtThePrompt : public CliAgainstServer {
protected:
    // A session at the prompt with its own home and state folder, so that no history, ~/.netrc or
    // ~/.editrc of the machine's user takes part.
    CliResult session(std::vector<TerminalStep> dialogue, std::vector<std::string> options = {}, bool errorOnTerminal = true)
    {
        options.push_back("127.0.0.1");
        CliRun run = runFor(options);
        run.terminal = true;
        run.errorOnTerminal = errorOnTerminal;
        run.dialogue = std::move(dialogue);
        run.environment["HOME"] = home.path().string();
        run.environment["XDG_STATE_HOME"] = (home.path() / "state").string();
        return runCli(run);
    }
    // Where the client keeps its history, given the XDG_STATE_HOME that session() sets.
    std::filesystem::path history() const { return home.path() / "state" / "tolvex" / "history"; }

    tolvex::test::TempDir home{"tolvex-cli-home"};
};

// Moves on by one character after each hit, so hits that share characters count separately. This
// matters for "\nMLSD\r\n": two such lines in a row share a line break and still count as 2.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST_F(AtThePrompt, TabCompletesCommandsRemoteAndLocalNamesAndListsEachRemoteFolderOnce)
{
    server.files().write("readme.txt", "r");
    server.files().write("report 1.txt", "1");
    server.files().write("report 2.txt", "2");
    server.files().write("docs/inner.txt", "i");
    local.write("upload me.txt", "u");
    // The text of a step is the part that completion adds: "pw" and a Tab bring "d ", and then
    // Enter runs pwd.
    const CliResult result = session(
        // Each Tab is awaited by what it adds to the line.
        {{"tolvex> ", "pw\t"},
         {"d ", "\n"},
         {"tolvex> ", "get rea\t"},
         {"dme.txt ", "\n"},
         {"tolvex> ", "get rep\t"},
         {"ort\\ ", "\t"},  // two fit: the second Tab shows them
         {"report\\ 1.txt  report\\ 2.txt", "1\t"},
         {".txt ", "\n"},
         {"tolvex> ", "put up\t"},
         {"load\\ me.txt ", "\n"},
         {"tolvex> ", "cd d\t"},
         {"ocs/", "\n"},
         {"tolvex> ", "get \t"},
         {"inner.txt ", "\n"},
         {"tolvex> ", "quit\n"}},
        {"-v", "-q"});
    EXPECT_EQ(result.exitCode, 0) << result;
    // The one pwd is the only command here that writes to standard output, and it ran before the
    // cd.
    EXPECT_EQ(result.out, "/\n");
    EXPECT_EQ(local.read("readme.txt"), "r");
    EXPECT_EQ(local.read("report 1.txt"), "1");
    EXPECT_EQ(local.read("inner.txt"), "i");
    EXPECT_EQ(server.files().read("upload me.txt"), "u");
    // The root once for the first Tab, kept until put changed it, again for cd, and docs once.
    EXPECT_EQ(count(result.err, "\nMLSD\r\n"), 3u) << result;
}

TEST_F(AtThePrompt, RemoteNamesCompleteAtAnyDepthEachFolderListedOnce)
{
    server.files().write("tree/docs/x.txt", "x");
    server.files().write("tree/docs/y 1.txt", "y");
    server.files().write("tree/docs/y 2.txt", "y");
    server.files().mkdir("tree/dogs");
    // "doc" is typed in full because "do" would fit dogs as well as docs.
    const CliResult result = session({{"tolvex> ", "cd tr\t"},
                                      {"ee/", "doc\t"},
                                      {"s/", "\t\t"},  // the choices, with blanks escaped
                                      {"y\\ 2.txt", "\x15pwd\n"},
                                      {"tolvex> ", "get tree/docs/x\t"},
                                      {".txt ", "\n"},
                                      {"tolvex> ", "quit\n"}},
                                     {"-v", "-q"});
    EXPECT_EQ(result.exitCode, 0) << result;
    // Ctrl-U (\x15) wiped the half-typed cd before pwd was typed, so the session is still in the
    // root and the get below can name its file from there.
    EXPECT_EQ(result.out, "/\n");
    EXPECT_EQ(local.read("x.txt"), "x");
    EXPECT_THAT(result.err, HasSubstr("x.txt     y\\ 1.txt  y\\ 2.txt")) << "in columns, blanks escaped";
    // The root, tree/ and tree/docs/ once each: the second Tab in tree/docs/ and the get's use
    // the names listed before.
    EXPECT_EQ(count(result.err, "\nMLSD\r\n"), 3u) << result;
}

TEST_F(AtThePrompt, EditingFollowsStandardInputWhereverStandardErrorGoes)
{
    const CliResult result = session({{"tolvex> ", "pw\t"}, {"d ", "\n"}, {"tolvex> ", "cd nowhere\n"}, {"tolvex> ", "quit\n"}},
                                     {"-q"}, false);
    // The failed cd was the last command before quit, so its status becomes that of the program.
    EXPECT_EQ(result.exitCode, 1) << result;
    EXPECT_EQ(result.out, "/\n");
    EXPECT_THAT(result.err, HasSubstr("tolvex-cli: cd: 550 ")) << "errors still go to standard error";
    const std::string kept = home.read(std::filesystem::relative(history(), home.path()));
    EXPECT_THAT(kept, HasSubstr("pwd"));
    // The history holds the finished line, "pwd", and not the keys that made it; a Tab in it would
    // mean that the input was read without the line editor.
    EXPECT_THAT(kept, Not(HasSubstr("\t")));
}

TEST_F(AtThePrompt, HistoryIsPrivateHoldsNoPasswordAndComesBack)
{
    const CliResult first = session({{"tolvex> ", "pwd\n"}, {"tolvex> ", "quote PASS hunter2\n"}, {"tolvex> ", "quit\n"}});
    EXPECT_EQ(first.exitCode, 1) << "the server refused the PASS\n" << first;
    struct stat status {};
    ASSERT_EQ(::stat(history().c_str(), &status), 0);
    // The mask drops the bits for the file type and leaves the rights.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(::stat(history().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const std::string kept = home.read(std::filesystem::relative(history(), home.path()));
    EXPECT_THAT(kept, HasSubstr("pwd"));
    EXPECT_THAT(kept, Not(HasSubstr("hunter2")));

    // Up twice passes quit and finds pwd.
    const CliResult second = session({{"tolvex> ", "\x1b[A\x1b[A"}, {"pwd", "\n"}, {"tolvex> ", "quit\n"}});
    EXPECT_EQ(second.exitCode, 0) << second;
    // The output also shows that the quote line is missing from the history: had it been kept, the
    // second Up would have stopped there instead of at pwd.
    EXPECT_EQ(second.out, "/\n");
}

struct LeavingCase {
    const char* name;
    std::vector<std::string> typed;  // each after a prompt
    int exitCode;
    const char* out;
};

TEST_F(AtThePrompt, CtrlCClearsTheLineAndQuitOrCtrlDLeaveWithTheLastStatus)
{
    // The status on leaving is that of the last command that ran: "cd nowhere" makes it 1, a pwd
    // after it brings it back to 0, and an unknown command makes it 2. A line dropped with Ctrl-C
    // does not run and leaves the status alone.
    const LeavingCase cases[] = {
        {"Ctrl-C drops what was typed", {"cd nowhere\x03", "pwd\n", "\x04"}, 0, "/\n"},
        {"Ctrl-C twice", {"\x03", "\x03", "pwd\n", "quit\n"}, 0, "/\n"},
        {"Ctrl-D after a failure", {"cd nowhere\n", "\x04"}, 1, ""},
        {"quit after a failure", {"cd nowhere\n", "quit\n"}, 1, ""},
        {"bye after a failure mended", {"cd nowhere\n", "pwd\n", "bye\n"}, 0, "/\n"},
        {"a usage error last", {"bogus\n", "exit\n"}, 2, ""},
    };
    for (const LeavingCase& c : cases) {
        std::vector<TerminalStep> dialogue;
        // Each entry waits for a new prompt, so Ctrl-C has to bring one back or the dialogue gets
        // stuck.
        for (const std::string& typed : c.typed)
            dialogue.push_back({"tolvex> ", typed});
        const CliResult result = session(dialogue);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result;
        EXPECT_EQ(result.out, c.out) << c.name << "\n" << result;
        EXPECT_FALSE(result.timedOut) << c.name;
    }
}

}  // namespace
}  // namespace tolvex::cli::test
