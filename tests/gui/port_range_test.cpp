// A port no connection can use, typed in quick connect or stored in the site list, is refused
// before connecting instead of wrapping round to another port.
#include "app/PortNumber.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "platform/UserFiles.h"
#include "tests/gui/support/GuiTest.h"
#include "tests/support/ErrorOf.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <fstream>

namespace tolvex::test {
namespace {

// Feeds unusable ports to the window in two ways, through the quick connect dialog and through a
// stored site, and expects one error and no connection from each. The forms are created but not
// shown, and the prompts_ helper fills the dialogs and collects the errors. The limits of
// portNumber() itself are checked at the end.
class PortRangeTest : public GuiTest {
protected:
    PortRangeTest() { createForms(); }

    // The proxy address is filled in even when the proxy is off, so the check box alone decides
    // whether the proxy's port counts.
    void quickConnectWith(const QString& port, bool proxy, const QString& proxyPort)
    {
        prompts_->dialogResult(QDialog::Accepted, [=](QDialog&) {
            Form2->HostTxt->setText(QStringLiteral("127.0.0.1"));
            Form2->PortTxt->setText(port);
            Form2->UserTxt->setText(QStringLiteral("u"));
            Form2->PassTxt->setText(QStringLiteral("p"));
            Form2->CheckBox1->setChecked(proxy);
            Form2->ProxyTxt->setText(QStringLiteral("127.0.0.1"));
            Form2->PPortTxt->setText(proxyPort);
        });
        QTest::mouseClick(Form1->QuickConnectButton, Qt::LeftButton);
    }

    // The port is written as text, so a value such as -21 reaches the file unchanged. The
    // temporary stream closes the file before the click that leads to its being read.
    void connectToStoredSite(const QString& port, bool proxy, const QString& proxyPort)
    {
        std::filesystem::create_directories(platform::configFolder());
        std::ofstream(platform::configFolder() / "tolvex.ini")
            << "[NumberOfItems]\nN=1\n[Host_0]\nHost=127.0.0.1\nHost_port=" << port.toStdString() << "\nUser=u\nPass=p\nCheck="
            << (proxy ? "1" : "0") << "\nProxy=127.0.0.1\nProxy_port=" << proxyPort.toStdString() << "\n";
        prompts_->dialogActs([](QDialog&) {
            Form5->ListView1->selectRow(0);
            QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
        });
        QTest::mouseClick(Form1->SiteManagerButton, Qt::LeftButton);
    }
};

TEST_F(PortRangeTest, APortOutsideOneTo65535IsRefusedBeforeConnecting)
{
    // Cut to 16 bits, 67900 would become 2364, -21 would become 65515 and 65536, the first value
    // past the top, would become 0.
    struct Case {
        bool stored;
        const char* port;
        bool proxy;
        const char* proxyPort;
        const char* error;
    } cases[] = {
        {false, "67900", false, "", "Порт 67900 вне допустимых пределов 1–65535."},
        {false, "0", false, "", "Порт 0 вне допустимых пределов 1–65535."},
        {false, "21", true, "70000", "Порт 70000 вне допустимых пределов 1–65535."},
        {true, "67900", false, "", "Порт 67900 вне допустимых пределов 1–65535."},
        {true, "-21", false, "", "Порт -21 вне допустимых пределов 1–65535."},
        {true, "21", true, "65536", "Порт 65536 вне допустимых пределов 1–65535."},
    };
    for (const Case& c : cases) {
        // A known port is set so that a refused one that was stored anyway would show up below.
        Form1->NMFTP1->Port = 21;
        // Errors pile up over the loop, so each case counts from where the last one ended.
        const qsizetype before = prompts_->errors().size();
        if (c.stored)
            connectToStoredSite(QString::fromUtf8(c.port), c.proxy, QString::fromUtf8(c.proxyPort));
        else
            quickConnectWith(QString::fromUtf8(c.port), c.proxy, QString::fromUtf8(c.proxyPort));
        ASSERT_EQ(prompts_->errors().size(), before + 1) << c.port << " " << c.proxyPort;
        EXPECT_EQ(prompts_->errors().last(), QString::fromUtf8(c.error));
        // Nothing was connected: the window is still in its disconnected state.
        EXPECT_TRUE(Form1->QuickConnectButton->isEnabled()) << c.port;
        EXPECT_FALSE(Form1->DisconnectButton->isEnabled()) << c.port;
        // With a proxy the bad value is the proxy's port and the site's own is 21 already, so this
        // comparison would prove nothing.
        if (!c.proxy) {
            EXPECT_EQ(Form1->NMFTP1->Port, 21) << c.port;
        }
    }
    // Both ends of the range are allowed and spaces around the number are ignored. Text that is no
    // number gets a different error from the range one.
    EXPECT_EQ(portNumber("1"), 1);
    EXPECT_EQ(portNumber(" 65535 "), 65535);
    EXPECT_EQ(errorOf([] { portNumber("port"); }), "'port' is not a valid integer value");
}

}  // namespace
}  // namespace tolvex::test
