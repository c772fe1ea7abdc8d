// Protected connections against peers of the test's choosing: a TLS peer that cuts its
// handshake, and a scripted server over TLS whose data connections go to a TLS peer. What a
// real server never does (another certificate, a handshake or a file cut short) ends in a
// clear error, and no download is taken for a whole one.
#include "engine/NMFtp.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TlsTestPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tolvex::test {
namespace {

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A login over TLS with PBSZ 0 and PROT P, then RETR of a file whose data connection goes
// to peer; the 150 and closing replies are the case's.
struct ScriptedTlsDownload {
    ScriptedFtpServer server;
    TNMFTP ftp{nullptr};

    ScriptedTlsDownload(const IssuedCertificate& certificate, const TlsTestPeer& peer, const std::string& opening,
                        const std::string& closing)
    {
        ftp.Host = "localhost";
        ftp.Port = server.port();
        ftp.UserID = "user";
        ftp.Password = "secret";
        ftp.Security = TFtpSecurity::ExplicitRequired;
        ftp.Passive = true;
        ftp.IdleTimeOut = 10000;
        server.send("220 ready\r\n").expect("AUTH TLS").send("234 go ahead\r\n").startTls(certificate);
        server.expect("USER user").send("331 pass\r\n").expect("PASS secret").send("230 in\r\n");
        server.expect("PBSZ 0").send("200 PBSZ=0\r\n").expect("PROT P").send("200 Protection set to Private\r\n");
        server.expect("EPSV").send("229 Entering Extended Passive Mode (|||" + std::to_string(peer.port()) + "|)\r\n");
        server.expect("RETR file.bin").send(opening).send(closing);
        server.expect("QUIT").send("221 bye\r\n").end();
        server.start();
    }

    // The error, empty when the download succeeded.
    std::string download(const std::string& local)
    {
        try {
            ftp.Connect();
            ftp.Download("file.bin", local);
        } catch (const Exception& e) {
            return e.Message;
        }
        return "";
    }
};

class TlsData : public ::testing::Test {
protected:
    TestCa ca;
    ScopedEnvironment certFile{"SSL_CERT_FILE", ca.caFile().string()};
    ScopedEnvironment certDir{"SSL_CERT_DIR", ca.folder().string()};
    IssuedCertificate serverCertificate = ca.issue("server");
    TempDir here{"tolvex-local"};

    std::filesystem::path local() const { return here.path() / "file.bin"; }
};

// Implicit TLS starts on the connect: a server that sends half its first flight and hangs up
// ends the connect with the reason, before anything else is sent.
TEST_F(TlsData, AControlHandshakeCutHalfWayEndsTheConnect)
{
    TlsTestPeer peer(serverCertificate, {0, PeerBehaviour::CutHandshake});
    TNMFTP ftp{nullptr};
    ftp.Host = "localhost";
    ftp.Port = peer.port();
    ftp.UserID = "user";
    ftp.Password = "secret";
    ftp.Security = TFtpSecurity::Implicit;
    ftp.IdleTimeOut = 10000;
    std::string error;
    try {
        ftp.Connect();
    } catch (const Exception& e) {
        error = e.Message;
    }
    EXPECT_NE(error.find("TLS handshake: the server closed the connection before the handshake was complete"),
              std::string::npos)
        << error;
    EXPECT_FALSE(ftp.Connected);
    EXPECT_FALSE(ftp.Encrypted());
    EXPECT_EQ(peer.handshakes(), 0);
}

// Whoever answers the data connection must be the control connection's server, all the way
// through its handshake.
TEST_F(TlsData, ADataConnectionThatIsNotTheServersIsRefused)
{
    struct Case {
        const char* name;
        bool otherCertificate;
        PeerBehaviour behaviour;
        const char* error;
    };
    for (const Case& c : {Case{"another certificate", true, PeerBehaviour::SendAndClose,
                               "Data connection refused: its certificate is not the control connection's"},
                          Case{"handshake cut half way", false, PeerBehaviour::CutHandshake,
                               "Data connection: TLS handshake: the server closed the connection before the "
                               "handshake was complete"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(local());
        TlsTestPeer peer(c.otherCertificate ? ca.issue("intruder") : serverCertificate, {0, c.behaviour, "not the file\n"});
        ScriptedTlsDownload session(serverCertificate, peer, "150 Opening BINARY mode data connection\r\n",
                                    "426 Connection closed; transfer aborted\r\n");
        const std::string error = session.download(local().string());
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(local()));
        EXPECT_TRUE(session.ftp.Connected);
        EXPECT_EQ(session.ftp.ResumedDataHandshakes, 0);
        session.ftp.Disconnect();
        expectScriptPlayed(session.server);
    }
}

// A protected download is whole when the server's close_notify ends it, or when the bytes
// announced have all come: a cut short of either never passes for a success, and what did
// arrive is kept as a partial file for a resume.
TEST_F(TlsData, ADownloadCutWithoutTheTlsClosureIsASuccessOnlyWhenEveryAnnouncedByteCame)
{
    const std::string payload = randomBytes(100000, 3);
    const std::string opening = "150 Opening BINARY mode data connection for file.bin";
    struct Case {
        const char* name;
        PeerBehaviour behaviour;
        std::string announced;
        const char* error;  // nullptr: a success
    };
    for (const Case& c : {Case{"cut short of the size", PeerBehaviour::SendAndCut, " (200000 bytes)",
                               "Transfer incomplete: 100000 of 200000 bytes arrived; the partial file is kept"},
                          Case{"cut, no size", PeerBehaviour::SendAndCut, "",
                               "Transfer incomplete: the data connection ended without the TLS closure after 100000 "
                               "bytes; the partial file is kept"},
                          Case{"cut at the size", PeerBehaviour::SendAndCut, " (100000 bytes)", nullptr},
                          Case{"closed, no size", PeerBehaviour::SendAndClose, "", nullptr}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(local());
        TlsTestPeer peer(serverCertificate, {0, c.behaviour, payload});
        ScriptedTlsDownload session(serverCertificate, peer, opening + c.announced + "\r\n", "226 Transfer complete\r\n");
        bool succeeded = false;
        session.ftp.OnSuccess = [&](TCmdType) { succeeded = true; };
        const std::string error = session.download(local().string());
        EXPECT_EQ(error, c.error ? c.error : "");
        EXPECT_EQ(succeeded, c.error == nullptr);
        EXPECT_TRUE(contents(local()) == payload);
        EXPECT_EQ(session.ftp.FullDataHandshakes, 1);
        session.ftp.Disconnect();
        expectScriptPlayed(session.server);
    }
}

}  // namespace
}  // namespace tolvex::test
