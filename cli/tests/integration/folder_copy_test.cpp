// getdir and putdir: whole trees both ways against pyftpdlib, and against a scripted server the
// names that must never be followed or written.
#include "cli/tests/support/CliFixture.h"
#include "engine/FileTimes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvex::cli::test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Files at three levels, an empty folder, blanks, Cyrillic and binary bytes.
void makeTree(const tolvex::test::TempDir& dir)
{
    dir.write("top/a.txt", "a");
    dir.write("top/my notes.txt", "notes");
    dir.write("top/отчёт.txt", "отчёт");
    dir.mkdir("top/empty");
    // Large enough to dominate the byte count in the summary test: the six files together hold
    // 150018 bytes, of which this one has 150000. The fixed seed gives the same bytes on each run.
    dir.write("top/sub dir/b.bin", randomBytes(150000, 3));
    dir.write("top/sub dir/deeper/c.txt", "c");
    dir.write("top/Документы/d.txt", "d");
}

// Paths relative to the root map to file contents, and a folder is a key ending in a slash with an
// empty value. Comparing two such maps therefore also notices a missing empty folder or a file too
// many.
std::map<std::string, std::string> below(const fs::path& root) { return treeOf(root); }

class FolderCopy : public CliAgainstServer {};

TEST_F(FolderCopy, GetdirCopiesTheWholeTreeAndBothSidesComeBack)
{
    makeTree(server.files());
    server.files().write("back.txt", "back");
    // The commands after getdir use relative names on purpose: pwd shows the remote folder, and
    // back.txt lands in the local root only if getdir has left the local top again.
    const CliResult result = commands("getdir top; pwd; get back.txt");
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/\n");
    EXPECT_EQ(below(local.path() / "top"), below(server.root() / "top"));
    EXPECT_EQ(local.read("back.txt"), "back") << "the local side is back where it started";
}

TEST_F(FolderCopy, PutdirCopiesTheWholeTreeAndBothSidesComeBack)
{
    makeTree(local);
    local.write("back.txt", "back");
    // put takes back.txt from the local folder and stores it in the remote one, so it succeeds
    // only if putdir has restored both.
    const CliResult result = commands("putdir top; pwd; put back.txt");
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/\n");
    EXPECT_EQ(below(server.root() / "top"), below(local.path() / "top"));
    EXPECT_EQ(server.files().read("back.txt"), "back");
}

// Over several connections the trees arrive whole both ways, and every file keeps its time.
TEST_F(FolderCopy, ParallelCopiesKeepTheTreesAndTheirTimes)
{
    // A fixed moment in the past, so a file stamped with the time of its transfer cannot match by
    // accident.
    constexpr std::time_t aMayNoon = 1588334400;
    makeTree(server.files());
    for (const auto& entry : fs::recursive_directory_iterator(server.root()))
        if (entry.is_regular_file())
            SetLocalFileTime(entry.path().string(), aMayNoon);
    // The count is given here as an option of the command, and further down as an option of the
    // program that putdir takes over.
    const CliResult down = cli({"-c", "getdir -j 4 top; pwd", "127.0.0.1"});
    EXPECT_EQ(down.exitCode, 0) << down;
    EXPECT_EQ(down.out, "/\n");
    EXPECT_EQ(below(local.path() / "top"), below(server.root() / "top"));
    EXPECT_EQ(LocalFileTime((local.path() / "top/sub dir/b.bin").string()), aMayNoon);

    // Moved aside so that the upload has to build top anew; otherwise the comparison would pass on
    // the tree that was already there.
    fs::rename(server.root() / "top", server.root() / "first");
    const CliResult up = cli({"--parallel", "3", "-c", "putdir top", "127.0.0.1"});
    EXPECT_EQ(up.exitCode, 0) << up;
    EXPECT_EQ(below(server.root() / "top"), below(local.path() / "top"));
    // This time has travelled both ways: the download had to set it on the local file before the
    // upload could hand it on.
    EXPECT_EQ(LocalFileTime((server.root() / "top/Документы/d.txt").string()), aMayNoon);
}

