// The window moving files through its transfer queue, several at once, against a real FTP server
// (pyftpdlib): trees both ways with their times, browsing while the queue runs, a failure among
// files that arrive, a server that allows two connections, a drop mid-file, pause and retry.
#include "app/QueueFile.h"
#include "app/QueuePane.h"
#include "app/TransferQueue.h"
#include "engine/FileTimes.h"
#include "tests/gui/real_server_fixture.h"
#include "tests/support/FileTree.h"
#include "tests/support/RandomBytes.h"

#include <QLabel>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>

namespace tolvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::time_t aMayNoon = 1588334400;  // 2020-05-01 12:00:00 UTC

class QueueTransfers : public RealServerTransfers {
protected:
    explicit QueueTransfers(RealFtpServer::Limits limits = {}) : RealServerTransfers(limits)
    {
        Form1->Parallel = 4;
        Form1->Queue->Backoff = {20ms, 50ms, 100ms};
    }

    static const TFtpJob& job() { return *Form1->Queue->job(); }

    // The pane's row of a file: the rows keep the pane's order, which is the server's listing's.
    static int rowOf(const QAbstractItemModel& rows, const QString& name)
    {
        for (int r = 0; r < rows.rowCount(); ++r)
            if (rows.index(r, 0).data().toString() == name)
                return r;
        return -1;
    }

    // The queue has ended and the window has said so.
    void waitForTheEnd(int ms = 30000)
    {
        ASSERT_TRUE(waitFor([] { return Form1->StatusBar1->currentMessage().startsWith(QStringLiteral("Передано файлов")); },
                            ms))
            << Form1->StatusBar1->currentMessage().toStdString() << ftp.log();
    }

    void download(const Lines& names)
    {
        select(*Form1->ListView1, names);
        prompts_->answer();
        asEvent([] { Form1->DownloadButtonClick(); });
    }

    static std::size_t countIn(TJobItemState state) { return job().CountIn(state); }

    // The main connection's and the queue's logins the server has let in.
    int loginsSeen() const
    {
        const std::string log = ftp.log();
        int seen = 0;
        for (std::size_t at = log.find(" logged in."); at != std::string::npos; at = log.find(" logged in.", at + 1))
            ++seen;
        return seen;
    }
};

// Each connection's data channel, passive or active, is its own while the others run.
class QueueTransfersModes : public QueueTransfers, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(DataModes, QueueTransfersModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& mode) { return mode.param ? "Passive" : "Active"; });

