// The data connection's mode in the window: quick connect and new sites start passive, a site
// stored without the mode stays active, and a passive listing follows the engine's EPSV, PASV
// and address rules.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "platform/UserFiles.h"
#include "tests/gui/support/Session.h"
#include "tests/support/ChildProcess.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <iterator>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// The site list goes through this one file: writeSites() fills it before the site manager is
// opened, and fileText() reads back what the dialog stored.
std::filesystem::path iniFile() { return platform::configFolder() / "tolvex.ini"; }

std::string fileText()
{
    std::ifstream in(iniFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeSites(const std::string& sections)
{
    // An ofstream does not create missing folders. The stream below is a temporary, so it is
    // flushed and closed at the end of its statement, before the window can read the file.
    std::filesystem::create_directories(iniFile().parent_path());
    std::ofstream(iniFile(), std::ios::binary) << sections;
}

// The mode comes as a whole line including its newline, so an empty string yields a section
// without the key at all, which differs from Passive=0.
std::string site(int n, std::uint16_t port, const std::string& passiveLine)
{
    return "[Host_" + std::to_string(n) + "]\nHost=127.0.0.1\nRemoteDir=\nHost_port=" + std::to_string(port) +
           "\nUser=user\nPass=secret\nCheck=0\nProxy=\nProxy_port=\n" + passiveLine;
}

// Tests queue the whole server script first, start the server, and only then drive the window; the
// script is checked at the disconnect.
class PassiveModeTest : public SessionTest {
protected:
    // Covers the part from LIST on. The script must already have opened a listener with
    // listenPassive(), because acceptData() takes the connection that the client makes to it.
    ScriptedFtpServer& passiveListing(const std::string& data)
    {
        return server.expect("LIST").send("150 Here it comes\r\n").acceptData().sendData(data).closeData().send("226 Done\r\n");
    }

    // The action is registered before the click, since the click opens the dialog that it has to
    // operate.
    void connectToRow(int row)
    {
        prompts_->dialogActs([row](QDialog&) {
            Form5->ListView1->selectRow(row);
            QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
        });
        QTest::mouseClick(Form1->SiteManagerButton, Qt::LeftButton);
    }
};

TEST_F(PassiveModeTest, QuickConnectStartsPassiveAndAPasvAddressElsewhereStillReachesTheServer)
{
    login().expect("SYST").send("215 UNIX Type: L8\r\n");
    // EPSV not understood: PASV, whose address names another host; the data goes to the server.
    server.expect("EPSV").send("500 EPSV not understood\r\n").expect("PASV").listenPassive(pasvReply("10,9,8,7"));
    passiveListing(FileLine + "readme.txt\r\n");
    quit();
    server.start();

    test::quickConnect(*prompts_, server.port(), QString(), QStringLiteral("user"), QStringLiteral("secret"), true);
    EXPECT_EQ(files(), Lines{"readme.txt"});
    EXPECT_EQ(status(), QStringLiteral("List success"));
    EXPECT_TRUE(Form1->NMFTP1->Passive);
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(" | ").toStdString();
    disconnectAndCheckScript();
    // The exact list also shows that EPSV is tried first, PASV once after its refusal, and LIST
    // sent a single time.
    EXPECT_EQ(sentAfterLogin(), (Lines{"FEAT", "TYPE L 8", "SYST", "EPSV", "PASV", "LIST", "QUIT"}));
}

// One mode and the advice expected at the end of its error text.
struct DataFailure {
    const char* name;
    bool passive;
    const char* note;
};

// The base fixture is already a GoogleTest test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DataFailureTest : public PassiveModeTest, public ::testing::WithParamInterface<DataFailure> {};

// The error says the data connection could not be made and names the other mode; a later
// error of another command has no such note.
TEST_P(DataFailureTest, AFailedDataConnectionSuggestsTheOtherModeOnce)
{
    login().expect("SYST").send("215 UNIX Type: L8\r\n");
    if (GetParam().passive) {
        // The reply announces this unused port and ignores the one the script really listens on,
        // so the client's data connection is refused.
        const std::uint16_t refused = freeLoopbackPort();
        server.expect("EPSV").listenPassive([refused](std::uint16_t) {
            return "229 Entering Extended Passive Mode (|||" + std::to_string(refused) + "|)\r\n";
        });
    } else {
        // The server cannot reach the client: it says so instead of connecting.
        server.expectAny().send("200 PORT ok\r\n").expect("LIST").send("150 Opening\r\n")
            .send("425 Can't open data connection\r\n");
    }
    // A second failing command is scripted to show that the note belongs to the data connection's
    // error and is not carried over to the next one.
    server.expect("CWD missing").send("550 No such folder\r\n");
    quit();
    server.start();

    test::quickConnect(*prompts_, server.port(), QString(), QStringLiteral("user"), QStringLiteral("secret"), GetParam().passive);
    ASSERT_EQ(prompts_->errors().size(), 1) << prompts_->errors().join(" | ").toStdString();
    // Only the end is compared: the error's own text comes first, then an empty line, then the
    // note.
    EXPECT_TRUE(prompts_->errors()[0].endsWith(QStringLiteral("\n\n") + QString::fromUtf8(GetParam().note)))
        << prompts_->errors()[0].toStdString();
    // A failed data connection must leave the control connection open, or the ChangeDir() below
    // would have nothing to travel on.
    EXPECT_TRUE(Form1->NMFTP1->Connected);

    asEvent([] { Form1->NMFTP1->ChangeDir("missing"); });
    ASSERT_EQ(prompts_->errors().size(), 2);
    // Full equality here, unlike the first error, proves that nothing was appended to the server's
    // reply.
    EXPECT_EQ(prompts_->errors()[1], QStringLiteral("550 No such folder\r\n"));
    disconnectAndCheckScript();
}

// The last argument names the tests after the cases. GoogleTest accepts only letters, digits and
// underscores there, hence the run-together names.
INSTANTIATE_TEST_SUITE_P(
    Modes, DataFailureTest,
    ::testing::Values(
        DataFailure{"passiveConnectRefused", true,
                    "Не удалось открыть соединение для передачи данных с сервером (пассивный режим). "
                    "Попробуйте активный режим: снимите «Пассивный режим» в настройках соединения."},
        DataFailure{"activeNeverArrives", false,
                    "Сервер не смог открыть соединение для передачи данных с этим компьютером (активный режим). "
                    "Попробуйте пассивный режим: отметьте «Пассивный режим» в настройках соединения."}),
    [](const auto& info) { return std::string(info.param.name); });

// The line as it stands in the file and the mode that must result; an absent key counts as active.
struct StoredMode {
    const char* name;
    const char* passiveLine;
    bool passive;
};

class StoredModeTest : public PassiveModeTest, public ::testing::WithParamInterface<StoredMode> {};

TEST_P(StoredModeTest, ASiteConnectsInTheModeItWasStoredWith)
{
    login().expect("SYST").send("215 UNIX Type: L8\r\n");
    if (GetParam().passive) {
        server.expect("EPSV").listenPassive(epsvReply());
        passiveListing(FileLine + "readme.txt\r\n");
    } else {
        listing(FileLine + "readme.txt\r\n");
    }
    quit();
    server.start();
    // The section carries the server's port, so it is written after start(), and it must be in
    // place before the site manager is opened.
    writeSites("[NumberOfItems]\nN=1\n\n" + site(0, server.port(), GetParam().passiveLine));
    connectToRow(0);
    EXPECT_EQ(files(), Lines{"readme.txt"});
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(" | ").toStdString();
    disconnectAndCheckScript();
    // The active case has PORT where the passive one has EPSV. The star stands for its arguments,
    // which depend on the client's data port.
    EXPECT_EQ(sentAfterLogin(), (Lines{"FEAT", "TYPE L 8", "SYST", GetParam().passive ? "EPSV" : "PORT *", "LIST", "QUIT"}));
}

INSTANTIATE_TEST_SUITE_P(Sites, StoredModeTest,
                         ::testing::Values(StoredMode{"passive", "Passive=1\n", true}, StoredMode{"active", "Passive=0\n", false},
                                           StoredMode{"storedBeforeTheKey", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PassiveModeTest, TheSiteManagerShowsAndStoresTheModeAndKeepsAnOldSiteWithoutTheKey)
{
    writeSites("[NumberOfItems]\nN=2\n\n" + site(0, 21, "") + "\n" + site(1, 2121, "Passive=1\n"));
    std::vector<bool> shown;
    // Dialogs are nested here: this action works in the site manager, and each inner one is
    // registered just before the click that opens the edit dialog it handles. The box is recorded
    // before it is changed, giving false, true and true.
    prompts_->dialogActs([&](QDialog&) {
        // Edit of the old site, left as it is; edit of the passive one, made active; a new site.
        prompts_->dialogActs([&](QDialog&) {
            shown.push_back(Form2->PassiveBox->isChecked());
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        Form5->ListView1->selectRow(0);
        QTest::mouseClick(Form5->BitBtn5, Qt::LeftButton);
        prompts_->dialogActs([&](QDialog&) {
            shown.push_back(Form2->PassiveBox->isChecked());
            Form2->PassiveBox->setChecked(false);
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        Form5->ListView1->selectRow(1);
        QTest::mouseClick(Form5->BitBtn5, Qt::LeftButton);
        prompts_->dialogActs([&](QDialog&) {
            shown.push_back(Form2->PassiveBox->isChecked());
            Form2->HostTxt->setText(QStringLiteral("new.example"));
            Form2->UserTxt->setText(QStringLiteral("user"));
            Form2->PassTxt->setText(QStringLiteral("secret"));
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        QTest::mouseClick(Form5->BitBtn1, Qt::LeftButton);
        // The rows are read while the site manager is still open; the file is read only after the
        // click on BitBtn3 and the end of the dialog.
        EXPECT_EQ(Form5->RowCount(), 3);
        EXPECT_FALSE(Form5->Passive(0));
        EXPECT_FALSE(Form5->Passive(1));
        EXPECT_TRUE(Form5->Passive(2));
        QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->SiteManagerButton, Qt::LeftButton);
    EXPECT_EQ(shown, (std::vector<bool>{false, true, true}));

    // The mode follows the documented keys; the old site has none still. A new site also
    // keeps its encryption, after the mode.
    const std::string text = fileText();
    // Cuts a section from its header up to the next blank line. The last section has none, so the
    // search gives npos and the end falls back to the text's size less one, dropping the final
    // newline. Either way the result ends without a newline, as the ends_with() checks need. An
    // unknown name gives an empty string.
    const auto sectionOf = [&](const std::string& name) {
        const std::size_t begin = text.find("[" + name + "]");
        const std::size_t end = std::min(text.find("\n\n", begin), text.size() - 1);
        return begin == std::string::npos ? std::string() : text.substr(begin, end - begin);
    };
    EXPECT_EQ(sectionOf("Host_0").find("Passive"), std::string::npos) << text;
    EXPECT_TRUE(sectionOf("Host_1").ends_with("Proxy_port=\nPassive=0")) << text;
    EXPECT_TRUE(sectionOf("Host_2").ends_with("Proxy_port=\nPassive=1\nSecurity=auto")) << text;
}

}  // namespace
}  // namespace tolvex::test
