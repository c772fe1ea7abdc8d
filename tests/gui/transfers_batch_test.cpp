// File batches against the scripted server: the overwrite prompt's answers both ways, the
// listed size as the upload's resume point past 4 GiB, a failure in the middle, Abort, and the
// pending list changed while a batch runs.
#include "tests/gui/transfers_fixture.h"

#include <QAction>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>

namespace tolvex::test {
namespace {

// Runs batches of selected files through Form1 and compares the panes, local files, status text
// and the server's record with what the batch should leave. Each test first scripts the server's
// replies in the order the commands will come, then start() connects and waits for the first
// listing, since rows can be selected only once they are listed. Replies to prompts are queued
// before the launch, the confirmation first and the overwrite prompts after it in file order.
// PopupDuringBatch reuses this fixture with a parameter and changes the pending list from a status
// bar slot while a file is moving.
class BatchTest : public TransferTest {};

// Four of the five names exist locally, so four prompts come up, and e.txt is fetched without one.
// The script holds no RETR for c.txt or d.txt, which shows that closing the prompt counts as
// skipping.
TEST_F(BatchTest, DownloadAsksOnlyForPresentFilesAndOverwritesContinuesOrSkipsEach)
{
    const std::string remote = fileLine("a.txt", 3) + fileLine("b.txt", 10) + fileLine("c.txt", 2) +
                               fileLine("d.txt", 2) + fileLine("e.txt", 3);
    // Longer than the three bytes that replace it, so an overwrite that failed to truncate would
    // leave a tail behind "new".
    local_.write("a.txt", "old a, longer than the new one");
    local_.write("b.txt", "01234");
    local_.write("c.txt", "kept c");
    local_.write("d.txt", "kept d");
    connected(remote);
    retr("a.txt", "new", remote);
    // Continuing resumes at the local length: "01234" is 5 bytes, so REST 5 is expected and the
    // server sends only "56789". Together they make the 10 listed bytes.
    retr("b.txt", "56789", remote, 5);
    retr("e.txt", "eee", remote);
    quit();
    start();
    select(*Form1->ListView1, {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    prompts_->answer();
    answer(Press::Overwrite);
    answer(Press::Continue);
    answer(Press::Skip);
    answer(Press::CloseBox);

    QTest::mouseClick(Form1->DownloadButton, Qt::LeftButton);
    EXPECT_EQ(confirmations(), QStringList{"Скачать 5 файл(ов)?"});
    EXPECT_EQ(overwriteTexts, (QStringList{"a.txt повтор !!!", "b.txt повтор !!!", "c.txt повтор !!!",
                                           "d.txt повтор !!!"}));
    EXPECT_EQ(local_.read("a.txt"), "new");
    EXPECT_EQ(local_.read("b.txt"), "0123456789");
    EXPECT_EQ(local_.read("c.txt"), "kept c");
    EXPECT_EQ(local_.read("d.txt"), "kept d");
    EXPECT_EQ(local_.read("e.txt"), "eee");
    EXPECT_EQ(pending(), Lines{});
    EXPECT_EQ(status(), QStringLiteral("Download success"));
    // The test never calls Update() on the local pane here, so the new file shows only if the
    // batch refreshes it.
    EXPECT_TRUE(Form1->FileListBox1->contains("e.txt"));
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_EQ(prompts_->unused(), 0u);
    disconnectAndCheckScript();
}

// The resume point must keep 64 bits: 5,000,000,000 cut to 32 bits would be 705,032,704, and the
// scripted REST would not match. report.txt is listed only as REPORT.TXT, so a name differing in
// case raises no prompt and is sent whole.
TEST_F(BatchTest, UploadAsksForListedNamesAndResumesFromTheListedSizePastFourGiB)
{
    constexpr std::int64_t listed = 5'000'000'000;
    // Five bytes more than the server lists, so a correct resume sends just five zero bytes
    // instead of gigabytes.
    std::filesystem::resize_file(local_.write("big.iso", ""), listed + 5);  // sparse
    local_.write("new.txt", "new");
    local_.write("report.txt", "report");
    local_.write("skip.txt", "skip");
    Form1->FileListBox1->Update();
    const std::string before = fileLine("big.iso", listed) + fileLine("REPORT.TXT", 1) + fileLine("skip.txt", 1);
    connected(before);
    stor("big.iso", before, listed);
    stor("new.txt", before + fileLine("new.txt", 3));
    stor("report.txt", before + fileLine("new.txt", 3) + fileLine("report.txt", 6));
    quit();
    start();
    select(*Form1->FileListBox1, {"big.iso", "new.txt", "report.txt", "skip.txt"});
    prompts_->answer();
    answer(Press::Continue);
    answer(Press::Skip);

    QTest::mouseClick(Form1->UploadButton, Qt::LeftButton);
    EXPECT_EQ(confirmations(), QStringList{"Закачать 4 файл(ов)?"});
    EXPECT_EQ(overwriteTexts, (QStringList{"big.iso повтор !!!", "skip.txt повтор !!!"}));
    // Received data is gathered over all uploads: the five-byte tail of big.iso, then new.txt and
    // report.txt whole, and nothing from skip.txt.
    EXPECT_EQ(server.dataReceived(), std::string(5, '\0') + "new" + "report");
    EXPECT_EQ(pending(), Lines{});
    EXPECT_EQ(status(), QStringLiteral("Upload success"));
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    disconnectAndCheckScript();
}

// The size text is converted only when it is needed as a resume point, so the prompt is answered
// with Continue. The script goes straight from the listing to QUIT: the error must come before any
// transfer command.
TEST_F(BatchTest, AListedSizeThatIsNoNumberEndsTheUploadWithTheConversionError)
{
    local_.write("odd.txt", "odd");
    Form1->FileListBox1->Update();
    connected("-rw-r--r--   1 ftp  ftp  12k Jan   1 10:00 odd.txt\r\n");
    quit();
    start();
    select(*Form1->FileListBox1, {"odd.txt"});
    prompts_->answer();
    answer(Press::Continue);
    asEvent([] { Form1->UploadButtonClick(); });
    EXPECT_EQ(prompts_->errors(), QStringList{"'12k' is not a valid integer value."});
    disconnectAndCheckScript();
}

// No relisting is scripted after the 550, and no RETR for files 3 to 5, so a batch that carried on
// would depart from the script.
TEST_F(BatchTest, AFailureOnTheSecondOfFiveEndsTheBatchWithTheListEmptied)
{
    std::string remote;
    for (const char* name : {"1", "2", "3", "4", "5"})
        remote += fileLine(name, 1);
    connected(remote);
    retr("1", "a", remote);
    server.expectAny().send("200 PORT ok\r\n").expect("RETR 2").send("550 2: No such file\r\n");
    quit();
    start();
    select(*Form1->ListView1, {"1", "2", "3", "4", "5"});
    prompts_->answer();

    asEvent([] { Form1->ListView1DblClick(); });
    EXPECT_EQ(local_.read("1"), "a");
    for (const char* name : {"3", "4", "5"})
        EXPECT_FALSE(local_.exists(name)) << name;
    EXPECT_EQ(pending(), Lines{});
    EXPECT_EQ(status(), QStringLiteral("Download failure"));
    EXPECT_EQ(prompts_->errors(), QStringList{"550 2: No such file\r\n"});
    disconnectAndCheckScript();
}

// The download cannot finish by itself, because the server keeps sending until the client closes
// the data connection. That leaves the abort as the one way out.
TEST_F(BatchTest, AbortInTheMiddleEmptiesBothListsShowsTheErrorAndKeepsThePartialFile)
{
    const std::string remote = fileLine("big.iso", 1'000'000'000) + fileLine("next.txt", 1);
    connected(remote);
    retrUntilAborted("big.iso");
    quit();
    start();
    select(*Form1->ListView1, {"big.iso", "next.txt"});
    prompts_->answer();
    bool clicked = false;
    QObject::connect(Form1->StatusBar1, &QStatusBar::messageChanged, Form1, [&](const QString& text) {
        // Progress messages repeat, so the flag keeps the click to one.
        if (!clicked && text.endsWith(QStringLiteral(" received"))) {
            clicked = true;
            // A batch of files does not need this stack. It is filled here so that finding it
            // empty later proves the abort cleared it.
            Form1->FolderStack = {"left", "over"};
            // The zero timer delivers the click from the event loop, as a user's click would
            // arrive, and not from inside the status bar's signal.
            QTimer::singleShot(0, Form1, [] { QTest::mouseClick(Form1->AbortButton, Qt::LeftButton); });
        }
    });

    asEvent([] { Form1->DownloadButtonClick(); });
    EXPECT_TRUE(clicked);
    EXPECT_EQ(pending(), Lines{});
    EXPECT_EQ(Form1->FolderStack, Lines{});
    // Asserted, because front() on an empty list below would be undefined.
    ASSERT_EQ(prompts_->errors().size(), 1);
    EXPECT_TRUE(prompts_->errors().front().contains(QStringLiteral("aborted"))) << prompts_->errors().front().toStdString();
    EXPECT_GT(std::filesystem::file_size(local_.path() / "big.iso"), 0u);
    EXPECT_FALSE(local_.exists("next.txt"));
    disconnectAndCheckScript();
    const Lines sent = server.commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "RETR next.txt"), 0);
}

// What the pending list's popup does to the running batch, done while the file of the given size
// is moving: the count is read afresh at every step.
struct PopupCase {
    const char* name;
    std::size_t whileSize;  // the file in progress, by its size
    std::function<void()> act;
    // Both the RETR commands to script, in order, and the exact set of files that must exist
    // locally at the end.
    Lines downloaded;
};

void PrintTo(const PopupCase& c, std::ostream* out) { *out << c.name; }

class PopupDuringBatch : public BatchTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(PopupDuringBatch, TakesEffectFromTheNextStep)
{
    const PopupCase& c = GetParam();
    // Each name has its own length, and the name also serves as the content, so the size in a
    // progress message tells which file is moving.
    const Lines names{"a", "bb", "ccc", "dddd"};
    std::string remote;
    for (const std::string& name : names)
        remote += fileLine(name, std::int64_t(name.size()));
    connected(remote);
    for (const std::string& name : c.downloaded)
        retr(name, name, remote);
    quit();
    start();
    select(*Form1->ListView1, names);
    prompts_->answer();
    bool acted = false;
    const QString during = QStringLiteral(" bytes of %1 received").arg(c.whileSize);
    QObject::connect(Form1->StatusBar1, &QStatusBar::messageChanged, Form1, [&](const QString& text) {
        if (!acted && text.endsWith(during)) {
            acted = true;
            // Called directly in the slot, so the list changes before the file in progress has
            // ended.
            c.act();
        }
    });

    asEvent([] { Form1->ListView1DblClick(); });
    EXPECT_TRUE(acted);
    for (const std::string& name : names)
        EXPECT_EQ(local_.exists(name), std::count(c.downloaded.begin(), c.downloaded.end(), name) == 1) << name;
    EXPECT_EQ(pending(), Lines{});
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    disconnectAndCheckScript();
}

// Works by row, not name, so the rows are those of the list at the moment of the call. Clearing
// the selection first keeps Delete3 from taking rows that were selected before.
void removeRows(std::initializer_list<int> rows)
{
    Form1->ListBox3->clearSelection();
    for (int row : rows)
        Form1->ListBox3->setSelected(row, true);
    Form1->Delete3->trigger();
}

// With "bb" moving at row 1, removing row 0 shifts "ccc" into row 1. The next step takes row 2,
// now "dddd", so "ccc" is passed over. Removing row 2 while "a" moves at row 0 just drops "ccc",
// and clearing leaves no row for a next step.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopupDuringBatch,
    ::testing::Values(PopupCase{"RemoveALaterOne", 1, [] { removeRows({2}); }, {"a", "bb", "dddd"}},
                      PopupCase{"RemoveOneInFrontPassesOverTheNext", 2, [] { removeRows({0}); }, {"a", "bb", "dddd"}},
                      PopupCase{"ClearEndsAfterTheFileInProgress", 1, [] { Form1->EmptyAll1->trigger(); }, {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::test
