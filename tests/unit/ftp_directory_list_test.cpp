/*
 * Tests the parsers of FTP directory listings, fed one line at a time. TFTPDirectoryList splits a
 * line into words; TFTPUnixList also turns it into at most one entry across four parallel lists.
 * The tables of accepted and ignored lines are checked for exact results and then used again, cut
 * at every length, by the last test, so a new row is tested both ways. The fuzz tests cannot know
 * the right entry and check invariants through faultAfterParsing instead. Lists grow from call to
 * call until cleared, so a test either takes a new list or compares sizes.
 */
#include "engine/FTPDirectoryList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The order of the fields is the order in the braces of the table below. The size is text too,
// since the parser copies it from the line without reading it as a number.
struct Entry {
    std::string attribute, size, date, name;
};

// The label becomes part of the test's name, so it has to be unique and made of letters, digits
// and underscores only.
struct ListingCase {
    const char* label;
    std::string line;
    Entry expected;
};

// Makes any byte readable in a failure message: "a", a tab and FF come out as a\x09\xFF. Going
// through unsigned char matters, as a negative char would be printed with more than two digits.
std::string visible(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            // Room for the backslash, the x, two digits and the closing zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// ListingCase.
void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << visible(c.line);
}

// Counted independently of the parser: every run of spaces starts one more word.
std::size_t wordsIn(const std::string& line) {
    std::size_t words = 1;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Only the first space of a run counts. "a  b" has 2 words, and "a " also has 2, the last
        // one empty; an empty line has 1, matching what the SplitWords tests ask of WordCount.
        if (line[i] == ' ' && (i == 0 || line[i - 1] != ' ')) ++words;
    }
    return words;
}

// words("n", 1, 3) gives "n1 n2 n3"; with from above to it gives an empty string.
std::string words(const std::string& prefix, int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += (i == from ? "" : " ") + prefix + std::to_string(i);
    return out;
}

