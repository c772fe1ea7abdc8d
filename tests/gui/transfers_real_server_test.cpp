// Transfers from the window against a real FTP server (pyftpdlib): resuming both ways, whole
// folder trees both ways, and a folder that holds a folder of its own name.
#include "app/controls/TDirectoryListBox.h"
#include "tests/gui/transfers_fixture.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/RealFtpServer.h"

#include <QDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace tolvex::test {
namespace {

namespace fs = std::filesystem;

// Every file below root with its size and a digest of its bytes, and every folder, by relative path.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            entries[relative + "/"] = "folder";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        entries[relative] = std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return entries;
}

// The scripted server of the fixture stays idle here.
class RealServerTransfers : public TransferTest {
protected:
    void connect()
    {
        test::quickConnect(*prompts_, ftp.port(), QString(), QString::fromStdString(ftp.user()),
                     QString::fromStdString(ftp.password()));
        ASSERT_EQ(status(), QStringLiteral("List success")) << ftp.log();
    }

    // The remote current folder, as the server says it.
    std::string remoteFolder()
    {
        asEvent([] { Form1->NMFTP1->DoCommand("PWD"); });
        return Form1->NMFTP1->LastReply;
    }

    void expectNoErrors() const
    {
        EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString() << ftp.log();
    }

    // A drop of a local folder opens it before the walk starts.
    void uploadFolder(const std::string& name)
    {
        Form1->DirectoryListBox1->setDirectory(QString::fromStdString((local_.path() / name).string()));
        Form1->FolderStack = {name};
        asEvent([] { Form1->UploadDir(); });
    }

    RealFtpServer ftp;
};

TEST_F(RealServerTransfers, ResumingBothWaysEndsByteIdentical)
{
    const std::string down = randomBytes(1 << 20, 1);
    const std::string up = randomBytes(1 << 20, 2);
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
    EXPECT_TRUE(local_.read("down.bin") == down);
    EXPECT_TRUE(ftp.files().read("up.bin") == up);
    EXPECT_EQ(status(), QStringLiteral("UploadRestore success"));
}

TEST_F(RealServerTransfers, AThreeLevelTreeGoesBothWaysByteIdenticalAndBothSidesEndWhereTheyStarted)
{
    for (const TempDir* side : {&ftp.files(), static_cast<const TempDir*>(&local_)}) {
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
    EXPECT_EQ(tree(local_.path() / "down"), tree(ftp.root() / "down"));
    EXPECT_EQ(fs::current_path(), start);
    EXPECT_EQ(remoteFolder().substr(0, 7), "257 \"/\"");

    uploadFolder("up");
    expectNoErrors();
    EXPECT_EQ(tree(ftp.root() / "up"), tree(local_.path() / "up"));
    EXPECT_EQ(fs::current_path(), start);
    EXPECT_EQ(Form1->DirectoryListBox1->Directory(), QDir::currentPath());
    EXPECT_EQ(remoteFolder().substr(0, 7), "257 \"/\"");
}

TEST_F(RealServerTransfers, AFolderHoldingAFolderOfItsOwnNameUploadsWhole)
{
    local_.write("same/x.txt", "x");
    local_.write("same/same/y.txt", "y");
    local_.write("same/same/same/z.txt", "z");
    connect();
    uploadFolder("same");
    expectNoErrors();
    EXPECT_EQ(tree(ftp.root() / "same"), tree(local_.path() / "same"));
}

}  // namespace
}  // namespace tolvex::test
