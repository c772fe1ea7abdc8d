/*
 * Checks how logins are looked up in netrc text, and what the command history may store and in
 * which kind of file. The netrc tests and the line filter work on text in memory, while the
 * history file test puts real objects into a temporary folder to see which are accepted.
 */
#include "cli/History.h"
#include "cli/Netrc.h"
#include "tests/support/TempDir.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace tolvex::cli {
namespace {

TEST(Netrc, FindsTheMachineElseTheDefault)
{
    // A blank line ends the macro body, so "machine not.this" still belongs to init, and the
    // lookup for it falls through to the default entry.
    const std::string text =
        "machine other.org login bob password b0b\n"
        "macdef init\ncd /pub\nmachine not.this login x\n\n"
        "machine ftp.example.org\n  login ann\n  password \"two words\"\n"
        "default login anonymous password guest@\n";
    const auto ann = findNetrcEntry(text, "ftp.example.org");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->login, "ann");
    EXPECT_EQ(ann->password, "two words");
    const auto bob = findNetrcEntry(text, "other.org");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->password, "b0b");
    const auto fallback = findNetrcEntry(text, "not.this");
    ASSERT_TRUE(fallback) << "a machine inside a macro body is no machine";
    EXPECT_EQ(fallback->login, "anonymous");
    EXPECT_FALSE(findNetrcEntry("machine a login b", "c"));
    const auto loginOnly = findNetrcEntry("machine a login b", "a");
    ASSERT_TRUE(loginOnly);
    EXPECT_FALSE(loginOnly->password);
}

// Found by fuzzing: the reader stepped past the end after a quote left open, and read on
// beyond the text (or never ended, when the bytes after it were no quote).
TEST(Netrc, AQuoteLeftOpenRunsToTheEndOfTheText)
{
    // The '|' marks where the view ends. The closing quote and machine b lie behind it in the same
    // buffer, so a reader that ran on would pick them up.
    const std::string file = "machine a login ann password \"two words|machine b login bob\"";
    const std::string_view text = std::string_view(file).substr(0, file.find('|'));
    const auto ann = findNetrcEntry(text, "a");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->login, "ann");
    EXPECT_EQ(ann->password, "two words");
    EXPECT_FALSE(findNetrcEntry(text, "b"));
}

TEST(History, KeepsNoLineThatCarriesAPassword)
{
    // PASS counts in upper or lower case, after a ';' and once quotes, backslashes and leading
    // blanks are resolved. A line of blanks is not kept either.
    for (const char* line : {"quote PASS secret", "quote pass secret", "pwd; quote Pass x", "open ftp://ann:pw@host",
                             "get FTP://a:b@h/f", "   ",
                             "quote \"PASS x\"", "quote 'pass x'", "quote PASS\\ x", "quote \" PASS\" x"})
        EXPECT_FALSE(keepsInHistory(line)) << line;
    // PASV only begins alike, SITE PASS has the word in second place, and 'pass word' is a file
    // name given to get.
    for (const char* line : {"pwd", "quote PASV", "open ftp://ann@host/pub", "get 'pass word'", "get 'open",
                             "quote \"PASV x\"", "quote SITE PASS"})
        EXPECT_TRUE(keepsInHistory(line)) << line;
}

TEST(History, OnlyARegularFileOfASaneSizeIsUsed)
{
    const tolvex::test::TempDir dir("tolvex-history");
    // Neither the folder nor the file exists yet, and that is no reason to refuse.
    EXPECT_TRUE(prepareHistoryFile(dir.path() / "state" / "history"));
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(prepareHistoryFile(dir.path() / "fifo")) << "and it returned: no reader was waited for";
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
    EXPECT_FALSE(prepareHistoryFile(dir.path() / "zero"));
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_FALSE(prepareHistoryFile(dir.path() / "folder"));
}

}  // namespace
}  // namespace tolvex::cli
