// TNMFTP against vsftpd listening on ::1 only: typed as "::1" or "[::1]", in both modes, the
// data connections go through EPRT and EPSV, never PORT or PASV.
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TlsFtpServer.h"
#include "tests/unit/nmftp_fixture.h"

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// The parameter is the Passive flag, so each test runs once per mode.
class VsftpdIpv6 : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!TlsFtpServer::available(TlsFtpKind::Vsftpd))
            GTEST_SKIP() << "vsftpd logs in system users, and no user can be made here";
        server = std::make_unique<TlsFtpServer>(TlsFtpKind::Vsftpd, TlsFtpServer::Plain{true});
        ftp.Port = server->port();
        ftp.UserID = server->user();
        ftp.Password = server->password();
        ftp.ParseList = true;
        ftp.Passive = GetParam();
        events.attach(ftp);
        // Comes after attach, so that no disconnect handler remains, whatever attach has set.
        ftp.OnDisconnect = nullptr;
    }

    // Looks for a status line that starts with the text, among those gathered since the last
    // clear.
    bool sent(const std::string& start) const
    {
        return std::any_of(events.status.begin(), events.status.end(), [&](const std::string& s) { return s.starts_with(start); });
    }

    std::unique_ptr<TlsFtpServer> server;
    TempDir here{"tolvex-local"};
    // Declared before the client, so it is still alive while the client is being destroyed.
    FtpEvents events;
    TNMFTP ftp{nullptr};
};

INSTANTIATE_TEST_SUITE_P(Modes, VsftpdIpv6, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Passive" : "Active"); });

TEST_P(VsftpdIpv6, ListsDownloadsAndUploadsAtTheLiteralAddress)
{
    const std::string bytes = randomBytes(2 << 20, 6);
    const std::filesystem::path served = server->root() / "a.bin";
    std::ofstream(served, std::ios::binary) << bytes;
    // The test process creates a.bin, so the file is given the owner and group of the served
    // folder to match what the server's user owns.
    struct stat owner {};
    ASSERT_EQ(::stat(server->root().c_str(), &owner), 0);
    ASSERT_EQ(::chown(served.c_str(), owner.st_uid, owner.st_gid), 0);
    // The same client object connects twice, which also checks that it can be used again after
    // Disconnect.
    for (const char* host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        ftp.Host = host;
        ftp.Connect();
        ftp.Mode(2);
        ftp.List();
        EXPECT_EQ(ftp.FTPDirectoryList()->NameList, Lines{"a.bin"}) << server->log();
        ftp.Download("a.bin", here.path() / "a.bin");
        EXPECT_TRUE(here.read("a.bin") == bytes);
        ftp.Upload((here.path() / "a.bin").string(), "back.bin");
        EXPECT_TRUE(std::filesystem::file_size(server->root() / "back.bin") == bytes.size());
        // In EPRT the 2 stands for IPv6. The address has no brackets there, even when the host was
        // typed as "[::1]".
        EXPECT_EQ(sent("EPRT |2|::1|"), !ftp.Passive);
        EXPECT_EQ(sent("EPSV"), ftp.Passive);
        EXPECT_FALSE(sent("PORT ") || sent("PASV"));
        ftp.Disconnect();
        // Without this the second round's listing would hold back.bin too and differ from the
        // single expected name. Clearing the status likewise keeps the first round's commands out
        // of the second round's checks.
        std::filesystem::remove(server->root() / "back.bin");
        events.status.clear();
    }
}

}  // namespace
}  // namespace tolvex::test
