// A site's character set in the window: names of a server that keeps them in CP1251 or KOI8-R
// are shown as the words they are, every command sends them back as the server's bytes, typed
// and uploaded names go out in the set, and the site list keeps the set.
#include "app/MessageLog.h"
#include "app/QueuePane.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "platform/UserFiles.h"
#include "tests/gui/support/Session.h"
#include "tests/support/RealFtpServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tolvex::test {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// The words of the test in UTF-8 and in the server's set.
struct Words {
    const char* name;
    QString caption;  // of the combo box
    // Bytes in the server's set, each the same word as the constant below whose name begins alike:
    // report goes with reportUtf8.
    std::string folder, report, letter, made, total;
};

// Written as bytes so that the two sides of a comparison are plain: Папка takes 10 bytes here and
// 5 in either of the server's sets.
const std::string folderUtf8 = "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";                              // "Папка"
const std::string reportUtf8 = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";                          // "Отчёт.txt"
const std::string letterUtf8 = "\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE.txt";                  // "Письмо.txt"
const std::string madeUtf8 = "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F";                                // "Новая"
const std::string totalUtf8 = "\xD0\x98\xD1\x82\xD0\xBE\xD0\xB3.txt";                                   // "Итог.txt"

// GoogleTest finds this by the argument's type and prints cp1251 rather than the bytes of the
// object.
void PrintTo(const Words& words, std::ostream* out) { *out << words.name; }

QString shown(const std::string& utf8) { return QString::fromStdString(utf8); }

// Each test of this fixture runs once per set, with the whole window on one side and a server with
// files of its own on the other. Names on the server's side are checked as bytes in the set, what
// the window shows as words, and local files by their UTF-8 names.
class CharsetRoundTrip : public WindowTest, public ::testing::WithParamInterface<Words> {
protected:
    const Words& w() const { return GetParam(); }

    void connect()
    {
        // Queued before the click, since the click opens the dialog and returns when the
        // connection is made.
        prompts_->dialogResult(QDialog::Accepted, [this](QDialog&) {
            EXPECT_EQ(Form2->CharsetBox->currentText(), QStringLiteral("Авто"));
            Form2->CharsetBox->setCurrentIndex(Form2->CharsetBox->findText(w().caption));
            Form2->SetSecurity(TFtpSecurity::None);
            Form2->HostTxt->setText(QStringLiteral("127.0.0.1"));
            Form2->PortTxt->setText(QString::number(ftp.port()));
            Form2->UserTxt->setText(QString::fromStdString(ftp.user()));
            Form2->PassTxt->setText(QString::fromStdString(ftp.password()));
        });
        QTest::mouseClick(Form1->QuickConnectButton, Qt::LeftButton);
        ASSERT_EQ(status(), QStringLiteral("List success")) << ftp.log();
    }

    // Compares the names as kept, in the server's bytes for a remote pane, not the text shown. -1
    // when no row has it.
    static int rowOf(const NameList& list, const std::string& name)
    {
        for (int row = 0; row < list.count(); ++row)
            if (list.nameAt(row) == name)
                return row;
        return -1;
    }

    static void selectOnly(NameList& list, const std::string& name)
    {
        list.clearSelection();
        list.setSelected(rowOf(list, name), true);
    }

    static void selectFile(const std::string& name)
    {
        for (int row = 0; row < Form1->ListView1->count(); ++row)
            Form1->ListView1->setSelected(row, Form1->ListView1->nameAt(row) == name);
    }

    void answerDeleteOk()
    {
        // The box is really opened and its button clicked, and its text is noted first, as the box
        // is gone afterwards. Another kind of dialog makes the cast throw.
        prompts_->dialogActs([this](QDialog& dialog) {
            auto& box = dynamic_cast<QMessageBox&>(dialog);
            deleteAsked.append(box.text());
            box.button(QMessageBox::Ok)->click();
        });
    }

    void expectNoErrors() const
    {
        EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString() << ftp.log();
    }

