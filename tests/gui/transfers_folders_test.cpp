// The folder walks against the scripted server: depth first, a folder's own files after its
// subfolders', every entering matched by one "..", a listed folder not made again, a failure
// stopping the walk where it has reached.
#include "app/controls/TDirectoryListBox.h"
#include "tests/gui/transfers_fixture.h"

#include <QDir>

#include <filesystem>

namespace tolvex::test {
namespace {

class FoldersTest : public TransferTest {
protected:
    ScriptedFtpServer& cwd(const std::string& folder, const std::string& relisting)
    {
        server.expect("CWD " + folder).send("250 ok\r\n");
        return listing(relisting);
    }

    static void run(void (TForm1::*walk)(), const Lines& stack)
    {
        Form1->FolderStack = stack;
        asEvent([walk] { (Form1->*walk)(); });
    }

    std::filesystem::path here() const { return std::filesystem::current_path(); }
};

// Remote A holds a1 and B, B holds b1; C is empty. C is copied first, then B's file, then A's.
TEST_F(FoldersTest, DownloadWalksDepthFirstAndEndsWhereItStarted)
{
    const std::string root = folderLine("A") + folderLine("C");
    const std::string a = folderLine("B") + fileLine("a1", 2);
    const std::string b = fileLine("b1", 2);
    connected(root);
    cwd("C", "");
    cwd("..", root);
    cwd("A", a);
    cwd("B", b);
    retr("b1", "b1", b);
    cwd("..", a);
    cwd("..", root);
    cwd("A", a);
    retr("a1", "a1", a);
    cwd("..", root);
    quit();
    start();
    const auto start = here();

    run(&TForm1::DownloadDir, {"A", "C"});
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_EQ(local_.read("A/a1"), "a1");
    EXPECT_EQ(local_.read("A/B/b1"), "b1");
    EXPECT_TRUE(std::filesystem::is_empty(local_.path() / "C"));
    EXPECT_EQ(here(), start);
    EXPECT_EQ(Form1->DirectoryListBox1->Directory(), QDir::currentPath());
    EXPECT_EQ(Form1->FolderStack, Lines{});
    disconnectAndCheckScript();
}

// The drop has opened local A; B is made on the server, A is listed there already.
TEST_F(FoldersTest, UploadMakesOnlyUnlistedFoldersAndEndsInTheOpenedFoldersParent)
{
    local_.write("A/a1", "a1");
    local_.write("A/B/b1", "b1");
    const std::string root = folderLine("A");
    connected(root);
    cwd("A", "");
    server.expect("MKD B").send("257 made\r\n");
    listing(folderLine("B"));
    cwd("B", "");
    stor("b1", fileLine("b1", 2));
    cwd("..", folderLine("B"));
    cwd("..", root);
    cwd("A", folderLine("B"));
    stor("a1", folderLine("B") + fileLine("a1", 2));
    cwd("..", root);
    quit();
    start();
    const auto parent = here();
    Form1->DirectoryListBox1->setDirectory(QString::fromStdString((local_.path() / "A").string()));

    run(&TForm1::UploadDir, {"A"});
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_EQ(server.dataReceived(), "b1a1");
    EXPECT_EQ(here(), parent);
    EXPECT_EQ(Form1->DirectoryListBox1->Directory(), QDir::currentPath());
    disconnectAndCheckScript();
}

TEST_F(FoldersTest, AFolderThatCannotBeEnteredStopsTheWalkWithBothListsEmptied)
{
    const std::string a = folderLine("locked") + folderLine("open");
    connected(folderLine("A"));
    cwd("A", a);
    server.expect("CWD open").send("250 ok\r\n");
    listing("");
    cwd("..", a);
    server.expect("CWD locked").send("550 locked: Permission denied\r\n");
    quit();
    start();

    run(&TForm1::DownloadDir, {"A"});
    EXPECT_EQ(prompts_->errors(), QStringList{"550 locked: Permission denied\r\n"});
    EXPECT_EQ(status(), QStringLiteral("ChangeDir failure"));
    EXPECT_EQ(Form1->FolderStack, Lines{});
    EXPECT_EQ(here(), local_.path());  // where the walk started
    EXPECT_TRUE(local_.exists("A/locked"));
    disconnectAndCheckScript();
}

}  // namespace
}  // namespace tolvex::test
