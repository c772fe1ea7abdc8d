// A server that refuses TLS where it was asked for only if offered: the window asks before the
// login goes out unencrypted, a cancel sends no user name, and a stored site keeps the answer
// only when the user asks it to.
#include "app/SecurityIndicator.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "tests/gui/support/Session.h"
#include "tests/gui/support/SiteManagerFixture.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <optional>

namespace tolvex::test {
namespace {

enum class Reply { Continue, ContinueRemembered, Cancel };

class UnencryptedTest : public SessionTest {
protected:
    // The greeting and a refused AUTH TLS.
    ScriptedFtpServer& refusedTls()
    {
        return server.send("220 ready\r\n").expect("AUTH TLS").send("502 Command not implemented\r\n");
    }


    // The next question answered as a user answers it; whether it offered to remember is kept.
    void reply(Reply how, std::function<void()> meanwhile = {})
    {
        prompts_->dialogActs([this, how, meanwhile](QDialog& d) {
            if (meanwhile)
                meanwhile();
            ASSERT_EQ(d.objectName(), QStringLiteral("UnencryptedQuestion"));
            auto* remember = d.findChild<QCheckBox*>(QStringLiteral("RememberBox"));
            offeredToRemember.push_back(remember && remember->isVisibleTo(&d));
            questionTexts.append(static_cast<QMessageBox&>(d).text());
            if (how == Reply::ContinueRemembered)
                remember->setChecked(true);
            auto* proceed = d.findChild<QPushButton*>(QStringLiteral("ContinueButton"));
            if (how != Reply::Cancel)
                return QTest::mouseClick(proceed, Qt::LeftButton);
            // Enter cancels, also with the focus on the button that goes on.
            d.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
            proceed->setFocus();
            QTest::keyClick(proceed, Qt::Key_Return);
        });
    }

    int questionsAsked() const
    {
        int asked = 0;
        for (const Asked& a : prompts_->asked())
            asked += a.kind == Asked::Modal && a.caption == QStringLiteral("UnencryptedQuestion");
        return asked;
    }

    void writeSite(const std::string& keys, const std::string& host = "127.0.0.1")
    {
        const Site site{host, "", std::to_string(server.port()), "user", "secret", "0", "", "", "", ""};
        writeFile("[NumberOfItems]\nN=1\n\n" + section(0, site, site.password) + keys);
    }

    // The site chosen in the site manager, the question answered if it comes.
    void connectToSite(std::optional<Reply> how, std::function<void()> meanwhile = {})
    {
        prompts_->dialogActs([](QDialog&) {
            Form5->ListView1->selectRow(0);
            QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
        });
        if (how)
            reply(*how, std::move(meanwhile));
        QTest::mouseClick(Form1->SiteManagerButton, Qt::LeftButton);
    }

    // Quick connect asking for TLS where offered, the question answered.
    void connectQuickly(Reply how)
    {
        test::quickConnect(*prompts_, server.port(), QString(), QStringLiteral("user"), QStringLiteral("secret"), false,
                           TFtpSecurity::ExplicitIfOffered, [&] { reply(how); });
    }