// Names stay relative to the folders the session is in, on both sides.
TEST_F(FolderCopy, ParallelMgetAndMputTakeEveryMatch)
{
    server.files().write("in/docs/one.txt", "one");
    server.files().write("in/docs/two.txt", randomBytes(90000, 2));
    server.files().write("in/three.txt", "three");
    server.files().write("in/docs/skip.bin", "no");
    server.files().mkdir("out");
    local.write("up/x.bin", randomBytes(40000, 7));
    local.write("up/y.bin", "y");
    // The folder part of a match is dropped locally, so docs/one.txt arrives as one.txt. Since the
    // session is inside in by then, out has to be named from the root, and lcd up comes after mget
    // so that the downloads stay in the local root.
    const CliResult result = commands("cd in; mget -j 3 docs/*.txt *.txt; cd /out; lcd up; mput -j 2 *.bin");
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(local.read("one.txt"), "one");
    EXPECT_EQ(local.read("two.txt"), randomBytes(90000, 2));
    EXPECT_EQ(local.read("three.txt"), "three");
    EXPECT_FALSE(local.exists("skip.bin"));
    EXPECT_EQ(server.files().read("out/x.bin"), randomBytes(40000, 7));
    EXPECT_EQ(server.files().read("out/y.bin"), "y");
}

TEST_F(FolderCopy, AParallelCountOutsideItsRangeIsAUsageError)
{
    // One count below the range, one above it, and one where top is taken as the count. No folder
    // top is made here, so a bare failure would prove little; the message has to name the option,
    // in its long form even where -j was typed.
    for (const char* script : {"getdir -j 0 top", "putdir --parallel 99 top", "getdir -j top"}) {
        const CliResult result = commands(script);
        EXPECT_NE(result.exitCode, 0) << script;
        EXPECT_THAT(result.err, HasSubstr("--parallel")) << script << result;
    }
}

TEST_F(FolderCopy, OnATerminalEachWayEndsWithOneSummaryOfFilesAndBytes)
{
    makeTree(server.files());
    // The second script depends on the first: it uploads from the top that getdir has just brought
    // over. The backslash keeps the blank inside the folder's name.
    for (const auto& [script, label] : {std::pair{"getdir top", "top"}, std::pair{"lcd top; putdir sub\\ dir", "sub dir"}}) {
        CliRun run = runFor({"-c", script, "127.0.0.1"});
        run.terminal = true;
        const CliResult result = runCli(run);
        EXPECT_EQ(result.exitCode, 0) << result;
        // The pattern must match the whole error output, so a second summary or a leftover line
        // fails. Both ways round to the same size: 150018 / 1024 = 146.502 for the six files of
        // top, and 150001 / 1024 = 146.485 for the two below sub dir.
        EXPECT_THAT(result.err, ::testing::MatchesRegex(std::string("Connecting to [^\n]*\r\nLogged in as [^\n]*\r\n\r") + label + ": [0-9] files, 146\\.5 KiB in 0:0[0-9][^\n]*\r\n"))
            << result;
    }
    CliRun quiet = runFor({"-q", "-c", "getdir top", "127.0.0.1"});
    quiet.terminal = true;
    // With -q even a terminal gets neither the connection lines nor the summary.
    EXPECT_EQ(runCli(quiet).err, "");
}

TEST_F(FolderCopy, PutdirIntoFoldersThatExistMakesNoneOfThemAgain)
{
    server.files().write("top/old.txt", "old");
    // Both folders of the upload exist beforehand, the outer one through old.txt and the inner one
    // through this call.
    server.files().mkdir("top/sub");
    local.write("top/new.txt", "new");
    local.write("top/sub/s.txt", "s");
    const CliResult result = cli({"-v", "-c", "putdir top", "127.0.0.1"});
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_THAT(result.err, AllOf(Not(HasSubstr("MKD top")), Not(HasSubstr("MKD sub"))));
    // The copy merges into the folder: old.txt, which has no local counterpart, must survive.
    EXPECT_EQ(below(server.root() / "top"),
              (std::map<std::string, std::string>{{"new.txt", "new"}, {"old.txt", "old"}, {"sub/", ""}, {"sub/s.txt", "s"}}));
}

