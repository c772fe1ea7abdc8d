// TNMFTP end to end against pyftpdlib, a server nobody here wrote.
#include "tests/support/LoopbackSocket.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/RealFtpServer.h"
#include "tests/support/SocketPeer.h"
#include "tests/support/TempDir.h"
#include "tests/unit/nmftp_fixture.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// Starts a server of its own for each test and points a client at it, with events recording what
// the client reports. Tests put files straight into the server's folder, act through ftp, then
// compare bytes on both sides and the exact event log. connect() must come before commands and
// empties that log, so an expected list starts with the test's own first action. The parameterised
// suites below run the same fixture in active and passive mode, and some swap in another server by
// changing port and password before connecting.
class PyftpdlibTest : public ::testing::Test {
protected:
    PyftpdlibTest()
    {
        ftp.Host = "127.0.0.1";
        ftp.Port = server.port();
        ftp.UserID = server.user();
        ftp.Password = server.password();
        ftp.ParseList = true;
        events.attach(ftp);
        // Set after attach, so no disconnect handler is left whatever attach installed.
        ftp.OnDisconnect = nullptr;
    }

    // Clears events.log but not events.status, so commands sent during login still count for
    // events.reported(). A test that needs a fresh status list clears it itself.
    void connect()
    {
        ftp.Connect();
        ftp.Mode(3);
        events.log.clear();
    }

    std::string local(const std::string& name) const { return (here.path() / name).string(); }

    // Sorted because the server's order is not promised. The names are copied, so they outlive a
    // Disconnect, after which FTPDirectoryList() is null. The call adds its own events to the log.
    Lines listedNames()
    {
        ftp.List();
        Lines names = ftp.FTPDirectoryList()->NameList;
        std::sort(names.begin(), names.end());
        return names;
    }

    RealFtpServer server;
    TempDir here{"tolvex-local"};
    // Declared before ftp and so destroyed after it: the client goes first, while the recorder and
    // the server still exist.
    FtpEvents events;
    TNMFTP ftp{nullptr};
};

// Every data transfer both ways: the server connects (PORT), or the client does (EPSV).
enum class DataMode { active, passive };

class PyftpdlibTransfers : public PyftpdlibTest, public ::testing::WithParamInterface<DataMode> {
protected:
    PyftpdlibTransfers() { ftp.Passive = GetParam() == DataMode::passive; }

    // Checks both directions: passive must have sent EPSV, active must not have.
    void expectTheModeUsed() const { EXPECT_EQ(events.reported("EPSV"), ftp.Passive); }
};

INSTANTIATE_TEST_SUITE_P(Modes, PyftpdlibTransfers, ::testing::Values(DataMode::active, DataMode::passive),
    [](const auto& info) { return std::string(info.param == DataMode::passive ? "Passive" : "Active"); });

TEST_P(PyftpdlibTransfers, LogsInListsAndParses)
{
    server.files().write("a.txt", "12345");
    server.files().mkdir("sub");
    connect();
    ftp.List();
    EXPECT_EQ(ftp.Vendor, fvUnix);
    const TFTPDirectoryList& list = *ftp.FTPDirectoryList();
    // ASSERT, not EXPECT: the parallel lists are indexed below. The entries may come in either
    // order, hence the branch on the name.
    ASSERT_EQ(list.NameList.size(), 2u);
    for (std::size_t i = 0; i < list.NameList.size(); ++i) {
        if (list.NameList[i] == "a.txt") {
            EXPECT_EQ(list.SizeList[i], "5");
            EXPECT_EQ(list.AttributeList[i].front(), '-');
        } else {
            EXPECT_EQ(list.NameList[i], "sub");
            EXPECT_EQ(list.AttributeList[i].front(), 'd');
        }
    }
    EXPECT_EQ(events.log, (Lines{"success ctDoCommand", "start", "stop", "success ctList"}));
    expectTheModeUsed();
}

