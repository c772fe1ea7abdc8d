/*
 * Pins down how IniFile looks up, edits and saves settings. WriteString puts its value on disk at
 * once, whereas SetString changes the loaded copy until UpdateFile saves everything together. An
 * edit must leave the other lines, the line ends, the mode and a symbolic link as they were, and a
 * refused or failed one must leave the old bytes in place. Results are checked against the raw
 * file and, for round trips, through a second IniFile that has to parse it anew.
 */
#include "platform/IniFile.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

using platform::IniFile;
using tolvex::test::errorOf;
using tolvex::test::TempDir;

namespace {

// Keeps the permission, set-ID and sticky bits and masks off the file type. stat follows a
// symbolic link, so the mode is that of the target.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

}  // namespace

TEST(IniFile, ReadsLikeTheProfileFunctions)
{
    TempDir dir;
    // The section name comes twice, differing in case and padding, and so does the key Host within
    // the first one; the first wins in both cases.
    const auto file = dir.write("a.ini",
                                "orphan=before any section\n"
                                "[Host_0]\n"
                                "  Host =  ftp.example.org  \n"
                                "; Host=commented out\n"
                                "Quoted=\"  two blanks kept  \"\n"
                                "Half=\"only one quote\n"
                                "Sum=a=b\n"
                                "Empty=\n"
                                "host=second one loses\n"
                                "[ host_0 ]\n"
                                "Extra=the first section of a name wins\n"
                                "[Win]\r\n"
                                "Key=crlf\r\n");
    const IniFile ini(file);
    // Names match whatever their case. One enclosing pair of quotes is dropped, but a lone quote
    // stays, and a value is split off at the first "=", so Sum gives "a=b". An empty section name
    // does not reach the line before the first header.
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Host_0", "Host", "ftp.example.org"},
        {"HOST_0", "hOsT", "ftp.example.org"},
        {"Host_0", "Quoted", "  two blanks kept  "},
        {"Host_0", "Half", "\"only one quote"},
        {"Host_0", "Sum", "a=b"},
        {"Host_0", "Empty", ""},
        {"Host_0", "Extra", "default"},
        {"Host_0", "Missing", "default"},
        {"Nowhere", "Host", "default"},
        {"", "orphan", "default"},
        {"Win", "Key", "crlf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
    // Lists the headers trimmed but in their own spelling, with the repeated name kept, although a
    // lookup treats both as one.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Host_0", "host_0", "Win"}));
}

TEST(IniFile, WritesOneValueInPlaceAndKeepsEveryOtherLine)
{
    TempDir dir;
    const auto file = dir.write("a.ini",
                                "; my sites\n"
                                "[numberofitems]\n"
                                "n = 1\n"
                                "\n"
                                "; the first site\n"
                                "[Host_0]\n"
                                "HOST=old\n"
                                "User=ann\n"
                                "\n"
                                "# kept\n"
                                "[Other]\n"
                                "Mine=untouched");
    IniFile ini(file);
    ini.WriteString("NumberOfItems", "N", "2");
    ini.WriteString("Host_0", "Host", "new");
    ini.WriteString("Host_0", "RemoteDir", "/pub");
    ini.WriteString("Host_1", "Host", "second");
    // A changed line keeps the spelling of its key, HOST, but loses the blanks around "=".
    // RemoteDir goes after the last key of its section, ahead of the blank line. The last line had
    // no line end, so it gets one before the new section is added after a blank line.
    EXPECT_EQ(dir.read("a.ini"),
              "; my sites\n"
              "[numberofitems]\n"
              "n=2\n"
              "\n"
              "; the first site\n"
              "[Host_0]\n"
              "HOST=new\n"
              "User=ann\n"
              "RemoteDir=/pub\n"
              "\n"
              "# kept\n"
              "[Other]\n"
              "Mine=untouched\n"
              "\n"
              "[Host_1]\n"
              "Host=second\n");
    // What is written is read back by a fresh reader.
    EXPECT_EQ(IniFile(file).ReadString("host_0", "remotedir", ""), "/pub");
}

TEST(IniFile, ANewFileAndItsFolderAreTheUsersOwn)
{
    TempDir dir;
    const auto file = dir.path() / "config" / "tolvex" / "tolvex.ini";
    IniFile ini(file);
    // A missing file is no error: reads give the default, and the folders are made by the first
    // write.
    EXPECT_EQ(ini.ReadString("NumberOfItems", "N", "0"), "0");
    ini.WriteString("NumberOfItems", "N", "0");
    EXPECT_EQ(dir.read("config/tolvex/tolvex.ini"), "[NumberOfItems]\nN=0\n");
    // With a usual umask of 022, plain creation would give 0644 and 0755, so these modes have to
    // be asked for.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
}

TEST(IniFile, AnExistingFileKeepsItsModeItsLinkAndItsLineEnds)
{
    TempDir dir;
    const auto real = dir.write("dotfiles/tolvex.ini", "[S]\r\nA=1\r\n");
    ::chmod(real.c_str(), 0640);
    const auto link = dir.path() / "tolvex.ini";
    std::filesystem::create_symlink(real, link);
    IniFile ini(link);
    ini.WriteString("S", "B", "2");
    // Replacing the path itself would turn the link into a plain file and leave the real one out
    // of date.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The added line takes the CRLF ending of the lines around it.
    EXPECT_EQ(dir.read("dotfiles/tolvex.ini"), "[S]\r\nA=1\r\nB=2\r\n");
    // 0640 differs from the 0600 of a new file, so a save that creates the file afresh without
    // carrying the mode over would show.
    EXPECT_EQ(modeOf(real), 0640u);
}

TEST(IniFile, AwkwardValuesComeBackAsTyped)
{
    TempDir dir;
    const auto file = dir.path() / "a.ini";
    // Reading trims blanks and drops enclosing quotes, so values such as " lead" or "\"quoted\""
    // survive only if writing adds what reading takes away.
    const std::string values[] = {
        "", " lead", "trail ", "\tboth\t", "\"quoted\"", "\"", "a=b=c", "; not a comment", "[not a section]",
        "Сервер на кириллице", "#hash",
    };
    IniFile ini(file);
    for (std::size_t i = 0; i < std::size(values); ++i)
        ini.WriteString("S", std::string("K").append(std::to_string(i)), values[i]);
    // A second reader has to parse the file, so values merely remembered by the first cannot pass.
    const IniFile again(file);
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(again.ReadString("S", std::string("K").append(std::to_string(i)), "default"), values[i]) << i;
}

TEST(IniFile, RefusesWhatWouldBreakTheFileAndLeavesItAsItWas)
{
    TempDir dir;
    const auto file = dir.write("a.ini", "[S]\nA=1\n");
    IniFile ini(file);
    const std::string unable = std::string("Unable to write to ").append(file.string()).append(": ");
    // Written as they are, these would read back as something else: the first value would add a
    // section with its own N, key "B=C" would become key B with value "C=x", and ";A" would become
    // a comment. The length 8 keeps the NUL inside the string, which would otherwise end at "nul".
    struct Case {
        std::string section, key, value;
    } cases[] = {
        {"S", "A", "1\n[NumberOfItems]\nN=99"},
        {"S", "A", "one\rtwo"},
        {"S", "A", std::string("nul\0byte", 8)},
        {"S", "B=C", "x"},
        {"S", "", "x"},
        {"S", "[T]", "x"},
        {"S", ";A", "x"},
        {"S]x", "A", "x"},
        {"S\nA=2", "A", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(errorOf([&] { ini.WriteString(c.section, c.key, c.value); }),
                    testing::AllOf(testing::StartsWith(unable), testing::HasSubstr("line break, a NUL")))
            << c.key << "=" << c.value;
        // SetString must refuse too, or a bad value would wait in memory for the next UpdateFile.
        EXPECT_THAT(errorOf([&] { ini.SetString(c.section, c.key, c.value); }), testing::StartsWith(unable));
    }
    EXPECT_EQ(dir.read("a.ini"), "[S]\nA=1\n");
}

TEST(IniFile, AFailedWriteRaisesAndForgetsTheValue)
{
    TempDir dir;
    // A regular file in the folder's place makes its creation fail even for root, whom missing
    // permissions would not stop.
    dir.write("blocker", "a file where the folder should be");
    const auto file = dir.path() / "blocker" / "a.ini";
    IniFile ini(file);
    EXPECT_EQ(errorOf([&] { ini.WriteString("S", "A", "1"); }),
              std::string("Unable to write to ").append(file.string()).append(": its folder cannot be made"));
    // The value must not linger in memory, or the program would go on with a setting that was
    // never saved.
    EXPECT_EQ(ini.ReadString("S", "A", "none"), "none");
}

TEST(IniFile, AnUnreadableFileRaisesInsteadOfReadingAsEmpty)
{
    TempDir dir;
    const auto file = dir.mkdir("a.ini");
    // The constructor itself raises, so no object is left that looks like an empty file.
    EXPECT_EQ(errorOf([&] { IniFile ini(file); }), std::string("Cannot open file ").append(file.string()).append(": a folder"));
}

TEST(IniFile, AByteOrderMarkIsNoPartOfTheFirstSectionAndIsKept)
{
    TempDir dir;
    // The first three bytes are the UTF-8 byte order mark. Taken as text, they would keep the line
    // from starting with "[" and the section would not be found.
    const auto file = dir.write("a.ini", "\xEF\xBB\xBF[NumberOfItems]\r\nN=2\r\n");
    IniFile ini(file);
    EXPECT_EQ(ini.ReadString("NumberOfItems", "N", "0"), "2");
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"NumberOfItems"});
    ini.WriteString("NumberOfItems", "N", "3");
    EXPECT_EQ(dir.read("a.ini"), "\xEF\xBB\xBF[NumberOfItems]\r\nN=3\r\n");
}