// With a date found, the size is what stands before it and the name is the rest of the line, inner
// and trailing spaces kept, while runs of spaces inside the date shrink to one. Without a date,
// words count from the end: the last is the name, the three before it the date, the one before
// those the size. So "-rw-r--r-- 1 ftp ftp 13 Dez 22 01:22 my file.txt" has ten words and gives
// name "file.txt", date "22 01:22 my" and size "Dez". Those rows pin that behaviour, odd as it
// looks.
const std::vector<ListingCase> kAccepted = {
    {"pyftpdlib_dir", "drwxrwxrwx   2 root     root         4096 Dec 22 01:22 docs",
     {"drwxrwxrwx", "4096", "Dec 22 01:22", "docs"}},
    {"pyftpdlib_year", "-rw-rw-rw-   1 root     root         4096 Mar 15  2020 old.tar",
     {"-rw-rw-rw-", "4096", "Mar 15 2020", "old.tar"}},
    {"pyftpdlib_cyrillic_with_space", "-rw-rw-rw-   1 root     root           13 Dec 22 01:22 файл отчёт.txt",
     {"-rw-rw-rw-", "13", "Dec 22 01:22", "файл отчёт.txt"}},
    {"vsftpd_dir", "drwxrwxrwx    2 1001     1001         4096 Dec 22 01:22 docs",
     {"drwxrwxrwx", "4096", "Dec 22 01:22", "docs"}},
    {"vsftpd_cyrillic_with_space", "-rw-rw-rw-    1 1001     1001           13 Dec 22 01:22 файл отчёт.txt",
     {"-rw-rw-rw-", "13", "Dec 22 01:22", "файл отчёт.txt"}},
    {"proftpd", "-rw-rw-rw-   1 tester   1001           13 Dec 22 01:22 файл отчёт.txt",
     {"-rw-rw-rw-", "13", "Dec 22 01:22", "файл отчёт.txt"}},
    {"pureftpd", "-rw-rw-rw-    1 1001       ceoftp             13 Dec 22 01:22 файл отчёт.txt",
     {"-rw-rw-rw-", "13", "Dec 22 01:22", "файл отчёт.txt"}},
    {"nine_words_in_runs_of_spaces", "drwxr-xr-x   2 ftp      ftp          4096 Mar 12  2001 incoming",
     {"drwxr-xr-x", "4096", "Mar 12 2001", "incoming"}},
    {"no_group_column", "-rw-r--r--   1 ftp   1024 Feb 29  2024 a.bin", {"-rw-r--r--", "1024", "Feb 29 2024", "a.bin"}},
    {"symlink_drops_target", "lrwxrwxrwx   1 ftp ftp   11 Jan  3 10:00 latest -> release-2.1",
     {"lrwxrwxrwx", "11", "Jan 3 10:00", "latest"}},
    {"symlink_with_spaces", "lrwxrwxrwx 1 ftp ftp 11 Jan 3 10:00 my link -> my target -> x",
     {"lrwxrwxrwx", "11", "Jan 3 10:00", "my link"}},
    {"symlink_without_arrow", "lrwxrwxrwx 1 ftp ftp 11 Jan 3 10:00 odd name", {"lrwxrwxrwx", "11", "Jan 3 10:00", "odd name"}},
    {"arrow_in_regular_file_kept", "-rw-r--r-- 1 ftp ftp 5 Jan 3 10:00 a -> b", {"-rw-r--r--", "5", "Jan 3 10:00", "a -> b"}},
    {"consecutive_spaces_in_name", "-rw-r--r--   1 ftp ftp  7 Dec 22 01:22 a   b  c",
     {"-rw-r--r--", "7", "Dec 22 01:22", "a   b  c"}},
    {"trailing_spaces_kept_in_name", "-rw-r--r-- 1 ftp ftp 7 Dec 22 01:22 notes  ",
     {"-rw-r--r--", "7", "Dec 22 01:22", "notes  "}},
    {"leading_space_dated", " -rw-r--r-- 1 ftp ftp 7 Dec 22 01:22 a b", {"-rw-r--r--", "7", "Dec 22 01:22", "a b"}},
    {"tab_inside_name", "-rw-r--r-- 1 ftp ftp 7 Dec 22 01:22 a\tb c", {"-rw-r--r--", "7", "Dec 22 01:22", "a\tb c"}},
    {"cp1251_name", "-rw-r--r-- 1 ftp ftp 7 Dec 22 01:22 \xEE\xF2\xF7\xE5\xF2 2026.txt",
     {"-rw-r--r--", "7", "Dec 22 01:22", "\xEE\xF2\xF7\xE5\xF2 2026.txt"}},
    {"uppercase_month", "-rw-r--r-- 1 ftp ftp 7 DEC 22 01:22 a b", {"-rw-r--r--", "7", "DEC 22 01:22", "a b"}},
    {"month_right_after_attribute", "-rw Jan 1 2020 a b c d", {"-rw", "-rw", "Jan 1 2020", "a b c d"}},
    {"first_date_wins", "-rw-r--r-- 1 ftp ftp 7 Dec 22 01:22 Jan 1 2020 x",
     {"-rw-r--r--", "7", "Dec 22 01:22", "Jan 1 2020 x"}},
    {"long_name_with_many_spaces", "-rw-r--r-- 1 ftp ftp 42 Dec 22 01:22 " + words("n", 1, 30),
     {"-rw-r--r--", "42", "Dec 22 01:22", words("n", 1, 30)}},
    // Lines without a usable date keep the plain word positions, quirks included.
    {"undated_trailing_space", "drwxr-xr-x 2 ftp ftp 4096 Foo 12 2001 incoming ",
     {"drwxr-xr-x", "Foo", "12 2001 incoming", ""}},
    {"undated_leading_space", " drwxr-xr-x 2 ftp ftp 4096 Foo 12 2001 incoming",
     {"drwxr-xr-x", "4096", "Foo 12 2001", "incoming"}},
    {"undated_name_with_space", "-rw-r--r-- 1 ftp ftp 13 Dez 22 01:22 my file.txt",
     {"-rw-r--r--", "Dez", "22 01:22 my", "file.txt"}},
    {"day_32_is_no_date", "-rw-r--r-- 1 ftp ftp 13 Dec 32 01:22 a b", {"-rw-r--r--", "Dec", "32 01:22 a", "b"}},
    {"day_0_is_no_date", "-rw-r--r-- 1 ftp ftp 13 Dec 0 2020 a b", {"-rw-r--r--", "Dec", "0 2020 a", "b"}},
    {"hour_24_is_no_date", "-rw-r--r-- 1 ftp ftp 13 Dec 22 24:00 a b", {"-rw-r--r--", "Dec", "22 24:00 a", "b"}},
    {"three_digit_year_is_no_date", "-rw-r--r-- 1 ftp ftp 13 Dec 22 202 a b", {"-rw-r--r--", "Dec", "22 202 a", "b"}},
    {"date_without_name", "-rw-r--r-- 1 ftp ftp 5 Jan 3 10:00", {"-rw-r--r--", "ftp", "5 Jan 3", "10:00"}},
    {"date_followed_by_spaces_only", "-rw-r--r-- 1 ftp ftp 5 Jan 3 10:00   ", {"-rw-r--r--", "5", "Jan 3 10:00", ""}},
    {"tab_joins_size_and_month", "-rw-r--r-- 1 ftp ftp 5\tJan 3 10:00 a b", {"-rw-r--r--", "5\tJan", "3 10:00 a", "b"}},
    {"undated_more_than_25_words", "-rw-r--r-- 1 ftp ftp 42 Foo 22 01:22 " + words("n", 1, 30),
     {"-rw-r--r--", "n26", "n27 n28 n29", "n30"}},
    // An owner and group that look like a date come before the size, not the real date.
    {"owner_like_a_month", "-rw-r--r-- 1 jan 20 2048 Mar 12 2001 report.txt",
     {"-rw-r--r--", "2048", "Mar 12 2001", "report.txt"}},
    {"owner_like_a_month_size_like_a_year", "drwxr-xr-x 2 dec 12 2020 Jan  3 10:00 src",
     {"drwxr-xr-x", "2020", "Jan 3 10:00", "src"}},
    // Shapes met on real servers.
    {"mac_folder_without_links_or_owner", "drwxr-xr-x   folder   0 Oct 18 13:02 Akrilik",
     {"drwxr-xr-x", "0", "Oct 18 13:02", "Akrilik"}},
    {"iso_date", "-rw-r-----   1 neeme neeme   346 2005-04-08 11:22 services.vsp",
     {"-rw-r-----", "346", "2005-04-08 11:22", "services.vsp"}},
    {"slashed_date", "-rw-r--r--   1 root other  2235 1999/10/12 17:12 30-datetest file",
     {"-rw-r--r--", "2235", "1999/10/12 17:12", "30-datetest file"}},
    {"day_month_year_numeric", "-rw-r--r--   1 root other  2235 24-04-2003 17:12 31-datetest file",
     {"-rw-r--r--", "2235", "24-04-2003 17:12", "31-datetest file"}},
    {"month_day_numeric", "-rw-r--r--   1 root other   531 09-26 13:45 06-unix-date file",
     {"-rw-r--r--", "531", "09-26 13:45", "06-unix-date file"}},
    {"german_day_first_time", "-rw-r--r--   1 mp3 mp3 3722053 19. Sep 13:24 Offenbarung 23 - Menschenopfer - 02.mp3",
     {"-rw-r--r--", "3722053", "19. Sep 13:24", "Offenbarung 23 - Menschenopfer - 02.mp3"}},
    {"german_day_first_year", "-rw-r--r--   1 root other  2235 2.   Okt.  2003 29-datetest-ger file",
     {"-rw-r--r--", "2235", "2. Okt. 2003", "29-datetest-ger file"}},
    {"day_before_month", "drwxr-xr-x   2 root other   512 01 oct 2004 52-swapped-daymonth dir",
     {"drwxr-xr-x", "512", "01 oct 2004", "52-swapped-daymonth dir"}},
    {"month_day_comma_year_time", "-rw-r--r--   1 root other     9 Oct 08, 2002 09:47 23-vshell-new file",
     {"-rw-r--r--", "9", "Oct 08, 2002 09:47", "23-vshell-new file"}},
    {"korean_year_first", "drwxr-xr-x   2 root other   512 2005\xEB\x85\x84  1\xEC\x9B\x94  6\xEC\x9D\xBC 54-asian date year first dir",
     {"drwxr-xr-x", "512", "2005\xEB\x85\x84 1\xEC\x9B\x94 6\xEC\x9D\xBC", "54-asian date year first dir"}},
    {"japanese_month_first", "-rw-r--r--   1 ftp ftp  13  1\xE6\x9C\x88  6\xE6\x97\xA5 13:24 memo 1.txt",
     {"-rw-r--r--", "13", "1\xE6\x9C\x88 6\xE6\x97\xA5 13:24", "memo 1.txt"}},
    {"one_digit_hour_link", "lrwxrwxrwx   1 root root     8 Jan  6  4:42 link -> file.txt",
     {"lrwxrwxrwx", "8", "Jan 6 4:42", "link"}},
    {"name_starting_with_spaces_after_year", "-rw-r--r--   1 ftp ftp     4 Dec 02  2009  foo bar ",
     {"-rw-r--r--", "4", "Dec 02 2009", " foo bar "}},
    {"name_starting_with_space_after_time", "-rw-r--r--   1 ftp ftp     4 Dec  2 10:00  x", {"-rw-r--r--", "4", "Dec 2 10:00", " x"}},
    {"indented_line_keeps_attribute", " drwxr-xr-x+ 5 u g 4096 Mar 1 2020 lib", {"drwxr-xr-x+", "4096", "Mar 1 2020", "lib"}},
    // Dates and columns that real servers still send.
    {"month_day_then_year", "-rw-r--r--   1 root other   531 09-26 2000 07-unix-date file",
     {"-rw-r--r--", "531", "09-26 2000", "07-unix-date file"}},
    {"month_number_day_time", "-rw-r--r--   1 root other   531 3 29 03:26 08-unix-date file",
     {"-rw-r--r--", "531", "3 29 03:26", "08-unix-date file"}},
    {"month_number_day_year", "drwxr-xr-x   2 root other   512 12 31  2019 old dir",
     {"drwxr-xr-x", "512", "12 31 2019", "old dir"}},
    {"chinese_month_day_year", "-rw-r--r--   1 root root    1024 10\xE6\x9C\x88 23  2003 \xE6\x8A\xA5\xE5\x91\x8A.txt",
     {"-rw-r--r--", "1024", "10\xE6\x9C\x88 23 2003", "\xE6\x8A\xA5\xE5\x91\x8A.txt"}},
    {"german_day_first_dez", "-rw-r--r--   1 ftp ftp    4096 22. Dez 01:22 Bericht M\xC3\xA4rz.pdf",
     {"-rw-r--r--", "4096", "22. Dez 01:22", "Bericht M\xC3\xA4rz.pdf"}},
    {"german_day_first_maerz_year", "drwxr-xr-x   2 ftp ftp    4096  3. M\xC3\xA4r. 2020 Ordner",
     {"drwxr-xr-x", "4096", "3. M\xC3\xA4r. 2020", "Ordner"}},
    {"size_glued_to_long_group", "-rw-r--r--   1 ftpuser  ftpusers123456789 Dec 22 01:22 big file.iso",
     {"-rw-r--r--", "123456789", "Dec 22 01:22", "big file.iso"}},
    {"size_glued_to_group_no_owner_gap", "-rw-r--r-- 1 u verylonggroupname2048 Mar 15  2020 a",
     {"-rw-r--r--", "2048", "Mar 15 2020", "a"}},
    {"no_date", "-rw-r--r--   1 user  group    1234 notes.txt", {"-rw-r--r--", "1234", "", "notes.txt"}},
    {"no_date_no_group_name_with_space", "drwxr-xr-x   2 user   4096 my docs", {"drwxr-xr-x", "4096", "", "my docs"}},
    // Windows servers in their default style, whatever SYST said.
    {"dos_folder", "01-16-02  11:14AM       <DIR>          epsgroup", {"d", "0", "01-16-02 11:14AM", "epsgroup"}},
    {"dos_file", "04-27-10  05:12AM                   35 file.txt", {"-", "35", "04-27-10 05:12AM", "file.txt"}},
    {"dos_folder_four_digit_year_24_hours", "12-22-2026  23:22       <DIR>          old docs",
     {"d", "0", "12-22-2026 23:22", "old docs"}},
    {"dos_file_name_with_spaces", "04-27-2010  17:12             1048576 my  file.txt",
     {"-", "1048576", "04-27-2010 17:12", "my  file.txt"}},
    {"dos_file_name_starting_with_space", "04-27-10  05:12pm                   35  lead",
     {"-", "35", "04-27-10 05:12pm", " lead"}},
};

