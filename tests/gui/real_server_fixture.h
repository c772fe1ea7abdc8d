#pragma once
// The window logged in to a real FTP server (pyftpdlib) instead of the scripted one.
#include "app/controls/TDirectoryListBox.h"
#include "tests/gui/transfers_fixture.h"
#include "tests/support/RealFtpServer.h"

#include <QDir>

#include <string>

namespace tolvex::test {

// The scripted server of the fixture stays idle here.
class RealServerTransfers : public TransferTest {
protected:
    explicit RealServerTransfers(RealFtpServer::Limits limits = {}) : ftp(limits) {}

    void connect(bool passive = false)
    {
        test::quickConnect(*prompts_, ftp.port(), QString(), QString::fromStdString(ftp.user()),
                           QString::fromStdString(ftp.password()), passive);
        ASSERT_EQ(status(), QStringLiteral("List success")) << ftp.log();
    }

    // The remote current folder, as the server says it.
    std::string remoteFolder()
    {
        asEvent([] { Form1->NMFTP1->DoCommand("PWD"); });
        return Form1->NMFTP1->LastReply;
    }

    void expectNoErrors() const
    {
        EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString() << ftp.log();
    }

    // A drop of a local folder opens it before the walk starts.
    void uploadFolder(const std::string& name)
    {
        Form1->DirectoryListBox1->setDirectory(QString::fromStdString((local_.path() / name).string()));
        Form1->FolderStack = {name};
        asEvent([] { Form1->UploadDir(); });
    }

    RealFtpServer ftp;
};

}  // namespace tolvex::test
