// Each real TLS server the tests start comes up, and the platform's TLS session gets through
// to it: AUTH TLS (or implicit TLS), a verified handshake in the version forced, a login through
// the session, and a protected listing whose data connection resumes the control session.
#include "platform/TlsSession.h"
#include "tests/support/PumpedSocket.h"
#include "tests/support/TestCa.h"
#include "tests/support/TlsFtpServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <tuple>

using namespace platform;
using namespace tolvex::test;

namespace {

using Case = std::tuple<TlsFtpKind, TlsVersion>;

// pure-ftpd issues no TLS 1.3 tickets, so its data connections cannot resume there.
bool resumes(TlsFtpKind kind, TlsVersion version)
{
    return !(kind == TlsFtpKind::PureFtpd && version == TlsVersion::Tls13);
}

// Gives the spelling that TlsSession::version() is compared with in logIn.
const char* versionName(TlsVersion version) { return version == TlsVersion::Tls12 ? "TLSv1.2" : "TLSv1.3"; }

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(nameOf(std::get<0>(info.param))) +
           (std::get<1>(info.param) == TlsVersion::Tls12 ? "_tls12" : "_tls13");
}

// The last two of the six numbers are the port's high and low byte: "(127,0,0,1,39,16)" gives 39 *
// 256 + 16 = 10000. The address is parsed but not used. Without a parenthesis or six numbers the
// result is 0.
std::uint16_t passivePort(const std::string& reply)
{
    unsigned a, b, c, d, high, low;
    const std::size_t open = reply.find('(');
    if (open == std::string::npos ||
        std::sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &a, &b, &c, &d, &high, &low) != 6)
        return 0;
    return static_cast<std::uint16_t>(high * 256 + low);
}

class TlsServers : public ::testing::TestWithParam<Case> {
protected:
    // The order of the members counts. The environment already names the test CA when the context
    // is built, and on destruction the session goes before the socket whose descriptor it was
    // given.
    TestCa ca;
    ScopedEnvironment certFile{"SSL_CERT_FILE", ca.caFile().string()};
    ScopedEnvironment certDir{"SSL_CERT_DIR", ca.folder().string()};
    TlsClientContext context;
    std::unique_ptr<TlsFtpServer> server;
    std::unique_ptr<PumpedSocket> control;
    std::unique_ptr<TlsSession> session;