TEST_F(FolderCopy, LinksAreNeverFollowedOnEitherSide)
{
    server.files().write("top/f.txt", "f");
    // One link leads to a folder outside the tree and the next to a file inside it. Neither may
    // appear in the copy, not even as an empty folder or as a second f.txt.
    fs::create_directory_symlink("/etc", server.root() / "top" / "etc");
    fs::create_symlink("f.txt", server.root() / "top" / "f-link");
    const CliResult down = commands("getdir top");
    EXPECT_EQ(down.exitCode, 0) << down;
    EXPECT_EQ(below(local.path() / "top"), (std::map<std::string, std::string>{{"f.txt", "f"}}));
    EXPECT_THAT(down.err, HasSubstr("skipping the link top/etc"));

    // Renamed so that the upload goes to a fresh folder; the server's top still holds its own
    // links and would blur the comparison.
    fs::rename(local.path() / "top", local.path() / "up");
    fs::create_directory_symlink("/etc", local.path() / "up" / "etc");
    const CliResult up = commands("putdir up");
    EXPECT_EQ(up.exitCode, 0) << up;
    EXPECT_EQ(below(server.root() / "up"), (std::map<std::string, std::string>{{"f.txt", "f"}}));
}

TEST_F(FolderCopy, ADownloadNeverWritesThroughALocalLink)
{
    server.files().write("tree/b/x.txt", "x");
    server.files().write("tree/c/y.txt", "y");
    server.files().write("file.txt", "new");
    local.write("outside/target.txt", "keep");
    fs::create_directory(local.path() / "tree");
    // The local b stands where the server has a real folder, so following it would put x.txt into
    // outside.
    fs::create_directory_symlink(local.path() / "outside", local.path() / "tree" / "b");
    const CliResult walk = commands("getdir tree");
    EXPECT_EQ(walk.exitCode, 0) << walk;
    EXPECT_THAT(walk.err, HasSubstr("not entering the linked local folder " + (local.path() / "tree" / "b").string()));
    EXPECT_EQ(below(local.path() / "outside"), (std::map<std::string, std::string>{{"target.txt", "keep"}}));
    EXPECT_EQ(local.read("tree/c/y.txt"), "y") << "the folder after the link is still in its place";
    // Guards the way back up: a walk that skipped entering b but still stepped out of it would be
    // one level too high and create c here.
    EXPECT_FALSE(fs::exists(local.path() / "c"));

    fs::create_symlink(local.path() / "outside" / "target.txt", local.path() / "file.txt");
    // Four routes to the same local name: a plain get, a resumed one, a pattern, and an explicit
    // target that differs from the remote name.
    for (const char* script : {"get file.txt", "reget file.txt", "mget file.*", "get tree/c/y.txt file.txt"}) {
        const CliResult result = commands(script);
        EXPECT_EQ(result.exitCode, 1) << script << "\n" << result;
        EXPECT_THAT(result.err, HasSubstr("file.txt: a symbolic link; nothing is written through it")) << script;
        EXPECT_EQ(local.read("outside/target.txt"), "keep") << script;
        // The link itself must survive too, which rules out replacing it with a regular file.
        EXPECT_TRUE(fs::is_symlink(local.path() / "file.txt")) << script;
    }
}

