/*
 * Checks how the folder is taken out of a server's reply to PWD: a doubled quote stands for one, a
 * missing closing quote ends the folder at the line end, and an unquoted folder is accepted.
 */
#include "cli/PwdReply.h"

#include <gtest/gtest.h>

namespace tolvex::cli {
namespace {

TEST(FolderOfPwdReply, TakesTheQuotedFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        {"257 \"/\" is the current directory.\r\n", "/"},
        {"257 \"/my docs\" is current\r\n", "/my docs"},
        {"257 \"/say \"\"hi\"\"\" is current\r\n", "/say \"hi\""},
        {"257 \"/\xd0\xb4\xd0\xbe\xd0\xba\"\r\n", "/\xd0\xb4\xd0\xbe\xd0\xba"},
        {"257 \"/open\r\n", "/open"},
        {"257 /bare\r\n", "/bare"},
    };
    for (const auto& [reply, folder] : cases)
        EXPECT_EQ(folderOfPwdReply(reply), folder) << reply;
}

}  // namespace
}  // namespace tolvex::cli
