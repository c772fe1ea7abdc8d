/*
 * Checks tab completion: which characters are added to an open word, which kind of word comes next
 * in a command, what the local folder offers and how choices are laid out. The expected inserts
 * hold only the characters missing after the typed text, already escaped to suit the quoting the
 * word was begun with.
 */
#include "cli/Commands.h"
#include "cli/Completion.h"
#include "cli/Prompt.h"

#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvex::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

struct CompleteCase {
    const char* line;
    std::string insert;
    std::vector<std::string> choices;
};

TEST(Complete, InsertsWhatAllCandidatesShareAndListsThemWhenNothingIsLeft)
{
    const std::vector<std::string> names = {"report 2024.txt", "report 2025.txt", "readme", "docs/", "it's", "отчёт.txt", "отдел/"};
    // For "get rep" two names fit and share "report 202", so "ort 202" is added with its space
    // escaped; inside quotes the space stays bare. A sole file also gets its closing quote, if one
    // is open, and a space. A folder gets no space, so the path can go on.
    const CompleteCase cases[] = {
        {"get rea", "dme ", {}},
        {"get rep", "ort\\ 202", {}},
        {"get report\\ 202", "", {"report 2024.txt", "report 2025.txt"}},
        {"get 'rep", "ort 202", {}},
        {"get 'report 2024", ".txt' ", {}},
        {"get \"rep", "ort 202", {}},
        {"get d", "ocs/", {}},
        {"get i", "t\\'s ", {}},
        {"get 'i", "t'\\''s' ", {}},
        {"get от", "", {"отдел/", "отчёт.txt"}},
        {"get отч", "ёт.txt ", {}},
        {"get x", "", {}},
    };
    for (const CompleteCase& c : cases) {
        const CompletionResult result = complete(openWord(c.line), names);
        EXPECT_EQ(result.insert, c.insert) << c.line;
        EXPECT_EQ(result.choices, c.choices) << c.line;
    }
}

TEST(Complete, KnowsWhatEachWordOfACommandNames)
{
    // The argument holds the words already finished, so an empty list asks about the command
    // itself.
    EXPECT_EQ(nextWordKind({}), WordKind::Command);
    EXPECT_EQ(nextWordKind({"get"}), WordKind::Remote);
    EXPECT_EQ(nextWordKind({"get", "a"}), WordKind::Local);
    EXPECT_EQ(nextWordKind({"put"}), WordKind::Local);
    EXPECT_EQ(nextWordKind({"put", "a"}), WordKind::Remote);
    EXPECT_EQ(nextWordKind({"mget", "a", "b", "c"}), WordKind::Remote);
    EXPECT_EQ(nextWordKind({"delete"}), WordKind::Remote) << "aliases too";
    EXPECT_EQ(nextWordKind({"?"}), WordKind::Command);
    EXPECT_EQ(nextWordKind({"pwd"}), WordKind::None);
    EXPECT_EQ(nextWordKind({"bogus"}), WordKind::None);
    const CompletionResult result = complete(openWord("lp"), commandNames());
    EXPECT_EQ(result.insert, "wd ");
}

TEST(LocalCandidates, ListTheFolderOfTheWordWithFoldersMarked)
{
    const tolvex::test::TempDir dir("tolvex-cli-complete");
    dir.write("a.txt", "");
    dir.write("sub/b.txt", "");
    dir.write(".hidden", "");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto top = localCandidates("");
    const auto below = localCandidates("sub/b");
    const auto hidden = localCandidates(".h");
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before dir goes away.
    std::filesystem::current_path(before);
    EXPECT_THAT(top, UnorderedElementsAre("a.txt", "sub/"));
    EXPECT_THAT(below, ElementsAre("sub/b.txt"));
    EXPECT_THAT(hidden, ::testing::Contains(".hidden"));
}

TEST(Choices, AreShownByTheirLastPartEscapedInColumnsThatFitTheWidth)
{
    const std::vector<std::string> choices = {"docs/report 1.txt", "docs/report 2.txt", "docs/readme", "docs/sub/", "docs/z"};
    // The longest name takes 13 characters and the gap 2, so a width of 40 holds two columns, and
    // the five names run down them in three rows.
    EXPECT_EQ(choicesInColumns(choices, 40), "report\\ 1.txt  sub/\n"
                                             "report\\ 2.txt  z\n"
                                             "readme\n");
    EXPECT_EQ(choicesInColumns(choices, 20), "report\\ 1.txt\nreport\\ 2.txt\nreadme\nsub/\nz\n");
    const std::string wide = choicesInColumns(choices, 0);
    // Five columns take at most 5 * 13 + 4 * 2 = 73 characters, which fits into 80.
    EXPECT_EQ(wide, "report\\ 1.txt  report\\ 2.txt  readme         sub/           z\n") << "80 columns when unknown";
}

}  // namespace
}  // namespace tolvex::cli