TEST_P(PyftpdlibTransfers, DownloadsAndUploadsByteIdentical)
{
    connect();
    // Empty, a single byte, both sides of 16 KiB (2^14), and 10 MiB for a transfer of many blocks.
    for (const std::size_t size :
        {std::size_t{0}, std::size_t{1}, std::size_t{16383}, std::size_t{16384}, std::size_t{10 * 1024 * 1024}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
        const std::string name = "f" + std::to_string(size);
        server.files().write(name, bytes);
        ftp.Download(name, local(name));
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random data.
        EXPECT_TRUE(here.read(name) == bytes);
        EXPECT_EQ(ftp.BytesTotal(), static_cast<std::int64_t>(size));

        const std::string back = "up" + std::to_string(size);
        here.write(back, bytes);
        // With an empty remote name the upload takes the local file's name: for size 1, local
        // "up1" must arrive as "up1".
        ftp.Upload(local(back), "");
        EXPECT_TRUE(server.files().read(back) == bytes);
        EXPECT_EQ(events.log, (Lines{"start", "stop", "success ctDownload", "start", "stop", "success ctUpload"}));
        events.log.clear();
    }
    expectTheModeUsed();
}

TEST_P(PyftpdlibTransfers, ResumesBothWaysFromAPartialFile)
{
    const std::string bytes = randomBytes(300000, 7);
    server.files().write("down.bin", bytes);
    here.write("down.bin", bytes.substr(0, 123457));
    here.write("up.bin", bytes);
    server.files().write("up.bin", bytes.substr(0, 98765));
    connect();
    ftp.DownloadRestore("down.bin", local("down.bin"));
    EXPECT_TRUE(here.read("down.bin") == bytes);
    // The offset has to equal the length the server already holds, 98765 here, leaving 201235 of
    // 300000 bytes to send. DownloadRestore takes no offset, and its success is reported as plain
    // ctDownload.
    ftp.UploadRestore(local("up.bin"), "up.bin", 98765);
    EXPECT_TRUE(server.files().read("up.bin") == bytes);
    EXPECT_EQ(events.log, (Lines{"start", "stop", "success ctDownload", "start", "stop", "success ctUploadRestore"}));
    expectTheModeUsed();
}

TEST_P(PyftpdlibTransfers, ManagesFilesAndFolders)
{
    server.files().write("old.txt", "x");
    connect();
    ftp.MakeDir("folder");
    EXPECT_TRUE(server.files().exists("folder"));
    ftp.Rename("old.txt", "new.txt");
    EXPECT_EQ(listedNames(), (Lines{"folder", "new.txt"}));
    ftp.ChangeDir("folder");
    ftp.DoCommand("PWD");
    // Fourteen characters cover the code, the quoted path and the space after it; the server's
    // wording beyond that is left open.
    EXPECT_EQ(ftp.LastReply.substr(0, 14), "257 \"/folder\" ");
    ftp.ChangeDir("..");
    ftp.Delete("new.txt");
    ftp.RemoveDir("folder");
    EXPECT_EQ(listedNames(), Lines{});
    // The ctDoCommand entry belongs to the first List on the connection, and the second List has
    // none. PWD sent through DoCommand is reported as ctCurrentDir.
    EXPECT_EQ(events.log,
        (Lines{"success ctMakeDir", "success ctRename", "success ctDoCommand", "start", "stop", "success ctList",
            "success ctChangeDir", "success ctCurrentDir", "success ctChangeDir", "success ctDelete",
            "success ctRemoveDir", "start", "stop", "success ctList"}));
}

TEST_F(PyftpdlibTest, ARefusedCommandIsAFailure)
{
    connect();
    const std::string error = errorOf([&] { ftp.Delete("missing.txt"); });
    // The space is part of the check: in FTP it marks the last line of a reply, where "550-" would
    // open a multi-line one.
    EXPECT_EQ(error.substr(0, 4), "550 ");
    EXPECT_EQ(events.log, Lines{"failure ctDelete"});
    EXPECT_TRUE(ftp.Connected);
}

TEST_F(PyftpdlibTest, AWrongPasswordFailsTheLogin)
{
    ftp.Password = "wrong";
    EXPECT_EQ(errorOf([&] { ftp.Connect(); }).substr(0, 4), "530 ");
    EXPECT_EQ(events.log, Lines{"connection failed"});
    EXPECT_FALSE(ftp.Connected);
}

TEST_P(PyftpdlibTransfers, AbortsARunningDownloadAndGoesOn)
{
    server.files().write("big.bin", randomBytes(20 * 1024 * 1024, 3));
    // Abort is called from inside the transfer's own callback, just past 100000 of 20971520 bytes,
    // so the download is certain to be unfinished.
    ftp.OnPacketRecvd = [&](TComponent*) {
        if (ftp.BytesRecvd() > 100000)
            ftp.Abort();
    };
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("big.bin", local("big.bin")); }), "Transfer aborted");
    EXPECT_TRUE(events.reported("ABOR"));
    EXPECT_EQ(ftp.DataSocket, nullptr);
    EXPECT_LT(here.read("big.bin").size(), 20u * 1024 * 1024);
    // An aborted transfer logs neither "stop" nor a failure; the caller learns of it from the
    // exception.
    EXPECT_EQ(events.log, Lines{"start"});
    // The server's word on the broken transfer comes late; the aborted download took it.
    EXPECT_EQ(ftp.Buffered(), 0);
    server.files().write("after.txt", "x");
    EXPECT_EQ(listedNames(), (Lines{"after.txt", "big.bin"}));
}

