// Quick connect's host box takes an address written whole: its port wins over the port box, an
// ftp:// address's folder over the folder box, and an address that cannot be one is refused
// with its reason before anything connects.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "tests/gui/support/Session.h"
#include "tests/gui/support/SiteManagerFixture.h"
#include "tests/support/RealFtpServer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace tolvex::test {
namespace {

class HostFieldTest : public WindowTest {
protected:
    HostFieldTest()
    {
        six.files().write("pub/six.txt", "6");
        four.files().write("pub/four.txt", "4");
    }

    RealFtpServer six{RealFtpServer::OnIpv6{}};
    RealFtpServer four{RealFtpServer::Limits{}};

    // Quick connect with host and the other boxes as given, confirmed with its OK button.
    void typeAndConfirm(const QString& host, const QString& port, const QString& folder, const RealFtpServer& server)
    {
        prompts_->dialogActs([&](QDialog&) {
            Form2->PassiveBox->setChecked(true);
            Form2->SetSecurity(TFtpSecurity::None);
            Form2->HostTxt->setText(host);
            Form2->PortTxt->setText(port);
            Form2->RemoteDir->setText(folder);
            Form2->UserTxt->setText(QString::fromStdString(server.user()));
            Form2->PassTxt->setText(QString::fromStdString(server.password()));
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        QTest::mouseClick(Form1->QuickConnectButton, Qt::LeftButton);
    }
};

TEST_F(HostFieldTest, AnAddressTypedWholeReachesItsServerPortAndFolder)
{
    const QString p6 = QString::number(six.port());
    const QString p4 = QString::number(four.port());
    struct Case {
        QString host, port, folder;
        const RealFtpServer& server;
        std::string connectedHost;
        std::vector<std::string> shown;  // the files of the folder entered
    };
    const Case cases[] = {
        {"::1", p6, "pub", six, "::1", {"six.txt"}},
        {"[::1]:" + p6, "1", "pub", six, "::1", {"six.txt"}},
        {"127.0.0.1:" + p4, "1", "pub", four, "127.0.0.1", {"four.txt"}},
        {"ftp://[::1]:" + p6 + "/pub", "1", "elsewhere", six, "::1", {"six.txt"}},
        {"ftp://127.0.0.1:" + p4 + "/pub", "1", "", four, "127.0.0.1", {"four.txt"}},
        // Without a folder in it the folder box stands, without a port the port box.
        {"ftp://[::1]", p6, "pub", six, "::1", {"six.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        typeAndConfirm(c.host, c.port, c.folder, c.server);
        EXPECT_EQ(Form1->NMFTP1->Host, c.connectedHost);
        EXPECT_EQ(Form1->NMFTP1->Port, c.server.port());
        EXPECT_EQ(files(), c.shown) << six.log() << four.log();
        EXPECT_EQ(history(), (QStringList{"/", "/pub"}));
        EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
        QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    }
}

TEST_F(HostFieldTest, AnAddressThatCannotBeOneIsRefusedAndTheDialogStaysOpen)
{
    struct Case {
        QString host;
        QString says;
    };
    const Case cases[] = {
        {"[::1]:99999", "needs a port from 1 to 65535, not '99999'"},
        {"ftp.example.org:0", "needs a port from 1 to 65535, not '0'"},
        {"ftp.example.org:", "needs a port from 1 to 65535, not ''"},
        {"ftp.example.org:21a", "needs a port from 1 to 65535, not '21a'"},
        {"[::1", "no ']' after the '['"},
        {"ftp://ann:hunter2@ftp.example.org/", "no password in the address"},
        {"sftp://ftp.example.org", "only ftp:// addresses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        const qsizetype before = prompts_->errors().size();
        bool stayedOpen = false;
        prompts_->dialogActs([&](QDialog&) {
            Form2->HostTxt->setText(c.host);
            Form2->UserTxt->setText(QStringLiteral("tester"));
            Form2->PassTxt->setText(QStringLiteral("secret"));
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
            stayedOpen = Form2->isVisible();
            EXPECT_EQ(Form2->HostTxt->text(), c.host);  // as typed, to be mended
        });
        QTest::mouseClick(Form1->QuickConnectButton, Qt::LeftButton);
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(prompts_->errors().size(), before + 1);
        EXPECT_TRUE(prompts_->errors().back().contains(c.says)) << prompts_->errors().back().toStdString();
        EXPECT_FALSE(prompts_->errors().back().contains(QStringLiteral("hunter2")));
        EXPECT_FALSE(Form1->NMFTP1->Connected);
        EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
    }
}

class HostFieldSiteTest : public SiteManagerTest {};

// The site keeps the parts in their own keys, as a site entered box by box would.
TEST_F(HostFieldSiteTest, ASiteEnteredAsOneAddressIsStoredInItsParts)
{
    showSiteManager([&] {
        prompts_->dialogActs([](QDialog&) {
            Form2->HostTxt->setText(QStringLiteral("ftp://ann@[::1]:2121/pub/in"));
            Form2->PortTxt->setText(QStringLiteral("21"));
            Form2->PassTxt->setText(QStringLiteral("secret"));
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        click(Form5->BitBtn1);
        ASSERT_EQ(Form5->RowCount(), 1);
        EXPECT_EQ(row(0), (Lines{"::1", "pub/in", "2121", "ann", "0", "", "", "secret"}));
    });
}

}  // namespace
}  // namespace tolvex::test
