// reget and reput: the part already at the other end is kept, and the result is byte-identical.
#include "cli/tests/support/CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvex::cli::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks that a transfer cut short can be continued in either direction. Most tests plant a
// leading piece of the same 1,000,000 bytes on the receiving side, run the client once and compare
// the files. Equal bytes alone would not show a resume, since a full copy gives them too, so the
// tests run with -v also look for the restart commands and replies, or for their absence, in
// stderr.
class Resume : public CliAgainstServer {
protected:
    const std::string whole = randomBytes(1000000, 7);
};

TEST_F(Resume, RegetAppendsFromTheLocalSize)
{
    server.files().write("f.bin", whole);
    local.write("f.bin", whole.substr(0, 300000));
    const CliResult result = cli({"-v", "-c", "reget f.bin", "127.0.0.1"});
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_THAT(result.err, HasSubstr("350 Restarting at position 300000"));
    // Compared inside EXPECT_TRUE so that a failure does not print a million bytes.
    EXPECT_TRUE(local.read("f.bin") == whole) << "the resumed file differs";
}

TEST_F(Resume, RegetOfAMissingLocalFileDownloadsItWhole)
{
    server.files().write("dir/f.bin", whole);
    const CliResult result = commands("reget dir/f.bin; reget dir/f.bin other.bin");
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_TRUE(local.read("f.bin") == whole);
    EXPECT_TRUE(local.read("other.bin") == whole);
}

TEST_F(Resume, ReputSendsFromTheListedRemoteSize)
{
    server.files().write("f.bin", whole.substr(0, 400000));
    local.write("f.bin", whole);
    const CliResult result = cli({"-v", "-c", "reput f.bin", "127.0.0.1"});
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_THAT(result.err, HasSubstr("REST 400000 STOR f.bin\n350 Restarting at position 400000"));
    EXPECT_TRUE(server.files().read("f.bin") == whole) << "the resumed file differs";
}

TEST_F(Resume, ReputToAnotherNameAndOfAMissingRemoteFile)
{
    // One byte is the shortest part to resume from, and the space in the name makes the quotes in
    // the script necessary. The second reput finds no f.bin on the server and has to send the
    // whole file.
    server.files().write("remote name.bin", whole.substr(0, 1));
    local.write("f.bin", whole);
    const CliResult result = commands("reput f.bin \"remote name.bin\"; reput f.bin");
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_TRUE(server.files().read("remote name.bin") == whole);
    EXPECT_TRUE(server.files().read("f.bin") == whole);
}

TEST_F(Resume, ReputOfACompleteFileSendsNothing)
{
    server.files().write("f.bin", whole);
    local.write("f.bin", whole);
    const CliResult result = cli({"-v", "-c", "reput f.bin", "127.0.0.1"});
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_THAT(result.err, Not(HasSubstr("STOR")));
}

TEST_F(Resume, ReputRefusesARemoteFileLargerThanTheLocalOne)
{
    server.files().write("f.bin", whole);
    local.write("f.bin", whole.substr(0, 10));
    const CliResult result = commands("reput f.bin");
    EXPECT_EQ(result.exitCode, 1) << result;
    EXPECT_THAT(result.err, AllOf(HasSubstr("reput: f.bin: the remote file (1000000 bytes) is larger"),
                                  HasSubstr("(10 bytes)")));
    // The refusal must come before anything is written: the larger remote file is still complete.
    EXPECT_TRUE(server.files().read("f.bin") == whole);
}

}  // namespace
}  // namespace tolvex::cli::test