TEST_F(FolderCopy, FailuresWriteNothingAndNameTheCause)
{
    server.files().write("plain", "x");
    local.write("plain", "y");
    // The 550 is the server's own reply, passed on to the user. The other messages come from
    // checks by the client, and plain shows that a local file is not accepted as a folder.
    const std::pair<const char*, const char*> cases[] = {
        {"getdir nowhere", "550"},
        {"getdir ..", "\"..\" is not a safe local name"},
        {"getdir nowhere/top", "550"},
        {"putdir nowhere", "nowhere: no such local folder"},
        {"putdir plain", "plain: no such local folder"},
    };
    for (const auto& [script, message] : cases) {
        const CliResult result = commands(script);
        EXPECT_EQ(result.exitCode, 1) << result;
        EXPECT_THAT(result.err, HasSubstr(message)) << result;
    }
    // A failed copy must not leave an empty folder behind on either side.
    EXPECT_FALSE(fs::exists(local.path() / "nowhere"));
    EXPECT_FALSE(fs::exists(server.root() / "nowhere"));
    // The local file gives way to a folder of the same name while the server keeps its file, so
    // the two sides now disagree about what plain is.
    fs::remove(local.path() / "plain");
    local.write("plain/inner.txt", "i");
    const CliResult clash = commands("putdir plain");
    EXPECT_EQ(clash.exitCode, 1) << clash;
    EXPECT_THAT(clash.err, HasSubstr("plain is a file on the server"));
    EXPECT_EQ(server.files().read("plain"), "x");
}

// A scripted server that lists what a real file system cannot hold.
class HostileServer : public ::testing::Test {
protected:
    // The login is queued first, so each test only appends what follows it. The order of these
    // calls is the order in which the script is played.
    HostileServer()
    {
        scriptLogin(server);
    }

    tolvex::test::ScriptedFtpServer& list(const std::string& lines)
    {
        // The first command is left open because the test does not care how the data connection is
        // arranged. The lines then go over that connection, and the closing 226 follows once it is
        // shut. The returned server allows further steps to be chained.
        return server.expectAny()
            .send("200 port\r\n")
            .expect("LIST")
            .send("150 listing\r\n")
            .connectData()
            .sendData(lines)
            .closeData()
            .send("226 done\r\n");
    }

    CliResult getdir() { return run({"getdir", "top"}); }

    // Call it once and last: it appends the QUIT, starts the server and checks that the script was
    // played to its end. Steps queued afterwards would come too late.
    CliResult run(const std::vector<std::string>& command)
    {
        server.expect("QUIT").send("221 bye\r\n");
        server.start();
        std::vector<std::string> args = {"127.0.0.1"};
        args.insert(args.end(), command.begin(), command.end());
        CliRun run = runAgainst(server, args);
        run.directory = local.path();
        const CliResult result = runCli(run);
        tolvex::test::expectScriptPlayed(server);
        return result;
    }

    tolvex::test::ScriptedFtpServer server;
    tolvex::test::TempDir local{"tolvex-cli-local"};
};

// The middle of a Unix listing line, from the link count to the time, with a blank at each end so
// that permissions go before it and the name after it. The size is 5, which fits the "hello" sent
// for f.txt.
constexpr const char* kDate = " 1 u g 5 Dec 22 01:22 ";

