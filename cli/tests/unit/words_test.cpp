#include "cli/Words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvex::cli {
namespace {

struct SplitCase {
    const char* text;
    std::vector<Words> expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.text)); }

class SplitCommands : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommands, GivesTheCommandsAndWords)
{
    EXPECT_EQ(splitCommands(GetParam().text), GetParam().expected) << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommands,
    ::testing::Values(
        SplitCase{"ls", {{"ls"}}},
        SplitCase{"cd a; ls", {{"cd", "a"}, {"ls"}}},
        SplitCase{"cd a\nls\n", {{"cd", "a"}, {"ls"}}},
        SplitCase{"  get \t remote   local  ", {{"get", "remote", "local"}}},
        SplitCase{"get \"my file.txt\" local", {{"get", "my file.txt", "local"}}},
        SplitCase{"put \"a;b\"; pwd", {{"put", "a;b"}, {"pwd"}}},
        SplitCase{"rm \"\"", {{"rm", ""}}},
        SplitCase{"get a\"b c\"d", {{"get", "ab cd"}}},
        SplitCase{"quote \"SITE \\\"x\\\"\"", {{"quote", "SITE \"x\""}}},
        SplitCase{"lcd \"C:\\\\tmp\"", {{"lcd", "C:\\tmp"}}},
        SplitCase{"lcd a\\b", {{"lcd", "a\\b"}}},
        SplitCase{"ls\r\npwd\r\n", {{"ls"}, {"pwd"}}},
        SplitCase{"# a note; rm x\nls", {{"ls"}}},
        SplitCase{"   # indented note\nls", {{"ls"}}},
        SplitCase{"mkdir #tag", {{"mkdir", "#tag"}}},
        SplitCase{"\"#x\"", {{"#x"}}},
        SplitCase{";;\n\n ; ", {}},
        SplitCase{"", {}},
        SplitCase{"get \"\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb 1.txt\"", {{"get", "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb 1.txt"}}}));

TEST(SplitCommandsErrors, AQuoteLeftOpenIsRefused)
{
    for (const char* text : {"get \"open", "get \"a\nb\"", "ls; put \"x"})
        EXPECT_THROW(splitCommands(text), WordsError) << "text: " << text;
}

}  // namespace
}  // namespace tolvex::cli