TEST(IniFile, WhatIsNoRegularFileOfABoundedSizeIsRefusedWithoutWaitingOnIt)
{
    TempDir dir;
    const auto fifo = dir.path() / "fifo.ini";
    // A plain open of a FIFO for reading waits for a writer, and none comes here, so a blocking
    // open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = dir.path() / "zero.ini";
    // /dev/zero never reports an end, so reading until the end would not finish. The link also
    // shows that the type is judged by the target.
    std::filesystem::create_symlink("/dev/zero", zero);
    const auto huge = dir.write("huge.ini", "");
    // One byte over the limit is refused, while exactly the limit is accepted below. Growing the
    // file this way fills it with NUL bytes, in which no section is found.
    std::filesystem::resize_file(huge, IniFile::sizeLimit + 1);
    const auto limit = dir.write("limit.ini", "");
    std::filesystem::resize_file(limit, IniFile::sizeLimit);
    struct Case {
        std::filesystem::path file;
        std::string reason;
    } cases[] = {
        {fifo, "a FIFO"},
        {zero, "a device"},
        {huge, "larger than " + std::to_string(IniFile::sizeLimit) + " bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { IniFile ini(c.file); }), "Cannot open file " + c.file.string() + ": " + c.reason);
    EXPECT_EQ(IniFile(limit).ReadSections(), std::vector<std::string>{});
}

TEST(IniFile, ThousandsOfSitesAreSetAndSavedOnceInLinearTime)
{
    TempDir dir;
    const auto file = dir.path() / "a.ini";
    constexpr int sites = 20000;
    const char* keys[] = {"Host", "RemoteDir", "Host_port", "User", "Pass", "Check", "Proxy", "Proxy_port"};
    const auto started = std::chrono::steady_clock::now();
    {
        IniFile ini(file);
        // With eight keys for each of 20000 sites, 160001 values are set before the single save.
        ini.SetString("NumberOfItems", "N", std::to_string(sites));
        for (int n = 0; n < sites; ++n) {
            for (const char* key : keys)
                ini.SetString("Host_" + std::to_string(n), key, std::string(key) + std::to_string(n));
        }
        // Nothing is written before the one save.
        EXPECT_FALSE(std::filesystem::exists(file));
        ini.UpdateFile();
    }
    const IniFile again(file);
    // The extra section is NumberOfItems.
    EXPECT_EQ(again.ReadSections().size(), std::size_t(sites + 1));
    // Steps of 997 sample 21 sites, from 0 to 19940, with names in another case than they were
    // written in.
    for (int n = 0; n < sites; n += 997)
        EXPECT_EQ(again.ReadString("host_" + std::to_string(n), "proxy_PORT", ""), "Proxy_port" + std::to_string(n));
    // Linear is a few hundred milliseconds even under the sanitizers; a search of the whole
    // file for each key takes minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(IniFile, ASaveTheDiskRefusesLeavesTheOldFileWholeAndSaysWhy)
{
    TempDir dir;
    const std::string original = "[NumberOfItems]\nN=1\n\n[Host_0]\nHost=alice.example\nPass=alice's\n";
    const auto file = dir.write("a.ini", original);
    IniFile ini(file);
    ini.SetString("Host_0", "Host", "bbbb.example");
    // 4096 bytes go far beyond the limit of 100 set below, so the save cannot fit.
    ini.SetString("Host_0", "Pass", std::string(4096, 'b'));
    // A file size limit stands in for a full disk: the write stops part way.
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ ends the process by default; ignored, it lets the write fail with EFBIG instead.
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, because an unprivileged process cannot raise its hard limit
    // again.
    small.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit applies to any regular file this process writes, so it is lifted again before the
    // checks.
    const std::string error = errorOf([&] { ini.UpdateFile(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(error, "Unable to write to " + file.string() + ": " + std::strerror(EFBIG));
    EXPECT_EQ(dir.read("a.ini"), original);
    // Only a.ini may remain, so a partly written temporary file would be counted here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