    std::vector<bool> offeredToRemember;
    QStringList questionTexts;
};

struct QuickCase {
    const char* name;
    bool goOn;
};

void PrintTo(const QuickCase& c, std::ostream* out) { *out << c.name; }

class QuickConnectUnencrypted : public UnencryptedTest, public ::testing::WithParamInterface<QuickCase> {};

TEST_P(QuickConnectUnencrypted, GoesOnOnlyWhenTheUserSaysSoAndNeverOffersToRememberIt)
{
    const bool goOn = GetParam().goOn;
    refusedTls();
    if (goOn) {
        loginAfterGreeting();
        listing(FileLine + "readme.txt\r\n", true);
    }
    quit();
    server.start();
    connectQuickly(goOn ? Reply::Continue : Reply::Cancel);

    EXPECT_EQ(questionsAsked(), 1);
    EXPECT_EQ(offeredToRemember, std::vector<bool>{false});
    ASSERT_EQ(questionTexts.size(), 1u);
    EXPECT_TRUE(questionTexts[0].contains(QStringLiteral("127.0.0.1:%1").arg(server.port()))) << questionTexts[0].toStdString();
    EXPECT_TRUE(questionTexts[0].contains(QStringLiteral("502 Command not implemented"))) << questionTexts[0].toStdString();
    if (goOn) {
        EXPECT_EQ(files(), Lines{"readme.txt"});
        EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(" | ").toStdString();
        EXPECT_TRUE(Form1->SecurityIcon->isVisibleTo(Form1));
        EXPECT_FALSE(Form1->SecurityIcon->encrypted());
        EXPECT_EQ(Form1->SecurityIcon->accessibleName(), QStringLiteral("Соединение не зашифровано"));
        disconnectAndCheckScript();
    } else {
        EXPECT_TRUE(server.join());
        expectScriptPlayed(server);
        EXPECT_EQ(server.commands(), (Lines{"AUTH TLS", "QUIT"}));
        ASSERT_EQ(prompts_->errors().size(), 1);
        EXPECT_TRUE(prompts_->errors()[0].contains(QStringLiteral("not continued without encryption")))
            << prompts_->errors()[0].toStdString();
        // Nothing is connected: the user starts again where he started.
        EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
        EXPECT_FALSE(Form1->DisconnectButton->isEnabled());
    }
    EXPECT_FALSE(Form1->SecurityIcon->isVisibleTo(Form1));
}

INSTANTIATE_TEST_SUITE_P(Answers, QuickConnectUnencrypted,
                         ::testing::Values(QuickCase{"cancelled", false}, QuickCase{"continued", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SiteCase {
    const char* name;
    Reply first;
    bool askedAgain;
};

void PrintTo(const SiteCase& c, std::ostream* out) { *out << c.name; }

class SiteUnencrypted : public UnencryptedTest, public ::testing::WithParamInterface<SiteCase> {};

// Connected twice: the second connect asks again unless the first answer was to be remembered,
// which the site list then keeps right after the site's encryption.
TEST_P(SiteUnencrypted, KeepsTheAnswerOnlyWhenAskedTo)
{
    const SiteCase& c = GetParam();
    writeSite("Passive=0\nSecurity=auto\n");
    for (int session = 0; session < 2; ++session) {
        if (session > 0)
            server.acceptControl();
        refusedTls();
        loginAfterGreeting();
        listing(FileLine + "readme.txt\r\n", true);
        quit();
    }
    server.start();
    connectToSite(c.first);
    EXPECT_EQ(files(), Lines{"readme.txt"});
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    const std::string kept = fileText();
    EXPECT_EQ(kept.ends_with("Security=auto\nPlain_allowed=1\n"), c.first == Reply::ContinueRemembered) << kept;

    connectToSite(c.askedAgain ? std::optional(Reply::Continue) : std::nullopt);
    EXPECT_EQ(files(), Lines{"readme.txt"});
    disconnectAndCheckScript();
    EXPECT_EQ(questionsAsked(), c.askedAgain ? 2 : 1);
    EXPECT_EQ(offeredToRemember.front(), true);
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, SiteUnencrypted,
                         ::testing::Values(SiteCase{"remembered", Reply::ContinueRemembered, false},
                                           SiteCase{"forThisConnectionOnly", Reply::Continue, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The list is closed while a site connects: an answer kept then goes only to the server it was
// given for, not to one another program stored in the site's place meanwhile.
TEST_F(UnencryptedTest, AnAnswerIsNotKeptForAnotherServerStoredInTheSitesPlace)
{
    writeSite("Security=auto\n");
    refusedTls();
    loginAfterGreeting();
    listing(FileLine + "readme.txt\r\n", true);
    quit();
    server.start();
    connectToSite(Reply::ContinueRemembered, [this] { writeSite("Security=auto\n", "elsewhere.example"); });
    EXPECT_EQ(files(), Lines{"readme.txt"});
    disconnectAndCheckScript();
    const std::string kept = fileText();
    EXPECT_NE(kept.find("Host=elsewhere.example"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("Plain_allowed"), std::string::npos) << kept;
}

}  // namespace
}  // namespace tolvex::test