// Rows here must stay below eight words, counted as wordsIn does: from eight on, a line without a
// date is still taken as an entry, and faultAfterParsing demands one.
const std::vector<std::string> kIgnored = {
    "",
    "total 12",
    "drwx docs",
    "a b c d",
    "-rw-r--r-- 1 ftp 13 Dec 22 x",    // seven words and no date
    "-rw Jan 1 2020 a",                // a date but no size
    "01-16-02  11:14AM       <DIR>",  // a folder without a name
    "01-16-02  11:14AM       <DIR>    ",
    "04-27-10  05:12AM                   35 ",
    "13-32-02  11:14AM       <DIR>          bad-date",
    "01-16-02  13:14PM       <DIR>          bad-time",
    "01-16-02  11:14AM       <FILE>         bad-kind",
    "-rw-r--r-- 1 ftp ftp 13",            // no date and no name
    "-rwxr-xr-q 1 ftp ftp 13 x",          // not a mode
    "-rw-r--r-- x ftp ftp 13 x",          // no link count
    "-rw-r--r-- 1 ftp ftp 2009-01-02 x",  // a date without its time
};

// Empty on purpose: it only ties the suite's name to the type of its parameter.
class UnixListing : public testing::TestWithParam<ListingCase> {};

TEST_P(UnixListing, AddsOneEntry) {
    // A new list for every row, so index 0 below is sure to be this line's entry.
    TFTPUnixList list;
    list.ParseLine(GetParam().line);
    const Entry& want = GetParam().expected;
    // ASSERT rather than EXPECT, as the lines below would read past the end of an empty list.
    ASSERT_EQ(list.NameList.size(), 1u);
    // Both sides are escaped before comparing, so a mismatch in a tab or a CP1251 byte can be read
    // in the message.
    EXPECT_EQ(visible(list.AttributeList[0]), visible(want.attribute));
    EXPECT_EQ(visible(list.SizeList[0]), visible(want.size));
    EXPECT_EQ(visible(list.DateList[0]), visible(want.date));
    EXPECT_EQ(visible(list.NameList[0]), visible(want.name));
}

