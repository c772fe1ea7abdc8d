// Transfers from the window against a real FTP server (pyftpdlib): resuming both ways, whole
// folder trees both ways, and a folder that holds a folder of its own name.
#include "app/controls/TDirectoryListBox.h"
#include "tests/gui/real_server_fixture.h"
#include "tests/support/FileTree.h"
#include "tests/support/RandomBytes.h"

#include <QDir>

#include <filesystem>

namespace tolvex::test {
namespace {

namespace fs = std::filesystem;

// Drives the form's transfer commands against a live server and compares the files on both sides
// afterwards. Each test lays out its files first, then connects and runs the command as an event.
// The comparison is by content, so a transfer that reports success but leaves a wrong byte still
// fails. The tree test also requires the working directory on both sides to be back where it
// began.
TEST_F(RealServerTransfers, ResumingBothWaysEndsByteIdentical)
{
    const std::string down = randomBytes(1 << 20, 1);
    const std::string up = randomBytes(1 << 20, 2);
    // The shorter copies are true prefixes: the download still lacks 748,576 of 1,048,576 bytes,
    // the upload 648,576. Resuming at a wrong offset breaks the comparison below.
    ftp.files().write("down.bin", down);
    ftp.files().write("up.bin", up.substr(0, 400'000));
    local_.write("down.bin", down.substr(0, 300'000));
    local_.write("up.bin", up);
    Form1->FileListBox1->Update();
    connect();

    select(*Form1->ListView1, {"down.bin"});
    prompts_->answer();
    answer(Press::Continue);
    asEvent([] { Form1->DownloadButtonClick(); });
    select(*Form1->FileListBox1, {"up.bin"});
    prompts_->answer();
    answer(Press::Continue);
    asEvent([] { Form1->UploadButtonClick(); });

    expectNoErrors();
    // Compared inside EXPECT_TRUE, so a mismatch does not print a megabyte of binary data.
    EXPECT_TRUE(local_.read("down.bin") == down);
    EXPECT_TRUE(ftp.files().read("up.bin") == up);
    EXPECT_EQ(status(), QStringLiteral("UploadRestore success"));
}

TEST_F(RealServerTransfers, AThreeLevelTreeGoesBothWaysByteIdenticalAndBothSidesEndWhereTheyStarted)
{
    for (const TempDir* side : {&ftp.files(), static_cast<const TempDir*>(&local_)}) {
        // Each tree begins on one side only, so whatever appears on the other side was
        // transferred.
        const std::string top = side == &local_ ? "up" : "down";
        side->write(top + "/a.txt", randomBytes(100'000, 3));
        side->write(top + "/one/b.bin", randomBytes(300'000, 4));
        side->write(top + "/one/two/c.bin", randomBytes(70'000, 5));
        side->write(top + "/one/two/d.bin", "");
        side->mkdir(top + "/one/two/empty");
        side->write(top + "/side/e.txt", "e");
    }
    connect();
    const fs::path start = fs::current_path();

    Form1->FolderStack = {"down"};
    asEvent([] { Form1->DownloadDir(); });
    expectNoErrors();
    EXPECT_EQ(fileTree(local_.path() / "down"), fileTree(ftp.root() / "down"));
    EXPECT_EQ(fs::current_path(), start);
    // Seven characters are exactly 257 "/" with both quotes; a session left in /down would give
    // 257 "/d instead.
    EXPECT_EQ(remoteFolder().substr(0, 7), "257 \"/\"");

    uploadFolder("up");
    expectNoErrors();
    EXPECT_EQ(fileTree(ftp.root() / "up"), fileTree(local_.path() / "up"));
    EXPECT_EQ(fs::current_path(), start);
    EXPECT_EQ(Form1->DirectoryListBox1->Directory(), QDir::currentPath());
    EXPECT_EQ(remoteFolder().substr(0, 7), "257 \"/\"");
}

TEST_F(RealServerTransfers, AFolderHoldingAFolderOfItsOwnNameUploadsWhole)
{
    // Each level holds a differently named file, so a level skipped or entered twice shows in the
    // tree.
    local_.write("same/x.txt", "x");
    local_.write("same/same/y.txt", "y");
    local_.write("same/same/same/z.txt", "z");
    connect();
    uploadFolder("same");
    expectNoErrors();
    EXPECT_EQ(fileTree(ftp.root() / "same"), fileTree(local_.path() / "same"));
}

}  // namespace
}  // namespace tolvex::test
