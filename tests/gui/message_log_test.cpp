// The message log under the panes: hidden at first, shown by Вид > Журнал сообщений or F12,
// its lines time-stamped commands and replies with the password hidden, bounded, and its
// visibility and height kept for the next start.
#include "app/MessageLog.h"
#include "app/Unit1.h"
#include "app/controls/TListBox.h"
#include "app/WindowState.h"
#include "tests/gui/support/Session.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>

namespace tolvex::test {
namespace {

QStringList logLines()
{
    return Form1->MessageLog1->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class MessageLogTest : public SessionTest {};

TEST_F(MessageLogTest, HiddenAtFirstAndF12OrTheViewMenuShowsAndHidesIt)
{
    EXPECT_FALSE(Form1->MessageLog1->isVisible());
    EXPECT_FALSE(Form1->ShowLog1->isChecked());
    EXPECT_EQ(Form1->View1->title(), QStringLiteral("&Вид"));
    EXPECT_EQ(Form1->MessageLog1->accessibleName(), QStringLiteral("Журнал сообщений"));
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    QTest::keyClick(Form1, Qt::Key_F12);
    EXPECT_TRUE(Form1->MessageLog1->isVisible());
    EXPECT_TRUE(Form1->ShowLog1->isChecked());
    // Under the panes and the pending list, above the status bar.
    EXPECT_GT(Form1->MessageLog1->mapTo(Form1, QPoint()).y(), Form1->ListBox3->mapTo(Form1, QPoint()).y());
    EXPECT_LT(Form1->MessageLog1->mapTo(Form1, QPoint()).y(), Form1->StatusBar1->mapTo(Form1, QPoint()).y());
    Form1->ShowLog1->trigger();
    EXPECT_FALSE(Form1->MessageLog1->isVisible());
}

TEST_F(MessageLogTest, CommandsAndRepliesAreLoggedWithTimesAndThePasswordHidden)
{
    login();
    listing("", true);
    quit();
    server.start();
    quickConnect();
    disconnectAndCheckScript();

    const QStringList lines = logLines();
    const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.*)$"));
    QStringList texts;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = stamped.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        texts.append(m.captured(1));
    }
    for (const char* expected : {"220 ready", "USER user", "331 password", "PASS ****", "230 logged in", "LIST", "226 Done", "QUIT"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << "\n" << lines.join('\n').toStdString();
    EXPECT_FALSE(Form1->MessageLog1->text().contains(QStringLiteral("secret")));
    // The status bar still shows the documented texts.
    EXPECT_EQ(status(), QStringLiteral("Disconnected"));
}

// FEAT's reply is the long one every login now gets: each of its lines is told, in order.
TEST_F(MessageLogTest, EveryLineOfAMultiLineReplyIsLoggedAndNothingButTheProtocol)
{
    server.send("220-Welcome\r\n220-  to the test\r\n220 ready\r\n")
        .expect("USER user")
        .send("331 password\r\n")
        .expect("PASS secret")
        .send("230 logged in\r\n")
        .expect("FEAT")
        .send("211-Features:\r\n MDTM\r\n SIZE\r\nREST STREAM\r\n211 End\r\n")
        .expect("TYPE L 8")
        .send("200 type set\r\n");
    listing("", true);
    quit();
    server.start();
    quickConnect();
    disconnectAndCheckScript();
    QStringList texts;
    for (const QString& line : logLines())
        texts.append(line.mid(13));
    const QStringList expected = {"220-Welcome", "220-  to the test", "220 ready", "USER user", "331 password", "PASS ****",
                                  "230 logged in", "FEAT", "211-Features:", " MDTM", " SIZE", "REST STREAM", "211 End",
                                  "TYPE L 8"};
    // Only what went over the wire: the socket's own steps (ReadLn, Write, timers) are no news.
    EXPECT_EQ(texts.mid(0, expected.size()).join('|').toStdString(), expected.join('|').toStdString());
}

// Lines told while the log is hidden wait for it and count toward its bound; those told while it
// is shown follow them in order.
TEST_F(MessageLogTest, KeepsTheLastLinesOnlyAndIsReadOnlyButSelectable)
{
    ASSERT_FALSE(Form1->MessageLog1->isVisible());
    for (int i = 0; i < MessageLog::lineLimit + 5; ++i)
        Form1->MessageLog1->add("line " + std::to_string(i) + "\r\n");
    Form1->ShowLog1->trigger();
    ASSERT_TRUE(Form1->MessageLog1->isVisible());
    EXPECT_EQ(Form1->MessageLog1->blockCount(), MessageLog::lineLimit);
    EXPECT_TRUE(Form1->MessageLog1->document()->firstBlock().text().endsWith(QStringLiteral(" line 5")));
    Form1->MessageLog1->add("shown");
    EXPECT_EQ(Form1->MessageLog1->blockCount(), MessageLog::lineLimit);
    EXPECT_TRUE(Form1->MessageLog1->document()->firstBlock().text().endsWith(QStringLiteral(" line 6")));
    EXPECT_TRUE(Form1->MessageLog1->document()->lastBlock().text().endsWith(QStringLiteral(" shown")));
    EXPECT_TRUE(Form1->MessageLog1->isReadOnly());
    EXPECT_TRUE(Form1->MessageLog1->textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

class MessageLogStateTest : public GuiTest {};

TEST_F(MessageLogStateTest, VisibilityAndHeightComeBackAtTheNextStart)
{
    createForms();
    restoreWindowState(*Form1);
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    Form1->ShowLog1->trigger();
    Form1->Splitter5->setSizes({Form1->Splitter5->height() - 120, 120});
    const int height = Form1->Splitter5->sizes().at(1);
    asEvent([] { Form1->close(); });

    createForms();
    restoreWindowState(*Form1);
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    EXPECT_TRUE(Form1->ShowLog1->isChecked());
    EXPECT_TRUE(Form1->MessageLog1->isVisible());
    EXPECT_NEAR(Form1->Splitter5->sizes().at(1), height, 2);

    // Hidden, it starts hidden and keeps the height it was shown with.
    Form1->ShowLog1->trigger();
    asEvent([] { Form1->close(); });
    createForms();
    restoreWindowState(*Form1);
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    EXPECT_FALSE(Form1->MessageLog1->isVisible());
    Form1->ShowLog1->trigger();
    // Restored while hidden, the splitter shares out the first layout's rounding too.
    EXPECT_NEAR(Form1->Splitter5->sizes().at(1), height, 12);
}

}  // namespace
}  // namespace tolvex::test
