#include "platform/IniFile.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::IniFile;
using tolvex::test::errorOf;
using tolvex::test::TempDir;

namespace {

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
    EXPECT_EQ(ini.ReadString("NumberOfItems", "N", "0"), "0");
    ini.WriteString("NumberOfItems", "N", "0");
    EXPECT_EQ(dir.read("config/tolvex/tolvex.ini"), "[NumberOfItems]\nN=0\n");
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
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(dir.read("dotfiles/tolvex.ini"), "[S]\r\nA=1\r\nB=2\r\n");
    EXPECT_EQ(modeOf(real), 0640u);
}

TEST(IniFile, AwkwardValuesComeBackAsTyped)
{
    TempDir dir;
    const auto file = dir.path() / "a.ini";
    const std::string values[] = {
        "", " lead", "trail ", "\tboth\t", "\"quoted\"", "\"", "a=b=c", "; not a comment", "[not a section]",
        "Сервер на кириллице", "#hash",
    };
    IniFile ini(file);
    for (std::size_t i = 0; i < std::size(values); ++i)
        ini.WriteString("S", std::string("K").append(std::to_string(i)), values[i]);
    const IniFile again(file);
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(again.ReadString("S", std::string("K").append(std::to_string(i)), "default"), values[i]) << i;
}

TEST(IniFile, RefusesWhatWouldBreakTheFileAndLeavesItAsItWas)
{
    TempDir dir;
    const auto file = dir.write("a.ini", "[S]\nA=1\n");
    IniFile ini(file);
    const std::string unable = std::string("Unable to write to ").append(file.string());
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
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { ini.WriteString(c.section, c.key, c.value); }), unable) << c.key << "=" << c.value;
    EXPECT_EQ(dir.read("a.ini"), "[S]\nA=1\n");
}

TEST(IniFile, AFailedWriteRaisesAndForgetsTheValue)
{
    TempDir dir;
    dir.write("blocker", "a file where the folder should be");
    const auto file = dir.path() / "blocker" / "a.ini";
    IniFile ini(file);
    EXPECT_EQ(errorOf([&] { ini.WriteString("S", "A", "1"); }), std::string("Unable to write to ").append(file.string()));
    EXPECT_EQ(ini.ReadString("S", "A", "none"), "none");
}

TEST(IniFile, AnUnreadableFileRaisesInsteadOfReadingAsEmpty)
{
    TempDir dir;
    const auto file = dir.mkdir("a.ini");
    EXPECT_EQ(errorOf([&] { IniFile ini(file); }), std::string("Cannot open file ").append(file.string()));
}
