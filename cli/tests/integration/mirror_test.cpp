// mirror against pyftpdlib: only what differs moves, --delete trims the target, --dry-run only
// tells, and a listing line that cannot be read stops every deletion.
#include "cli/tests/support/CliFixture.h"
#include "engine/FileTimes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvex::cli::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs mirror between a folder on the server and a local one and compares the two trees
// afterwards. makeTree can fill either side with the same three files at three depths, and each
// test then puts stale or surplus files on the side to be changed. Where a deletion must not
// happen, the surplus file is what the test looks for at the end.
void makeTree(const tolvex::test::TempDir& dir)
{
    dir.write("top/a.txt", "a");
    dir.write("top/sub/b.bin", randomBytes(70000, 4));
    dir.write("top/sub/deeper/c.txt", "c");
}

class Mirror : public CliAgainstServer {};

TEST_F(Mirror, CopiesWhatDiffersRemovesWhatTheSourceLacksAndThenHasNothingToDo)
{
    makeTree(server.files());
    local.write("top/a.txt", "stale and longer");
    local.write("top/gone.txt", "only here");
    local.write("top/old/x.txt", "only here");
    // One run has to do everything: a.txt differs in size (16 bytes against 1), sub is missing
    // locally, and gone.txt and old/ exist only here.
    const CliResult first = cli({"-c", "mirror --delete -j 3 top", "127.0.0.1"});
    EXPECT_EQ(first.exitCode, 0) << first;
    EXPECT_EQ(treeOf(local.path() / "top"), treeOf(server.root() / "top"));

    // -v makes a repeated download visible as RETR on standard error.
    const CliResult again = cli({"-v", "-c", "mirror --delete top", "127.0.0.1"});
    EXPECT_EQ(again.exitCode, 0) << again;
    EXPECT_THAT(again.err, Not(HasSubstr("RETR"))) << "sizes and times agree now";
}

TEST_F(Mirror, UpwardsWithDeleteMakesTheServerTreeTheLocalOne)
{
    makeTree(local);
    server.files().write("top/extra/e.txt", "only there");
    server.files().write("top/a.txt", "different");
    const CliResult result = cli({"-c", "mirror -R --delete top", "127.0.0.1"});
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(treeOf(server.root() / "top"), treeOf(local.path() / "top"));
    // The upload has to carry the time over as well, since a comparison of contents would not
    // notice a wrong one.
    EXPECT_EQ(LocalFileTime((server.root() / "top/sub/b.bin").string()),
              LocalFileTime((local.path() / "top/sub/b.bin").string()));
}

TEST_F(Mirror, ADryRunPrintsThePlanAndTouchesNothing)
{
    makeTree(server.files());
    local.write("top/gone.txt", "only here");
    const CliResult result = cli({"-c", "mirror --delete --dry-run top", "127.0.0.1"});
    EXPECT_EQ(result.exitCode, 0) << result;
    // The plan names the local target of a download, not its path on the server.
    EXPECT_THAT(result.out, HasSubstr("get " + (local.path() / "top/sub/b.bin").string()));
    EXPECT_THAT(result.out, HasSubstr("mkdir " + (local.path() / "top/sub").string()));
    EXPECT_THAT(result.out, HasSubstr("delete " + (local.path() / "top/gone.txt").string()));
    EXPECT_FALSE(local.exists("top/a.txt"));
    EXPECT_TRUE(local.exists("top/gone.txt"));
}

TEST_F(Mirror, AListingLineThatCannotBeReadStopsEveryDeletion)
{
    makeTree(server.files());
    // The line break in the name splits its entry in the listing, and the rest, "lines", is no
    // entry by itself.
    server.files().write("top/two\nlines", "x");
    local.write("top/gone.txt", "only here");
    const CliResult result = cli({"-c", "mirror --delete top", "127.0.0.1"});
    EXPECT_NE(result.exitCode, 0) << result;
    EXPECT_THAT(result.err, HasSubstr("nothing is deleted")) << result;
    EXPECT_TRUE(local.exists("top/gone.txt"));
    EXPECT_EQ(local.read("top/sub/b.bin"), randomBytes(70000, 4)) << "the copies are still made";
}

}  // namespace
}  // namespace tolvex::cli::test