    void SetUp() override
    {
        const auto [kind, version] = GetParam();
        if (!TlsFtpServer::available(kind))
            GTEST_SKIP() << nameOf(kind) << " logs in system users, and no user can be made here";
        // Both bounds are the same, so a handshake either uses the version under test or fails.
        ASSERT_TRUE(context.setVersions(version, version));
        server = std::make_unique<TlsFtpServer>(kind, ca.issue("server"), version);
        // The listing tests search for this name. The file is closed before SetUp ends, so it is
        // there before a client logs in.
        FILE* file = std::fopen((server->root() / "hello.txt").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("hello\n", file);
        std::fclose(file);
    }

    // For use once the session exists. Before the handshake logIn reads from the control socket
    // directly.
    std::string reply() { return control->readReply(session.get()); }
    std::string command(const std::string& line)
    {
        control->sendLine(line, session.get());
        return reply();
    }

    // AUTH TLS (or implicit TLS), the handshake, the login, PBSZ 0 and PROT P.
    void logIn()
    {
        control = std::make_unique<PumpedSocket>(server->port());
        // An explicit server greets in clear text and must accept AUTH TLS with 234 before the
        // handshake starts. An implicit one expects the handshake first, so its greeting is read
        // through the session further down.
        if (!server->implicit()) {
            ASSERT_EQ(control->readReply().substr(0, 3), "220") << server->log();
            control->sendLine("AUTH TLS");
            ASSERT_EQ(control->readReply().substr(0, 3), "234") << server->log();
        }
        // The name is the one the server's certificate is verified against.
        session = std::make_unique<TlsSession>(context, control->fd(), "localhost");
        ASSERT_EQ(control->drive([&] { return session->handshake(); }), TlsStatus::Done)
            << session->errorText() << "\n" << server->log();
        EXPECT_TRUE(session->verified()) << session->peerCertificate().describe();
        EXPECT_EQ(session->version(), versionName(std::get<1>(GetParam())));
        if (server->implicit()) {
            ASSERT_EQ(reply().substr(0, 3), "220") << server->log();
        }
        ASSERT_EQ(command("USER " + server->user()).substr(0, 3), "331") << server->log();
        ASSERT_EQ(command("PASS " + server->password()).substr(0, 3), "230") << server->log();
        // FTP over TLS requires PBSZ before PROT. PROT P then makes the server encrypt data
        // connections too.
        EXPECT_EQ(command("PBSZ 0").substr(0, 3), "200");
        EXPECT_EQ(command("PROT P").substr(0, 3), "200");
    }

    // The final reply to a listing on a passive data connection, after its preliminary one.
    std::string listReplies()
    {
        // A second reply is read only after a preliminary one starting with 1. If the server
        // refuses at once, no further reply is due, and waiting for one would stall the test.
        const std::string first = reply();
        return first.starts_with("1") ? first + reply() : first;
    }

    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After
    // a bad reply the port is 0 or meaningless, and the caller's next steps fail.
    std::unique_ptr<PumpedSocket> passiveData()
    {
        const std::string passive = command("PASV");
        EXPECT_EQ(passive.substr(0, 3), "227") << passive;
        return std::make_unique<PumpedSocket>(passivePort(passive));
    }
};

TEST_P(TlsServers, LogInAndListThroughTheSession)
{
    const auto [kind, version] = GetParam();
    // An ASSERT inside logIn returns from logIn alone. This wrapper ends the test as well, before
    // it uses a session that may not exist.
    ASSERT_NO_FATAL_FAILURE(logIn());
    const std::unique_ptr<PumpedSocket> data = passiveData();
    // The reply is left unread for now. The data connection is handled to its end first, and
    // listReplies then collects both replies.
    control->sendLine("NLST", session.get());
    TlsSession dataSession(context, data->fd(), "localhost");
    // Must come before the handshake, since a client offers a session in its first message. The
    // return value concerns the offer, while resumed() below tells whether the server took it.
    EXPECT_EQ(dataSession.resumeFrom(*session), resumes(kind, version));
    ASSERT_EQ(data->drive([&] { return dataSession.handshake(); }), TlsStatus::Done)
        << dataSession.errorText() << "\n" << server->log();
    EXPECT_EQ(dataSession.resumed(), resumes(kind, version));
    EXPECT_TRUE(dataSession.samePeerCertificate(*session));
    // Starts as Error, so the check for Closed passes only if readToEnd really reports an orderly
    // end.
    TlsStatus end = TlsStatus::Error;
    EXPECT_NE(data->readToEnd(dataSession, end).find("hello.txt"), std::string::npos) << server->log();
    EXPECT_EQ(end, TlsStatus::Closed) << dataSession.errorText();
    // vsftpd replies 226 only once the client has closed its side with close_notify too.
    EXPECT_EQ(data->drive([&] { return dataSession.shutdown(); }), TlsStatus::Done) << dataSession.errorText();
    const std::string replies = listReplies();
    // The line break before the code means that 226 must follow an earlier line, here the
    // preliminary reply.
    EXPECT_NE(replies.find("\r\n226"), std::string::npos) << replies << session->errorText() << "\n" << server->log();
}

// A separate fixture type, so that the refusal test runs only for the servers listed for it.
class TlsReuseRequired : public TlsServers {};

// What the launchers promise: these servers refuse a data connection that does not resume the
// control connection's session. Both answer only once the client has closed the data connection.
TEST_P(TlsReuseRequired, ADataConnectionWithAFreshSessionIsRefused)
{
    const TlsFtpKind kind = std::get<0>(GetParam());
    ASSERT_NO_FATAL_FAILURE(logIn());
    std::unique_ptr<PumpedSocket> data = passiveData();
    control->sendLine("NLST", session.get());
    // There is no resumeFrom call, which makes this a fresh session. Both objects are held by
    // pointer so that they can be destroyed before the replies are read.
    auto dataSession = std::make_unique<TlsSession>(context, data->fd(), "localhost");
    const TlsStatus handshake = data->drive([&] { return dataSession->handshake(); });
    TlsStatus end = TlsStatus::Error;
    // Reads only after a completed handshake. Otherwise the listing stays empty and end stays
    // Error, which the checks below report.
    const std::string listing = handshake == TlsStatus::Done ? data->readToEnd(*dataSession, end) : "";
    EXPECT_FALSE(dataSession->resumed());
    // The result is ignored, since the server may already have ended the connection.
    data->drive([&] { return dataSession->shutdown(); });
    // The session goes before the socket it works on. Resetting the socket closes the connection,
    // which the server waits for before it answers.
    dataSession.reset();
    data.reset();
    EXPECT_EQ(listing.find("hello.txt"), std::string::npos);
    // The handshake itself succeeds. The server refuses afterwards, by closing without sending any
    // listing.
    EXPECT_EQ(handshake, TlsStatus::Done);
    EXPECT_EQ(end, TlsStatus::Closed);
    // The space after the code marks the last line of a reply, as a continued line would have a
    // hyphen there.
    const std::string refusal = kind == TlsFtpKind::Proftpd ? "\r\n425 " : "\r\n522 ";
    const std::string replies = listReplies();
    EXPECT_NE(replies.find(refusal), std::string::npos) << replies << server->log();
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsServers,
                         ::testing::Combine(::testing::Values(TlsFtpKind::Vsftpd, TlsFtpKind::VsftpdImplicit,
                                                              TlsFtpKind::Proftpd, TlsFtpKind::PureFtpd,
                                                              TlsFtpKind::Pyftpdlib),
                                            ::testing::Values(TlsVersion::Tls12, TlsVersion::Tls13)),
                         caseName);

// Three servers in two versions make six cases.
INSTANTIATE_TEST_SUITE_P(Servers, TlsReuseRequired,
                         ::testing::Combine(::testing::Values(TlsFtpKind::Vsftpd, TlsFtpKind::VsftpdImplicit,
                                                              TlsFtpKind::Proftpd),
                                            ::testing::Values(TlsVersion::Tls12, TlsVersion::Tls13)),
                         caseName);

}  // namespace
