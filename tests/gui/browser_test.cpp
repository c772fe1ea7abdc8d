// The remote pane: filling it from listings, moving through the tree, and the outcome texts
// and boxes of every command kind.
#include "app/Application.h"
#include "app/Unit1.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// Runs the window against a scripted server. A test queues the server's whole side first, in the
// order the client will send its commands, and start() then connects and plays it; the check of
// the script at the end shows whether the client kept to it.
class BrowserTest : public SessionTest {
protected:
    // Logged in and listed: folders a and b, a file, and a link and a "D" entry that are files.
    void connected()
    {
        login();
        listing(firstListing(), true);
    }

    static std::string firstListing()
    {
        // Five rows that differ in their first letter: d for the two folders, - for the file, l
        // and D for the rows that must land among the files.
        return FolderLine + "a\r\n" + FolderLine + "b\r\n" + FileLine + "f.txt\r\n" +
               "lrwxrwxrwx   1 ftp  ftp       4 Jan   1 10:00 link -> f.txt\r\n" +
               "Drwxr-xr-x   1 ftp  ftp       4 Jan   1 10:00 odd\r\n";
    }

    void start()
    {
        // The script has to be complete by now, as connecting already uses up the login and the
        // first listing.
        server.start();
        quickConnect();
        ASSERT_EQ(status(), QStringLiteral("List success"));
    }

    void doubleClickFolder(int row)
    {
        // The handler takes no row and goes by the selection. Rows selected earlier stay selected,
        // which lets a test enter with several.
        Form1->ListBox1->setSelected(row, true);
        asEvent([] { Form1->ListBox1DblClick(); });
    }

    void pickHistory(int index)
    {
        // The box shows the new entry before the handler is told its index, the order in which a
        // user's pick arrives.
        Form1->ComboBox1->setCurrentIndex(index);
        asEvent([index] { Form1->ComboBox1Change(index); });
    }

    // Typed into the path history's box and Enter pressed, as a user does.
    static void typePath(const QString& path)
    {
        QLineEdit* edit = Form1->ComboBox1->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, path);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

TEST_F(BrowserTest, OnlyALowercaseDMakesAFolderAndEnterOnARowOpensIt)
{
    connected();
    server.expect("CWD a").send("250 ok\r\n");
    listing(FileLine + "inner.txt\r\n");
    quit();
    start();
    EXPECT_EQ(folders(), (Lines{"a", "b"}));
    EXPECT_EQ(files(), (Lines{"f.txt", "link", "odd"}));
    EXPECT_EQ(Form1->ListView1->model().index(0, 3).data().toString(), QStringLiteral("-rw-r--r--"));

    Form1->ListBox1->setFocus();
    // The view keeps the current row and the selected rows apart; both are set, as a click would
    // do, so that Enter has a row to act on.
    Form1->ListBox1->setCurrentIndex(Form1->ListBox1->model().index(0, 0));
    Form1->ListBox1->setSelected(0, true);
    QTest::keyClick(Form1->ListBox1, Qt::Key_Return);
    // The server got the bare name a, while the history holds the full path with a slash at its
    // end.
    EXPECT_EQ(history(), (QStringList{"/", "/a/"}));
    EXPECT_EQ(folders(), Lines{});
    EXPECT_EQ(files(), Lines{"inner.txt"});
    EXPECT_EQ(status(), QStringLiteral("ChangeDir success"));
    disconnectAndCheckScript();
}

TEST_F(BrowserTest, DoubleClickEntersTheHighestSelectedThenUpAndHistoryPickGoBack)
{
    connected();
    // Going down sends the bare name of the folder; going up and picking from the history send the
    // full path as the history holds it, such as /a/c/.
    server.expect("CWD a").send("250 ok\r\n");
    listing(FolderLine + "c\r\n");
    server.expect("CWD c").send("250 ok\r\n");
    listing(FolderLine + "d\r\n");
    server.expect("CWD d").send("250 ok\r\n");
    listing("");
    server.expect("CWD /a/c/").send("250 ok\r\n");
    listing(FolderLine + "d\r\n");
    server.expect("CWD /").send("250 ok\r\n");
    listing(FolderLine + "a\r\n");
    quit();
    start();

    // Row 1 is selected first, so row 0 is double-clicked with both selected; entering b would
    // break the script.
    Form1->ListBox1->setSelected(1, true);
    doubleClickFolder(0);  // a and b selected: a is entered
    doubleClickFolder(0);
    doubleClickFolder(0);
    EXPECT_EQ(history(), (QStringList{"/", "/a/", "/a/c/", "/a/c/d/"}));
    // Up takes the last entry off and enters the one before it, here /a/c/.
    asEvent([] { Form1->BitBtn1Click(); });
    EXPECT_EQ(history(), (QStringList{"/", "/a/", "/a/c/"}));
    EXPECT_EQ(folders(), Lines{"d"});
    pickHistory(0);
    // The pick cuts off all that followed it, /a/ and /a/c/.
    EXPECT_EQ(history(), QStringList{"/"});
    EXPECT_EQ(Form1->ComboBox1->currentIndex(), 0);
    EXPECT_EQ(folders(), Lines{"a"});
    asEvent([] { Form1->BitBtn1Click(); });  // only "/": nothing happens, nothing is sent
    EXPECT_TRUE(prompts_->errors().isEmpty());
    disconnectAndCheckScript();
}

TEST_F(BrowserTest, ATypedPathIsEnteredOnEnterAndOnlyAFolderEnteredJoinsTheHistory)
{
    connected();
    server.expect("CWD /pub/x").send("250 ok\r\n");
    listing(FileLine + "x.txt\r\n");
    // A typed name is joined to the shown folder before it is sent, unlike a double-clicked one:
    // sub in /pub/x/ becomes /pub/x/sub.
    server.expect("CWD /pub/x/sub").send("250 ok\r\n");
    listing(FileLine + "deep.txt\r\n");
    server.expect("CWD /nowhere").send("550 No such folder\r\n");
    server.expect("CWD /").send("250 ok\r\n");
    listing(FileLine + "top.txt\r\n");
    quit();
    start();

    typePath(QStringLiteral("/pub/x"));
    EXPECT_EQ(history(), (QStringList{"/", "/pub/x/"}));
    EXPECT_EQ(files(), Lines{"x.txt"});
    typePath(QStringLiteral("sub"));  // below the shown folder
    EXPECT_EQ(history(), (QStringList{"/", "/pub/x/", "/pub/x/sub/"}));
    EXPECT_EQ(Form1->ComboBox1->currentIndex(), 2);
    EXPECT_EQ(files(), Lines{"deep.txt"});

    typePath(QStringLiteral("/nowhere"));
    EXPECT_EQ(prompts_->errors(), QStringList{"550 No such folder\r\n"});
    EXPECT_EQ(history(), (QStringList{"/", "/pub/x/", "/pub/x/sub/"}));
    // The box goes back from the refused path to the folder still shown.
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("/pub/x/sub/"));
    EXPECT_EQ(files(), Lines{"deep.txt"});