// Each row shows up as a test of its own, such as Lines/UnixListing.AddsOneEntry/vsftpd_dir, and
// can be run alone by that name.
INSTANTIATE_TEST_SUITE_P(Lines, UnixListing, testing::ValuesIn(kAccepted),
                         [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.label); });

TEST(UnixListingIgnored, ShortLinesAddNothing) {
    // One list for all rows: once a line adds an entry, the rows after it fail as well, so the
    // first line reported is the one to look at.
    TFTPUnixList list;
    for (const auto& line : kIgnored) {
        list.ParseLine(line);
        EXPECT_TRUE(list.NameList.empty()) << visible(line);
    }
    // A line could be turned down after some of its fields were stored; the other three lists must
    // be empty too.
    EXPECT_TRUE(list.AttributeList.empty());
    EXPECT_TRUE(list.SizeList.empty());
    EXPECT_TRUE(list.DateList.empty());
}

TEST(SplitWords, OnlySpacesSeparate) {
    // A run of spaces separates once. Leading spaces leave an empty first word, trailing ones an
    // empty last word, and an empty line counts as one empty word. Tabs and bytes above 127 are
    // part of a word.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {""}},
        {" ", {"", ""}},
        {"a", {"a"}},
        {"  a", {"", "a"}},
        {"a   ", {"a", ""}},
        {"a    b", {"a", "b"}},
        {"a\tb c", {"a\tb", "c"}},
        {"\xD1\x84\xFF x", {"\xD1\x84\xFF", "x"}},
    };
    // Reused for all cases, so each line also shows that words of the line before do not show
    // through in the count.
    TFTPDirectoryList list;
    for (const auto& [line, want] : cases) {
        list.ParseLine(line);
        // Stops here on a wrong count, since the loop below relies on it.
        ASSERT_EQ(list.WordCount, static_cast<int32_t>(want.size())) << visible(line);
        // Words is counted from 1, hence k + 1.
        for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(list.Words[k + 1], want[k]) << visible(line);
    }
    EXPECT_TRUE(list.NameList.empty()) << "the base class only splits";
}

