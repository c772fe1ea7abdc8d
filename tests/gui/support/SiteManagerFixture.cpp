/*
 * Builds, stores and reads back the site list's settings text for the tests, and drives the site
 * dialogs through real clicks. A test can compose text with section, put it on disk with
 * writeFile, work in the dialog inside showSiteManager, and compare fileText or
 * withPasswordsOpened with what it expects. Both password helpers use the default key file, so a
 * value sealed by one opens in the other. row and rowOf put a displayed row and a Site into the
 * same order, which lets the two be compared directly.
 */
#include "tests/gui/support/SiteManagerFixture.h"

#include "app/SecurityChoice.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "platform/ProtectedValue.h"
#include "platform/UserFiles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <iterator>
#include <sstream>

namespace tolvex::test {

std::filesystem::path iniFile() { return platform::configFolder() / "tolvex.ini"; }

std::string fileText()
{
    std::ifstream in(iniFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& text)
{
    std::filesystem::create_directories(iniFile().parent_path());
    std::ofstream(iniFile(), std::ios::binary) << text;
}

// The newline that ends the text adds no empty line: "a\nb\n" gives two lines. A carriage return
// would stay in its line.
Lines linesOf(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::optional<std::string> opened(const std::string& stored)
{
    return platform::ProtectedValues(platform::ProtectedValues::defaultKeyFile()).unprotect(stored);
}

std::string protect(const std::string& plain)
{
    return platform::ProtectedValues(platform::ProtectedValues::defaultKeyFile()).protect(plain);
}

std::string withPasswordsOpened(const std::string& text)
{
    std::string shown;
    for (const std::string& line : linesOf(text)) {
        // Only the start of the line is matched, and "Pass_keyring=" fails at its fifth character,
        // so the reference line passes through unchanged.
        if (line.rfind("Pass=", 0) != 0 || line == "Pass=") {
            shown.append(line).append("\n");
            continue;
        }
        const std::string stored = line.substr(5);
        EXPECT_TRUE(platform::ProtectedValues::isProtected(stored)) << line;
        // A value that cannot be opened becomes readable text, so the caller's comparison fails
        // with the cause in view.
        shown.append("Pass=<").append(opened(stored).value_or("does not open")).append(">\n");
    }
    return shown;
}

std::string section(int n, const Site& s, const std::string& pass, const std::string& reference)
{
    std::ostringstream out;
    out << "[Host_" << n << "]\nHost=" << s.host << "\nRemoteDir=" << s.folder << "\nHost_port=" << s.port
        << "\nUser=" << s.user << "\nPass=" << pass << "\nCheck=" << s.check << "\nProxy=" << s.proxy
        << "\nProxy_port=" << s.proxyPort << "\n";
    if (!reference.empty())
        out << "Pass_keyring=" << reference << "\n";
    if (!s.passive.empty())
        out << "Passive=" << s.passive << "\n";
    if (!s.security.empty())
        out << "Security=" << s.security << "\n";
    return out.str();
}

const Site ann{"ftp.one.org", "/pub", "21", "ann", "первый пароль", "0", "", "", "1", ""};
const Site bob{"two.example", "", "2121", "bob", "second secret", "1", "proxy.lan", "8021", "", ""};
const Site cid{"three.example", "in", "21", "cid", "third secret", "0", "", "", "1", ""};

SiteManagerTest::SiteManagerTest() { createForms(); }

int SiteManagerTest::showSiteManager(const std::function<void()>& act)
{
    // Queued before ShowModal, which returns only once the dialog has closed. The result stays -1
    // if the event never gets that far.
    prompts_->dialogActs([&](QDialog&) { act(); });
    int result = -1;
    asEvent([&] { result = Form5->ShowModal(); });
    return result;
}

void SiteManagerTest::enterInForm2(const Site& s)
{
    // The site is captured by value because the dialog appears after this method has returned.
    prompts_->dialogActs([s](QDialog&) {
        Form2->HostTxt->setText(QString::fromStdString(s.host));
        Form2->RemoteDir->setText(QString::fromStdString(s.folder));
        Form2->PortTxt->setText(QString::fromStdString(s.port));
        Form2->UserTxt->setText(QString::fromStdString(s.user));
        Form2->PassTxt->setText(QString::fromStdString(s.password));
        Form2->CheckBox1->setChecked(s.check == "1");
        Form2->PassiveBox->setChecked(s.passive == "1");
        Form2->SetSecurity(securityOfWord(s.security));
        Form2->ProxyTxt->setText(QString::fromStdString(s.proxy));
        Form2->PPortTxt->setText(QString::fromStdString(s.proxyPort));
        QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
    });
}

void SiteManagerTest::click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

Lines SiteManagerTest::row(int i)
{
    Lines texts{Form5->Caption(i)};
    for (int k = 0; k < 6; ++k)
        texts.push_back(Form5->SubText(i, k));
    // The password is in none of the sub-texts, so it comes from the main window's list at the
    // same index; at() throws if that list is shorter.
    texts.push_back(Form1->SitePasswords.at(std::size_t(i)));
    return texts;
}

// The order must follow row: caption, six sub-texts, password. Passive and security are not
// compared.
Lines SiteManagerTest::rowOf(const Site& s) { return {s.host, s.folder, s.port, s.user, s.check, s.proxy, s.proxyPort, s.password}; }

}  // namespace tolvex::test