TEST_P(QueueTransfersModes, ATreeGoesDownAndUpOverFourConnectionsByteIdenticalWithItsTimes)
{
    std::time_t stamp = aMayNoon;
    for (const TempDir* side : {&ftp.files(), static_cast<const TempDir*>(&local_)}) {
        const std::string top = side == &local_ ? "up" : "down";
        for (const char* file : {"a.txt", "one/b.bin", "one/two/c.bin", "one/two/d.bin", "side/e.txt", "side/f.txt",
                                 "side/g.txt"}) {
            stamp += 3600;
            const fs::path written = side->write(fs::path(top) / file, randomBytes(std::size_t(stamp % 90'000), unsigned(stamp)));
            SetLocalFileTime(written.string(), stamp);
        }
        side->mkdir(top + "/one/two/empty");
    }
    connect(GetParam());
    const fs::path start = fs::current_path();

    Form1->FolderStack = {"down"};
    asEvent([] { Form1->DownloadDir(); });
    // The lists are free, both sides back at the start.
    EXPECT_TRUE(Form1->FolderStack.empty());
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(fs::current_path(), start);
    waitForTheEnd();
    expectNoErrors();
    EXPECT_EQ(job().ConnectionsAllowed(), 4);
    EXPECT_EQ(countIn(TJobItemState::Done), 7u);
    EXPECT_EQ(fileTree(local_.path() / "down", true), fileTree(ftp.root() / "down", true));
    EXPECT_EQ(status(), QStringLiteral("Передано файлов: 7 из 7"));
    EXPECT_EQ(remoteFolder().substr(0, 7), "257 \"/\"");

    uploadFolder("up");
    waitForTheEnd();
    expectNoErrors();
    EXPECT_EQ(fileTree(ftp.root() / "up", true), fileTree(local_.path() / "up", true));
    EXPECT_EQ(fs::current_path(), start);
    EXPECT_EQ(remoteFolder().substr(0, 7), "257 \"/\"");
    EXPECT_TRUE(prompts_->messages().isEmpty()) << prompts_->messages().join('\n').toStdString();
}

// The queue moves a walk's files as the walk hands them over, while it still lists the folders
// after theirs; the job ends once, after the walk, for all of them.
TEST_F(QueueTransfers, AWalksFilesMoveWhileItStillWalksAndItsJobEndsOnceAfterIt)
{
    ftp.files().write("down/a/1", randomBytes(20'000, 1));
    ftp.files().write("down/b/2", randomBytes(20'000, 2));
    local_.write("down/b/2", "older");
    connect(true);
    int ends = 0;
    QObject::connect(Form1->Queue, &TransferQueue::finished, [&ends](bool) { ++ends; });
    // The walk asks about b/2 after it has handed a/1 over.
    bool arrivedMeanwhile = false;
    prompts_->dialogActs([&arrivedMeanwhile](QDialog& d) {
        arrivedMeanwhile = waitFor([] { return countIn(TJobItemState::Done) == 1; });
        static_cast<TForm3&>(d).Button1->click();
    });
    Form1->FolderStack = {"down"};
    asEvent([] { Form1->DownloadDir(); });
    EXPECT_TRUE(arrivedMeanwhile);
    waitForTheEnd();
    expectNoErrors();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(status(), QStringLiteral("Передано файлов: 2 из 2"));
    EXPECT_EQ(fileTree(local_.path() / "down", true), fileTree(ftp.root() / "down", true));
}

// A file gone from the server since it was listed fails with the server's reply; the others
// arrive, the end names it, and once it is back a retry brings it.
TEST_F(QueueTransfers, AFileThatFailsIsReportedWhileTheRestArriveAndARetryBringsIt)
{
    for (const std::string name : {"a", "b", "c"})
        ftp.files().write(name, randomBytes(40'000, unsigned(name[0])));
    connect(true);
    fs::remove(ftp.root() / "b");
    Form1->ShowQueue1->trigger();
    download({"a", "b", "c"});
    waitForTheEnd();
    EXPECT_EQ(local_.read("a"), randomBytes(40'000, 'a'));
    EXPECT_EQ(local_.read("c"), randomBytes(40'000, 'c'));
    EXPECT_FALSE(local_.exists("b"));
    EXPECT_EQ(status(), QStringLiteral("Передано файлов: 2 из 3"));
    ASSERT_EQ(prompts_->messages().size(), 1);
    EXPECT_TRUE(prompts_->messages()[0].startsWith(QStringLiteral("Не переданы файлы (1 из 3):\n/b: 550 ")))
        << prompts_->messages()[0].toStdString();
    QTreeView* view = Form1->QueuePane1->View1;
    const int b = rowOf(*view->model(), QStringLiteral("/b"));
    EXPECT_EQ(view->model()->index(b, 2).data().toString(), QStringLiteral("ошибка"));
    EXPECT_TRUE(view->model()->index(b, 6).data().toString().startsWith(QStringLiteral("550 ")));
    EXPECT_EQ(Form1->QueuePane1->Totals1->text(), QStringLiteral("Всего 3: ждут 0, идут 0, готово 2, с ошибкой 1"));

    ftp.files().write("b", randomBytes(40'000, 'b'));
    ASSERT_TRUE(Form1->QueuePane1->RetryButton->isEnabled());
    Form1->StatusBar1->clearMessage();
    Form1->QueuePane1->RetryButton->click();
    waitForTheEnd();
    EXPECT_EQ(local_.read("b"), randomBytes(40'000, 'b'));
    EXPECT_EQ(status(), QStringLiteral("Передано файлов: 3 из 3"));
    EXPECT_EQ(view->model()->index(b, 2).data().toString(), QStringLiteral("готово"));
    EXPECT_FALSE(Form1->QueuePane1->RetryButton->isEnabled());
}

// The remote pane answers while files move: the main connection is not theirs.
class SlowQueueTransfers : public QueueTransfers {
protected:
    SlowQueueTransfers() : QueueTransfers(RealFtpServer::Limits{300'000, 0, 0}) {}
};

TEST_F(SlowQueueTransfers, TheRemotePaneBrowsesWhileTheQueueRunsAndAPauseHoldsNewFiles)
{
    for (const std::string name : {"s1", "s2", "s3", "s4", "s5", "s6"})
        ftp.files().write(name, randomBytes(450'000, unsigned(name[1])));
    ftp.files().write("inner/x", "x");
    connect(true);
    Form1->QueuePane1->PauseButton->click();
    download({"s1", "s2", "s3", "s4", "s5", "s6"});
    EXPECT_TRUE(pending().empty());
    // Paused before any started, none starts, though all four connections are in.
    ASSERT_TRUE(waitFor([this] { return loginsSeen() == 5; })) << ftp.log();
    EXPECT_FALSE(waitFor([] { return countIn(TJobItemState::Moving) > 0; }, 300));
    EXPECT_EQ(countIn(TJobItemState::Waiting), 6u);
    Form1->QueuePane1->PauseButton->click();
    ASSERT_TRUE(waitFor([] { return countIn(TJobItemState::Moving) > 0; })) << ftp.log() << ftp.log();

    select(*Form1->ListBox1, {"inner"});
    asEvent([] { Form1->ListBox1DblClick(); });
    EXPECT_EQ(status(), QStringLiteral("ChangeDir success"));
    EXPECT_EQ(files(), std::vector<std::string>{"x"});
    EXPECT_TRUE(job().Running());
    EXPECT_GT(countIn(TJobItemState::Waiting) + countIn(TJobItemState::Moving), 0u);

    waitForTheEnd();
    for (const std::string name : {"s1", "s2", "s3", "s4", "s5", "s6"})
        EXPECT_TRUE(local_.read(name) == randomBytes(450'000, unsigned(name[1]))) << name;
}

// Прервать in the middle of a walk stops the files already moving as well, and the walk's end
// does not start them again.
TEST_F(SlowQueueTransfers, AWalkAbortedHalfWayLeavesItsFilesWaitingInTheStoppedQueue)
{
    ftp.files().write("down/a/1", randomBytes(450'000, 1));
    ftp.files().write("down/b/2", randomBytes(20'000, 2));
    local_.write("down/b/2", "older");
    connect(true);
    prompts_->dialogActs([](QDialog& d) {
        ASSERT_TRUE(waitFor([] { return countIn(TJobItemState::Moving) == 1; }));
        Form1->AbortButtonClick();
        static_cast<TForm3&>(d).Button3->click();
    });
    Form1->FolderStack = {"down"};
    asEvent([] { Form1->DownloadDir(); });
    ASSERT_TRUE(waitFor([] { return !job().Running(); }));
    EXPECT_FALSE(waitFor([] { return countIn(TJobItemState::Moving) > 0; }, 300));
    EXPECT_EQ(countIn(TJobItemState::Waiting), 1u);
    EXPECT_FALSE(local_.exists("down/a/1"));
}

// A file the queue still has to move is, for the next batch, a file that is there: asked about as
// one after another would find it, and not sent a second time into the same place.
TEST_F(QueueTransfers, AFileStillOnItsWayIsAskedAboutAndNotQueuedTwice)
{
    const std::string down = randomBytes(450'000, 1);
    const std::string up = randomBytes(450'000, 2);
    ftp.files().write("down", down);
    local_.write("up", up);
    Form1->FileListBox1->Update();
    connect(true);
    // Held, so that both are still on their way when the same files come again.
    Form1->QueuePane1->PauseButton->click();
    for (const bool again : {false, true}) {
        select(*Form1->ListView1, {"down"});
        prompts_->answer();
        if (again)
            answer(Press::Overwrite);
        asEvent([] { Form1->DownloadButtonClick(); });
        select(*Form1->FileListBox1, {"up"});
        prompts_->answer();
        if (again)
            answer(Press::Overwrite);
        asEvent([] { Form1->UploadButtonClick(); });
    }
    EXPECT_EQ(overwriteTexts, (QStringList{"down повтор !!!", "up повтор !!!"}));
    EXPECT_EQ(job().Count(), 2u);
    Form1->QueuePane1->PauseButton->click();
    waitForTheEnd();
    EXPECT_TRUE(local_.read("down") == down);
    EXPECT_TRUE(ftp.files().read("up") == up);
    EXPECT_EQ(prompts_->unused(), 0u);
    expectNoErrors();
}

// What had not arrived when the user disconnected is offered at the next connection to the
// server, and taken up: the parts go on, the files end whole, the saved queue is gone.
class SlowerQueueTransfers : public QueueTransfers {
protected:
    SlowerQueueTransfers() : QueueTransfers(RealFtpServer::Limits{100'000, 0, 0}) {}
};

TEST_F(SlowerQueueTransfers, AQueueLeftUnfinishedIsOfferedAtTheNextConnectAndTakenUp)
{
    const Lines names{"q1", "q2", "q3"};
    for (const std::string& name : names)
        ftp.files().write(name, randomBytes(300'000, unsigned(name[1])));
    connect(true);
    download(names);
    const fs::path firstPart = local_.path() / "q1.part";
    ASSERT_TRUE(waitFor([&] {
        std::error_code error;
        return fs::file_size(firstPart, error) > 0 && !error;
    }));
    Form1->DisconnectButton->click();
    const std::string site = queueSite(ftp.user(), "127.0.0.1", ftp.port());
    const std::size_t left = loadQueue(site).size();
    ASSERT_GE(left, 1u);
    // A part opened but not yet written to has nothing to resume from.
    Lines parts;
    for (const std::string& name : names) {
        std::error_code error;
        if (fs::file_size(local_.path() / (name + ".part"), error) > 0 && !error)
            parts.push_back(name);
    }
    ASSERT_FALSE(parts.empty());

    connect(true);
    prompts_->answer();
    ASSERT_TRUE(waitFor([this] { return confirmations().size() == 2; }));
    EXPECT_EQ(confirmations().back(),
              QStringLiteral("Очередь этого сервера не закончена: %1 файл(ов). Продолжить её?").arg(left));
    EXPECT_TRUE(Form1->ShowQueue1->isChecked());
    waitForTheEnd();
    for (const std::string& name : names) {
        EXPECT_TRUE(local_.read(name) == randomBytes(300'000, unsigned(name[1]))) << name;
        EXPECT_FALSE(local_.exists(name + ".part")) << name;
    }
    EXPECT_FALSE(fs::exists(queueFile(site)));
    // A part was taken up where it stopped, not fetched again.
    for (const std::string& name : parts)
        EXPECT_EQ(ftp.log().find(name + " completed=1 bytes=300000"), std::string::npos) << ftp.log();
}

TEST_F(QueueTransfers, AQueueDeclinedAtConnectIsForgotten)
{
    ftp.files().write("kept", "k");
    const std::string site = queueSite(ftp.user(), "127.0.0.1", ftp.port());
    TJobItem item;
    item.Remote = "/kept";
    item.Local = (local_.path() / "kept").string();
    saveQueue(site, {item});
    connect(true);
    prompts_->cancel();
    ASSERT_TRUE(waitFor([this] { return !confirmations().isEmpty(); }));
    EXPECT_FALSE(fs::exists(queueFile(site)));
    EXPECT_FALSE(Form1->Queue->isOpen());
    EXPECT_FALSE(local_.exists("kept"));
}

// Files that are there already are put to the user as over the main connection: once each, or
// once for the rest; a download onto local files, an upload onto the server's.
TEST_F(QueueTransfers, ThePromptForAFileThatIsThereAlreadyAsksAsOverTheMainConnection)
{
    for (const std::string name : {"a", "b", "c"})
        ftp.files().write(name, "server " + name);
    for (const std::string name : {"a", "b"})
        local_.write(name, "local " + name);
    for (const std::string name : {"x", "y"}) {
        ftp.files().write(name, "server " + name);
        local_.write(name, "local " + name);
    }
    Form1->FileListBox1->Update();
    connect(true);

    select(*Form1->ListView1, {"a", "b", "c"});
    prompts_->answer();
    answer(Press::Overwrite, true);
    asEvent([] { Form1->DownloadButtonClick(); });
    waitForTheEnd();
    // Asked for whichever of the two comes first in the server's listing.
    ASSERT_EQ(overwriteTexts.size(), 1) << overwriteTexts.join(' ').toStdString();
    EXPECT_TRUE(overwriteTexts[0] == QStringLiteral("a повтор !!!") || overwriteTexts[0] == QStringLiteral("b повтор !!!"));
    for (const std::string name : {"a", "b", "c"})
        EXPECT_EQ(local_.read(name), "server " + name);

    overwriteTexts.clear();
    Form1->StatusBar1->clearMessage();
    select(*Form1->FileListBox1, {"x", "y"});
    prompts_->answer();
    answer(Press::Skip);
    answer(Press::Overwrite);
    asEvent([] { Form1->UploadButtonClick(); });
    waitForTheEnd();
    EXPECT_EQ(overwriteTexts, (QStringList{"x повтор !!!", "y повтор !!!"}));
    EXPECT_EQ(ftp.files().read("x"), "server x");
    EXPECT_EQ(ftp.files().read("y"), "local y");
    EXPECT_EQ(prompts_->unused(), 0u);
    expectNoErrors();
}

// The main connection logged in again while its queue stayed open (another password, another
// certificate trusted once): the queue's next connections log in as it does now.
TEST_F(QueueTransfers, TheQueuesLaterConnectionsLogInAsTheMainConnectionDoesNow)
{
    ftp.files().write("late", randomBytes(20'000, 7));
    const auto loginWith = [this](const std::string& password) {
        return [port = ftp.port(), user = ftp.user(), password](TNMFTP& extra) {
            extra.Host = "127.0.0.1";
            extra.Port = port;
            extra.UserID = user;
            extra.Password = password;
            extra.Passive = true;
        };
    };
    TransferQueue& queue = *Form1->Queue;
    const std::string site = queueSite(ftp.user(), "127.0.0.1", ftp.port());
    queue.openFor(site, loginWith("an old password"));
    queue.openFor(site, loginWith(ftp.password()));
    TJobItem item;
    item.Remote = "/late";
    item.Local = (local_.path() / "late").string();
    queue.add(item);
    queue.start();
    ASSERT_TRUE(waitFor([] { return !job().Running(); }, 30000));
    EXPECT_EQ(job().Status(0).State, TJobItemState::Done) << job().Status(0).Reply;
    EXPECT_TRUE(local_.read("late") == randomBytes(20'000, 7));
}

class TwoConnectionsQueueTransfers : public QueueTransfers {
protected:
    TwoConnectionsQueueTransfers() : QueueTransfers(RealFtpServer::Limits{0, 2, 0}) {}
};

// The main connection holds one of the two; the queue's refused connections leave it the other.
TEST_F(TwoConnectionsQueueTransfers, RefusedConnectionsLowerTheCountAndEveryFileArrives)
{
    const Lines names{"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"};
    for (int i = 0; i < 10; ++i)
        ftp.files().write(names[std::size_t(i)], randomBytes(30'000, unsigned(i)));
    connect(true);
    download(names);
    waitForTheEnd();
    EXPECT_EQ(job().ConnectionsAllowed(), 1);
    EXPECT_EQ(countIn(TJobItemState::Done), names.size());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(local_.read(names[std::size_t(i)]) == randomBytes(30'000, unsigned(i))) << i;
    EXPECT_TRUE(prompts_->messages().isEmpty()) << prompts_->messages().join('\n').toStdString();
}

class DroppingQueueTransfers : public QueueTransfers {
protected:
    DroppingQueueTransfers() : QueueTransfers(RealFtpServer::Limits{0, 0, 8 << 20}) {}
};

TEST_F(DroppingQueueTransfers, AConnectionLostMidFileIsResumedAndTheFileEndsWhole)
{
    const std::string whole = randomBytes(20 << 20, 9);
    ftp.files().write("big", whole);
    connect(true);
    download({"big"});
    waitForTheEnd();
    EXPECT_TRUE(local_.read("big") == whole);
    EXPECT_FALSE(local_.exists("big.part"));
    const std::string log = ftp.log();
    EXPECT_NE(log.find("big completed=0"), std::string::npos) << log;
    EXPECT_EQ(log.find("big completed=1 bytes=20971520"), std::string::npos) << log;
}

}  // namespace
}  // namespace tolvex::test