    // Its files are named by the bytes given, so a name sent in the wrong set shows up as another
    // file.
    RealFtpServer ftp{RealFtpServer::ByteNames{}};
    QStringList deleteAsked;
};

// One session goes through the commands in turn, working on what the earlier ones left: the listed
// folder is entered, its file fetched, a second put beside it, a folder made, the first file
// renamed and deleted, the made folder removed.
TEST_P(CharsetRoundTrip, EveryOperationShowsTheWordsAndSendsTheServersBytes)
{
    ftp.files().write(w().folder + "/" + w().report, "seventeen bytes!\n");
    local_.write(letterUtf8, "a letter");
    // The local pane is read again, so that the file just written has a row to select.
    Form1->FileListBox1->Update();
    connect();

    // list
    ASSERT_EQ(folders(), Lines{w().folder});
    EXPECT_EQ(Form1->ListBox1->textAt(0), shown(folderUtf8));

    // cd
    Form1->ListBox1->setSelected(0, true);
    asEvent([] { Form1->ListBox1DblClick(); });
    ASSERT_EQ(files(), Lines{w().report}) << ftp.log();
    EXPECT_EQ(Form1->ListView1->model().index(0, 0).data().toString(), shown(reportUtf8));
    EXPECT_EQ(history().last(), shown("/" + folderUtf8 + "/"));
    // The log, too, shows the command as words, though bytes of the set were sent.
    EXPECT_TRUE(Form1->MessageLog1->text().contains(shown("CWD " + folderUtf8)));

    // get: the local file is called by the word, in the local disk's UTF-8
    selectFile(w().report);
    prompts_->answer();
    asEvent([] { Form1->DownloadButtonClick(); });
    expectNoErrors();
    EXPECT_EQ(local_.read(reportUtf8), "seventeen bytes!\n");

    // put: the local name goes out in the server's set
    selectOnly(*Form1->FileListBox1, letterUtf8);
    prompts_->answer();
    asEvent([] { Form1->UploadButtonClick(); });
    expectNoErrors();
    EXPECT_EQ(ftp.files().read(w().folder + "/" + w().letter), "a letter");

    // mkdir, typed
    prompts_->answer(shown(madeUtf8));
    asEvent([] { Form1->CreateDirButtonClick(); });
    expectNoErrors();
    // Looked up by the set's bytes on the disk: a folder made under its UTF-8 name would not be
    // found.
    EXPECT_TRUE(fs::is_directory(ftp.root() / w().folder / w().made)) << ftp.log();

    // rename: the listed name as it was listed, the typed one in the set
    selectFile(w().report);
    prompts_->answer(shown(totalUtf8));
    asEvent([] { Form1->RenameButtonClick(); });
    expectNoErrors();
    Lines expected{w().made, w().letter, w().total};
    // Sorted by bytes to match the server's list: for CP1251 that is C8 (Итог), CD (Новая), CF
    // (Письмо).
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ftp.files().names(w().folder), expected);

    // delete
    selectFile(w().total);
    answerDeleteOk();
    asEvent([] { Form1->DeleteButtonClick(); });
    expectNoErrors();
    EXPECT_EQ(deleteAsked, QStringList{QStringLiteral("Удалить ") + shown(totalUtf8) + QLatin1Char('?')});

    // rmdir
    selectOnly(*Form1->ListBox1, w().made);
    prompts_->answer();
    asEvent([] { Form1->RemoveDirButtonClick(); });
    expectNoErrors();
    // The report was renamed and then deleted, and the made folder is gone, so the letter alone is
    // left.
    EXPECT_EQ(ftp.files().names(w().folder), Lines{w().letter});
    EXPECT_EQ(files(), Lines{w().letter});
}

// A character the set has no byte for is refused with the set named; nothing reaches the server.
TEST_P(CharsetRoundTrip, ATypedNameTheSetCannotHoldIsRefused)
{
    connect();
    prompts_->answer(QStringLiteral("\u4E2D"));
    asEvent([] { Form1->CreateDirButtonClick(); });
    ASSERT_EQ(prompts_->errors().size(), 1);
    EXPECT_TRUE(prompts_->errors()[0].contains(w().caption)) << prompts_->errors()[0].toStdString();
    // The server's root was empty from the start, so anything here would have been made by the
    // command.
    EXPECT_TRUE(ftp.files().names().empty());
}