TEST(SplitWords, WordKeepsFirst255Bytes) {
    // The letter changes exactly at the limit, so keeping one byte too many or too few would show.
    const std::string word = std::string(255, 'a') + std::string(45, 'b');
    TFTPDirectoryList list;
    list.ParseLine(word + " next");
    // The 45 bytes cut off are dropped and do not turn into a word of their own, so "next" is
    // still word 2.
    ASSERT_EQ(list.WordCount, 2);
    EXPECT_EQ(list.Words[1], std::string(255, 'a'));
    EXPECT_EQ(list.Words[2], "next");
}

TEST(SplitWords, LongLineKeepsFirstAndLastWords) {
    TFTPDirectoryList list;
    // Exactly as many words as are kept, so nothing is lost yet.
    list.ParseLine(words("w", 1, 25));
    EXPECT_EQ(list.WordCount, 25);
    EXPECT_EQ(list.Words[2], "w2");
    EXPECT_EQ(list.Words[25], "w25");

    // Five words too many. The first stays, and the others move up so that the last 24 survive:
    // from place 2 on, place k holds word k + 5, which puts w7 at 2, w26 at 21 and w30 at 25.
    // Lines without a date are read from the end, so the last words must not be the ones to go.
    list.ParseLine(words("w", 1, 30));
    EXPECT_EQ(list.WordCount, 25);
    EXPECT_EQ(list.Words[1], "w1");
    EXPECT_EQ(list.Words[2], "w7");
    EXPECT_EQ(list.Words[21], "w26");
    EXPECT_EQ(list.Words[25], "w30");
}

