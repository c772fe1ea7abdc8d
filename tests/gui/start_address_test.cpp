// The address the window is started with (an ftp:// link from the desktop): quick connect
// opens filled with it, nothing connects before it is confirmed, and a refused address says why.
#include "app/StartAddress.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "tests/gui/support/Session.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

#include <fstream>

namespace tolvex::test {
namespace {

// Compared as a whole, so one EXPECT_EQ covers the host, port, folder, user, password and the
// anonymous box. The member order is a contract: shown() and the case tables fill the struct by
// position, and a row that gives only five values means the box is not ticked.
struct Fields {
    QString host, port, folder, user, password;
    bool anonymous = false;
    bool operator==(const Fields&) const = default;
};

// GoogleTest prints both sides of a failed comparison through this operator, found because it
// shares a namespace with Fields.
std::ostream& operator<<(std::ostream& out, const Fields& f)
{
    return out << f.host.toStdString() << " " << f.port.toStdString() << " " << f.folder.toStdString() << " "
               << f.user.toStdString() << " " << f.password.toStdString() << (f.anonymous ? " anonymous" : "");
}

Fields shown(const TForm2& form)
{
    return {form.HostTxt->text(), form.PortTxt->text(), form.RemoteDir->text(), form.UserTxt->text(),
            form.PassTxt->text(), form.CheckBox2->isChecked()};
}

class StartAddressTest : public SessionTest {
protected:
    // Goes through asEvent so that an exception leaving openStartAddress takes the route of one
    // leaving a click handler. The event is delivered synchronously, so the scripted dialog has
    // been answered by the time this returns and the tests can check right after it.
    void open(const QString& address)
    {
        asEvent([&] { openStartAddress(*Form1, *Form2, address); });
    }
};

TEST_F(StartAddressTest, QuickConnectOpensFilledWithTheAddressAndNothingConnectsUntilItIsConfirmed)
{
    // Taken from the form, so the expected rows follow whatever password the program uses for
    // anonymous logins.
    const QString anonymousPassword = Form2->AnonymousPassword;
    struct Case {
        QString address;
        Fields expected;
    };
    // A missing port becomes 21, and a missing user becomes anonymous with the box ticked. The
    // slash after the host only separates: "/pub/incoming" fills in "pub/incoming". Escapes decode
    // as UTF-8, so the two bytes %C3%B6 become one "ö". The last row has no scheme and is still
    // taken as FTP.
    const Case cases[] = {
        {"ftp://ann@ftp.example.org:2121/pub/incoming", {"ftp.example.org", "2121", "pub/incoming", "ann", ""}},
        {"FTP://ftp.example.org", {"ftp.example.org", "21", "", "anonymous", anonymousPassword, true}},
        {"ftp://ftp.example.org/", {"ftp.example.org", "21", "", "anonymous", anonymousPassword, true}},
        // The brackets only frame the address in the URL; the host field takes it bare.
        {"ftp://j%C3%B6rg@[::1]:21/%D0%BE%D1%82%D1%87%D1%91%D1%82%20%D0%B3%D0%BE%D0%B4",
         {"::1", "21", "отчёт год", "jörg", ""}},
        {"ann@10.0.0.1:990", {"10.0.0.1", "990", "", "ann", ""}},
    };
    for (const Case& c : cases) {
        // What an earlier quick connect left must not leak into the address's fields.
        Form2->HostTxt->setText(QStringLiteral("old.example.org"));
        Form2->RemoteDir->setText(QStringLiteral("old"));
        Form2->PassTxt->setText(QStringLiteral("old secret"));
        // Stays empty if the dialog never opens, which no expected row matches, so a missing
        // dialog fails the comparison too.
        Fields seen;
        // The fields are read while the dialog is shown; rejecting it afterwards is what lets the
        // checks after the loop prove that filling in alone connects nothing.
        prompts_->dialogResult(QDialog::Rejected, [&](QDialog&) { seen = shown(*Form2); });
        open(c.address);
        EXPECT_EQ(seen, c.expected) << c.address.toStdString();
    }
    EXPECT_FALSE(Form1->NMFTP1->Connected);
    EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
    EXPECT_TRUE(prompts_->errors().isEmpty());
}

// The scheme says how to encrypt, and implicit TLS has a standard port of its own.
TEST_F(StartAddressTest, TheSchemeChoosesTheEncryptionAndImplicitTlsItsPort)
{
    struct Case {
        QString address;
        TFtpSecurity security;
        QString port;
    };
    const Case cases[] = {
        {"ftp://h/", TFtpSecurity::ExplicitIfOffered, "21"},
        {"ftps://ann@h/pub", TFtpSecurity::Implicit, "990"},
        {"FTPS://h:2990", TFtpSecurity::Implicit, "2990"},
        {"ftpes://h", TFtpSecurity::ExplicitRequired, "21"},
        {"h:2121", TFtpSecurity::ExplicitIfOffered, "2121"},
        {"ftps://[::1]/", TFtpSecurity::Implicit, "990"},
    };
    for (const Case& c : cases) {
        // An earlier quick connect's choice must not leak into the address's.
        Form2->SetSecurity(TFtpSecurity::None);
        TFtpSecurity security{};
        QString port;
        prompts_->dialogResult(QDialog::Rejected, [&](QDialog&) {
            security = Form2->Security();
            port = Form2->PortTxt->text();
        });
        open(c.address);
        EXPECT_EQ(security, c.security) << c.address.toStdString();
        EXPECT_EQ(port, c.port) << c.address.toStdString();
    }
    EXPECT_TRUE(prompts_->errors().isEmpty());
}

// The desktop hands the window a link only of a scheme its entry registers: every scheme the
// window opens is registered, and every registered one opens quick connect.
TEST_F(StartAddressTest, TheDesktopEntryRegistersEverySchemeTheWindowOpens)
{
    // An absolute path, because the fixture has moved the current directory to a temporary folder.
    std::ifstream entry(TOLVEX_SOURCE_DIR "/dist/org.tolvex.Tolvex.desktop");
    ASSERT_TRUE(entry);
    QStringList registered;
    // Nine characters are "MimeType=". The rest is split at semicolons, skipping the empty piece
    // after a trailing one, and the part behind the slash is kept: "x-scheme-handler/ftp" gives
    // "ftp".
    for (std::string line; std::getline(entry, line);)
        if (line.rfind("MimeType=", 0) == 0)
            for (const QString& type : QString::fromStdString(line.substr(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts))
                registered.append(type.section(QLatin1Char('/'), 1));
    EXPECT_EQ(registered, (QStringList{"ftp", "ftps", "ftpes"}));
    for (const QString& scheme : registered) {
        // Becomes true only if the dialog ran and its host field held "h", so a scheme that is
        // refused leaves it false.
        bool opened = false;
        prompts_->dialogResult(QDialog::Rejected, [&](QDialog&) { opened = Form2->HostTxt->text() == QStringLiteral("h"); });
        open(scheme + QStringLiteral("://h/"));
        EXPECT_TRUE(opened) << scheme.toStdString();
    }
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
}

// The script follows the order in which the client sends: login, CWD to the address's folder, the
// first listing with its SYST, and QUIT for the disconnect at the end.
TEST_F(StartAddressTest, AConfirmedAddressLogsInAndOpensItsFolder)
{
    login().expect("CWD pub").send("250 ok\r\n");
    listing(FolderLine + "x\r\n", true);
    quit();
    server.start();
    // The address carries no password, so it is typed here. Passive mode goes off because
    // listing() plays the server side of active mode, and encryption goes off because the login
    // script expects USER straight after the greeting, with no AUTH before it.
    prompts_->dialogResult(QDialog::Accepted, [](QDialog&) {
        Form2->PassTxt->setText(QStringLiteral("secret"));
        Form2->PassiveBox->setChecked(false);
        Form2->SetSecurity(TFtpSecurity::None);
    });
    open(QStringLiteral("ftp://user@127.0.0.1:%1/pub").arg(server.port()));
    EXPECT_EQ(history(), (QStringList{"/", "/pub"}));
    EXPECT_EQ(folders(), std::vector<std::string>{"x"});
    EXPECT_FALSE(Form1->QuickConnectButton->isEnabled());
    EXPECT_TRUE(prompts_->errors().isEmpty());
    disconnectAndCheckScript();
}

TEST_F(StartAddressTest, ARefusedAddressSaysWhyAndOpensNothing)
{
    struct Case {
        QString address;
        QString says;
    };
    // The first address is wrong twice, with a password and a cut-off escape, and the password
    // must be the fault reported. A line break is refused after decoding: FTP commands end at CR
    // LF, so "a%0D%0ADELE%20x" as a folder would turn one command into two.
    const Case cases[] = {
        {"ftp://ann:hunter2@h/a%2", "no password in the address"},
        {"sftp://h/", "only ftp:// addresses"},
        {"ftp://h/a%0D%0ADELE%20x", "line break or NUL"},
        {"ftp://ann%0A@h", "line break or NUL"},
        {"ftp://h/a%2", "broken %-escape"},
        {"ftp://:2121/", "needs a host name"},
        {"ftp://h:0/", "needs a port from 1 to 65535"},
        {"ftp://h:99999/", "needs a port from 1 to 65535"},
    };
    for (const Case& c : cases) {
        // Errors pile up over the loop, so each address is measured against the count before it.
        // The ASSERT keeps back() from being called on an empty list.
        const qsizetype before = prompts_->errors().size();
        open(c.address);
        ASSERT_EQ(prompts_->errors().size(), before + 1) << c.address.toStdString();
        const QString said = prompts_->errors().back();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("hunter2")));
    }
    // No dialog answer is queued in this test, so a quick connect that opened anyway would have
    // left its name in this list.
    EXPECT_TRUE(prompts_->unanswered().isEmpty());
    EXPECT_FALSE(Form1->NMFTP1->Connected);
    EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
}

}  // namespace
}  // namespace tolvex::test
