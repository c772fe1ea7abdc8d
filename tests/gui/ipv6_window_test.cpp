// The window reaches a server that listens on ::1 only, typed as the address is written or in
// brackets, in either mode.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"
#include "tests/support/RealFtpServer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// The bool parameter is the state PassiveBox gets, so every test of this class runs once in active
// and once in passive mode.
class Ipv6Window : public WindowTest, public ::testing::WithParamInterface<bool> {
protected:
    // The member six is built before this body runs, so the file is in place before a test
    // connects and asks for a listing.
    Ipv6Window() { six.files().write("a.txt", "over six"); }

    RealFtpServer six{RealFtpServer::OnIpv6{}};
};

INSTANTIATE_TEST_SUITE_P(Modes, Ipv6Window, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Passive" : "Active"); });

TEST_P(Ipv6Window, ListsAndDownloadsAtTheLiteralAddress)
{
    // Both rounds use the same window and server, so the end of each round has to put back what
    // the next one relies on.
    for (const char* host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        prompts_->dialogResult(QDialog::Accepted, [&](QDialog&) {
            Form2->PassiveBox->setChecked(GetParam());
            Form2->SetSecurity(TFtpSecurity::None);
            Form2->HostTxt->setText(QString::fromLatin1(host));
            Form2->PortTxt->setText(QString::number(six.port()));
            Form2->UserTxt->setText(QString::fromStdString(six.user()));
            Form2->PassTxt->setText(QString::fromStdString(six.password()));
        });
        QTest::mouseClick(Form1->QuickConnectButton, Qt::LeftButton);
        // A wrong listing ends the test here, before row 0 is selected in a list that may be
        // empty.
        ASSERT_EQ(files(), Lines{"a.txt"}) << six.log();
        Form1->ListView1->setSelected(0, true);
        prompts_->answer();
        asEvent([] { Form1->DownloadButtonClick(); });
        EXPECT_EQ(local_.read("a.txt"), "over six");
        EXPECT_EQ(status(), QStringLiteral("Download success"));
        EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
        QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
        // Without this removal the second round could read the first round's copy and pass without
        // having downloaded anything.
        std::filesystem::remove(local_.path() / "a.txt");
    }
}

}  // namespace
}  // namespace tolvex::test
