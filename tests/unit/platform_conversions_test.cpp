/*
 * Checks which texts StrToInt turns into a 32-bit integer, and that a refused text comes back
 * unchanged in the error.
 */
#include "platform/Conversions.h"
#include "tests/support/ErrorOf.h"

#include <gtest/gtest.h>

using tolvex::test::errorOf;

TEST(StrToInt, TakesDecimalWholeNumbersAndNamesTheTextOtherwise)
{
    const std::pair<const char*, std::int32_t> good[] = {
        {"21", 21}, {" 2121 ", 2121}, {"+7", 7}, {"-1", -1}, {"0", 0}, {"2147483647", 2147483647}, {"-2147483648", -2147483648},
    };
    for (const auto& [text, value] : good)
        EXPECT_EQ(StrToInt(text), value) << text;
    // The two ten-digit entries lie one past either end of the 32-bit range.
    const char* bad[] = {"", " ", "21x", "x21", "2 1", "+-1", "++1", "0x15", "2147483648", "-2147483649", "1.5"};
    for (const char* text : bad)
        EXPECT_EQ(errorOf([&] { StrToInt(text); }), std::string("'").append(text).append("' is not a valid integer value")) << text;
}
