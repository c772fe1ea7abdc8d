/*
 * Checks how a command line is cut into commands and words, and the two helpers for a line still
 * being typed. The splitter is run over a table of texts and must refuse unfinished quoting. The
 * open-word search accepts such unfinished lines, and the escaping is tested by sending its result
 * back through the splitter, so the two must agree on the quoting rules.
 */
#include "cli/Words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvex::cli {
namespace {

struct SplitCase {
    const char* text;
    std::vector<Words> expected;
};

// GoogleTest picks this up by the argument's type; without it a failing case would be shown as raw
// bytes instead of its text.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.text)); }

class SplitCommands : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommands, GivesTheCommandsAndWords)
{
    EXPECT_EQ(splitCommands(GetParam().text), GetParam().expected) << "text: " << GetParam().text;
}

// Cases to keep in mind: a backslash outside quotes makes the next character plain, but inside
// single quotes it is ordinary text. A "!" at the start of a command takes the rest of the line,
// semicolons included, and a "#" starts a note only where a command would begin.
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
        SplitCase{"lcd a\\b", {{"lcd", "ab"}}},
        SplitCase{"put 'ÐÑÑÑÑ 2024.txt'", {{"put", "ÐÑÑÑÑ 2024.txt"}}},
        SplitCase{"put ÐÑÑÑÑ\\ 2024.txt", {{"put", "ÐÑÑÑÑ 2024.txt"}}},
        SplitCase{"quote 'a \"b\" \\c; d'", {{"quote", "a \"b\" \\c; d"}}},
        SplitCase{"get it\\'s\\;x 'it'\\''s'", {{"get", "it's;x", "it's"}}},
        SplitCase{"rm ''", {{"rm", ""}}},
        SplitCase{"!ls -l; echo 'x'\npwd", {{"!", "ls -l; echo 'x'"}, {"pwd"}}},
        SplitCase{"!", {{"!", ""}}},
        SplitCase{"lcd x; !pwd", {{"lcd", "x"}, {"!", "pwd"}}},
        SplitCase{"get a!b", {{"get", "a!b"}}},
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
    // A line break inside quotes does not continue the word, so the text counts as unclosed even
    // though a second quote follows. A backslash at the very end has nothing to escape.
    for (const char* text : {"get \"open", "get \"a\nb\"", "ls; put \"x", "get 'open", "get 'a\nb'", "get a\\"})
        EXPECT_THROW(splitCommands(text), WordsError) << "text: " << text;
}

struct OpenWordCase {
    const char* line;
    Words before;
    std::string text;
    char quote;
    // Offset of the word in the line, counting an opening quote as part of it: in "get 'my fi" it
    // is 4, the place of the quote.
    std::size_t start;
};

TEST(OpenWord, FindsTheWordBeingTypedAndHowItIsQuoted)
{
    // The earlier words are those of the current command alone: after "pwd; get x" they hold "get"
    // but not "pwd". A lone backslash at the end is dropped here, where splitCommands throws.
    const OpenWordCase cases[] = {
        {"", {}, "", 0, 0},
        {"ge", {}, "ge", 0, 0},
        {"get ", {"get"}, "", 0, 4},
        {"get my\\ fi", {"get"}, "my fi", 0, 4},
        {"get 'my fi", {"get"}, "my fi", '\'', 4},
        {"put a \"b c", {"put", "a"}, "b c", '"', 6},
        {"pwd; get x", {"get"}, "x", 0, 9},
        {"get x\\", {"get"}, "x", 0, 4},
    };
    for (const OpenWordCase& c : cases) {
        const OpenWord word = openWord(c.line);
        EXPECT_EQ(word.before, c.before) << c.line;
        EXPECT_EQ(word.text, c.text) << c.line;
        EXPECT_EQ(word.quote, c.quote) << c.line;
        EXPECT_EQ(word.start, c.start) << c.line;
    }
}

TEST(EscapeForWord, GivesBackTheNameThroughTheSplitter)
{
    for (const std::string name : {"plain", "my file", "it's", "a\"b\\c", "semi;colon #x", "Ð¾Ñ 1"}) {
        // The zero character means that no quote has been opened, so the name must be escaped for
        // bare text.
        for (const char quote : {'\0', '\'', '"'}) {
            const std::string opening = quote ? std::string(1, quote) : std::string();
            const std::string line = "get " + opening + escapeForWord(name, quote) + opening;
            // The opening and closing quotes are added here, so escapeForWord must return only
            // what goes between them.
            EXPECT_EQ(splitCommands(line), (std::vector<Words>{{"get", name}})) << line;
        }
    }
}

}  // namespace
}  // namespace tolvex::cli