// The queue names the server's files in the set too: in its rows and in the end's list of what
// failed.
TEST_P(CharsetRoundTrip, TheQueueShowsTheServersNamesInTheSet)
{
    ftp.files().write(w().report, "arrives");
    ftp.files().write(w().total, "gone before it is fetched");
    // Up to four transfers at a time, so which file is done first is not fixed.
    Form1->Parallel = 4;
    connect();
    // Removed after the listing was taken: the row is still there to select, and fetching it fails
    // with 550.
    fs::remove(ftp.root() / w().total);
    Form1->ShowQueue1->trigger();
    for (int row = 0; row < Form1->ListView1->count(); ++row)
        Form1->ListView1->setSelected(row, true);
    prompts_->answer();
    asEvent([] { Form1->DownloadButtonClick(); });
    // The transfers go on after the handler has returned, so the test waits for the closing text.
    ASSERT_TRUE(waitFor([this] { return status().startsWith(QStringLiteral("Передано файлов")); }, 30000)) << ftp.log();

    EXPECT_EQ(local_.read(reportUtf8), "arrives");
    const QAbstractItemModel& rows = *Form1->QueuePane1->View1->model();
    QStringList shownNames;
    for (int r = 0; r < rows.rowCount(); ++r)
        shownNames.append(rows.index(r, 0).data().toString());
    // Sorted, so that the order of the rows does not matter; Итог comes before Отчёт by its first
    // letter.
    shownNames.sort();
    EXPECT_EQ(shownNames, (QStringList{shown("/" + totalUtf8), shown("/" + reportUtf8)}));
    ASSERT_EQ(prompts_->messages().size(), 1);
    EXPECT_TRUE(prompts_->messages()[0].contains(shown("/" + totalUtf8 + ": 550 "))) << prompts_->messages()[0].toStdString();
}
// The last argument names the runs cp1251 and koi8r, since GoogleTest allows no hyphen in such a
// name.
INSTANTIATE_TEST_SUITE_P(
    Sets, CharsetRoundTrip,
    ::testing::Values(Words{"cp1251", QStringLiteral("CP1251"), "\xCF\xE0\xEF\xEA\xE0", "\xCE\xF2\xF7\xB8\xF2.txt",
                            "\xCF\xE8\xF1\xFC\xEC\xEE.txt", "\xCD\xEE\xE2\xE0\xFF", "\xC8\xF2\xEE\xE3.txt"},
                      Words{"koi8r", QStringLiteral("KOI8-R"), "\xF0\xC1\xD0\xCB\xC1", "\xEF\xD4\xDE\xA3\xD4.txt",
                            "\xF0\xC9\xD3\xD8\xCD\xCF.txt", "\xEE\xCF\xD7\xC1\xD1", "\xE9\xD4\xCF\xC7.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the server says in its set is shown in it too: its refusal of encryption in the question,
// a refusal in the error box, and the reason of a server closing the session beside the status bar.
struct ReplyCase {
    const char* name;
    QString caption;  // of the combo box
    // Kept apart from the caption, as with Авто the user chooses no set and the window has to find
    // the server's by itself.
    platform::Charset set;  // the server's
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class CharsetReplies : public SessionTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CharsetReplies, AreShownInTheSitesSet)
{
    const ReplyCase& c = GetParam();
    const std::string noTls = "534 \xD0\x9D\xD0\xB5\xD1\x82 \xD1\x88\xD0\xB8\xD1\x84\xD1\x80\xD0\xB0";  // "Нет шифра"
    const std::string refusal = "550 \xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0 \xD1\x83\xD0\xB6\xD0\xB5 "
                                "\xD0\xB5\xD1\x81\xD1\x82\xD1\x8C";  // "Папка уже есть"
    const std::string closing = "421 \xD0\xA1\xD0\xB5\xD0\xB0\xD0\xBD\xD1\x81 "
                                "\xD0\xB7\xD0\xB0\xD0\xBA\xD0\xBE\xD0\xBD\xD1\x87\xD0\xB5\xD0\xBD";  // "Сеанс закончен"
    // The words exist in each of the sets used, so encodeName has a result to dereference.
    const auto inSet = [&c](const std::string& utf8) { return *platform::encodeName(utf8, c.set) + "\r\n"; };
    // The greeting is scripted apart, because AUTH TLS comes between it and the login.
    server.send("220 ready\r\n").expect("AUTH TLS").send(inSet(noTls));
    loginAfterGreeting();
    listing(FileLine + "a.txt\r\n", true);
    server.expect("MKD new").send(inSet(refusal));
    // The pause lets the refusal be handled before the server ends the session unasked.
    server.delay(100ms).send(inSet(closing)).closeControl();
    server.start();
    prompts_->dialogResult(QDialog::Accepted, [&](QDialog&) {
        Form2->CharsetBox->setCurrentIndex(Form2->CharsetBox->findText(c.caption));
        // Tries encryption first and asks whether to go on when the server refuses it, which opens
        // the second dialog below.
        Form2->SetSecurity(TFtpSecurity::ExplicitIfOffered);
        Form2->PassiveBox->setChecked(false);
        Form2->HostTxt->setText(QStringLiteral("127.0.0.1"));
        Form2->PortTxt->setText(QString::number(server.port()));
        Form2->UserTxt->setText(QStringLiteral("user"));
        Form2->PassTxt->setText(QStringLiteral("secret"));
    });
    QString question;
    prompts_->dialogActs([&question](QDialog& d) {
        question = static_cast<QMessageBox&>(d).text();
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("ContinueButton")), Qt::LeftButton);
    });
    QTest::mouseClick(Form1->QuickConnectButton, Qt::LeftButton);
    ASSERT_EQ(files(), Lines{"a.txt"});
    EXPECT_TRUE(question.contains(shown(noTls))) << question.toStdString();

    prompts_->answer(QStringLiteral("new"));
    asEvent([] { Form1->CreateDirButtonClick(); });
    // Joined, so that a second error would fail the test as well; the server's line break is part
    // of the text.
    EXPECT_EQ(prompts_->errors().join(QLatin1Char('|')).toStdString(), refusal + "\r\n");
    // The end of the session answers no command, so its note appears at some later moment.
    ASSERT_TRUE(waitFor([] { return Form1->ConnectionNote->isVisible(); }));
    EXPECT_EQ(Form1->ConnectionNote->text().toStdString(),
              QStringLiteral("Связь с сервером прервана (%1); следующая команда соединится снова.").arg(shown(closing)).toStdString());
    expectScriptPlayed(server);
    // Comes after the script was checked: the server has closed already, so no QUIT is expected.
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
}

INSTANTIATE_TEST_SUITE_P(Sets, CharsetReplies,
                         ::testing::Values(ReplyCase{"AutoCp1251", QStringLiteral("Авто"), platform::Charset::cp1251},
                                           ReplyCase{"Cp1251", QStringLiteral("CP1251"), platform::Charset::cp1251},
                                           ReplyCase{"Koi8r", QStringLiteral("KOI8-R"), platform::Charset::koi8r},
                                           ReplyCase{"Cp866", QStringLiteral("CP866"), platform::Charset::cp866}),
                         [](const auto& info) { return std::string(info.param.name); });

// The site list: a site stored before the key is Авто and stays without the key; a chosen set
// is stored as the last key and connects with it.
class CharsetSiteTest : public WindowTest {
protected:
    static fs::path iniFile() { return platform::configFolder() / "tolvex.ini"; }

    static std::string fileText()
    {
        std::ifstream in(iniFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string site(int n, const std::string& appended)
    {
        // appended goes after the last key of an old site, where Passive and Charset have their
        // place; the empty line ends the section.
        return "[Host_" + std::to_string(n) + "]\nHost=127.0.0.1\nRemoteDir=\nHost_port=21\nUser=user\nPass=secret\n"
               "Check=0\nProxy=\nProxy_port=\n" + appended + "\n";
    }
};

TEST_F(CharsetSiteTest, TheSiteManagerShowsAndStoresTheSetAndKeepsAnOldSiteWithoutTheKey)
{
    fs::create_directories(iniFile().parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the window reads it.
    std::ofstream(iniFile(), std::ios::binary)
        << "[NumberOfItems]\nN=3\n\n" + site(0, "") + site(1, "Passive=1\nCharset=koi8-r\n") + site(2, "Passive=1\n");
    QStringList shownSets;
    // Edits one site of the open site manager: the actions for the edit dialog are queued, then
    // the click opens it. The set shown is noted before a new one is chosen, and an empty choose
    // leaves it.
    const auto edit = [&](int row, const QString& choose) {
        prompts_->dialogActs([&shownSets, choose](QDialog&) {
            shownSets.append(Form2->CharsetBox->currentText());
            if (!choose.isEmpty())
                Form2->CharsetBox->setCurrentIndex(Form2->CharsetBox->findText(choose));
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        Form5->ListView1->selectRow(row);
        QTest::mouseClick(Form5->BitBtn5, Qt::LeftButton);
    };
    // Runs inside the site manager's dialog, so the edit dialogs open on top of it, and the last
    // click stores the sites and closes.
    prompts_->dialogActs([&](QDialog&) {
        edit(0, QString());
        edit(1, QStringLiteral("CP866"));
        edit(2, QStringLiteral("CP1250"));
        EXPECT_EQ(Form5->Charset(0), platform::Charset::automatic);
        EXPECT_EQ(Form5->Charset(1), platform::Charset::cp866);
        EXPECT_EQ(Form5->Charset(2), platform::Charset::cp1250);
        QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->SiteManagerButton, Qt::LeftButton);
    // Sites 0 and 2 have no Charset key and show Авто; site 1 shows the koi8-r it was stored with.
    EXPECT_EQ(shownSets, (QStringList{QStringLiteral("Авто"), QStringLiteral("KOI8-R"), QStringLiteral("Авто")}));

    const std::string text = fileText();
    // The empty line right after Proxy_port shows that saving added neither Passive nor Charset to
    // the old site.
    EXPECT_NE(text.find("Proxy_port=\n\n[Host_1]"), std::string::npos) << text;
    EXPECT_NE(text.find("Proxy_port=\nPassive=1\nCharset=cp866\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Proxy_port=\nPassive=1\nCharset=cp1250"), std::string::npos) << text;

    // Read back as stored.
    prompts_->dialogActs([&](QDialog&) {
        EXPECT_EQ(Form5->Charset(0), platform::Charset::automatic);
        EXPECT_EQ(Form5->Charset(1), platform::Charset::cp866);
        EXPECT_EQ(Form5->Charset(2), platform::Charset::cp1250);
        QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->SiteManagerButton, Qt::LeftButton);
}

TEST_F(CharsetSiteTest, TheComboIsNamedByItsLabelAndStartsAtAuto)
{
    EXPECT_EQ(Form2->CharsetBox->accessibleName(), QStringLiteral("Кодировка:"));
    EXPECT_EQ(Form2->CharsetLabel->buddy(), Form2->CharsetBox);
    QStringList items;
    for (int i = 0; i < Form2->CharsetBox->count(); ++i)
        items.append(Form2->CharsetBox->itemText(i));
    EXPECT_EQ(items, (QStringList{QStringLiteral("Авто"), QStringLiteral("UTF-8"), QStringLiteral("CP1251"),
                                  QStringLiteral("KOI8-R"), QStringLiteral("CP866"), QStringLiteral("CP1250")}));
    // Another set first, or the reset would have nothing to undo.
    Form2->SetCharset(platform::Charset::koi8r);
    Form2->ResetFields();
    EXPECT_EQ(Form2->Charset(), platform::Charset::automatic);
}

}  // namespace
}  // namespace tolvex::test
