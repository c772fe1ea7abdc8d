/*
 * Checks how the lines of an MLSD listing become entries in TFTPMlsdList, whose name, attribute,
 * size and date lists run in parallel: one index describes one entry in all four. A table feeds
 * single lines to ParseLine and compares the four results, and further tests cover lines that must
 * add nothing, agreement with TFTPUnixList on the same folder, and localModifyTime on its own.
 * Server times are in UTC and shown in local time, so the tests that compare dates fix the
 * process's zone first.
 */
#include "engine/MlsdListing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The zone local times are shown in, for one test; the one before comes back after it.
class InZone {
public:
    explicit InZone(const char* zone) {
        // The old value is copied into a string at once, because the pointer from getenv may no
        // longer be good after setenv.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A TZ that was not set is removed again rather than set to an empty string, which is a
    // different setting. tzset then makes the C library take up the change.
    ~InZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would restore the zone a second time, possibly in the middle of another test.
    InZone(const InZone&) = delete;
    InZone& operator=(const InZone&) = delete;

private:
    // Empty when TZ was not set at all, as opposed to set to an empty string.
    std::optional<std::string> old_;
};

// One MLSD line and the four strings expected from it. An empty date means the line gave no usable
// time; a missing or unreadable size is expected as "0".
struct MlsdCase {
    const char* label;
    std::string line;
    std::string attribute, size, date, name;
};

// GoogleTest finds this by the argument's type and prints the label instead of the raw bytes of
// the struct.
void PrintTo(const MlsdCase& c, std::ostream* os) { *os << c.label; }

// A usable unix.mode wins over perm: perm=r with 0o644 gives -rw-r--r--. In 6755 the leading 6
// sets the user and group bits, turning two x into s: -rwsr-sr-x. In 1770 others have no x, so the
// sticky bit shows as a capital T. The mode 0789 is not octal, so perm=rw decides and gives -rw-,
// with one group of letters instead of three. With neither fact the type letter stands alone.
// Seconds are dropped, not rounded: 01:22:59 shows as 01:22.
const std::vector<MlsdCase> kEntries = {
    {"proftpd_folder",
     "modify=20261222012200;perm=flcdmpe;type=dir;unique=803U2A;UNIX.group=1001;UNIX.groupname=tester;UNIX.mode=0777;"
     "UNIX.owner=1001;UNIX.ownername=tester; docs",
     "drwxrwxrwx", "0", "2026-12-22 01:22", "docs"},
    {"proftpd_file_with_space",
     "modify=20200315103000;perm=adfrw;size=13;type=file;unique=803U2B;UNIX.group=1001;UNIX.mode=0644;UNIX.owner=1001; "
     "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt",
     "-rw-r--r--", "13", "2020-03-15 10:30", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt"},
    {"pyftpdlib_file", "type=file;size=4096;perm=r;modify=20200315000000; old.tar", "-r--", "4096", "2020-03-15 00:00",
     "old.tar"},
    {"pyftpdlib_writable_folder", "type=dir;perm=elradfmwMT;modify=20261222012200; docs", "drwx", "0", "2026-12-22 01:22",
     "docs"},
    {"folder_sizd_and_fraction", "Type=Dir;Sizd=512;Modify=20261222012259.123;Perm=el; pub", "dr-x", "512",
     "2026-12-22 01:22", "pub"},
    {"symlink", "type=OS.unix=slink:/srv/release-2.1;size=11;modify=20260103100000;UNIX.mode=0777; latest",
     "lrwxrwxrwx", "11", "2026-01-03 10:00", "latest"},
    {"special_bits", "type=file;size=1;unix.mode=6755; tool", "-rwsr-sr-x", "1", "", "tool"},
    // Python's oct(), as pyftpdlib sends the mode once OPTS MLST asks for it.
    {"pyftpdlib_mode", "type=file;perm=r;size=17;modify=20200315000000;unix.mode=0o644; readme.txt", "-rw-r--r--", "17",
     "2020-03-15 00:00", "readme.txt"},
    {"sticky_without_x", "type=dir;unix.mode=1770; tmp", "drwxrwx--T", "0", "", "tmp"},
    // pyftpdlib writes the mode as Python's octal literal.
    {"mode_with_octal_prefix", "type=file;size=6;unix.mode=0o644;perm=r; a.txt", "-rw-r--r--", "6", "", "a.txt"},
    {"other_special_file", "type=OS.unix=chr-4/1;modify=20261222012200; tty", "-", "0", "2026-12-22 01:22", "tty"},
    // The name is every byte after the first space: spaces, CP1251 and a semicolon included.
    {"name_bytes_kept", "type=file;size=7;  two  spaces ; \xEE\xF2\xF7\xE5\xF2 ", "-", "7", "",
     " two  spaces ; \xEE\xF2\xF7\xE5\xF2 "},
    {"no_facts_end_semicolon", "type=file;size=9 last", "-", "9", "", "last"},
    {"bad_size_and_time", "type=file;size=12a;modify=20261322012200; odd", "-", "0", "", "odd"},
    {"short_time", "type=file;modify=202612220122; odd", "-", "0", "", "odd"},
    {"bad_mode_falls_back_to_perm", "type=file;unix.mode=0789;perm=rw; odd", "-rw-", "0", "", "odd"},
};

class MlsdLine : public testing::TestWithParam<MlsdCase> {};

TEST_P(MlsdLine, GivesTheEntryAListingLineWould) {
    // With the zone at UTC the table's dates equal the digits in the modify facts.
    const InZone utc("UTC0");
    TFTPMlsdList list;
    list.ParseLine(GetParam().line);
    // Stops the test before index 0 is read from a list that may be empty.
    ASSERT_EQ(list.NameList.size(), 1u);
    EXPECT_EQ(list.AttributeList[0], GetParam().attribute);
    EXPECT_EQ(list.SizeList[0], GetParam().size);
    EXPECT_EQ(list.DateList[0], GetParam().date);
    EXPECT_EQ(list.NameList[0], GetParam().name);
}

// The labels become part of the test names, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Lines, MlsdLine, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<MlsdCase>& info) { return std::string(info.param.label); });

// The cdir and pdir types are dropped whatever their case and whatever name follows. A line
// without a space has no name, and a single space leaves an empty one.
TEST(MlsdListing, LeavesOutTheFolderItselfItsParentAndWhatHasNoTypeOrName) {
    TFTPMlsdList list;
    for (const char* line : {"type=cdir;perm=el;modify=20261222012200; .", "type=pdir;perm=el; ..",
                             "Type=CDir; /pub", "size=13;modify=20261222012200; untyped", "type=;size=1; empty type",
                             "type=file;size=13;no-name", "", " ", "type=file", "garbage"})
        list.ParseLine(line);
    // The front() is evaluated only if the check fails, when the list has an element to show.
    EXPECT_TRUE(list.NameList.empty()) << list.NameList.front();
    EXPECT_TRUE(list.AttributeList.empty() && list.SizeList.empty() && list.DateList.empty());
}

TEST(MlsdListing, GivesTheEntriesTheSameListingInListFormGives) {
    const InZone utc("UTC0");
    TFTPMlsdList mlsd;
    // The cdir line has no counterpart in the LIST form below, so three entries must remain on
    // both sides.
    for (const char* line : {"type=cdir;modify=20261222012200;UNIX.mode=0777; .",
                             "modify=20261222012200;perm=flcdmpe;type=dir;UNIX.mode=0777; docs",
                             "modify=20200315000000;perm=adfrw;size=4096;type=file;UNIX.mode=0666; old.tar",
                             "modify=20261222012200;perm=adfrw;size=13;type=file;UNIX.mode=0666; a b.txt"})
        mlsd.ParseLine(line);
    TFTPUnixList list;
    for (const char* line : {"drwxrwxrwx   2 tester   1001         4096 Dec 22 01:22 docs",
                             "-rw-rw-rw-   1 tester   1001         4096 Mar 15  2020 old.tar",
                             "-rw-rw-rw-   1 tester   1001           13 Dec 22 01:22 a b.txt"})
        list.ParseLine(line);
    EXPECT_EQ(mlsd.NameList, list.NameList);
    EXPECT_EQ(mlsd.AttributeList, list.AttributeList);
    EXPECT_EQ(mlsd.SizeList, (Lines{"0", "4096", "13"})) << "a folder's size is none of its files'";
    // Compared with fixed dates, not with the other list: "Dec 22 01:22" carries no year, while
    // MLSD states it.
    EXPECT_EQ(mlsd.DateList, (Lines{"2026-12-22 01:22", "2020-03-15 00:00", "2026-12-22 01:22"}));
    // All four lists must be emptied together, or later entries would no longer line up by index.
    mlsd.Clear();
    EXPECT_TRUE(mlsd.NameList.empty() && mlsd.SizeList.empty() && mlsd.DateList.empty() && mlsd.AttributeList.empty());
}

TEST(MlsdListing, TimesAreShownInTheLocalZone) {
    // Exactly 14 digits are needed, optionally followed by a dot with or without a fraction.
    // Thirteen digits, a trailing letter, hour 24 or month 00 give an empty string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"20261222012200", "2026-12-22 04:22"},
        {"20261231230000", "2027-01-01 02:00"},  // across a year's end
        {"20240228220000", "2024-02-29 01:00"},  // onto a leap day
        {"20261222012200.5", "2026-12-22 04:22"},
        {"20261222012200.", "2026-12-22 04:22"},
        {"20261222012200x", ""},
        {"2026122201220", ""},
        {"20261222242200", ""},
        {"20260001012200", ""},
        {"", ""},
    };
    // The sign in a POSIX zone string is reversed: MSK-3 is three hours ahead of UTC, so 01:22
    // becomes 04:22. It names no summer time, so the offset is the same for every date.
    const InZone moscow("MSK-3");
    for (const auto& [utc, local] : cases) EXPECT_EQ(localModifyTime(utc), local) << utc;
}

}  // namespace
