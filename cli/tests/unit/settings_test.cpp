/*
 * Checks the settings parser and the reading and writing of configuration files. Parsing works on
 * lines already in memory, so its tests need no disk; the file tests use a temporary folder and
 * look at contents, modes and leftovers. Bad input is reported by a ConfigError whose text is
 * compared, while a missing file is an ordinary empty result.
 */
#include "cli/ConfigFiles.h"
#include "cli/Settings.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tolvex::cli {
namespace {

using ::testing::HasSubstr;

TEST(Settings, ReadsModeTimeoutAndAliasesAroundCommentsAndBlankLines)
{
    // The spaces around keys and values and the carriage return after 1500 must be stripped, or
    // the values would not match.
    const Settings settings =
        parseSettings({"# mine", "", "  mode = active  ", "timeout=1500\r", "parallel = 4", "charset = KOI8-R", "alias ll = ls -la",
                       "alias up = put 'a b.txt'"},
                      "cli.conf");
    EXPECT_EQ(settings.passive, false);
    EXPECT_EQ(settings.timeoutMs, 1500);
    EXPECT_EQ(settings.parallel, 4);
    EXPECT_EQ(settings.charset, platform::Charset::koi8r);
    ASSERT_EQ(settings.aliases.size(), 2u);
    // The alias's own words come first and the typed arguments follow. Its text is split by the
    // command rules, so a quoted name stays one word, and a word that is no alias passes
    // unchanged.
    EXPECT_EQ(expandAlias(settings.aliases, {"ll", "docs"}), (Words{"ls", "-la", "docs"}));
    EXPECT_EQ(expandAlias(settings.aliases, {"up"}), (Words{"put", "a b.txt"}));
    EXPECT_EQ(expandAlias(settings.aliases, {"pwd"}), (Words{"pwd"}));
}

TEST(Settings, ABadEntryIsNamedWithItsLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"mode = sideways", "cli.conf:2: mode is passive or active, not 'sideways'"},
        {"timeout = -5", "cli.conf:2: timeout is milliseconds"},
        {"timeout = 99999999999", "cli.conf:2: timeout is milliseconds"},
        {"parallel = 0", "cli.conf:2: parallel is a number of connections from 1 to 16, not '0'"},
        {"parallel = 17", "cli.conf:2: parallel is a number of connections"},
        {"charset = latin1", "cli.conf:2: charset is auto, utf-8, cp1251, koi8-r, cp866 or cp1250, not 'latin1'"},
        {"colour = red", "cli.conf:2: unknown setting 'colour'"},
        {"just words", "cli.conf:2: a setting is 'KEY = VALUE'"},
        {"alias ls = dir", "cli.conf:2: the alias 'ls' would hide the command"},
        {"alias x = nosuch", "cli.conf:2: the alias 'x' must stand for one command"},
        {"alias x = pwd; pwd", "cli.conf:2: the alias 'x' must stand for one command"},
        {"alias x = get 'open", "cli.conf:2: the alias 'x': "},
        {"alias a b = pwd", "cli.conf:2: an alias name is"},
    };
    for (const auto& [line, message] : cases) {
        try {
            parseSettings({"mode = passive", line}, "cli.conf");
            ADD_FAILURE() << line << " was taken";
        } catch (const ConfigError& e) {
            // Part of the message is enough, so some cases give just its beginning.
            EXPECT_THAT(e.what(), HasSubstr(message)) << line;
        }
    }
}

TEST(ConfigFiles, OnlyABoundedRegularFileIsRead)
{
    const tolvex::test::TempDir dir("tolvex-config");
    EXPECT_FALSE(readConfigLines(dir.path() / "missing", 100));
    dir.write("small", "a\nb\r\n");
    // Line ends of both kinds are removed, and the final one adds no empty line.
    EXPECT_EQ(readConfigLines(dir.path() / "small", 100), (std::vector<std::string>{"a", "b"}));
    // One byte over the limit of 100 passed below.
    dir.write("big", std::string(101, 'x'));
    // Opening a FIFO for reading normally blocks until a writer comes, so the reader must refuse
    // it without waiting for one.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    for (const auto& [name, message] : {std::pair{"big", "larger than 100 bytes"}, std::pair{"fifo", "not a regular file"},
                                        std::pair{"", "not a regular file"}}) {
        try {
            readConfigLines(dir.path() / name, 100);
            ADD_FAILURE() << name << " was read";
        } catch (const ConfigError& e) {
            EXPECT_THAT(e.what(), HasSubstr(message)) << name;
        }
    }
}

TEST(ConfigFiles, AWriteReplacesTheWholeFileOwnerOnlyAndLeavesNothingBeside)
{
    const tolvex::test::TempDir dir("tolvex-config");
    // No step here makes the "tolvex" folder, so the first write has to create it; the second then
    // meets an existing file.
    const std::filesystem::path file = dir.path() / "tolvex" / "bookmarks";
    writeConfigFile(file, "one\n");
    writeConfigFile(file, "two\n");
    EXPECT_EQ(dir.read("tolvex/bookmarks"), "two\n");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits, leaving the permissions alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // A single entry means that the write left no temporary file next to the result.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

}  // namespace
}  // namespace tolvex::cli
