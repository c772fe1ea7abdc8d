// Creating and removing a folder on the server, and the file and folder commands against a real
// FTP server.
#include "app/Unit1.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"
#include "tests/support/RealFtpServer.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

class FolderCommands : public SessionTest {
protected:
    void start()
    {
        server.start();
        quickConnect();
        ASSERT_EQ(folders(), (Lines{"a", "b", "c"}));
    }

    void loginWithFolders()
    {
        login();
        listing(FolderLine + "a\r\n" + FolderLine + "b\r\n" + FolderLine + "c\r\n", true);
    }
};

TEST_F(FolderCommands, CreateSendsTheNameTypedEvenAnEmptyOne)
{
    loginWithFolders();
    server.expect("MKD new").send("257 \"new\" created\r\n");
    listing(FolderLine + "a\r\n" + FolderLine + "new\r\n");
    server.expect("MKD ").send("550 No name given\r\n");
    quit();
    start();
    prompts_->answer(QStringLiteral("new")).answer(QString()).cancel();

    QTest::mouseClick(Form1->CreateDirButton, Qt::LeftButton);
    EXPECT_EQ(folders(), (Lines{"a", "new"}));
    EXPECT_EQ(status(), QStringLiteral("MakeDir success"));
    asEvent([] { Form1->Create1->trigger(); });
    EXPECT_EQ(status(), QStringLiteral("MakeDir failure"));
    EXPECT_EQ(prompts_->errors(), QStringList{"550 No name given\r\n"});
    asEvent([] { Form1->Create2->trigger(); });  // cancelled: nothing is sent

    int inputs = 0;
    for (const Asked& a : prompts_->asked()) {
        if (a.kind != Asked::Input)
            continue;
        ++inputs;
        EXPECT_EQ(a.caption, QStringLiteral("Создание новой папки"));
        EXPECT_EQ(a.text, QStringLiteral("Введите имя новой папки:"));
        EXPECT_EQ(a.value, QString());
    }
    EXPECT_EQ(inputs, 3);
    disconnectAndCheckScript();
}

TEST_F(FolderCommands, RemoveAsksOnlyAboutTheUpperSelectedFolder)
{
    loginWithFolders();
    server.expect("RMD b").send("250 removed\r\n");
    listing(FolderLine + "a\r\n" + FolderLine + "c\r\n");
    quit();
    start();

    // Nothing selected: the selection routine says so and nothing is sent.
    QTest::mouseClick(Form1->RemoveDirButton, Qt::LeftButton);
    EXPECT_EQ(prompts_->messages(), QStringList{"Нет отмеченной(ых) директории(й)"});

    Form1->ListBox1->setSelected(1, true);
    Form1->ListBox1->setSelected(2, true);
    prompts_->cancel().answer();
    asEvent([] { Form1->Remove2->trigger(); });
    asEvent([] { Form1->Remove1->trigger(); });
    QStringList confirmations;
    for (const Asked& a : prompts_->asked())
        if (a.kind == Asked::Confirm)
            confirmations.append(a.text);
    EXPECT_EQ(confirmations, (QStringList{"Удалить b?", "Удалить b?"}));
    EXPECT_EQ(folders(), (Lines{"a", "c"}));
    EXPECT_EQ(status(), QStringLiteral("RemoveDir success"));
    disconnectAndCheckScript();
}

class RealServerFiles : public WindowTest {
protected:
    RealServerFiles()
    {
        ftp.files().write("old.txt", "old");
        ftp.files().write("gone.txt", "gone");
        ftp.files().write("full/inside.txt", "inside");
        ftp.files().mkdir("empty");
        quickConnect(*prompts_, ftp.port(), QString(), QString::fromStdString(ftp.user()),
                     QString::fromStdString(ftp.password()));
    }

    void select(const std::string& name)
    {
        const Lines names = files();
        const auto at = std::find(names.begin(), names.end(), name);
        ASSERT_NE(at, names.end()) << name;
        Form1->ListView1->setSelected(int(at - names.begin()), true);
    }

    void selectFolder(const std::string& name)
    {
        const Lines names = folders();
        const auto at = std::find(names.begin(), names.end(), name);
        ASSERT_NE(at, names.end()) << name;
        Form1->ListBox1->clearSelection();
        Form1->ListBox1->setSelected(int(at - names.begin()), true);
    }

    RealFtpServer ftp;
};

TEST_F(RealServerFiles, RenameDeleteCreateAndRemoveChangeTheServer)
{
    ASSERT_EQ(status(), QStringLiteral("List success")) << ftp.log();
    select("old.txt");
    prompts_->answer(QStringLiteral("new.txt"));
    QTest::mouseClick(Form1->RenameButton, Qt::LeftButton);
    EXPECT_EQ(ftp.files().read("new.txt"), "old");
    EXPECT_FALSE(ftp.files().exists("old.txt"));

    select("gone.txt");
    prompts_->dialogActs([](QDialog& d) { dynamic_cast<QMessageBox&>(d).button(QMessageBox::Ok)->click(); });
    QTest::mouseClick(Form1->DeleteButton, Qt::LeftButton);
    EXPECT_FALSE(ftp.files().exists("gone.txt"));

    prompts_->answer(QStringLiteral("made"));
    QTest::mouseClick(Form1->CreateDirButton, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::is_directory(ftp.root() / "made"));

    selectFolder("empty");
    prompts_->answer();
    QTest::mouseClick(Form1->RemoveDirButton, Qt::LeftButton);
    EXPECT_FALSE(ftp.files().exists("empty"));
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();

    // The folder's contents are not removed first: the server refuses, and keeps it whole.
    selectFolder("full");
    prompts_->answer();
    QTest::mouseClick(Form1->RemoveDirButton, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("RemoveDir failure"));
    EXPECT_EQ(prompts_->errors().size(), 1);
    EXPECT_EQ(ftp.files().read("full/inside.txt"), "inside");

    Lines now = files();
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, Lines{"new.txt"});
    EXPECT_EQ(prompts_->unused(), 0u);
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
}

}  // namespace
}  // namespace tolvex::test