    typePath(QStringLiteral("/"));  // one the history holds: picked as from the list
    EXPECT_EQ(history(), QStringList{"/"});
    EXPECT_EQ(files(), Lines{"top.txt"});

    disconnectAndCheckScript();
    EXPECT_TRUE(Form1->ComboBox1->currentText().isEmpty());
    EXPECT_EQ(prompts_->errors().size(), 1);
}

TEST_F(BrowserTest, AFailedChangeLeavesHistoryAndPaneAsTheyWere)
{
    connected();
    server.expect("CWD a").send("550 Permission denied\r\n");
    server.expect("CWD /").send("500 CWD not understood\r\n");
    start();
    // A leftover entry that the failure has to clear away.
    Form1->ListBox3->add("pending");

    doubleClickFolder(0);
    EXPECT_EQ(history(), QStringList{"/"});
    EXPECT_EQ(folders(), (Lines{"a", "b"}));
    EXPECT_EQ(status(), QStringLiteral("ChangeDir failure"));
    EXPECT_EQ(Form1->ListBox3->count(), 0);
    EXPECT_EQ(prompts_->errors(), QStringList{"550 Permission denied\r\n"});

    // Codes 500 to 502 first say the command is not supported.
    Form1->ComboBox1->addItem(QStringLiteral("/x/"), QByteArray("/x/"));
    // With /x/ added the history has two entries, so the failed pick of the first can show that it
    // cuts nothing off.
    pickHistory(0);
    EXPECT_EQ(prompts_->messages(), QStringList{"Смена папки не потдерживается"});
    EXPECT_EQ(prompts_->errors().last(), QStringLiteral("500 CWD not understood\r\n"));
    EXPECT_EQ(history(), (QStringList{"/", "/x/"}));
}

TEST_F(BrowserTest, SuccessesRelistBeforeTheirTextAndOthersDoNot)
{
    connected();
    server.expect("MKD new").send("257 created\r\n");
    listing(FolderLine + "new\r\n");
    server.expect("NOOP").send("200 ok\r\n");
    start();
    std::vector<QString> seen;
    // Notes every message with the number of folders shown at that moment, so the order of the two
    // can be read afterwards.
    QObject::connect(Form1->StatusBar1, &QStatusBar::messageChanged, [&](const QString& text) {
        seen.push_back(text + QStringLiteral(" @") + QString::number(Form1->ListBox1->count()));
    });

    asEvent([] { Form1->NMFTP1->MakeDir("new"); });
    // The pane already shows the new folder when the kind's text appears.
    ASSERT_FALSE(seen.empty());
    // The first listing had two folders and the new one has one, so @2 here would mean the text
    // came before the relisting.
    EXPECT_EQ(seen.back(), QStringLiteral("MakeDir success @1"));
    EXPECT_EQ(folders(), Lines{"new"});
    // No listing is scripted after NOOP, so a relisting would ask for something the script lacks.
    asEvent([] { Form1->NMFTP1->DoCommand("NOOP"); });
    EXPECT_EQ(status(), QStringLiteral("DoCommand success"));
    EXPECT_EQ(folders(), Lines{"new"});
    // No QUIT is scripted, so the test waits for the end of the script instead of disconnecting.
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
}

