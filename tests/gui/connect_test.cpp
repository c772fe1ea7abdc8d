// Connecting from the main window through quick connect: the login, the prompts the engine
// raises, the initial folder, and the states a failure leaves.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"
#include "tests/support/HeldResolver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// Each test writes the whole server script first and then starts the server, since the connect
// call plays through login and listing before it returns.
class ConnectTest : public SessionTest {};

TEST_F(ConnectTest, QuickConnectLogsInListsAndEntersTheConnectedState)
{
    login();
    // One folder line and one file line, so each has to turn up in its own list; the "total 2"
    // line must produce no entry in either.
    listing("total 2\r\n" + FolderLine + "incoming\r\n" + FileLine + "readme.txt\r\n", true);
    server.expect("QUIT").send("221 bye\r\n");
    server.start();

    quickConnect();
    EXPECT_EQ(folders(), Lines{"incoming"});
    EXPECT_EQ(files(), Lines{"readme.txt"});
    EXPECT_EQ(history(), QStringList{"/"});
    EXPECT_EQ(status(), QStringLiteral("List success"));
    EXPECT_TRUE(Form1->ListBox1->isEnabled());
    EXPECT_TRUE(Form1->ListView1->isEnabled());
    EXPECT_TRUE(Form1->ComboBox1->isEnabled());
    EXPECT_FALSE(Form1->QuickConnectButton->isEnabled());
    EXPECT_TRUE(Form1->DisconnectButton->isEnabled());
    EXPECT_EQ(Form1->NMFTP1->Vendor, fvUnix);

    // Disconnecting undoes what the connect set up: the lists and the path history are emptied and
    // the buttons swap back. The exact command list also shows that nothing extra was sent between
    // LIST and QUIT.
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), (Lines{"FEAT", "TYPE L 8", "SYST", "PORT *", "LIST", "QUIT"}));
    EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
    EXPECT_FALSE(Form1->ListBox1->isEnabled());
    EXPECT_EQ(Form1->ListBox1->count(), 0);
    EXPECT_EQ(Form1->ComboBox1->count(), 0);
    EXPECT_EQ(status(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(prompts_->errors().isEmpty());
}

TEST_F(ConnectTest, RefusedLoginSaysConnectionLostShowsTheReplyAndGoesBackToDisconnected)
{
    // The script stops at the 530, so a client that went on to FEAT after a refused password would
    // find no step for it.
    server.send("220 ready\r\n").expect("USER user").send("331 password\r\n").expect("PASS secret")
        .send("530 Login incorrect\r\n");
    server.start();

    quickConnect();
    EXPECT_EQ(prompts_->messages(), QStringList{"Соединение потеряно"});
    EXPECT_EQ(prompts_->errors(), QStringList{"530 Login incorrect\r\n"});
    // The message comes first, then the error box.
    ASSERT_EQ(prompts_->asked().size(), 3u);
    EXPECT_EQ(prompts_->asked()[1].kind, Asked::Message);
    EXPECT_EQ(prompts_->asked()[2].kind, Asked::Error);
    EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
    EXPECT_FALSE(Form1->DisconnectButton->isEnabled());
    EXPECT_FALSE(Form1->ListBox1->isEnabled());
    EXPECT_EQ(Form1->ComboBox1->count(), 0);
}

TEST_F(ConnectTest, ARefusedTypeCommandEndsTheLoginButLeavesTheConnectedState)
{
    // The 230 comes before the refusal, so this failure strikes a session that is already logged
    // in. That is what separates it from a refused password, after which the window returns to
    // disconnected.
    server.send("220 ready\r\n").expect("USER user").send("331 password\r\n").expect("PASS secret")
        .send("230 logged in\r\n").expect("FEAT").send("500 FEAT not understood\r\n").expect("TYPE L 8").send("500 TYPE not understood\r\n");
    quit();
    server.start();
    // An entry put in beforehand makes the zero count below meaningful: the list must have been
    // emptied during the connect, not merely never filled.
    Form1->ListBox3->add("pending");

    quickConnect();
    EXPECT_EQ(prompts_->messages(), QStringList{"ДоКомманда не потдерживается"});
    EXPECT_EQ(prompts_->errors(), QStringList{"500 TYPE not understood\r\n"});
    EXPECT_EQ(Form1->ListBox3->count(), 0);
    EXPECT_FALSE(Form1->NMFTP1->Connected);
    // No connection-failed event: connected state, remote pane disabled, until disconnect.
    EXPECT_FALSE(Form1->QuickConnectButton->isEnabled());
    EXPECT_FALSE(Form1->ListBox1->isEnabled());
    EXPECT_EQ(Form1->ComboBox1->count(), 0);
    // The script ends with quit() and is checked before the Disconnect click, so the session was
    // already closed as part of the failed login. The click that follows only has to bring the
    // window back to its disconnected state.
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
}

TEST_F(ConnectTest, AServerThatClosesTheConnectionLeavesTheConnectedStateAndSaysDisconnected)
{
    login();
    listing("", true);
    // The server closes once the client has sent a line it awaits no answer to: while it is idle.
    server.expect("HELP").closeControl();
    server.start();
    quickConnect();
    asEvent([] { Form1->NMFTP1->Writeln("HELP"); });
    // The close by the server is noticed while events run, so the status is waited for instead of
    // read at once. Only the status text changes: the buttons, the remote list and the history
    // stay as they were while connected.
    EXPECT_TRUE(waitFor([this] { return status() == QStringLiteral("Disconnected"); }));
    EXPECT_FALSE(Form1->QuickConnectButton->isEnabled());
    EXPECT_TRUE(Form1->DisconnectButton->isEnabled());
    EXPECT_TRUE(Form1->ListBox1->isEnabled());
    EXPECT_EQ(history(), QStringList{"/"});
    EXPECT_TRUE(prompts_->errors().isEmpty());
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
}

// One row per way of typing the initial folder. An empty cwd means that no CWD may be sent, and
// history is the full content of the path box afterwards. The name becomes part of the test name,
// so it has to be unique and made of letters and digits.
struct FolderCase {
    const char* name;
    const char* typed;
    const char* cwd;
    QStringList history;
};

class InitialFolderTest : public SessionTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(InitialFolderTest, EntersTheFolderAndAddsItToTheHistory)
{
    const FolderCase& c = GetParam();
    login();
    // The CWD step must come before the listing, because the folder is entered first and only its
    // content is listed.
    if (*c.cwd) {
        server.expect(c.cwd).send("250 ok\r\n");
    }
    listing(FileLine + "a.txt\r\n", true);
    quit();
    server.start();

    quickConnect(QString::fromUtf8(c.typed));
    EXPECT_EQ(history(), c.history);
    // The newest path is the selected one: with "/" and "/pub/docs" the count is 2 and the index
    // 1; with "/" alone it is 0.
    EXPECT_EQ(Form1->ComboBox1->currentIndex(), Form1->ComboBox1->count() - 1);
    EXPECT_EQ(files(), Lines{"a.txt"});
    EXPECT_EQ(status(), *c.cwd ? QStringLiteral("ChangeDir success") : QStringLiteral("List success"));
    disconnectAndCheckScript();
}

// The typed text goes to the server unchanged, while the history holds an absolute path:
// "pub/docs" is sent as it is and recorded as "/pub/docs". A closing slash survives in both, as
// "/srv/" shows.
INSTANTIATE_TEST_SUITE_P(Folders, InitialFolderTest,
    ::testing::Values(FolderCase{"None", "", "", {"/"}},
                      FolderCase{"Relative", "pub/docs", "CWD pub/docs", {"/", "/pub/docs"}},
                      FolderCase{"Absolute", "/srv/pub", "CWD /srv/pub", {"/", "/srv/pub"}},
                      FolderCase{"EndingInSlash", "/srv/", "CWD /srv/", {"/", "/srv/"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one path through three steps. "pub" is sent as typed and recorded as "/pub"; the double
// click sends the bare name "x" and records "/pub/x/"; going back sends the absolute "CWD /pub"
// and drops the last entry. Going back relies on the recorded path being absolute, as the server
// would otherwise resolve it against the folder it is in.
TEST_F(ConnectTest, AFolderEnteredBelowTheInitialOneGetsARealPath)
{
    login().expect("CWD pub").send("250 ok\r\n");
    listing(FolderLine + "x\r\n", true);
    server.expect("CWD x").send("250 ok\r\n");
    listing("");
    server.expect("CWD /pub").send("250 ok\r\n");
    listing(FolderLine + "x\r\n");
    quit();
    server.start();
    quickConnect(QStringLiteral("pub"));
    // The double click handler is called directly, without a mouse event that would select the
    // row, so the selection is made by hand first.
    Form1->ListBox1->setSelected(0, true);
    asEvent([] { Form1->ListBox1DblClick(); });
    EXPECT_EQ(history(), (QStringList{"/", "/pub", "/pub/x/"}));
    asEvent([] { Form1->BitBtn1Click(); });
    EXPECT_EQ(history(), (QStringList{"/", "/pub"}));
    EXPECT_TRUE(prompts_->errors().isEmpty());
    disconnectAndCheckScript();
}

TEST_F(ConnectTest, AnInitialFolderThatCannotBeEnteredLeavesOnlyTheRoot)
{
    // No listing is scripted after the 550: a refused folder ends the sequence, which leaves the
    // file list empty and the root as the only history entry.
    login().expect("CWD nowhere").send("550 No such directory\r\n");
    server.start();

    quickConnect(QStringLiteral("nowhere"));
    EXPECT_EQ(history(), QStringList{"/"});
    EXPECT_EQ(status(), QStringLiteral("ChangeDir failure"));
    EXPECT_EQ(prompts_->errors(), QStringList{"550 No such directory\r\n"});
    EXPECT_EQ(Form1->ListView1->count(), 0);
}

TEST_F(ConnectTest, EmptyLoginFieldsAreAskedForPasswordFirst)
{
    login();
    listing("", true);
    quit();
    server.start();
    // Both answers are queued before Connect(), because the prompts come up while it runs. They
    // are used in order, so the password has to be queued first.
    prompts_->answer(QStringLiteral("secret")).answer(QStringLiteral("user"));

    // The window's own Connect, as the site manager runs it, with nothing but the server.
    Form1->NMFTP1->Host = "127.0.0.1";
    Form1->NMFTP1->Port = server.port();
    asEvent([] { Form1->Connect(); });
    const std::vector<Asked>& asked = prompts_->asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, Asked::Password);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Необходим пароль"));
    EXPECT_EQ(asked[0].text, QStringLiteral("Введите пароль: "));
    EXPECT_EQ(asked[1].kind, Asked::Input);
    EXPECT_EQ(asked[1].caption, QStringLiteral("Необходимо имя пользователя"));
    EXPECT_EQ(asked[1].text, QStringLiteral("Введите имя: "));
    EXPECT_EQ(status(), QStringLiteral("List success"));
    disconnectAndCheckScript();
}

TEST_F(ConnectTest, AnInvalidHostIsAskedForOnceAndCanBeReplaced)
{
    HeldResolver unknown(11001, {}, false);  // every name is unknown; a dotted address needs none
    login();
    listing("", true);
    quit();
    server.start();
    // The replacement is a dotted address, so the resolver that knows no names is not needed for
    // the second attempt. The port set below is kept across the prompt, which is how the new host
    // reaches the test server.
    prompts_->answer(QStringLiteral("127.0.0.1"));
    Form1->NMFTP1->Host = "ftp.unknown.test";
    Form1->NMFTP1->Port = server.port();
    Form1->NMFTP1->UserID = "user";
    Form1->NMFTP1->Password = "secret";
    asEvent([] { Form1->Connect(); });
    ASSERT_EQ(prompts_->asked().size(), 1u);
    EXPECT_EQ(prompts_->asked()[0].caption, QStringLiteral("Неверный сервер"));
    EXPECT_EQ(prompts_->asked()[0].text, QStringLiteral("Пожалуйста выберете новый сервер"));
    EXPECT_EQ(status(), QStringLiteral("List success"));
    EXPECT_TRUE(prompts_->errors().isEmpty());
    disconnectAndCheckScript();
}

TEST_F(ConnectTest, AnInvalidHostNotReplacedEndsWithNullRemoteAddressAndStaysConnectedState)
{
    HeldResolver unknown(11001, {}, false);
    // The host prompt is cancelled, so the unknown name is never replaced and no server is needed
    // for this test.
    prompts_->cancel();
    Form1->NMFTP1->Host = "ftp.unknown.test";
    asEvent([] { Form1->Connect(); });
    EXPECT_EQ(prompts_->errors(), QStringList{"Null Remote Address."});
    // No connection-failed event: the window stays in the connected state until disconnect.
    EXPECT_TRUE(Form1->DisconnectButton->isEnabled());
    EXPECT_FALSE(Form1->ListBox1->isEnabled());
    EXPECT_EQ(Form1->ComboBox1->count(), 0);
}

TEST_F(ConnectTest, QuickConnectDialogRulesAndAnUntickedProxyClearsAnEarlierOne)
{
    TForm2& d = *Form2;
    struct Fill {
        const char* host;
        const char* user;
        const char* password;
        bool accepted;
    };
    // The first row fills all three fields and is accepted; each of the others blanks exactly one,
    // so a rejection can be traced to that field.
    for (const Fill& f : {Fill{"h", "u", "p", true}, Fill{"", "u", "p", false}, Fill{"h", "", "p", false},
                          Fill{"h", "u", "", false}}) {
        d.ResetFields();
        d.show();
        d.HostTxt->setText(QString::fromUtf8(f.host));
        d.UserTxt->setText(QString::fromUtf8(f.user));
        d.PassTxt->setText(QString::fromUtf8(f.password));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        // Acceptance is read from the dialog closing itself on the click. The hide() after it puts
        // away a rejected dialog, so every round starts from a hidden one.
        EXPECT_EQ(!d.isVisible(), f.accepted) << f.host << "/" << f.user << "/" << f.password;
        d.hide();
    }
    // Ticking the box fills in both login fields and locks the user name; unticking clears the
    // name and unlocks the password. Both directions are checked on the same dialog, so the second
    // half depends on the first.
    d.CheckBox2->setChecked(true);
    EXPECT_EQ(d.UserTxt->text(), QStringLiteral("anonymous"));
    EXPECT_FALSE(d.PassTxt->text().isEmpty());
    EXPECT_FALSE(d.UserTxt->isEnabled());
    d.CheckBox2->setChecked(false);
    EXPECT_TRUE(d.UserTxt->text().isEmpty());
    EXPECT_TRUE(d.PassTxt->isEnabled());
    EXPECT_EQ(d.PassTxt->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d.ProxyTxt->isEnabled());

    // An earlier connection's proxy is not used when the box is unticked.
    Form1->NMFTP1->Proxy = "proxy.example";
    Form1->NMFTP1->ProxyPort = 2121;
    // The refusal at USER is enough here: the proxy settings only have to be replaced by the time
    // the connection is tried, whatever becomes of the login.
    server.send("220 ready\r\n").expect("USER user").send("530 no\r\n");
    server.start();
    quickConnect();
    EXPECT_EQ(Form1->NMFTP1->Proxy, "");
    EXPECT_EQ(Form1->NMFTP1->ProxyPort, 0);
    EXPECT_EQ(Form2->PortTxt->text(), QString::number(server.port()));  // the port typed stays

    // A port that is no number stops before connecting, with the conversion error.
    prompts_->dialogResult(QDialog::Accepted, [](QDialog&) {
        Form2->HostTxt->setText(QStringLiteral("127.0.0.1"));
        Form2->PortTxt->setText(QStringLiteral("2x"));
        Form2->UserTxt->setText(QStringLiteral("u"));
        Form2->PassTxt->setText(QStringLiteral("p"));
    });
    QTest::mouseClick(Form1->QuickConnectButton, Qt::LeftButton);
    // The refused login above may already have left an error in the list, so only the last one is
    // compared. The enabled button below shows that the window never entered the connected state.
    EXPECT_EQ(prompts_->errors().last(), QStringLiteral("'2x' is not a valid integer value."));
    EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
}

}  // namespace
}  // namespace tolvex::test