TEST(UnixListingLongWords, CutAppliesToWordsNotToDatedName) {
    // Both are longer than the 255 bytes a word may hold.
    const std::string longName(300, 'n');
    const std::string longSize(300, '9');
    TFTPUnixList list;
    // Here a date is found: the name comes from the line itself and keeps its 300 bytes, while the
    // size is a word and is cut.
    list.ParseLine("-rw-r--r-- 1 ftp ftp " + longSize + " Dec 22 01:22 " + longName);
    // "Foo" is no month, so the name is only the last word and is cut to 255.
    list.ParseLine("-rw-r--r-- 1 ftp ftp 7 Foo 22 01:22 " + longName);
    const std::string x(200, 'x'), y(200, 'y'), z(200, 'z');
    // Nine words and no date, so x, y and z form the date field. Joined they would be 602 bytes;
    // the cut at 255 leaves 200 of x, one space and 54 of y, and nothing of z. The line also shows
    // that a first word that is no file mode does not stop this fallback.
    list.ParseLine("a b c d e " + x + " " + y + " " + z + " name");
    ASSERT_EQ(list.NameList.size(), 3u);

    EXPECT_EQ(list.NameList[0], longName);
    EXPECT_EQ(list.SizeList[0], std::string(255, '9'));
    EXPECT_EQ(list.NameList[1], std::string(255, 'n'));
    EXPECT_EQ(list.DateList[2], (x + " " + y).substr(0, 255));
}