// The same over several connections, whose logins begin before the walk: none of them is given
// anything to move.
class HostileServerAnyCount : public HostileServer, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileServerAnyCount, AnUnsafeNameAnywhereStopsTheCopyBeforeAnythingIsWritten)
{
    server.expect("PWD").send("257 \"/\"\r\n").expect("CWD /top").send("250 ok\r\n").expect("SYST").send("215 UNIX\r\n");
    // The harmless ok.txt comes first and in the outer folder, so a client that copied while
    // walking would have fetched it before meeting the bad name. The script has no RETR for it.
    list(std::string("-rw-r--r--") + kDate + "ok.txt\r\ndrwxr-xr-x" + kDate + "sub\r\n");
    server.expect("CWD /top/sub").send("250 ok\r\n");
    // With an escape sequence, which must reach the terminal only as text.
    list(std::string("-rw-r--r--") + kDate + "../../\x1b[2Jevil\r\n");
    // Back where the walk began.
    server.expect("CWD /").send("250 ok\r\n");
    // The count comes from the parameter, and the script is the same for both values.
    const CliResult result = run({"getdir", "-j", GetParam(), "top"});
    EXPECT_EQ(result.exitCode, 1) << result;
    // The escape byte must be shown as the four characters \x1b, and the raw byte must be absent
    // from the whole error output. The message also has to say in which folder the name was found.
    EXPECT_THAT(result.err, AllOf(HasSubstr("\"../../\\x1b[2Jevil\" is not a safe local name"), HasSubstr("top/sub"),
                                  HasSubstr("nothing was copied"), Not(HasSubstr("\x1b"))));
    EXPECT_THAT(treeOf(local.path()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Connections, HostileServerAnyCount, ::testing::Values("1", "2"));

TEST_F(HostileServer, SelfAndParentEntriesAreNeverWalkedInto)
{
    server.expect("PWD").send("257 \"/\"\r\n").expect("CWD /top").send("250 ok\r\n").expect("SYST").send("215 UNIX\r\n");
    // Both special entries are marked as folders, so a walk trusting the listing would enter them
    // and send a CWD the script does not expect.
    list(std::string("drwxr-xr-x") + kDate + ".\r\ndrwxr-xr-x" + kDate + "..\r\n-rw-r--r--" + kDate + "f.txt\r\n");
    // Entered and left by whole paths, never by "..".
    server.expect("CWD /top").send("250 ok\r\n").expectAny().send("200 port\r\n").expect("RETR f.txt");
    server.send("150 sending\r\n").connectData().sendData("hello").closeData().send("226 done\r\n");
    server.expect("CWD /").send("250 ok\r\n");
    const CliResult result = getdir();
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(treeOf(local.path()), (std::map<std::string, std::string>{{"top/", ""}, {"top/f.txt", "hello"}}));
}

TEST_F(HostileServer, RmRRemovesNothingWhenALineOfAListingCannotBeRead)
{
    server.expect("PWD").send("257 \"/\"\r\n");
    // A round trip into /top and back precedes the listing. Nothing in the script answers a DELE
    // or RMD, so an attempt to remove something would not fit it.
    server.expect("PWD").send("257 \"/\"\r\n").expect("CWD /top").send("250 ok\r\n").expect("CWD /").send("250 ok\r\n");
    server.expect("CWD /top").send("250 ok\r\n").expect("SYST").send("215 UNIX\r\n");
    // A total line is a normal part of such a listing. The last line fits no entry, and what it
    // stands for is unknown, so the readable ok.txt must be kept as well.
    list(std::string("total 1\r\n-rw-r--r--") + kDate + "ok.txt\r\nsomething the parser cannot read\r\n");
    server.expect("CWD /").send("250 ok\r\n");
    const CliResult result = run({"rm", "-r", "top"});
    EXPECT_EQ(result.exitCode, 1) << result;
    EXPECT_THAT(result.err, HasSubstr("/top: a line of its listing could not be read; nothing was removed"));
}

TEST_F(HostileServer, MgetChecksEveryMatchBeforeWritingAny)
{
    server.expect("SYST").send("215 UNIX\r\n");
    // Of the three names, a.txt and b/../../x.txt match *.txt and \"..\" does not. The bad match
    // comes last, so fetching matches one by one would already have written a.txt.
    list(std::string("-rw-r--r--") + kDate + "a.txt\r\n-rw-r--r--" + kDate + "..\r\n-rw-r--r--" + kDate + "b/../../x.txt\r\n");
    const CliResult result = run({"mget", "*.txt"});
    EXPECT_EQ(result.exitCode, 1) << result;
    EXPECT_THAT(result.err, HasSubstr("\"b/../../x.txt\" is not a safe local name"));
    // Empty means that a.txt was not even created, although its own name is harmless.
    EXPECT_THAT(treeOf(local.path()), IsEmpty());
}

}  // namespace
}  // namespace tolvex::cli::test
