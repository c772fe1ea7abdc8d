// A connection left idle: the keep-alive NOOP between commands, a server that drops the session
// shown as it happens, and the next command opening it again where the pane was.
#include "app/Unit1.h"
#include "app/MessageLog.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"
#include "tests/support/RealFtpServer.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <fstream>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

QStringList logTexts()
{
    QStringList texts;
    for (const QString& line : Form1->MessageLog1->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        texts.append(line.section(QLatin1Char(' '), 1));
    return texts;
}

void enter(const std::string& folder, const std::vector<std::string>& names)
{
    const auto at = std::find(names.begin(), names.end(), folder);
    ASSERT_NE(at, names.end()) << folder;
    Form1->ListBox1->setSelected(int(at - names.begin()), true);
    asEvent([] { Form1->ListBox1DblClick(); });
}

class IdleConnectionTest : public SessionTest {};

TEST_F(IdleConnectionTest, TheKeepAliveGoesOutOnlyAfterTheCommandAndLeavesTheStatusAsItWas)
{
    Form1->KeepAliveInterval = 300ms;
    login();
    server.expect("SYST")
        .send("215 UNIX Type: L8\r\n")
        .expectAny()
        .send("200 PORT ok\r\n")
        .expect("LIST")
        .send("150 Here it comes\r\n")
        .connectData()
        .delay(600ms)
        .sendData(FileLine + "a.txt\r\n")
        .closeData()
        .send("226 Done\r\n")
        .expect("NOOP")
        .send("200 NOOP ok\r\n");
    quit();
    server.start();
    quickConnect();
    ASSERT_TRUE(waitFor([] { return logTexts().contains(QStringLiteral("200 NOOP ok")); }));
    Form1->KeepAliveInterval = 0ms;
    const QStringList texts = logTexts();
    EXPECT_GT(texts.indexOf(QStringLiteral("NOOP")), texts.indexOf(QStringLiteral("226 Done")));
    EXPECT_EQ(status(), QStringLiteral("List success"));
    EXPECT_EQ(files(), Lines{"a.txt"});
    disconnectAndCheckScript();
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
}

// The next command logs in again, returns to the folder the pane showed, then runs.
TEST_F(IdleConnectionTest, AServerThatClosesAnIdleSessionIsShownAndTheNextCommandReconnectsInTheSameFolder)
{
    Form1->KeepAliveInterval = 0ms;
    login().expect("CWD pub").send("250 ok\r\n");
    listing(FolderLine + "sub\r\n", true);
    server.delay(200ms).send("421 Timeout.\r\n").closeControl().acceptControl();
    login().expect("CWD /pub").send("250 ok\r\n").expect("CWD sub").send("250 ok\r\n");
    listing(FileLine + "inner.txt\r\n");
    quit();
    server.start();
    quickConnect(QStringLiteral("pub"));
    ASSERT_EQ(folders(), Lines{"sub"});

    ASSERT_TRUE(waitFor([] { return Form1->ConnectionNote->isVisible(); }));
    EXPECT_EQ(status(), QStringLiteral("Disconnected"));
    EXPECT_EQ(Form1->ConnectionNote->text(),
              QStringLiteral("Связь с сервером прервана (421 Timeout.); следующая команда соединится снова."));
    EXPECT_TRUE(logTexts().contains(QStringLiteral("421 Timeout.")));
    // The documented state after a drop: connected commands, the pane as it was.
    EXPECT_TRUE(Form1->DisconnectButton->isEnabled());
    EXPECT_FALSE(Form1->QuickConnectButton->isEnabled());
    EXPECT_EQ(folders(), Lines{"sub"});

    enter("sub", folders());
    EXPECT_EQ(history(), (QStringList{"/", "/pub", "/pub/sub/"}));
    EXPECT_EQ(files(), Lines{"inner.txt"});
    EXPECT_EQ(status(), QStringLiteral("ChangeDir success"));
    EXPECT_FALSE(Form1->ConnectionNote->isVisible());
    EXPECT_TRUE(logTexts().contains(QStringLiteral("PASS ****")));
    disconnectAndCheckScript();
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
}

// Running there in the login folder instead could delete or overwrite another file of the same name.
TEST_F(IdleConnectionTest, AFolderGoneWhileDroppedEndsTheReconnectBeforeTheCommandRuns)
{
    Form1->KeepAliveInterval = 0ms;
    login().expect("CWD pub").send("250 ok\r\n");
    listing(FileLine + "a.txt\r\n", true);
    server.closeControl().acceptControl();
    login().expect("CWD /pub").send("550 No such folder\r\n");
    quit();
    server.start();
    quickConnect(QStringLiteral("pub"));
    ASSERT_TRUE(waitFor([] { return Form1->ConnectionNote->isVisible(); }));
    EXPECT_EQ(Form1->ConnectionNote->text(), QStringLiteral("Связь с сервером прервана; следующая команда соединится снова."));

    prompts_->answer(QStringLiteral("new"));
    QTest::mouseClick(Form1->CreateDirButton, Qt::LeftButton);
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
    EXPECT_EQ(prompts_->errors().join(QLatin1Char('|')).toStdString(), "550 No such folder\r\n");
    EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
    EXPECT_EQ(Form1->ListView1->count(), 0);
}

// A server that keeps the connection open but answers nothing is given up as one that closed it:
// the command that met the silence fails, and the next one logs in again in the pane's folder.
class SilentUnderCommand : public IdleConnectionTest, public ::testing::WithParamInterface<int> {
public:
    struct Case {
        const char* name;
        std::function<void(SilentUnderCommand&)> silence;  // what the server plays before it stops answering
        std::function<void()> command;
    };

    static const std::vector<Case>& cases()
    {
        static const std::vector<Case> all{
            {"NoReply", [](SilentUnderCommand& t) { t.server.expect("MKD new"); },
             [] { QTest::mouseClick(Form1->CreateDirButton, Qt::LeftButton); }},
            {"NoDataConnection",
             [](SilentUnderCommand& t) { t.server.expectAny().send("200 PORT ok\r\n").expect("LIST").send("150 Here it comes\r\n"); },
             [] { Form1->Refresh1->trigger(); }},
            {"NoClosingReply",
             [](SilentUnderCommand& t) {
                 t.server.expectAny()
                     .send("200 PORT ok\r\n")
                     .expect("LIST")
                     .send("150 Here it comes\r\n")
                     .connectData()
                     .sendData(FileLine + "late.txt\r\n")
                     .closeData();
             },
             [] { Form1->Refresh1->trigger(); }},
        };
        return all;
    }
};

INSTANTIATE_TEST_SUITE_P(Commands, SilentUnderCommand, ::testing::Range(0, int(SilentUnderCommand::cases().size())),
                         [](const auto& info) { return std::string(SilentUnderCommand::cases()[std::size_t(info.param)].name); });

TEST_P(SilentUnderCommand, IsGivenUpAndTheNextCommandReconnectsInThePanesFolder)
{
    const Case& c = cases()[std::size_t(GetParam())];
    Form1->KeepAliveInterval = 0ms;
    login().expect("CWD pub").send("250 ok\r\n");
    listing(FileLine + "a.txt\r\n", true);
    c.silence(*this);
    server.acceptControl();
    login().expect("CWD /pub").send("250 ok\r\n");
    listing(FileLine + "b.txt\r\n");
    quit();
    server.start();
    quickConnect(QStringLiteral("pub"));
    ASSERT_EQ(files(), Lines{"a.txt"});

    // Only the silent command waits so briefly: a busy machine may keep the server as long elsewhere.
    Form1->NMFTP1->IdleTimeOut = 1000;
    prompts_->answer(QStringLiteral("new"));
    asEvent(c.command);
    Form1->NMFTP1->IdleTimeOut = Form1->IdleTimeOutMs;
    ASSERT_EQ(prompts_->errors().size(), 1);
    EXPECT_TRUE(prompts_->errors().front().contains(QStringLiteral("Timed out"))) << prompts_->errors().front().toStdString();
    EXPECT_FALSE(Form1->NMFTP1->Connected);
    EXPECT_TRUE(Form1->ConnectionNote->isVisible());
    EXPECT_EQ(status(), QStringLiteral("Disconnected"));

    asEvent([] { Form1->Refresh1->trigger(); });
    EXPECT_EQ(prompts_->errors().size(), 1) << prompts_->errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(files(), Lines{"b.txt"});
    EXPECT_FALSE(Form1->ConnectionNote->isVisible());
    disconnectAndCheckScript();
}

// The window did not see the close: the command that finds it connects again, goes back to the
// pane's folder and runs once more.
class DropUnderCommand : public IdleConnectionTest, public ::testing::WithParamInterface<int> {
public:
    struct Case {
        const char* name;
        std::function<void(DropUnderCommand&)> dropUnder;  // the command's first line, then the close
        std::function<void(DropUnderCommand&)> rerun;  // what it sends after the new login's CWD /pub
        std::function<void(DropUnderCommand&)> command;
        Lines files;
    };

    static const std::vector<Case>& cases()
    {
        static const std::vector<Case> all{
            {"FolderEntered", [](DropUnderCommand& t) { t.server.expect("CWD sub").closeControl(); },
             [](DropUnderCommand& t) {
                 t.server.expect("CWD sub").send("250 ok\r\n");
                 t.listing(FileLine + "inner.txt\r\n");
             },
             [](DropUnderCommand&) { enter("sub", {"sub"}); }, Lines{"inner.txt"}},
            {"RefreshReset", [](DropUnderCommand& t) { t.server.expectAny().resetControl(); },
             [](DropUnderCommand& t) { t.listing(FileLine + "b.txt\r\n"); },
             [](DropUnderCommand&) { Form1->Refresh1->trigger(); }, Lines{"b.txt"}},
            {"FolderMade", [](DropUnderCommand& t) { t.server.expect("MKD new").closeControl(); },
             [](DropUnderCommand& t) {
                 t.server.expect("MKD new").send("257 \"new\" created\r\n");
                 t.listing(FileLine + "a.txt\r\n");
             },
             [](DropUnderCommand& t) {
                 t.prompts_->answer(QStringLiteral("new"));
                 QTest::mouseClick(Form1->CreateDirButton, Qt::LeftButton);
             },
             Lines{"a.txt"}},
        };
        return all;
    }
};

INSTANTIATE_TEST_SUITE_P(Commands, DropUnderCommand, ::testing::Range(0, int(DropUnderCommand::cases().size())),
                         [](const auto& info) { return std::string(DropUnderCommand::cases()[std::size_t(info.param)].name); });

TEST_P(DropUnderCommand, RunsAgainOnANewLoginInThePanesFolder)
{
    const Case& c = cases()[std::size_t(GetParam())];
    Form1->KeepAliveInterval = 0ms;
    login().expect("CWD pub").send("250 ok\r\n");
    listing(FolderLine + "sub\r\n" + FileLine + "a.txt\r\n", true);
    c.dropUnder(*this);
    server.acceptControl();
    login().expect("CWD /pub").send("250 ok\r\n");
    c.rerun(*this);
    quit();
    server.start();
    quickConnect(QStringLiteral("pub"));
    ASSERT_EQ(files(), Lines{"a.txt"});
    asEvent([&] { c.command(*this); });
    EXPECT_EQ(files(), c.files);
    EXPECT_FALSE(Form1->ConnectionNote->isVisible());
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
    disconnectAndCheckScript();
}

// One new login a command: a server that closes under the command run again fails it.
TEST_F(IdleConnectionTest, ACommandConnectsAgainOnlyOnce)
{
    Form1->KeepAliveInterval = 0ms;
    login().expect("CWD pub").send("250 ok\r\n");
    listing(FileLine + "a.txt\r\n", true);
    server.expectAny().closeControl().acceptControl();
    login().expect("CWD /pub").send("250 ok\r\n").expectAny().closeControl();
    server.start();
    quickConnect(QStringLiteral("pub"));
    asEvent([] { Form1->Refresh1->trigger(); });
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
    ASSERT_EQ(prompts_->errors().size(), 1);
    EXPECT_TRUE(prompts_->errors().front().contains(QStringLiteral("Connection Closed")));
    EXPECT_TRUE(Form1->ConnectionNote->isVisible());
    EXPECT_EQ(files(), Lines{"a.txt"});
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
}

class IdleRealServerTest : public WindowTest {
protected:
    IdleRealServerTest() { ftp.files().write("docs/guide.txt", "guide"); }

    void connect()
    {
        quickConnect(*prompts_, ftp.port(), QStringLiteral("docs"), QString::fromStdString(ftp.user()),
                     QString::fromStdString(ftp.password()), true);
        ASSERT_EQ(files(), Lines{"guide.txt"}) << ftp.log();
    }

    RealFtpServer ftp{RealFtpServer::Limits{0, 0, 0, 1}};
};

TEST_F(IdleRealServerTest, ASessionTheServerTimedOutIsOpenedAgainByTheNextDownload)
{
    Form1->KeepAliveInterval = 0ms;
    connect();
    ASSERT_TRUE(waitFor([] { return Form1->ConnectionNote->isVisible(); })) << ftp.log();
    EXPECT_TRUE(Form1->ConnectionNote->text().contains(QStringLiteral("421 Control connection timed out.")));
    EXPECT_EQ(status(), QStringLiteral("Disconnected"));

    Form1->ListView1->setSelected(0, true);
    prompts_->answer();
    asEvent([] { Form1->DownloadButtonClick(); });
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(local_.read("guide.txt"), "guide");
    EXPECT_EQ(status(), QStringLiteral("Download success"));
    EXPECT_EQ(history(), (QStringList{"/", "/docs"}));
    EXPECT_FALSE(Form1->ConnectionNote->isVisible());
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
}

// The server closed while the window's loop did not run, so nothing has shown the close yet:
// the refresh meets it and connects again.
class UnseenCloseTest : public WindowTest {};

TEST_F(UnseenCloseTest, ACloseTheWindowHadNotSeenIsMetByTheRefreshThatConnectsAgain)
{
    RealFtpServer going;
    going.files().write("docs/guide.txt", "guide");
    Form1->KeepAliveInterval = 0ms;
    quickConnect(*prompts_, going.port(), QStringLiteral("docs"), QString::fromStdString(going.user()),
                 QString::fromStdString(going.password()), true);
    ASSERT_EQ(files(), Lines{"guide.txt"}) << going.log();
    going.dropSessions();  // the window's loop does not run meanwhile
    ASSERT_FALSE(Form1->ConnectionNote->isVisible());
    going.files().write("docs/later.txt", "later");

    asEvent([] { Form1->Refresh1->trigger(); });
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(files(), (Lines{"guide.txt", "later.txt"}));
    EXPECT_EQ(history(), (QStringList{"/", "/docs"}));
    EXPECT_FALSE(Form1->ConnectionNote->isVisible());
    EXPECT_EQ(logTexts().count(QStringLiteral("PASS ****")), 2);
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
}

TEST_F(IdleRealServerTest, TheKeepAliveHoldsASessionPastTheServersIdleLimit)
{
    // Each NOOP well within the server's second, however late a busy machine runs the timer,
    // and enough of them to span that second more than once.
    Form1->KeepAliveInterval = 100ms;
    connect();
    ASSERT_TRUE(waitFor([] { return logTexts().count(QStringLiteral("NOOP")) >= 20 || !Form1->NMFTP1->Connected; }, 30000));
    EXPECT_TRUE(Form1->NMFTP1->Connected) << ftp.log();
    EXPECT_FALSE(Form1->ConnectionNote->isVisible());
    EXPECT_EQ(status(), QStringLiteral("ChangeDir success"));
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    EXPECT_FALSE(Form1->ConnectionNote->isVisible());
}

// That is the queue's work: a drop leaves the part that came, and nothing asks for the rest.
TEST_F(IdleRealServerTest, ADownloadCutByADropIsNotResumedByTheReconnect)
{
    RealFtpServer dropping{RealFtpServer::Limits{0, 0, 1 << 20}};
    dropping.files().write("big.bin", std::string(8 << 20, 'b'));
    Form1->KeepAliveInterval = 0ms;
    quickConnect(*prompts_, dropping.port(), QString(), QString::fromStdString(dropping.user()),
                 QString::fromStdString(dropping.password()), true);
    ASSERT_EQ(files(), Lines{"big.bin"}) << dropping.log();
    Form1->ListView1->setSelected(0, true);
    prompts_->answer();
    asEvent([] { Form1->DownloadButtonClick(); });
    ASSERT_EQ(prompts_->errors().size(), 1);
    ASSERT_TRUE(waitFor([] { return Form1->ConnectionNote->isVisible(); }));
    const auto cut = std::filesystem::file_size(local_.path() / "big.bin");
    EXPECT_LT(cut, std::uintmax_t(8 << 20));

    Form1->Refresh1->trigger();
    EXPECT_TRUE(Form1->NMFTP1->Connected);
    EXPECT_EQ(status(), QStringLiteral("List success"));
    EXPECT_EQ(std::filesystem::file_size(local_.path() / "big.bin"), cut);
    const QStringList sent = logTexts();
    EXPECT_EQ(sent.count(QStringLiteral("RETR big.bin")), 1) << sent.join('\n').toStdString();
    EXPECT_FALSE(sent.contains(QStringLiteral("REST RETR big.bin")));
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
}

}  // namespace
}  // namespace tolvex::test
