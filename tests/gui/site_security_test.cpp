// A site's encryption in the site list: each choice shown and stored as it was, a site stored
// before the key stays plain FTP and keeps no key, a new site asks for TLS, and the answer to go
// on unencrypted never passes to another server.
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "tests/gui/support/SiteManagerFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace tolvex::test {
namespace {

Site at(const std::string& host, const std::string& security, const std::string& passive = "1")
{
    return Site{host, "", "21", "user", "pw", "0", "", "", passive, security};
}

std::string sites(const std::vector<std::string>& sections)
{
    std::string text = "[NumberOfItems]\nN=";
    text.append(std::to_string(sections.size())).append("\n");
    for (const std::string& s : sections)
        text.append("\n").append(s);
    return text;
}

class SiteSecurityTest : public SiteManagerTest {
protected:
    // Row row edited in the quick-connect dialog: change runs there before OK.
    void edit(int row, const std::function<void()>& change = {})
    {
        Form5->ListView1->selectRow(row);
        prompts_->dialogActs([change](QDialog&) {
            if (change)
                change();
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        click(Form5->BitBtn5);
    }
};

TEST_F(SiteSecurityTest, EachStoredChoiceIsShownAndSavedAsTheOneItIs)
{
    struct Case {
        std::string stored;  // empty: a site stored before the key
        TFtpSecurity shown;
        std::string saved;
    };
    const std::vector<Case> cases{
        {"none", TFtpSecurity::None, "none"},
        {"auto", TFtpSecurity::ExplicitIfOffered, "auto"},
        {"require", TFtpSecurity::ExplicitRequired, "require"},
        {"implicit", TFtpSecurity::Implicit, "implicit"},
        {"", TFtpSecurity::None, ""},
        {"Require", TFtpSecurity::ExplicitRequired, "require"},
        // Typed by hand and misspelt: never the clear without asking.
        {"requird", TFtpSecurity::ExplicitIfOffered, "auto"},
    };
    std::vector<std::string> before, after;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Site site = at(std::string("h").append(std::to_string(i)), cases[i].stored);
        before.push_back(section(int(i), site, site.password));
        after.push_back(section(int(i), at(site.host, cases[i].saved), "<pw>"));
    }
    writeFile(sites(before));
    std::vector<TFtpSecurity> shown;
    showSiteManager([&] {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(Form5->Security(int(i)), cases[i].shown) << i;
            edit(int(i), [&] { shown.push_back(Form2->Security()); });
        }
    });
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(shown.at(i), cases[i].shown) << cases[i].stored;
    EXPECT_EQ(withPasswordsOpened(fileText()), sites(after));
}

TEST_F(SiteSecurityTest, ANewSiteAsksForTlsAndAChoiceMadeForAnOldSiteIsStored)
{
    const Site old = at("old.example", "", "");
    writeFile(sites({section(0, old, old.password)}));
    std::string portShown;
    showSiteManager([&] {
        // The old site made implicit with the keyboard: its standard port follows.
        edit(0, [&] {
            EXPECT_EQ(Form2->Security(), TFtpSecurity::None);
            Form2->SecurityBox->setFocus();
            QTest::keyClick(Form2->SecurityBox, Qt::Key_End);
            portShown = Form2->PortTxt->text().toStdString();
        });
        prompts_->dialogActs([](QDialog&) {
            EXPECT_EQ(Form2->Security(), TFtpSecurity::ExplicitIfOffered);
            Form2->HostTxt->setText(QStringLiteral("new.example"));
            Form2->UserTxt->setText(QStringLiteral("user"));
            Form2->PassTxt->setText(QStringLiteral("pw"));
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        click(Form5->BitBtn1);
    });
    EXPECT_EQ(portShown, "990");
    Site implicit = at("old.example", "implicit", "");
    implicit.port = "990";
    EXPECT_EQ(withPasswordsOpened(fileText()),
              sites({section(0, implicit, "<pw>"), section(1, at("new.example", "auto"), "<pw>")}));
}

// Going on unencrypted was allowed for a server: the site keeps it while it stays that
// server under that choice, and a section rewritten for another site never inherits it.
TEST_F(SiteSecurityTest, LeaveToGoOnUnencryptedStaysWithItsServer)
{
    const std::string allowed = "Plain_allowed=1\n";
    const Site a = at("a.example", "auto"), b = at("b.example", "auto"), c = at("c.example", "auto"),
               d = at("d.example", "", "");
    const std::string pw = protect("pw");
    writeFile(sites({section(0, a, pw) + allowed, section(1, b, pw) + allowed, section(2, c, pw) + allowed,
                     section(3, d, pw)}));
    showSiteManager([&] {
        EXPECT_TRUE(Form5->PlainAllowed(0));
        EXPECT_FALSE(Form5->PlainAllowed(3));
        edit(1, [] { Form2->RemoteDir->setText(QStringLiteral("/pub")); });
        edit(2, [] { Form2->PortTxt->setText(QStringLiteral("2121")); });
        Form5->ListView1->selectRow(0);
        prompts_->answer();
        click(Form5->BitBtn2);
    });
    Site bMoved = b;
    bMoved.folder = "/pub";
    Site cMoved = c;
    cMoved.port = "2121";
    // d moved into the section c had, which held a mode and an answer of c's; the last
    // section is left as it was, unread.
    std::string expected = "[NumberOfItems]\nN=3\n\n";
    expected.append(section(0, bMoved, "<pw>")).append(allowed).append("\n");
    expected.append(section(1, cMoved, "<pw>")).append("Plain_allowed=0\n\n");
    expected.append(section(2, at("d.example", "none", "0"), "<pw>")).append("Plain_allowed=0\n\n");
    expected.append(section(3, d, "<pw>"));
    EXPECT_EQ(withPasswordsOpened(fileText()), expected);
}

}  // namespace
}  // namespace tolvex::test
