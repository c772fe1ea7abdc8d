// What each answer of the overwrite prompt does to one file, from both sides' sizes and times.
#include "app/OverwriteChoice.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of cases through overwriteAction() and compares the action it returns. Each case
// gives the answer, whether it is a kept one, and the size and time of the source followed by
// those of the target. The base time matters only through differences such as noon + 1 against
// noon.
constexpr std::time_t noon = 1'767'268'800;

struct ChoiceCase {
    const char* name;
    OverwriteAnswer answer;
    bool kept;
    OverwriteSides sides;
    OverwriteAnswer action;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of its raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class OverwriteChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(OverwriteChoice, DecidesFromSizesAndTimes)
{
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(overwriteAction(c.answer, c.kept, c.sides), c.action);
}

using A = OverwriteAnswer;
// Both have the same time, so size alone separates them.
const FileFacts small{3, noon};
const FileFacts large{9, noon};

// For ReplaceIfNewer the source must be strictly newer, and an unknown time on either side skips.
// A kept Continue resumes only a shorter target: source 9 onto 3 continues, 3 onto 3 or 9 skips.
INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteChoice,
    ::testing::Values(
        ChoiceCase{"newer source replaces", A::ReplaceIfNewer, false, {{3, noon + 1}, {9, noon}}, A::Replace},
        ChoiceCase{"kept or not alike", A::ReplaceIfNewer, true, {{3, noon + 1}, {9, noon}}, A::Replace},
        ChoiceCase{"older source keeps the target", A::ReplaceIfNewer, false, {{3, noon - 1}, {3, noon}}, A::Skip},
        ChoiceCase{"equal times keep it", A::ReplaceIfNewer, false, {{3, noon}, {9, noon}}, A::Skip},
        ChoiceCase{"unknown source time keeps it", A::ReplaceIfNewer, false, {{3, std::nullopt}, {3, noon}}, A::Skip},
        ChoiceCase{"unknown target time keeps it", A::ReplaceIfNewer, false, {{3, noon}, {3, std::nullopt}}, A::Skip},
        ChoiceCase{"fresh continue onto a larger target stays continue, to be asked about", A::Continue, false,
                   {small, large}, A::Continue},
        ChoiceCase{"kept continue onto a larger target skips", A::Continue, true, {small, large}, A::Skip},
        ChoiceCase{"kept continue onto a whole one skips", A::Continue, true, {small, small}, A::Skip},
        ChoiceCase{"kept continue onto a part resumes", A::Continue, true, {large, small}, A::Continue},
        ChoiceCase{"kept continue without a target size resumes", A::Continue, true, {large, {}}, A::Continue},
        ChoiceCase{"replace ignores the facts", A::Replace, true, {small, large}, A::Replace},
        ChoiceCase{"skip ignores them", A::Skip, true, {{3, noon + 9}, {3, noon}}, A::Skip}));

}  // namespace
