// The overwrite prompt's answers for the rest of a batch or walk, and "replace if newer" decided
// from the server's MDTM and the local file's time, against the scripted server.
#include "app/controls/TFileListBox.h"
#include "engine/FileTimes.h"
#include "tests/gui/transfers_fixture.h"

#include <QCheckBox>

namespace tolvex::test {
namespace {

constexpr std::time_t noon = 1'767'268'800;

class OverwriteTest : public TransferTest {
protected:
    void localFile(const std::string& name, const std::string& bytes, std::time_t time)
    {
        ASSERT_TRUE(SetLocalFileTime(local_.write(name, bytes).string(), time));
    }

    ScriptedFtpServer& mdtm(const std::string& name, std::optional<std::time_t> time)
    {
        return server.expect("MDTM " + name)
            .send(time ? "213 " + FormatFtpTime(*time) + "\r\n" : std::string("550 Could not get file time\r\n"));
    }

    ScriptedFtpServer& cwd(const std::string& folder, const std::string& relisting)
    {
        server.expect("CWD " + folder).send("250 ok\r\n");
        return listing(relisting);
    }

    // The confirmation and the prompts are answered as queued before.
    void downloadSelected(const Lines& names)
    {
        select(*Form1->ListView1, names);
        asEvent([] { Form1->DownloadButtonClick(); });
    }

    void expectNoErrors() const
    {
        EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
        EXPECT_EQ(prompts_->unused(), 0u);
    }
};

// Asked once; each file then is replaced only where the server's copy is known to be newer, and
// a file missing locally comes without a question or an MDTM.
TEST_F(OverwriteTest, ReplaceIfNewerForTheRestComparesEachFilesTimes)
{
    std::string remote;
    for (const char* name : {"newer", "older", "same", "unknown", "fresh"})
        remote += fileLine(name, 3);
    for (const char* name : {"newer", "older", "same", "unknown"})
        localFile(name, "old", noon);
    connected(remote);
    mdtm("newer", noon + 60);
    retr("newer", "new", remote);
    mdtm("older", noon - 60);
    mdtm("same", noon);
    mdtm("unknown", std::nullopt);
    retr("fresh", "frs", remote);
    quit();
    start();
    Form1->FileListBox1->Update();
    prompts_->answer();
    answer(Press::OverwriteIfNewer, true);

    downloadSelected({"newer", "older", "same", "unknown", "fresh"});
    expectNoErrors();
    EXPECT_EQ(overwriteTexts, QStringList{"newer повтор !!!"});
    EXPECT_EQ(local_.read("newer"), "new");
    for (const char* name : {"older", "same", "unknown"})
        EXPECT_EQ(local_.read(name), "old") << name;
    EXPECT_EQ(local_.read("fresh"), "frs");
    EXPECT_EQ(pending(), Lines{});
    disconnectAndCheckScript();
}

// Unchecked, the answer is for this file alone, both ways; here an upload.
TEST_F(OverwriteTest, ReplaceIfNewerForOneFileUploadsOnlyANewerLocalFile)
{
    localFile("report.txt", "local report", noon);
    localFile("notes.txt", "local notes", noon);
    Form1->FileListBox1->Update();
    const std::string remote = fileLine("notes.txt", 5) + fileLine("report.txt", 5);
    connected(remote);
    mdtm("notes.txt", noon - 3600);
    stor("notes.txt", remote);
    mdtm("report.txt", noon + 3600);
    quit();
    start();
    select(*Form1->FileListBox1, {"notes.txt", "report.txt"});
    prompts_->answer();
    answer(Press::OverwriteIfNewer);
    answer(Press::OverwriteIfNewer);

    asEvent([] { Form1->UploadButtonClick(); });
    expectNoErrors();
    EXPECT_EQ(overwriteTexts, (QStringList{"notes.txt повтор !!!", "report.txt повтор !!!"}));
    EXPECT_EQ(server.dataReceived(), "local notes");
    disconnectAndCheckScript();
}

// "Продолжить" kept for the rest resumes a shorter local file and passes over one that is whole or
// larger, which a fresh answer would have asked about again.
TEST_F(OverwriteTest, ContinueForTheRestResumesOnlyWhatIsShorter)
{
    const std::string remote = fileLine("part", 5) + fileLine("whole", 5) + fileLine("larger", 5);
    local_.write("part", "01");
    local_.write("whole", "01234");
    local_.write("larger", "012345678");
    connected(remote);
    retr("part", "234", remote, 2);
    quit();
    start();
    Form1->FileListBox1->Update();
    prompts_->answer();
    answer(Press::Continue, true);

    downloadSelected({"part", "whole", "larger"});
    expectNoErrors();
    EXPECT_EQ(overwriteTexts, QStringList{"part повтор !!!"});
    EXPECT_EQ(local_.read("part"), "01234");
    EXPECT_EQ(local_.read("whole"), "01234");
    EXPECT_EQ(local_.read("larger"), "012345678");
    disconnectAndCheckScript();
}

// One answer serves every folder of a walk; the next batch asks again, its box unchecked.
TEST_F(OverwriteTest, AnAnswerForTheRestLastsTheWalkAndTheNextBatchAsksAgain)
{
    const std::string root = folderLine("A") + folderLine("B");
    const std::string a = fileLine("x", 1);
    const std::string b = fileLine("y", 1);
    local_.write("A/x", "old x");
    local_.write("B/y", "old y");
    connected(root);
    cwd("B", b);
    retr("y", "y", b);
    cwd("..", root);
    cwd("A", a);
    retr("x", "x", a);
    cwd("..", root);
    quit();
    start();
    answer(Press::Overwrite, true);
    Form1->FolderStack = {"A", "B"};
    asEvent([] { Form1->DownloadDir(); });
    EXPECT_EQ(overwriteTexts, QStringList{"y повтор !!!"});
    EXPECT_EQ(local_.read("A/x"), "x");
    EXPECT_EQ(local_.read("B/y"), "y");

    local_.write("again", "kept");
    Form1->FileListBox1->Update();
    answer(Press::Skip);
    Form1->ListBox3->add("again");
    asEvent([] { Form1->Download(); });
    expectNoErrors();
    EXPECT_EQ(overwriteTexts, (QStringList{"y повтор !!!", "again повтор !!!"}));
    EXPECT_EQ(keptBefore, (std::vector<bool>{false, false}));
    EXPECT_EQ(local_.read("again"), "kept");
    disconnectAndCheckScript();
}

// Closing the box is no answer for the files to come, checked or not.
TEST_F(OverwriteTest, ClosingTheBoxSkipsOnlyThisFile)
{
    const std::string remote = fileLine("a", 1) + fileLine("b", 1);
    local_.write("a", "old a");
    local_.write("b", "old b");
    connected(remote);
    retr("b", "b", remote);
    quit();
    start();
    Form1->FileListBox1->Update();
    prompts_->answer();
    answer(Press::CloseBox, true);
    answer(Press::Overwrite);

    downloadSelected({"a", "b"});
    expectNoErrors();
    EXPECT_EQ(overwriteTexts, (QStringList{"a повтор !!!", "b повтор !!!"}));
    EXPECT_EQ(local_.read("a"), "old a");
    EXPECT_EQ(local_.read("b"), "b");
    disconnectAndCheckScript();
}

}  // namespace
}  // namespace tolvex::test