// A relisting that finds the rows the panes show keeps them, and leaves nothing selected in
// either, as a refill does; one that differs refills both.
TEST_F(BrowserTest, ARelistingOfTheRowsShownLeavesNothingSelectedAndAChangedOneRefills)
{
    connected();
    server.expect("MKD a").send("257 created\r\n");
    listing(firstListing());
    server.expect("MKD c").send("257 created\r\n");
    listing(firstListing() + FileLine + "g.txt\r\n");
    // The script's end closes the connection, which must not overtake the last listing.
    server.expect("NOOP").send("200 ok\r\n");
    start();
    ASSERT_EQ(files(), (Lines{"f.txt", "link", "odd"}));
    Form1->ListBox1->setSelected(1, true);
    Form1->ListView1->setSelected(0, true);
    Form1->ListView1->setSelected(2, true);
    // The current row is kept apart from the selection and must be gone as well after the
    // relisting.
    Form1->ListView1->listView()->setCurrentIndex(Form1->ListView1->model().index(2, 0));

    asEvent([] { Form1->NMFTP1->MakeDir("a"); });
    EXPECT_EQ(status(), QStringLiteral("MakeDir success"));
    EXPECT_EQ(folders(), (Lines{"a", "b"}));
    EXPECT_EQ(files(), (Lines{"f.txt", "link", "odd"}));
    EXPECT_TRUE(Form1->ListBox1->selectedRows().empty());
    EXPECT_TRUE(Form1->ListView1->selectedRows().empty());
    EXPECT_FALSE(Form1->ListView1->listView()->currentIndex().isValid());

    asEvent([] { Form1->NMFTP1->MakeDir("c"); });
    EXPECT_EQ(files(), (Lines{"f.txt", "link", "odd", "g.txt"}));
    EXPECT_EQ(Form1->ListView1->model().at(3).column(0), "17");
    asEvent([] { Form1->NMFTP1->DoCommand("NOOP"); });
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
}

TEST_F(BrowserTest, AServerWithoutSystSaysSoAndTheListingGoesOn)
{
    login().expect("SYST").send("500 SYST not understood\r\n");
    listing(FileLine + "f.txt\r\n");
    quit();
    server.start();
    Form1->ListBox3->add("pending");
    quickConnect();
    // Code 500 gives the message for an unsupported command, but no error box and no end to the
    // listing.
    EXPECT_EQ(prompts_->messages(), QStringList{"ДоКомманда не потдерживается"});
    EXPECT_EQ(Form1->ListBox3->count(), 0);
    EXPECT_EQ(files(), Lines{"f.txt"});
    EXPECT_EQ(status(), QStringLiteral("List success"));
    EXPECT_TRUE(prompts_->errors().isEmpty());
    disconnectAndCheckScript();
}

TEST_F(BrowserTest, ServerNamesKeepTheirBytesAndShowDecoded)
{
    const std::string utf8 = "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82";  // "отчёт"
    // These bytes are not valid UTF-8, so the two rows can show the same word only if the second
    // is decoded by another set.
    const std::string cp1251 = "\xEE\xF2\xF7\xB8\xF2";                    // "отчёт" in CP1251
    login();
    listing(FolderLine + utf8 + "\r\n" + FolderLine + cp1251 + "\r\n", true);
    // The command must carry the bytes as they were listed; sending the UTF-8 form would name the
    // other folder.
    server.expect("CWD " + cp1251).send("250 ok\r\n");
    listing("");
    quit();
    start();
    EXPECT_EQ(folders(), (Lines{utf8, cp1251}));
    EXPECT_EQ(Form1->ListBox1->textAt(0), QStringLiteral("отчёт"));
    EXPECT_EQ(Form1->ListBox1->textAt(1), QStringLiteral("отчёт"));
    doubleClickFolder(1);
    EXPECT_EQ(history(), (QStringList{"/", "/отчёт/"})) << prompts_->errors().join(QLatin1Char('|')).toStdString();
    disconnectAndCheckScript();
}

class OutcomeTexts : public GuiTest {
protected:
    OutcomeTexts() { createForms(); }
};

