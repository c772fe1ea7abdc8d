// The site manager: its rows stored in tolvex.ini one value at a time, passwords only in
// protected form, the file left alone when it could not be read, and connecting from a row.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "app/controls/TListBox.h"
#include "platform/ProtectedValue.h"
#include "platform/UserFiles.h"
#include "tests/gui/support/Session.h"
#include "tests/gui/support/SiteManagerFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace tolvex::test {
namespace {

TEST_F(SiteManagerTest, SitesAddedAndEditedAreStoredKeyByKeyWithProtectedPasswords)
{
    // No file yet: an empty list, and closing makes the file.
    EXPECT_EQ(showSiteManager([] { EXPECT_EQ(Form5->RowCount(), 0); }), int(QDialog::Rejected));
    EXPECT_EQ(fileText(), "[NumberOfItems]\nN=0\n");

    showSiteManager([&] {
        enterInForm2(ann);
        click(Form5->BitBtn1);
        enterInForm2(bob);
        click(Form5->BitBtn1);
    });
    // A third added at the next showing keeps each site with its own password.
    showSiteManager([&] {
        ASSERT_EQ(Form5->RowCount(), 2);
        EXPECT_EQ(row(0), rowOf(ann));
        EXPECT_EQ(row(1), rowOf(bob));
        enterInForm2(cid);
        click(Form5->BitBtn1);
    });
    const std::string text = fileText();
    // No password may appear as typed anywhere in the file; the comparison after this shows that
    // each one still opens, and under its own site.
    for (const Site& s : {ann, bob, cid})
        EXPECT_EQ(text.find(s.password), std::string::npos) << s.password;
    EXPECT_EQ(withPasswordsOpened(text), "[NumberOfItems]\nN=3\n\n" + section(0, ann, "<" + ann.password + ">") + "\n" +
                                             section(1, bob, "<" + bob.password + ">") + "\n" +
                                             section(2, cid, "<" + cid.password + ">"));

    // Editing shows the row in the quick-connect dialog, proxy boxes following the flag, and
    // writes back what was changed there.
    Site edited = bob;
    // Only the password and the proxy flag change. The proxy's host and port stay in the row and
    // in the file although the proxy is now off.
    edited.password = "changed";
    edited.check = "0";
    showSiteManager([&] {
        Form5->ListView1->selectRow(1);
        // What to do in Form2 is set before the click, because the click opens it as a modal
        // dialog and comes back only when it is closed. The row can therefore be checked right
        // after the click, but the file only after Form5 has closed too.
        prompts_->dialogActs([&](QDialog&) {
            EXPECT_EQ(Form2->HostTxt->text().toStdString(), bob.host);
            EXPECT_EQ(Form2->PassTxt->text().toStdString(), bob.password);
            EXPECT_TRUE(Form2->CheckBox1->isChecked());
            EXPECT_TRUE(Form2->ProxyTxt->isEnabled());
            EXPECT_EQ(Form2->PPortTxt->text().toStdString(), bob.proxyPort);
            Form2->PassTxt->setText(QStringLiteral("changed"));
            Form2->CheckBox1->setChecked(false);
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        click(Form5->BitBtn5);
        EXPECT_EQ(row(1), rowOf(edited));
    });
    EXPECT_EQ(withPasswordsOpened(fileText()), "[NumberOfItems]\nN=3\n\n" + section(0, ann, "<" + ann.password + ">") +
                                                   "\n" + section(1, edited, "<changed>") + "\n" +
                                                   section(2, cid, "<" + cid.password + ">"));
    EXPECT_TRUE(prompts_->unanswered().isEmpty());
}

// Deleting row 0 of three moves the values up and leaves the sections where they are: section 0
// takes bob, section 1 takes cid, and the count goes from 3 to 2. Section 2 keeps cid's old text,
// which a count of 2 no longer reaches. The user's key spelling and order survive, so [HOST_0]
// still begins with its user line while holding bob's values.
TEST_F(SiteManagerTest, DeletingRewritesTheRowsInPlaceKeepsEveryOtherLineAndLeavesTheLastSectionUnread)
{
    // Keys in another case and order, and lines of the user's own.
    writeFile("; my sites\n[numberofitems]\nn=3\n\n[Other]\nMine=kept\n\n"
              "[HOST_0]\nuser=ann\nHOST=ftp.one.org\nRemoteDir=/pub\nHost_port=21\nPass=" + protect(ann.password) +
              "\nCheck=0\nProxy=\nProxy_port=\n\n" + section(1, bob, protect(bob.password)) + "\n" +
              section(2, cid, protect(cid.password)));
    showSiteManager([&] {
        ASSERT_EQ(Form5->RowCount(), 3);
        EXPECT_EQ(row(0), rowOf(ann));
        Form5->ListView1->selectRow(0);
        // The consent is prepared before the click, as the question comes up during it.
        prompts_->answer();
        click(Form5->BitBtn2);
    });
    ASSERT_EQ(prompts_->asked().size(), 2u);
    EXPECT_EQ(prompts_->asked()[1].kind, Asked::Confirm);
    EXPECT_EQ(prompts_->asked()[1].text, QStringLiteral("Удалить ftp.one.org?"));
    // Section 0 is written out by hand because section() would give its own key spelling and
    // order, not those of the file above.
    EXPECT_EQ(withPasswordsOpened(fileText()),
              "; my sites\n[numberofitems]\nn=2\n\n[Other]\nMine=kept\n\n"
              "[HOST_0]\nuser=bob\nHOST=two.example\nRemoteDir=\nHost_port=2121\nPass=<second secret>\nCheck=1\n"
              "Proxy=proxy.lan\nProxy_port=8021\n\n" +
                  section(1, cid, "<" + cid.password + ">") + "\n" + section(2, cid, "<" + cid.password + ">"));
    // The old section for 2 stays in the file, unread.
    showSiteManager([&] {
        ASSERT_EQ(Form5->RowCount(), 2);
        EXPECT_EQ(row(0), rowOf(bob));
        EXPECT_EQ(row(1), rowOf(cid));
    });
}

// The three counts fail in different ways: a word, nothing at all, and digits too large for a
// 32-bit int, whose limit is 2147483647. The stored password is in plain form on purpose: an
// ordinary save would protect it, so an unchanged file shows that no save took place.
TEST_F(SiteManagerTest, AFileWhoseCountDoesNotReadIsLeftAsItWas)
{
    for (const std::string count : {"two", "", "99999999999"}) {
        // The old prompts are destroyed before the new ones are built; a plain assignment would
        // have both alive for a moment. Starting afresh also keeps one count's error out of the
        // next one's list.
        prompts_.reset();
        prompts_ = std::make_unique<ScriptedPrompts>();
        const std::string original = "[NumberOfItems]\nN=" + count + "\n\n" + section(0, ann, ann.password);
        writeFile(original);
        showSiteManager([] {
            EXPECT_EQ(Form5->RowCount(), 0);
            // Nothing can be added to a list that will not be saved.
            EXPECT_FALSE(Form5->BitBtn1->isEnabled());
        });
        EXPECT_EQ(prompts_->errors(), QStringList{QStringLiteral("'%1' is not a valid integer value.").arg(count.c_str())});
        EXPECT_EQ(fileText(), original) << count;
        EXPECT_TRUE(Form1->SitePasswords.empty());
    }
}

// Three stored forms side by side: ann's password in plain form, bob's protected with another key,
// and cid's damaged. All three sites must be listed, two of them with an empty password. The empty
// field stands for "could not be opened" and must not be saved over the stored value, which
// changes only when a new password is typed.
TEST_F(SiteManagerTest, APasswordThatDoesNotOpenIsEmptyNamedInAMessageAndKeptAsStored)
{
    TempDir elsewhere("tolvex-other-key");
    // Protected with a key file in another folder, so the key used by the window cannot open it.
    const std::string foreign = platform::ProtectedValues(elsewhere.path() / "key").protect(bob.password);
    // Damaged, and not even UTF-8: still written back byte for byte.
    const std::string damaged = "enc:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\xFF";
    Site bobWithout = bob;
    bobWithout.password = "";
    Site cidWithout = cid;
    cidWithout.password = "";
    const std::string original = "[NumberOfItems]\nN=3\n\n" + section(0, ann, ann.password) + "\n" +
                                 section(1, bob, foreign) + "\n" + section(2, cid, damaged);
    writeFile(original);
    showSiteManager([&] {
        ASSERT_EQ(Form5->RowCount(), 3);
        EXPECT_EQ(row(0), rowOf(ann));
        EXPECT_EQ(row(1), rowOf(bobWithout));
        EXPECT_EQ(row(2), rowOf(cidWithout));
    });
    // One message covers both sites, and the site whose password could be read is not named in it.
    ASSERT_EQ(prompts_->messages().size(), 1);
    const QString message = prompts_->messages().front();
    EXPECT_TRUE(message.contains(QStringLiteral("two.example")) && message.contains(QStringLiteral("three.example")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("ftp.one.org"))) << message.toStdString();
    // Left untouched, the stored values stay as they were (the right key may come back); the
    // plain one is protected now.
    const std::string saved = fileText();
    EXPECT_EQ(withPasswordsOpened(saved), "[NumberOfItems]\nN=3\n\n" + section(0, ann, "<" + ann.password + ">") + "\n" +
                                              section(1, bob, "<does not open>") + "\n" +
                                              section(2, cid, "<does not open>"));
    // Any value that cannot be opened looks the same in the comparison above, so the raw text is
    // searched for the exact bytes that were stored.
    EXPECT_NE(saved.find("Pass=" + foreign + "\n"), std::string::npos);
    EXPECT_NE(saved.find("Pass=" + damaged + "\n"), std::string::npos);

    // A password typed anew replaces the one that did not open.
    showSiteManager([&] {
        Form5->ListView1->selectRow(1);
        prompts_->dialogActs([&](QDialog&) {
            Form2->PassTxt->setText(QStringLiteral("typed anew"));
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        click(Form5->BitBtn5);
    });
    // Only bob's value is replaced; cid's, not edited, is still the one that does not open.
    EXPECT_EQ(withPasswordsOpened(fileText()), "[NumberOfItems]\nN=3\n\n" + section(0, ann, "<" + ann.password + ">") +
                                                   "\n" + section(1, bob, "<typed anew>") + "\n" +
                                                   section(2, cid, "<does not open>"));
}

// The reference for ann has no other password beside it, so the row is empty, the message names
// the site, and ref-a is kept. For bob the encrypted Pass serves, so nothing is said, and on
// saving ref-b is emptied while its key stays in the file.
TEST_F(SiteManagerTest, WithoutAPasswordStoreAStoredReferenceIsKeptAndAnEncryptedPasswordBesideItServes)
{
    // The reference is appended directly to the text of section(), before the blank line, so that
    // it belongs to that site.
    writeFile("[NumberOfItems]\nN=2\n\n" + section(0, ann, "") + "Pass_keyring=ref-a\n\n" +
              section(1, bob, protect(bob.password)) + "Pass_keyring=ref-b\n");
    Site annWithout = ann;
    annWithout.password = "";
    showSiteManager([&] {
        ASSERT_EQ(Form5->RowCount(), 2);
        EXPECT_EQ(row(0), rowOf(annWithout));
        EXPECT_EQ(row(1), rowOf(bob));
    });
    ASSERT_EQ(prompts_->messages().size(), 1);
    const QString message = prompts_->messages().front();
    EXPECT_TRUE(message.contains(QStringLiteral("ftp.one.org")) && message.contains(QStringLiteral("хранилище")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("two.example"))) << message.toStdString();
    // The store may run again: the reference stays. The password that was had is encrypted,
    // and no reference is left that would hide a later change of it.
    EXPECT_EQ(withPasswordsOpened(fileText()), "[NumberOfItems]\nN=2\n\n" + section(0, ann, "") +
                                                   "Pass_keyring=ref-a\n\n" + section(1, bob, "<" + bob.password + ">") +
                                                   "Pass_keyring=\n");
}

// Four actions are tried with no row selected: edit, delete, OK and a double-click on the empty
// space below the only row. Each must give the same message, which makes the four expected, and
// leave the dialog open until BitBtn3 closes it as rejected.
TEST_F(SiteManagerTest, ButtonsThatNeedARowSayThereIsNoneAndOkKeepsTheDialogOpen)
{
    writeFile("[NumberOfItems]\nN=1\n\n" + section(0, ann, ann.password));
    const int result = showSiteManager([] {
        click(Form5->BitBtn5);
        click(Form5->BitBtn2);
        click(Form5->BitBtn4);
        QTest::mouseDClick(Form5->ListView1->viewport(), Qt::LeftButton, {}, QPoint(5, 200));
        EXPECT_TRUE(Form5->isVisible()); (void)0;
        click(Form5->BitBtn3);
    });
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_EQ(prompts_->messages(), QStringList(4, QStringLiteral("Нет выделенной строки")));
}

TEST_F(SiteManagerTest, KeyboardAndScreenReaderMeetTheListAndButtonsInTheirOrder)
{
    writeFile("[NumberOfItems]\nN=1\n\n" + section(0, ann, ann.password));
    const int result = showSiteManager([] {
        QStringList captions;
        for (int c = 0; c < Form5->ListView1->columnCount(); ++c)
            captions.append(Form5->ListView1->horizontalHeaderItem(c)->text());
        EXPECT_EQ(captions, (QStringList{"Сервер", "Директория", "Порт", "Пользователь", "", "Прокси", "Порт"}));
        expectNamedForScreenReaders(*Form5);
        // Enter presses the default button, so for a keyboard user it means the same as OK.
        EXPECT_TRUE(Form5->BitBtn4->isDefault());

        Form5->activateWindow();
        // A window has to be active before its widgets get keyboard focus; without the wait
        // focusWidget() could be null in the loop below.
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form5));
        Form5->ListView1->setFocus();
        QStringList order;
        // The name is noted before Tab is sent, so six rounds record the list, where focus starts,
        // and the five buttons after it.
        for (int i = 0; i < 6; ++i) {
            order.append(QApplication::focusWidget()->objectName());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(order, (QStringList{"ListView1", "BitBtn4", "BitBtn3", "BitBtn1", "BitBtn5", "BitBtn2"}));
        QTest::keyClick(Form5, Qt::Key_Escape);
        EXPECT_FALSE(Form5->isVisible());
    });
    EXPECT_EQ(result, int(QDialog::Rejected));
    // Esc closed it, and closing saved: the plain password is protected now.
    EXPECT_EQ(fileText().find(ann.password), std::string::npos);
}

// A save is all or nothing. Had it gone through, the count would be 1 with bbbb.example in section
// 0; as one value cannot be written, the file keeps its count of 2 and both sites as they were.
TEST_F(SiteManagerTest, ASaveThatCannotBeMadeLeavesTheWholeFileAsItWasAndSaysWhy)
{
    // By position: host, folder, port, user, password, proxy flag, proxy host, proxy port; the
    // last two are left empty here.
    const Site alice{"alice.example", "", "21", "alice", "alice's secret", "0", "", "", "", ""};
    const Site bbbb{"bbbb.example", "", "21", "bob", "bob's secret", "0", "", "", "", ""};
    const std::string original = "[NumberOfItems]\nN=2\n\n" + section(0, alice, protect(alice.password)) + "\n" +
                                 section(1, bbbb, protect(bbbb.password));
    writeFile(original);
    // The first site goes, and the second, now first, gets a NUL typed into its user name: a
    // save key by key had put bbbb.example beside alice's password before it stopped.
    showSiteManager([&] {
        Form5->ListView1->selectRow(0);
        prompts_->answer();
        click(Form5->BitBtn2);
        // Row 0 is now bbbb.example, moved up from row 1 by the deletion.
        Form5->ListView1->selectRow(0);
        prompts_->dialogActs([](QDialog&) {
            Form2->UserTxt->setText(QStringLiteral("b") + QChar(0) + QStringLiteral("b"));
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        click(Form5->BitBtn5);
    });
    EXPECT_EQ(fileText(), original);
    ASSERT_EQ(prompts_->errors().size(), 1);
    // The error names the section the value was meant for, Host_0, not the Host_1 it was read
    // from. Only the start is compared, so the rest of the wording is left open.
    EXPECT_TRUE(prompts_->errors()[0].startsWith(QStringLiteral("Unable to write to %1: the value of [Host_0] User holds")
                                                     .arg(QString::fromStdString(iniFile().string()))))
        << prompts_->errors()[0].toStdString();
}

TEST_F(SiteManagerTest, DamagedOrForeignBytesInTheFileNeitherHideSitesNorChangeWhatWasNotEdited)
{
    // Single Latin-1 bytes that are not valid UTF-8. The literals are split after the escapes
    // because a hex escape takes in all hex digits that follow: unsplit, the c of "cs" would
    // become part of \xF6.
    const Site latin1{"h\xE9" "te.example", "/d\xF6" "cs", "21", "j\xFC" "rgen", "pw", "1", "pr\xF6" "xy", "8021", "", ""};
    const std::string sites = section(0, ann, protect(ann.password)) + "\n" + section(1, latin1, protect(latin1.password));
    // What is written to disk, and what must be there after closing. The two differ only in the
    // count: -1 and 100000 both become 2, the number of site sections present, while the byte
    // order mark stays.
    struct Case {
        const char* what;
        std::string file;
        std::string saved;
    } cases[] = {
        {"a byte order mark", "\xEF\xBB\xBF[NumberOfItems]\nN=2\n\n" + sites, "\xEF\xBB\xBF[NumberOfItems]\nN=2\n\n" + sites},
        {"a count below zero", "[NumberOfItems]\nN=-1\n\n" + sites, "[NumberOfItems]\nN=2\n\n" + sites},
        {"a count beyond the sections", "[NumberOfItems]\nN=100000\n\n" + sites, "[NumberOfItems]\nN=2\n\n" + sites},
    };
    for (const Case& c : cases) {
        writeFile(c.file);
        // Cancel, then an Edit closed with OK without a change: neither rewrites a byte.
        showSiteManager([&] {
            ASSERT_EQ(Form5->RowCount(), 2) << c.what;
            EXPECT_EQ(row(0), rowOf(ann)) << c.what;
            EXPECT_EQ(row(1), rowOf(latin1)) << c.what;
        });
        // Replaces the stored value on each Pass line, after its five-character key, with the
        // opened password, or with "?" if it does not open. Both sides of the comparison go
        // through it, so other lines must match exactly while a password counts by what it opens
        // to.
        const auto passesReplaced = [](const std::string& text) {
            std::string out;
            for (const std::string& line : linesOf(text))
                out.append(line.rfind("Pass=", 0) == 0 ? "Pass=<" + opened(line.substr(5)).value_or("?") + ">" : line).append("\n");
            return out;
        };
        EXPECT_EQ(passesReplaced(fileText()), passesReplaced(c.saved)) << c.what;
        showSiteManager([&] {
            Form5->ListView1->selectRow(1);
            prompts_->dialogActs([](QDialog&) { QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton); });
            click(Form5->BitBtn5);
            // The Latin-1 values have been through the text fields of Form2 and must come back as
            // the same bytes.
            EXPECT_EQ(row(1), rowOf(latin1)) << c.what;
        });
        EXPECT_EQ(passesReplaced(fileText()), passesReplaced(c.saved)) << c.what;
    }
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(" | ").toStdString();
}

// The window opens with ann and adds bob, while the file on disk changes to ann and cid. Closing
// must merge the two: ann stays in section 0, bob takes section 1, cid moves to section 2, the
// count becomes 3, and a message names the site that was taken in.
TEST_F(SiteManagerTest, SitesAnotherProgramAddsWhileTheListIsOpenAreKept)
{
    writeFile("[NumberOfItems]\nN=1\n\n" + section(0, ann, protect(ann.password)));
    showSiteManager([&] {
        enterInForm2(bob);
        click(Form5->BitBtn1);
        // A second window stores a site of its own meanwhile.
        writeFile("[NumberOfItems]\nN=2\n\n" + section(0, ann, protect(ann.password)) + "\n" + section(1, cid, cid.password));
    });
    // Bob's row is saved where the other program had put cid: cid's mode is not left to bob.
    Site bobOverCid = bob;
    bobOverCid.passive = "0";
    EXPECT_EQ(withPasswordsOpened(fileText()), "[NumberOfItems]\nN=3\n\n" + section(0, ann, "<" + ann.password + ">") + "\n" +
                                                   section(1, bobOverCid, "<" + bob.password + ">") + "\n" +
                                                   section(2, cid, "<" + cid.password + ">"));
    ASSERT_EQ(prompts_->messages().size(), 1);
    EXPECT_TRUE(prompts_->messages()[0].contains(QStringLiteral("three.example"))) << prompts_->messages()[0].toStdString();
    // A site the user deleted stays deleted when the other program left it as it was.
    showSiteManager([&] {
        Form5->ListView1->selectRow(0);
        prompts_->answer();
        click(Form5->BitBtn2);
    });
    const Lines saved = linesOf(fileText());
    ASSERT_GE(saved.size(), 5u);
    EXPECT_EQ(saved[1], "N=2");
    EXPECT_EQ(saved[4], "Host=two.example");
}

// Opening a FIFO for reading normally waits until something opens it for writing, so the window
// could hang here instead of reporting an error. The list stays empty and adding is disabled, as
// for a count that does not read.
TEST_F(SiteManagerTest, ASettingsFileThatIsNoRegularFileIsRefusedAndLeftAlone)
{
    std::filesystem::create_directories(iniFile().parent_path());
    ASSERT_EQ(::mkfifo(iniFile().c_str(), 0600), 0);
    showSiteManager([] {
        EXPECT_EQ(Form5->RowCount(), 0);
        EXPECT_FALSE(Form5->BitBtn1->isEnabled());
    });
    EXPECT_EQ(prompts_->errors(), QStringList{QStringLiteral("Cannot open file %1: a FIFO.").arg(QString::fromStdString(iniFile().string()))});
    struct stat st {};
    // lstat looks at the entry itself and does not follow a link, so it shows that the FIFO was
    // not replaced by a file or a link.
    ASSERT_EQ(::lstat(iniFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::filesystem::remove(iniFile());
}

// One showing of the dialog is enough to take the key file from 0644, readable by all users, to
// 0600. The site is still listed, and the message gives both the old and the new mode.
TEST_F(SiteManagerTest, AKeyOthersCouldReadIsMadePrivateAndTheUserIsTold)
{
    writeFile("[NumberOfItems]\nN=1\n\n" + section(0, ann, protect(ann.password)));
    const auto key = platform::ProtectedValues::defaultKeyFile();
    ::chmod(key.c_str(), 0644);
    showSiteManager([] { EXPECT_EQ(Form5->RowCount(), 1); });
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask drops the file type and keeps all the permission bits, special ones included, so
    // the mode must be exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(prompts_->messages(),
              QStringList{QStringLiteral("%1 был доступен другим пользователям (права 0644); права исправлены на 0600.")
                              .arg(QString::fromStdString(key.string()))});
}

// Adds to the scripted session a login that starts from the site list. A test that expects a
// connection must lay out the server's script and start it before calling connectToFirstSite,
// since the click in there runs the whole way through the dialog to the login.
class ConnectFromSiteTest : public SessionTest {
protected:
    // Picks row 0 of the stored sites by double-click, as a user would.
    void connectToFirstSite(const Site& s)
    {
        writeFile("[NumberOfItems]\nN=1\n" + section(0, s, s.password));
        prompts_->dialogActs([](QDialog&) {
            // Worked out inside the callback, because the row exists only once the dialog has
            // opened and read the file.
            const QRect cell = Form5->ListView1->visualRect(Form5->ListView1->model()->index(0, 0));
            // A real double-click presses first, and that press selects the row.
            QTest::mouseClick(Form5->ListView1->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(Form5->ListView1->viewport(), Qt::LeftButton, {}, cell.center());
        });
        QTest::mouseClick(Form1->SiteManagerButton, Qt::LeftButton);
    }
};

TEST_F(ConnectFromSiteTest, TheChosenSiteLogsInGoesDirectWithoutTheProxyFlagAndOpensItsFolder)
{
    // The script follows the order in which the window will send its commands, and is complete
    // before the server starts.
    login();
    server.expect("CWD pub").send("250 ok\r\n");
    listing(FileLine + "readme.txt\r\n", true);
    quit();
    server.start();
    // A proxy from an earlier connection must not be used for a site that has none.
    Form1->NMFTP1->Proxy = "127.0.0.2";
    Form1->NMFTP1->ProxyPort = 1;

    // The site carries a proxy of its own, but its flag is "0". Neither that one nor the one left
    // on the session may be used, so afterwards the proxy must be empty and its port 0.
    connectToFirstSite({"127.0.0.1", "pub", std::to_string(server.port()), "user", "secret", "0", "127.0.0.3", "2", "", ""});
    EXPECT_EQ(files(), Lines{"readme.txt"});
    EXPECT_EQ(history(), (QStringList{"/", "/pub"}));
    EXPECT_EQ(status(), QStringLiteral("ChangeDir success"));
    EXPECT_TRUE(Form1->NMFTP1->Proxy.empty());
    EXPECT_EQ(Form1->NMFTP1->ProxyPort, 0);
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(" | ").toStdString();

    disconnectAndCheckScript();
    // The site's folder is opened before anything is listed, so there is one LIST, for pub, and
    // none for the top folder. PORT shows active mode.
    EXPECT_EQ(sentAfterLogin(), (Lines{"FEAT", "TYPE L 8", "CWD pub", "SYST", "PORT *", "LIST", "QUIT"}));
}

TEST_F(ConnectFromSiteTest, APortThatIsNoNumberStopsBeforeConnecting)
{
    connectToFirstSite({"127.0.0.1", "", "twenty-one", "user", "secret", "0", "", "", "", ""});
    EXPECT_EQ(prompts_->errors(), QStringList{QStringLiteral("'twenty-one' is not a valid integer value.")});
    EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
    EXPECT_FALSE(Form1->ListBox1->isEnabled());
    // The host had already been passed on when the port failed to convert, so it holds the site's
    // value although no connection was opened.
    EXPECT_EQ(Form1->NMFTP1->Host, "127.0.0.1");
}

}  // namespace
}  // namespace tolvex::test
