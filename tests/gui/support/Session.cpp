/*
 * Scripts the server's half of an FTP session and reads the window's lists back as plain values. A
 * test chains login(), listing() and quit() in the order the client will send its commands, starts
 * the server, drives the window and ends with disconnectAndCheckScript().
 */
#include "tests/gui/support/Session.h"

#include "app/Unit1.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"

#include <QComboBox>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

namespace tolvex::test {

WindowTest::WindowTest()
{
    createForms();
    Form1->show();
}

ScriptedFtpServer& SessionTest::login()
{
    server.send("220 ready\r\n");
    return loginAfterGreeting();
}

// Separate from login() so that a test can script a greeting of its own first. FEAT is refused, so
// the client has to carry on without a feature list.
ScriptedFtpServer& SessionTest::loginAfterGreeting()
{
    return server.expect("USER user")
        .send("331 password\r\n")
        .expect("PASS secret")
        .send("230 logged in\r\n")
        .expect("FEAT")
        .send("500 FEAT not understood\r\n")
        .expect("TYPE L 8")
        .send("200 type set\r\n");
}

// SYST is expected only before the first listing of a session. The PORT command is matched by
// expectAny() because its port number varies. Closing the data connection is what ends the
// listing, so it comes before the 226.
ScriptedFtpServer& SessionTest::listing(const std::string& data, bool first)
{
    if (first)
        server.expect("SYST").send("215 UNIX Type: L8\r\n");
    return server.expectAny()
        .send("200 PORT ok\r\n")
        .expect("LIST")
        .send("150 Here it comes\r\n")
        .connectData()
        .sendData(data)
        .closeData()
        .send("226 Done\r\n");
}

ScriptedFtpServer& SessionTest::quit() { return server.expect("QUIT").send("221 bye\r\n"); }

// The click triggers the QUIT the script ends with; join() then waits for the server to finish
// before its script is checked.
void SessionTest::disconnectAndCheckScript(CallerLine where)
{
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server, where);
}

void SessionTest::quickConnect(const QString& folder, const QString& user, const QString& password)
{
    // Qualified because the member of the same name hides the free function.
    test::quickConnect(*prompts_, server.port(), folder, user, password);
}

std::vector<std::string> SessionTest::sentAfterLogin() const
{
    std::vector<std::string> sent = server.commands();
    // Drops USER and PASS, or fewer if the session broke off earlier. Of USER, PASS, FEAT and
    // "PORT 127,0,0,1,200,10" there remain FEAT and "PORT *", since the last two numbers encode a
    // port that changes from run to run.
    sent.erase(sent.begin(), sent.begin() + std::min<std::size_t>(2, sent.size()));
    for (std::string& line : sent)
        if (line.rfind("PORT 127,0,0,1,", 0) == 0)
            line = "PORT *";
    return sent;
}

// Kept in display order, so comparing with a list also checks the sorting.
std::vector<std::string> WindowTest::folders() const
{
    std::vector<std::string> names;
    for (int i = 0; i < Form1->ListBox1->count(); ++i)
        names.push_back(Form1->ListBox1->nameAt(i));
    return names;
}

std::vector<std::string> WindowTest::files() const
{
    std::vector<std::string> names;
    for (int i = 0; i < Form1->ListView1->count(); ++i)
        names.push_back(Form1->ListView1->nameAt(i));
    return names;
}

QStringList WindowTest::history() const
{
    QStringList entries;
    for (int i = 0; i < Form1->ComboBox1->count(); ++i)
        entries.append(Form1->ComboBox1->itemText(i));
    return entries;
}

QString WindowTest::status() const { return Form1->StatusBar1->currentMessage(); }

}  // namespace tolvex::test
