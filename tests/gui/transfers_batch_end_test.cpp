// However a batch or walk ends, its names go: an error that never reaches the failure reply
// (a name the engine refuses, a listed size that is no number) empties the pending list and
// FolderStack as a failure reply does. While one runs, commands that would add to its lists or
// act on them are refused.
#include "app/controls/TDirectoryListBox.h"
#include "tests/gui/transfers_fixture.h"

#include <QStatusBar>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>

namespace tolvex::test {
namespace {

namespace fs = std::filesystem;

struct EndCase {
    const char* name;
    std::string localFile;
    std::string remoteListing;  // what the folder the files go to lists
    bool walk;                  // a folder upload, else an upload of the selected files
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class BatchEndedByAnError : public TransferTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(BatchEndedByAnError, EmptiesThePendingListAndFolderStack)
{
    const EndCase& c = GetParam();
    const fs::path folder = c.walk ? local_.mkdir("A") : local_.path();
    std::ofstream(folder / c.localFile) << "1";
    std::ofstream(folder / "z-last") << "2";
    if (c.walk) {
        connected(folderLine("A"));
        server.expect("CWD A").send("250 ok\r\n");
        listing(c.remoteListing);
    } else {
        connected(c.remoteListing);
    }
    quit();
    start();
    prompts_->answer();
    answer(Press::Continue);
    if (c.walk) {
        Form1->DirectoryListBox1->setDirectory(QString::fromStdString(folder.string()));
        Form1->FolderStack = {"A"};
        asEvent([] { Form1->UploadDir(); });
    } else {
        Form1->FileListBox1->Update();
        select(*Form1->FileListBox1, {c.localFile, "z-last"});
        asEvent([] { Form1->UploadButtonClick(); });
    }

    EXPECT_EQ(prompts_->errors().size(), 1);
    EXPECT_EQ(pending(), Lines{});
    EXPECT_EQ(Form1->FolderStack, Lines{});
    EXPECT_EQ(fs::current_path(), local_.path());
    disconnectAndCheckScript();
    for (const std::string& sent : sentAfterFirstListing())
        EXPECT_NE(sent.rfind("STOR", 0), 0u) << sent;
}

const std::string WordSize = "-rw-r--r--   1 ftp  ftp  12k Jan  1 10:00 x\r\n";

INSTANTIATE_TEST_SUITE_P(Cases, BatchEndedByAnError,
                         ::testing::Values(EndCase{"ANameTheEngineRefuses", "bad\rname", "", false},
                                           EndCase{"AListedSizeThatIsNoNumber", "x", WordSize, false},
                                           EndCase{"ANameTheEngineRefusesInAWalk", "bad\rname", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Intruder {
    const char* name;
    std::function<void()> command;
};

void PrintTo(const Intruder& c, std::ostream* out) { *out << c.name; }

class CommandDuringADownload : public TransferTest, public ::testing::WithParamInterface<Intruder> {};

// A local file of another name is selected, and a remote one; the command comes while big.iso
// is being written.
TEST_P(CommandDuringADownload, IsRefusedAndLeavesTheBatchsListAlone)
{
    local_.write("mine.txt", "mine");
    Form1->FileListBox1->Update();
    const std::string remote = fileLine("big.iso", 1'000'000'000) + fileLine("other.txt", 1);
    connected(remote);
    retrUntilAborted("big.iso");
    quit();
    start();
    select(*Form1->ListView1, {"big.iso"});
    prompts_->answer();
    Lines pendingMeanwhile;
    bool ran = false;
    QObject::connect(Form1->StatusBar1, &QStatusBar::messageChanged, Form1, [&](const QString& text) {
        if (ran || !text.endsWith(QStringLiteral(" received")))
            return;
        ran = true;
        QTimer::singleShot(0, Form1, [&] {
            select(*Form1->FileListBox1, {"mine.txt"});
            select(*Form1->ListView1, {"other.txt"});
            GetParam().command();
            pendingMeanwhile = pending();
            Form1->AbortButtonClick();
        });
    });
    asEvent([] { Form1->DownloadButtonClick(); });

    ASSERT_TRUE(ran);
    EXPECT_EQ(pendingMeanwhile, Lines{"big.iso"});
    EXPECT_EQ(prompts_->messages(), QStringList{"Идёт передача: дождитесь её конца или прервите её"});
    EXPECT_EQ(local_.read("mine.txt"), "mine");
    EXPECT_TRUE(local_.exists("big.iso"));
    EXPECT_FALSE(local_.exists("other.txt"));
    disconnectAndCheckScript();
    const Lines sent = server.commands();
    for (const char* never : {"DELE other.txt", "RETR other.txt", "STOR mine.txt"})
        EXPECT_EQ(std::count(sent.begin(), sent.end(), never), 0) << never;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandDuringADownload,
    ::testing::Values(Intruder{"ALocalDelete", [] { Form1->Delete4Click(); }},
                      Intruder{"ALocalRename", [] { Form1->Rename3Click(); }},
                      Intruder{"ARemoteDelete", [] { Form1->DeleteButtonClick(); }},
                      Intruder{"ARemoteRename", [] { Form1->RenameButtonClick(); }},
                      Intruder{"ADownload", [] { Form1->DownloadButtonClick(); }},
                      Intruder{"AnUpload", [] { Form1->UploadButtonClick(); }},
                      Intruder{"AFileDrop", [] { Form1->FileListBox1DragDrop(Form1->FileListBox1, Form1->ListView1, 0, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::test