TEST_F(OutcomeTexts, FailureAndUnsupportedTextsOfEveryKind)
{
    struct Case {
        TCmdType type;
        const char* failure;
        const char* unsupported;
    };
    // The texts are compared letter for letter, so the different pattern of ctCurrentDir, with
    // failed and an English tail, is listed as the window shows it.
    const Case cases[] = {{ctChangeDir, "ChangeDir failure", "Смена папки не потдерживается"},
                          {ctList, "List failure", "Листинг не потдерживается"},
                          {ctDownload, "Download failure", "Скачка не потдерживается"},
                          {ctUploadAppend, "UploadAppend failure", "Закачка с добавлением не потдерживается"},
                          {ctNList, "NList failure", "НЛистинг не потдерживается"},
                          {ctDoCommand, "DoCommand failure", "ДоКомманда не потдерживается"},
                          {ctCurrentDir, "CurrentDir failed",
                           "Получение текущей директории не потдерживается by this server"}};
    for (const Case& c : cases) {
        Form1->FolderStack = {"x", "/"};
        bool handled = false;
        Form1->NMFTP1UnSupportedFunction(c.type);
        EXPECT_TRUE(Form1->FolderStack.empty());
        // Filled again, since the first handler emptied it and the check after the second would
        // prove nothing.
        Form1->FolderStack = {"x"};
        Form1->NMFTP1Failure(handled, c.type);
        EXPECT_FALSE(handled);
        EXPECT_TRUE(Form1->FolderStack.empty());
        EXPECT_EQ(Form1->StatusBar1->currentMessage(), QString::fromUtf8(c.failure));
        // Still the last message, so the failure handler put no other text after it for these
        // kinds.
        EXPECT_EQ(prompts_->messages().last(), QString::fromUtf8(c.unsupported));
    }
    bool handled = false;
    Form1->NMFTP1Failure(handled, TCmdType(16));
    EXPECT_EQ(prompts_->messages().last(), QStringLiteral("Нераспознанная команда"));
    // A count, as last() alone could not show that nothing was added.
    const qsizetype before = prompts_->messages().size();
    Form1->NMFTP1UnSupportedFunction(TCmdType(16));
    EXPECT_EQ(prompts_->messages().size(), before);

    Form1->NMFTP1Error(nullptr, 10061, "Connection refused");
    EXPECT_EQ(prompts_->messages().last(), QStringLiteral("Ошибка 10061: Connection refused"));
}

TEST_F(OutcomeTexts, ProgressCountsPastTwoGibibytes)
{
    TNMFTP& ftp = *Form1->NMFTP1;
    TPowersock data(nullptr);
    // This is 2^32, which a 32-bit counter would show as 0; the 2^31 below would be negative in a
    // signed one.
    data.BytesRecvd = 4'294'967'296;
    data.BytesSent = 2'147'483'648;
    ftp.DataSocket = &data;
    // The total in the text is taken from the client, the counts from the data socket.
    static_cast<TPowersock&>(ftp).BytesTotal = 5'000'000'000;
    Form1->NMFTP1PacketRecvd(&data);
    EXPECT_EQ(Form1->StatusBar1->currentMessage(), QStringLiteral("4294967296 bytes of 5000000000 received"));
    Form1->NMFTP1PacketSent(&data);
    EXPECT_EQ(Form1->StatusBar1->currentMessage(), QStringLiteral("2147483648 bytes of 5000000000 sent"));
    // data is about to go out of scope, and the client must not keep a pointer to it.
    ftp.DataSocket = nullptr;
}

TEST(ErrorBox, AddsADotOnlyAfterACharacterThatSortsAfterIt)
{
    ensureApplication();
    struct Case {
        const char* message;
        const char* shown;
    };
    // The dot is 0x2E, and the last character decides: e, k and о come after it and get one; !, -
    // (0x21, 0x2D) and the line break come before it and get none, nor does an empty text.
    for (const Case& c : {Case{"550 No such file", "550 No such file."}, Case{"Done.", "Done."},
                          Case{"Bad!", "Bad!"}, Case{"Пусто", "Пусто."}, Case{"", ""}, Case{"Ends in -", "Ends in -"},
                          Case{"226 ok", "226 ok."}, Case{"550 No such file\r\n", "550 No such file\r\n"}})
        EXPECT_EQ(Application::errorText(c.message), QString::fromUtf8(c.shown)) << c.message;

    // An error escaping a handler is shown and the application goes on.
    ScriptedPrompts prompts;
    asEvent([] { throw FTPException("421 Service not available"); });
    asEvent([] { throw EConvertError::notAnInteger("x"); });
    // The second text being there proves that the first exception did not end the event handling.
    // It ends in a dot already and gets no other.
    EXPECT_EQ(prompts.errors(), (QStringList{"421 Service not available.", "'x' is not a valid integer value."}));
}

}  // namespace
}  // namespace tolvex::test
