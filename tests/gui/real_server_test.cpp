// The window against a real FTP server (pyftpdlib): connect, browse down and up, both listing
// styles, disconnect.
#include "app/Unit1.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"
#include "tests/support/RealFtpServer.h"

#include <QComboBox>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// Fills an FTP server with a small known tree, logs the window in and follows one session through
// it: list the top, open a folder, switch the listing style, go back up, disconnect. The
// constructor writes the tree before any connection is made, so the expected names and sizes are
// settled in advance. The steps share one session, so each check relies on the folder the step
// before left open.
class RealServerTest : public WindowTest {
protected:
    RealServerTest()
    {
        // Sixteen characters and a newline: the 17 that the size column must show later.
        ftp.files().write("readme.txt", "seventeen bytes!\n");
        ftp.files().write("docs/guide.txt", "guide");
        ftp.files().mkdir("docs/old");
        ftp.files().mkdir("\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B");  // "отчёты"
    }

    void enter(const std::string& folder)
    {
        // The row is looked up by name, so the order the server lists folders in does not matter.
        const std::vector<std::string> names = folders();
        const auto at = std::find(names.begin(), names.end(), folder);
        ASSERT_NE(at, names.end()) << folder;
        Form1->ListBox1->setSelected(int(at - names.begin()), true);
        asEvent([] { Form1->ListBox1DblClick(); });
    }

    RealFtpServer ftp;
};

TEST_F(RealServerTest, ConnectsBrowsesAndDisconnects)
{
    quickConnect(*prompts_, ftp.port(), QString(), QString::fromStdString(ftp.user()),
                 QString::fromStdString(ftp.password()));
    ASSERT_EQ(status(), QStringLiteral("List success")) << ftp.log();
    std::vector<std::string> top = folders();
    // Sorted because the listing order is the server's own. The comparison is by bytes, so "docs"
    // (0x64) comes before the Cyrillic name (0xD0).
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (Lines{"docs", "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B"}));
    EXPECT_EQ(files(), Lines{"readme.txt"});
    const EntryModel& model = Form1->ListView1->model();
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("17"));
    EXPECT_EQ(model.index(0, 3).data().toString(), QStringLiteral("-rw-r--r--"));

    enter("docs");
    EXPECT_EQ(history(), (QStringList{"/", "/docs/"}));
    EXPECT_EQ(folders(), Lines{"old"});
    EXPECT_EQ(files(), Lines{"guide.txt"});
    EXPECT_EQ(status(), QStringLiteral("ChangeDir success"));

    QTest::mouseClick(Form1->SpeedButton2, Qt::LeftButton);
    // The button only changes the view: the folder stays open, and its one file must be in the
    // report view too.
    EXPECT_EQ(Form1->ListView1->currentWidget(), Form1->ListView1->reportView());
    EXPECT_EQ(Form1->ListView1->reportView()->model()->rowCount(), 1);

    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(history(), QStringList{"/"});
    EXPECT_EQ(files(), Lines{"readme.txt"});

    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
    EXPECT_EQ(Form1->ListView1->count(), 0);
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
}

}  // namespace
}  // namespace tolvex::test
