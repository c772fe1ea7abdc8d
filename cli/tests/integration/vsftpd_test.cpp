// The prompt's listing, folder, file and settings commands against vsftpd, which lists only with
// LIST and takes ls options itself.
#include "cli/tests/support/CliFixture.h"
#include "tests/support/Vsftpd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace tolvex::cli::test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Runs the client's commands against a real vsftpd and judges them by the output, the -v trace and
// the files on both sides. SetUp starts a server and fills its folder with small files for each
// test; run() then passes one script of commands, separated by semicolons, to a single client
// process. Settings and bookmarks live below the temporary home, so they last from one run to the
// next within a test but not beyond it.
class AgainstVsftpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the server
        // pointer, still null, is not used.
        if (!tolvex::test::PlainVsftpd::available())
            GTEST_SKIP() << "vsftpd logs in system users: needs root or sudo";
        server = std::make_unique<tolvex::test::PlainVsftpd>();
        for (const char* name : {".hidden", "report 1.txt", "report 2.txt", "readme.md", "docs/a.txt", "docs/b.md",
                                 "tree/x/n.md", "tree/y/m.md", "tree/y/skip.txt"}) {
            fs::create_directories((server->root() / name).parent_path());
            // Each file holds one byte, the first character of its path: "d" for docs/a.txt, "t"
            // for tree/x/n.md. The tests rely on this for sizes and contents. The temporary stream
            // is closed at the end of the statement, so the byte is on disk before the next step.
            std::ofstream(server->root() / name) << name[0];
        }
        server->handOver();
    }

    CliResult run(const std::string& commands, std::vector<std::string> options = {}) const
    {
        CliRun run;
        run.args = {"--tls", "off", "-P", std::to_string(server->port()), "-u", server->user()};
        run.args.insert(run.args.end(), options.begin(), options.end());
        run.args.insert(run.args.end(), {"-c", commands, "127.0.0.1"});
        run.environment["TOLVEX_PASSWORD"] = server->password();
        run.environment["HOME"] = home.path().string();
        // Tests that plant or inspect these files through home must use the same config folder
        // below it.
        run.environment["XDG_CONFIG_HOME"] = (home.path() / "config").string();
        run.directory = local.path();
        return runCli(run);
    }

    std::unique_ptr<tolvex::test::PlainVsftpd> server;
    tolvex::test::TempDir local{"tolvex-cli-local"};
    tolvex::test::TempDir home{"tolvex-cli-home"};
};

TEST_F(AgainstVsftpd, LsOptionsReachTheServerAndPatternsAreMatchedHere)
{
    const CliResult plain = run("ls");
    EXPECT_EQ(plain.exitCode, 0) << plain;
    EXPECT_THAT(plain.out, AllOf(HasSubstr(" readme.md\n"), Not(HasSubstr(".hidden"))));
    // -a is vsftpd's own: it shows the dot files.
    const CliResult all = run("ls -la", {"-v"});
    EXPECT_EQ(all.exitCode, 0) << all;
    EXPECT_THAT(all.out, AllOf(HasSubstr(" .hidden\n"), HasSubstr(" readme.md\n")));
    EXPECT_THAT(all.err, HasSubstr("\nLIST -la\n"));

    const CliResult matched = run("ls report*; dir *.md docs/*.txt; mget tree/*/*.md", {"-v"});
    EXPECT_EQ(matched.exitCode, 0) << matched;
    // ls prints the server's own lines, while dir prints parsed fields separated by tabs:
    // permissions, size, time and name. The match in docs appears by its bare name, and the whole
    // output must match, so an extra file would fail the test.
    EXPECT_THAT(matched.out, MatchesRegex("-rw-r--r--[^\n]* report 1\\.txt\n-rw-r--r--[^\n]* report 2\\.txt\n"
                                          "-rw-r--r--\t1\t[^\t]+\treadme\\.md\n-rw-r--r--\t1\t[^\t]+\ta\\.txt\n"));
    // vsftpd offers no MLSD: the parsed listing is LIST's.
    EXPECT_THAT(matched.err, AllOf(HasSubstr("\nFEAT\n"), Not(HasSubstr("\nMLSD"))));
    // mget puts the matches from both subfolders straight into the local folder, without tree/x or
    // tree/y.
    EXPECT_EQ(local.read("n.md"), "t");
    EXPECT_EQ(local.read("m.md"), "t");
    EXPECT_FALSE(local.exists("skip.txt"));
}

TEST_F(AgainstVsftpd, FolderAndFileCommands)
{
    // cd - goes back to the folder before cd docs; without it the relative path docs/a.txt at the
    // end would not be found.
    const CliResult result = run("mkdir -p a/b/c; rm -r tree; chmod 600 readme.md; size readme.md; modtime readme.md; "
                                 "cd docs; cd -; lcd " + local.path().string() + "; get docs/a.txt");
    EXPECT_EQ(result.exitCode, 0) << result;
    // The first line is the size, one byte, and the second the time. The pattern covers the whole
    // output, so the other commands must print nothing to stdout.
    EXPECT_THAT(result.out, MatchesRegex("1\n[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC\n"));
    EXPECT_TRUE(fs::is_directory(server->root() / "a/b/c"));
    EXPECT_FALSE(fs::exists(server->root() / "tree"));
    EXPECT_EQ(fs::status(server->root() / "readme.md").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(local.read("a.txt"), "d");
}

TEST_F(AgainstVsftpd, SettingsFileAndBookmarks)
{
    home.write("config/tolvex/cli.conf", "mode = active\nalias lsd = ls docs\n");
    // The folder is a whole path outside the login folder's name: the bookmark leads back to it.
    const CliResult result = run("cd docs; bookmark add work; close; open work; pwd; cd ..; lsd", {"-v"});
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_THAT(result.out, MatchesRegex(server->root().string() + "/docs\n-rw-r--r--[^\n]* a\\.txt\n-rw-r--r--[^\n]* b\\.md\n"));
    // The trace covers both sessions, so the file's active mode must also hold for the one opened
    // from the bookmark.
    EXPECT_THAT(result.err, AllOf(HasSubstr("\nPORT "), Not(HasSubstr("\nEPSV"))));
    struct stat status {};
    ASSERT_EQ(::stat((home.path() / "config/tolvex/bookmarks").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tolvex::cli::test