// A throttled server is still sending when the client breaks off: its 426 and the answer to
// ABOR come late, and each command after them still gets its own reply.
class ThrottledPyftpdlib : public PyftpdlibTransfers {};

// Deriving from PyftpdlibTransfers brings its fixture but not its tests, so this suite needs an
// instantiation of its own and runs just the tests declared for it.
INSTANTIATE_TEST_SUITE_P(Modes, ThrottledPyftpdlib, ::testing::Values(DataMode::active, DataMode::passive),
    [](const auto& info) { return std::string(info.param == DataMode::passive ? "Passive" : "Active"); });

TEST_P(ThrottledPyftpdlib, AnAbortedDownloadLeavesEveryLaterCommandItsOwnReply)
{
    RealFtpServer slow(RealFtpServer::Throttled{20 << 20});
    slow.files().write("big.bin", randomBytes(40 << 20, 5));
    ftp.Port = slow.port();
    ftp.Password = slow.password();
    ftp.OnPacketRecvd = [&](TComponent*) {
        if (ftp.BytesRecvd() > (1 << 20))
            ftp.Abort();
    };
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("big.bin", local("big.bin")); }), "Transfer aborted");
    EXPECT_TRUE(events.reported("ABOR"));
    // The three replies are checked in turn to expose a shift: a leftover 426 would show up here
    // in place of 550, and the 550 would then land on PWD.
    EXPECT_EQ(errorOf([&] { ftp.ChangeDir("nothere"); }).substr(0, 4), "550 ");
    ftp.DoCommand("PWD");
    EXPECT_EQ(ftp.LastReply.substr(0, 4), "257 ");
    ftp.MakeDir("x");
    EXPECT_EQ(ftp.LastReply.substr(0, 4), "257 ");
    EXPECT_EQ(events.log, (Lines{"start", "failure ctChangeDir", "success ctCurrentDir", "success ctMakeDir"}));
    EXPECT_TRUE(slow.files().exists("x"));
}

// A process stopped while one lives, and let go on however the scope ends.
class HeldStill {
public:
    // kill() may return before the process has stopped, so the constructor polls its state for up
    // to ten seconds and returns once it reads "T".
    explicit HeldStill(pid_t pid) : pid_(pid)
    {
        if (::kill(pid_, SIGSTOP) != 0)
            throwErrno("kill");
        const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
        for (const Deadline end = after(std::chrono::seconds(10)); std::chrono::steady_clock::now() < end;) {
            std::ifstream in(stat);
            std::string line;
            std::getline(in, line);
            // The command name sits in parentheses and may itself contain spaces or ')', so the
            // last ')' is the one to search from. In "123 (python3) T 1" it is at 12, and the
            // state letter at 14.
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos || line.substr(close + 2, 1) == "T")
                return;
            std::this_thread::yield();
        }
        ::kill(pid_, SIGCONT);
        // The process was let go on just before, because the destructor does not run for an object
        // whose constructor throws.
        throw std::runtime_error("the server did not stop");
    }
    ~HeldStill() { ::kill(pid_, SIGCONT); }
    // A copy would send SIGCONT when it died and wake the process while the original still meant
    // to hold it.
    HeldStill(const HeldStill&) = delete;
    HeldStill& operator=(const HeldStill&) = delete;

private:
    pid_t pid_;
};

// The test server itself: a data connection that is gone before the throttled server takes it
// up leaves the server serving, as it leaves an unthrottled one.
TEST_F(PyftpdlibTest, AThrottledServerOutlivesADataConnectionResetBeforeItIsAccepted)
{
    RealFtpServer slow(RealFtpServer::Throttled{100'000});
    ftp.Port = slow.port();
    ftp.Password = slow.password();
    connect();
    // Sent by hand to learn the port without the client opening a data connection to it.
    ftp.DoCommand("EPSV");
    const std::size_t open = ftp.LastReply.find("(|||");
    ASSERT_NE(open, std::string::npos) << ftp.LastReply;
    // Skips the four characters "(|||"; stoi then stops at the closing bar, so "(|||50123|)" gives
    // 50123.
    const auto port = static_cast<std::uint16_t>(std::stoi(ftp.LastReply.substr(open + 4)));
    {
        // Held still, the server finds the connection already reset when it takes it up.
        const HeldStill held(slow.pid());
        // The kernel completes the handshake for a listening socket even while its process is
        // stopped, so the connection comes and goes before the server can accept it. The block's
        // end wakes the server, which must be running to answer ABOR.
        connectToLoopback(port).reset();
    }
    ftp.DoCommand("ABOR");
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.ReplyNumber, 200) << ftp.LastReply << slow.log();
    // The listing needs a new data connection, so it shows more than NOOP does: the server still
    // accepts them.
    EXPECT_EQ(listedNames(), Lines{}) << slow.log();
}

TEST_P(PyftpdlibTransfers, DisconnectsAndConnectsAgainOnTheSameComponent)
{
    server.files().write("a.txt", "x");
    connect();
    EXPECT_EQ(listedNames(), Lines{"a.txt"});
    ftp.Disconnect();
    EXPECT_FALSE(ftp.Connected);
    // Disconnect drops what was learned from the old session, the parsed list and the vendor, and
    // the next listing has to find the vendor anew.
    EXPECT_EQ(ftp.FTPDirectoryList(), nullptr);
    EXPECT_EQ(ftp.Vendor, fvDetect);
    connect();
    EXPECT_EQ(listedNames(), Lines{"a.txt"});
    EXPECT_EQ(ftp.Vendor, fvUnix);
}

}  // namespace
}  // namespace tolvex::test