TEST(UnixListingLists, StayParallelInLineOrderAndClear) {
    TFTPUnixList unixList;
    // The calls go through the base class, so the entries appear only if ParseLine is dispatched
    // to the derived parser.
    TFTPDirectoryList& list = unixList;
    const std::string dir = "drwxrwxrwx    2 1001     1001         4096 Dec 22 01:22 docs";
    const std::string file = "-rw-rw-rw-   1 root     root         4096 Mar 15  2020 old.tar";
    list.ParseLine(dir);
    // Ignored between two entries, it must not leave a gap in any of the lists, or the later
    // fields would move out of step.
    list.ParseLine("total 12");
    list.ParseLine(file);
    // The same line a second time makes a second entry; duplicates are not merged.
    list.ParseLine(dir);

    EXPECT_EQ(list.NameList, (std::vector<std::string>{"docs", "old.tar", "docs"}));
    EXPECT_EQ(list.SizeList, (std::vector<std::string>{"4096", "4096", "4096"}));
    EXPECT_EQ(list.DateList, (std::vector<std::string>{"Dec 22 01:22", "Mar 15 2020", "Dec 22 01:22"}));
    EXPECT_EQ(list.AttributeList, (std::vector<std::string>{"drwxrwxrwx", "-rw-rw-rw-", "drwxrwxrwx"}));

    list.Clear();
    EXPECT_TRUE(list.NameList.empty());
    EXPECT_TRUE(list.SizeList.empty());
    EXPECT_TRUE(list.DateList.empty());
    EXPECT_TRUE(list.AttributeList.empty());

    // Parsing after Clear starts again at the first place, with nothing left from before.
    list.ParseLine(file);
    EXPECT_EQ(list.NameList, std::vector<std::string>{"old.tar"});
}

// Empty when parsing the line kept every invariant, else what broke.
std::string faultAfterParsing(TFTPUnixList& list, const std::string& line) {
    // The caller's list may hold entries from earlier lines, so only the growth is judged.
    const std::size_t before = list.NameList.size();
    list.ParseLine(line);
    // These are unsigned, so a list that shrank would give a huge difference below and be reported
    // as a wrong number as well.
    const std::size_t after = list.NameList.size();
    // Comes first because the lists are matched by index: entry i is made of element i of all
    // four, and the calls to back() below count on that.
    if (list.AttributeList.size() != after || list.SizeList.size() != after || list.DateList.size() != after)
        return "lists differ in size";
    // Shorter lines may be an entry too (a Mac folder, a DOS line), but never more than one.
    if (after - before > 1 || (wordsIn(line) >= 8 && after == before)) return "wrong number of entries added";
    // Even an empty line counts as one word, so zero would be as wrong as 26.
    if (list.WordCount < 1 || list.WordCount > 25) return "word count out of range";
    for (int32_t k = 1; k <= list.WordCount; ++k) {
        if (list.Words[k].size() > 255) return "word longer than 255";
    }
    // With no new entry, back() would give an older line's fields, or read from an empty list.
    if (after == before) return "";
    // The date is left out because it is put together with single spaces: "Mar 15  2020" gives
    // "Mar 15 2020", which is not found in the line. An empty field passes, since find() always
    // finds an empty string.
    for (const std::string* field : {&list.AttributeList.back(), &list.SizeList.back(), &list.NameList.back()}) {
        // A DOS line's type and a folder's size are given, not copied.
        const bool given = *field == "d" || *field == "-" || *field == "0";
        if (!given && line.find(*field) == std::string::npos) return "field not taken from the line";
    }
    if (list.DateList.back().size() > 255) return "date longer than 255";
    return "";
}

