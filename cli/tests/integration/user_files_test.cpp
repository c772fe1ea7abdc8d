// The user's own files against pyftpdlib: the settings file and the bookmarks.
#include "cli/tests/support/CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tolvex::cli::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks how the client reads tolvex/cli.conf and how it reads and writes tolvex/bookmarks below
// XDG_CONFIG_HOME. run() points that variable at the temporary folder config, and tests that call
// runFor directly have to set it themselves. The folder lasts for one test, so the runs within a
// test share its files and later runs build on what earlier ones stored.
class UserFiles : public CliAgainstServer {
protected:
    CliResult run(std::vector<std::string> args) const
    {
        CliRun run = runFor(args);
        run.environment["XDG_CONFIG_HOME"] = config.path().string();
        run.bound = std::chrono::seconds(20);
        return runCli(run);
    }

    tolvex::test::TempDir config{"tolvex-cli-config"};
};

TEST_F(UserFiles, TheSettingsFileGivesModeTimeoutAndAliasesAndTheCommandLineWins)
{
    server.files().write("docs/a.txt", "a");
    config.write("tolvex/cli.conf", "# mine\nmode = active\ntimeout = 20000\nalias lsd = ls docs\n");
    const CliResult active = run({"-v", "-c", "lsd", "127.0.0.1"});
    EXPECT_EQ(active.exitCode, 0) << active;
    EXPECT_THAT(active.out, HasSubstr(" a.txt\n"));
    // The leading newline ties the match to a command at the start of a line in the -v trace. PORT
    // belongs to active mode, so it shows that the file's mode was used.
    EXPECT_THAT(active.err, HasSubstr("\nPORT "));
    // The file still says active here; only the option differs, so EPSV without PORT shows that
    // the command line wins.
    const CliResult passive = run({"-v", "--passive", "-c", "ls", "127.0.0.1"});
    EXPECT_EQ(passive.exitCode, 0) << passive;
    EXPECT_THAT(passive.err, AllOf(HasSubstr("\nEPSV"), Not(HasSubstr("\nPORT "))));
}

TEST_F(UserFiles, ABadSettingStopsTheStartNamingItsLine)
{
    config.write("tolvex/cli.conf", "mode = active\ncolour = red\n");
    const CliResult bad = run({"-c", "pwd", "127.0.0.1"});
    EXPECT_EQ(bad.exitCode, 2) << bad;
    EXPECT_EQ(bad.err, "tolvex-cli: " + (config.path() / "tolvex" / "cli.conf").string() + ":2: unknown setting 'colour' "
                       "(mode, timeout, parallel, charset or alias)\n");
    // The file has to go first, as mkfifo fails on a path that exists.
    std::filesystem::remove(config.path() / "tolvex" / "cli.conf");
    // Opening a FIFO for reading normally blocks until a writer comes, so the client must look at
    // the file type before it reads, or it would hang at the start.
    ASSERT_EQ(::mkfifo((config.path() / "tolvex" / "cli.conf").c_str(), 0600), 0);
    const CliResult fifo = run({"-c", "pwd", "127.0.0.1"});
    EXPECT_EQ(fifo.exitCode, 2) << fifo;
    EXPECT_THAT(fifo.err, HasSubstr("cli.conf: not a regular file"));
}

TEST_F(UserFiles, BookmarksAreKeptOwnerOnlyWithoutPasswordsAndOpenByName)
{
    server.files().mkdir("docs");
    // Without an address, bookmark add takes the current session: user, host, port and the folder
    // reached by cd docs. With an address it stores that one and does not need to connect to it.
    const CliResult added = run({"-c", "cd docs; bookmark add work; bookmark add other ftp://ann@example.org:2121/pub; bookmark list",
                                 "127.0.0.1"});
    EXPECT_EQ(added.exitCode, 0) << added;
    const std::string work = "ftp://" + server.user() + "@127.0.0.1:" + port() + "/docs";
    EXPECT_EQ(added.out, "work\t" + work + "\nother\tftp://ann@example.org:2121/pub\n");
    const std::filesystem::path file = config.path() / "tolvex" / "bookmarks";
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_THAT(config.read("tolvex/bookmarks"), Not(HasSubstr(server.password())));

    // No host is given, so the connection and the folder /docs can come only from the bookmark
    // that the earlier process stored.
    CliRun open = runFor({"-c", "open work; pwd; bookmark del other; bookmark list"});
    open.environment["XDG_CONFIG_HOME"] = config.path().string();
    const CliResult opened = runCli(open);
    EXPECT_EQ(opened.exitCode, 0) << opened;
    EXPECT_EQ(opened.out, "/docs\nwork\t" + work + "\n");

    const std::pair<const char*, const char*> refused[] = {
        {"bookmark del nosuch", "bookmark: no bookmark 'nosuch'"},
        {"bookmark add 'a b' ftp://h", "a bookmark name is letters"},
        {"bookmark add x ftp://u:pw@h", "no password in the address"},
        {"bookmark add nowhere", "not connected"},
        {"bookmark frobnicate", "bookmark add NAME [ADDRESS] | bookmark list | bookmark del NAME"},
    };
    // These runs name no host either, which is why adding a bookmark without an address must fail
    // with "not connected".
    for (const auto& [script, message] : refused) {
        CliRun bad = runFor({"-c", script});
        bad.environment["XDG_CONFIG_HOME"] = config.path().string();
        const CliResult result = runCli(bad);
        EXPECT_NE(result.exitCode, 0) << script;
        EXPECT_THAT(result.err, HasSubstr(message)) << script << "\n" << result;
    }
    // The first line is valid and the second is not, so the message must say :2:. A damaged
    // bookmarks file ends the command with status 1, while a bad settings file gives 2.
    config.write("tolvex/bookmarks", "work " + work + "\nbroken\n");
    const CliResult damaged = run({"-c", "bookmark list"});
    EXPECT_EQ(damaged.exitCode, 1) << damaged;
    EXPECT_THAT(damaged.err, HasSubstr(file.string() + ":2: a bookmark is 'NAME ftp://"));
}

}  // namespace
}  // namespace tolvex::cli::test