namespace tolvex::test {
namespace {

// Over IPv6 the data connection is EPRT's (active) or EPSV's (passive); PORT cannot name the address.
class Ipv6Pyftpdlib : public PyftpdlibTransfers {};

INSTANTIATE_TEST_SUITE_P(Modes, Ipv6Pyftpdlib, ::testing::Values(DataMode::active, DataMode::passive),
    [](const auto& info) { return std::string(info.param == DataMode::passive ? "Passive" : "Active"); });

TEST_P(Ipv6Pyftpdlib, ListsDownloadsAndUploadsOverIpv6)
{
    RealFtpServer six(RealFtpServer::OnIpv6{});
    const std::string bytes = randomBytes(3 << 20, 11);
    six.files().write("a.bin", bytes);
    // Both spellings of the host must work, and EPRT must carry the address without brackets
    // either way.
    for (const char* host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        ftp.Host = host;
        ftp.Port = six.port();
        ftp.Password = six.password();
        connect();
        EXPECT_EQ(listedNames(), Lines{"a.bin"});
        ftp.Download("a.bin", local("a.bin"));
        EXPECT_TRUE(here.read("a.bin") == bytes);
        ftp.Upload(local("a.bin"), "back.bin");
        EXPECT_TRUE(six.files().read("back.bin") == bytes);
        const auto sent = [&](const std::string& start) {
            return std::any_of(events.status.begin(), events.status.end(), [&](const std::string& s) { return s.starts_with(start); });
        };
        EXPECT_EQ(sent("EPRT |2|::1|"), !ftp.Passive);
        EXPECT_FALSE(sent("PORT "));
        EXPECT_EQ(events.reported("EPSV"), ftp.Passive);
        ftp.Disconnect();
        // Undoes the first round for the second: back.bin would spoil the expected listing, and
        // old status lines could satisfy the EPRT and EPSV checks.
        std::filesystem::remove(six.root() / "back.bin");
        events.log.clear();
        events.status.clear();
    }
}

// pyftpdlib offers MLSD and UTF8: the parsed list comes through MLSD and matches LIST's.
TEST_P(PyftpdlibTransfers, ListsThroughMlsdWhereOfferedWithTheEntriesListGives)
{
    server.files().write("a.txt", "12345");
    server.files().mkdir("sub");
    connect();
    // Taken on a first connection without the features, as the reference the MLSD listing is held
    // against.
    const Lines byList = listedNames();
    ftp.Disconnect();
    ftp.UseFeatures = true;
    connect();
    // The LIST of the first connection is still in the status and would fail the check below that
    // none was sent.
    events.status.clear();
    // MLSD has no feature line of its own: a server announces it under MLST.
    EXPECT_TRUE(ftp.Features().count("MLST"));
    EXPECT_TRUE(ftp.Features().count("UTF8"));
    EXPECT_EQ(listedNames(), byList);
    EXPECT_TRUE(events.reported("MLSD"));
    EXPECT_FALSE(events.reported("LIST"));
    const TFTPDirectoryList& list = *ftp.FTPDirectoryList();
    for (std::size_t i = 0; i < list.NameList.size(); ++i)
        EXPECT_EQ(list.AttributeList[i].front(), list.NameList[i] == "sub" ? 'd' : '-') << list.NameList[i];
    // The two entries may come in either order, so the index of a.txt is worked out from the first
    // name.
    EXPECT_EQ(list.SizeList[list.NameList[0] == "a.txt" ? 0 : 1], "5");
}

}  // namespace
}  // namespace tolvex::test
