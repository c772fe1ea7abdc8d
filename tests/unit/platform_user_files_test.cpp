/*
 * Checks where the configuration and data folders are placed for given environment variables, and
 * how a file is written under a temporary name and a private folder is made. The first test
 * changes the environment of the whole process and puts HOME back at the end, so it must not run
 * beside other threads that read it.
 */
#include "platform/UserFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using tolvex::test::TempDir;

TEST(UserFiles, FoldersFollowTheBaseDirectoryRules)
{
    TempDir dir;
    const std::string home = dir.path().string();
    // A null pointer stands for an unset variable. An empty or relative value counts as unset too,
    // so those rows expect the folders under HOME.
    struct Case {
        const char* config;
        const char* data;
        std::string expectedConfig, expectedData;
    } cases[] = {
        {"/x/conf", "/x/data", "/x/conf/tolvex", "/x/data/tolvex"},
        {nullptr, nullptr, home + "/.config/tolvex", home + "/.local/share/tolvex"},
        {"", "", home + "/.config/tolvex", home + "/.local/share/tolvex"},
        {"relative", "relative", home + "/.config/tolvex", home + "/.local/share/tolvex"},
    };
    const char* savedHome = std::getenv("HOME");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string restoreHome = savedHome ? savedHome : "";
    ::setenv("HOME", home.c_str(), 1);
    for (const Case& c : cases) {
        c.config ? ::setenv("XDG_CONFIG_HOME", c.config, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.data ? ::setenv("XDG_DATA_HOME", c.data, 1) : ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(platform::configFolder(), c.expectedConfig);
        EXPECT_EQ(platform::dataFolder(), c.expectedData);
    }
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    savedHome ? ::setenv("HOME", restoreHome.c_str(), 1) : ::unsetenv("HOME");
}

TEST(UserFiles, WritingAsideLeavesAWholeFileOrNothing)
{
    TempDir dir;
    const auto temp = platform::writeAside(dir.path(), "tolvex.ini", "[S]\n", 0640, false);
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->parent_path(), dir.path());
    // The temporary file lies in the target folder itself, so a later rename onto the final name
    // stays within one file system.
    EXPECT_TRUE(temp->filename().string().starts_with(".tolvex.ini."));
    EXPECT_EQ(dir.read(temp->filename()), "[S]\n");
    struct stat st {};
    ASSERT_EQ(::stat(temp->c_str(), &st), 0);
    // The wider mask also covers the set-id and sticky bits, which must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    EXPECT_FALSE(platform::writeAside(dir.path() / "missing", "x", "bytes", 0600, true));
    // The parent is a regular file, so no folder can be made there. Below, the repeated call shows
    // that an existing folder counts as success.
    EXPECT_FALSE(platform::makePrivateFolder(*temp / "below a file"));
    EXPECT_TRUE(platform::makePrivateFolder(dir.path() / "a" / "b"));
    EXPECT_TRUE(platform::makePrivateFolder(dir.path() / "a" / "b"));
}