TEST(UnixListingFuzz, RandomAndTruncatedLinesKeepInvariants) {
    // Real tokens stand next to near misses such as "32", "24:00" and "202", and to broken UTF-8,
    // so that many lines come close to a date or a DOS line without being one.
    const std::vector<std::string> pieces = {
        " ",     "   ",   "\t",   "Jan", "Dec",  "feb", "MAY", "1",   "31",         "32",         "0",
        "01:22", "23:59", "24:00", "2020", "202", "->",  " -> ", "l",  "lrwxrwxrwx", "-rw-r--r--", "4096",
        "файл",  "\xFF",  "\x80", ":", "01-16-02", "11:14AM", "<DIR>", "2005-04-08", "4:42", "19.", "Okt.",
        "08,",   "\xEB\x85\x84", "6\xEC\x9D\xBC", "1\xE6\x9C\x88",
    };
    // A fixed seed makes a failure come back with the same line. The numbers are reduced with %
    // and not with a standard distribution, whose results may differ between libraries.
    std::mt19937 rng(20260322);
    // Shared by all rounds, so the checks also run on a list that already holds many entries.
    TFTPUnixList list;
    for (int i = 0; i < 4000; ++i) {
        std::string line;
        // From 0 to 39 pieces; with 0 the line is empty, which the parser must take as well.
        const unsigned length = rng() % 40;
        for (unsigned p = 0; p < length; ++p) {
            if (rng() % 5 == 0) {
                line += static_cast<char>(rng() & 0xFF);  // any byte, 0x00 included
            } else {
                line += pieces[rng() % pieces.size()];
                // About half the pieces get a space after them. The others stick to what follows,
                // so "Dec" and "31" can meet as "Dec31".
                if (rng() % 2) line += ' ';
            }
        }
        ASSERT_EQ(faultAfterParsing(list, line), "") << visible(line);
        // The + 1 lets the cut keep the whole line and also avoids a division by zero when the
        // line is empty. A cut at random can end a line inside a date, a number or a character.
        const std::string truncated = line.substr(0, rng() % (line.size() + 1));
        ASSERT_EQ(faultAfterParsing(list, truncated), "") << visible(truncated);
    }
}

TEST(UnixListingFuzz, EveryPrefixOfRealLinesKeepsInvariants) {
    // A copy, so that the accepted lines can be added without changing the table the other tests
    // use.
    std::vector<std::string> lines = kIgnored;
    for (const auto& c : kAccepted) lines.push_back(c.line);
    TFTPUnixList list;
    for (const auto& line : lines) {
        // Runs up to and including the full length, so the empty line and the whole line are both
        // tried: "total 12" gives nine prefixes, from 0 to 8 bytes.
        for (std::size_t n = 0; n <= line.size(); ++n) {
            const std::string prefix = line.substr(0, n);
            // The first fault ends the test, with the prefix escaped in the message, since a cut
            // may fall in the middle of a Cyrillic or Asian character.
            ASSERT_EQ(faultAfterParsing(list, prefix), "") << visible(prefix);
        }
    }
}

}  // namespace
