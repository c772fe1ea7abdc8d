// Each real TLS server the tests start comes up, and the platform's TLS session gets through
// to it: AUTH TLS (or implicit TLS), a verified handshake in the version forced, a login through
// the session, and a protected listing whose data connection resumes the control session.
#include "platform/TlsSession.h"
#include "tests/support/PumpedSocket.h"
#include "tests/support/TestCa.h"
#include "tests/support/TlsFtpServer.h"

#include <gtest/gtest.h>

#include <cstdio>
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

const char* versionName(TlsVersion version) { return version == TlsVersion::Tls12 ? "TLSv1.2" : "TLSv1.3"; }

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
    TestCa ca;
    ScopedEnvironment certFile{"SSL_CERT_FILE", ca.caFile().string()};
    ScopedEnvironment certDir{"SSL_CERT_DIR", ca.folder().string()};
};

TEST_P(TlsServers, LogInAndListThroughTheSession)
{
    const auto [kind, version] = GetParam();
    if (!TlsFtpServer::available(kind))
        GTEST_SKIP() << nameOf(kind) << " logs in system users, and no user can be made here";
    TlsFtpServer server(kind, ca.issue("server"), version);
    {
        FILE* file = std::fopen((server.root() / "hello.txt").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("hello\n", file);
        std::fclose(file);
    }
    TlsClientContext context;
    ASSERT_TRUE(context.setVersions(version, version));

    PumpedSocket control(server.port());
    if (!server.implicit()) {
        ASSERT_EQ(control.readReply().substr(0, 3), "220") << server.log();
        control.sendLine("AUTH TLS");
        ASSERT_EQ(control.readReply().substr(0, 3), "234") << server.log();
    }
    TlsSession session(context, control.fd(), "localhost");
    ASSERT_EQ(control.drive([&] { return session.handshake(); }), TlsStatus::Done)
        << session.errorText() << "\n" << server.log();
    EXPECT_TRUE(session.verified()) << session.peerCertificate().describe();
    EXPECT_EQ(session.version(), versionName(version));
    if (server.implicit()) {
        ASSERT_EQ(control.readReply(&session).substr(0, 3), "220") << server.log();
    }

    control.sendLine("USER " + server.user(), &session);
    ASSERT_EQ(control.readReply(&session).substr(0, 3), "331") << server.log();
    control.sendLine("PASS " + server.password(), &session);
    ASSERT_EQ(control.readReply(&session).substr(0, 3), "230") << server.log();
    control.sendLine("PBSZ 0", &session);
    EXPECT_EQ(control.readReply(&session).substr(0, 3), "200");
    control.sendLine("PROT P", &session);
    EXPECT_EQ(control.readReply(&session).substr(0, 3), "200");
    control.sendLine("PASV", &session);
    const std::string passive = control.readReply(&session);
    ASSERT_EQ(passive.substr(0, 3), "227") << passive;

    PumpedSocket data(passivePort(passive));
    control.sendLine("NLST", &session);
    TlsSession dataSession(context, data.fd(), "localhost");
    EXPECT_EQ(dataSession.resumeFrom(session), resumes(kind, version));
    ASSERT_EQ(data.drive([&] { return dataSession.handshake(); }), TlsStatus::Done)
        << dataSession.errorText() << "\n" << server.log();
    EXPECT_EQ(dataSession.resumed(), resumes(kind, version));
    EXPECT_TRUE(dataSession.samePeerCertificate(session));
    TlsStatus end = TlsStatus::Error;
    EXPECT_NE(data.readToEnd(dataSession, end).find("hello.txt"), std::string::npos) << server.log();
    EXPECT_EQ(end, TlsStatus::Closed) << dataSession.errorText();
    // vsftpd replies 226 only once the client has closed its side with close_notify too.
    EXPECT_EQ(data.drive([&] { return dataSession.shutdown(); }), TlsStatus::Done) << dataSession.errorText();
    const std::string first = control.readReply(&session);
    const std::string done = first.starts_with("1") ? control.readReply(&session) : first;
    EXPECT_EQ(done.substr(0, 3), "226") << first << done << session.errorText() << "\n" << server.log();
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsServers,
                         ::testing::Combine(::testing::Values(TlsFtpKind::Vsftpd, TlsFtpKind::VsftpdImplicit,
                                                              TlsFtpKind::Proftpd, TlsFtpKind::PureFtpd,
                                                              TlsFtpKind::Pyftpdlib),
                                            ::testing::Values(TlsVersion::Tls12, TlsVersion::Tls13)),
                         [](const auto& info) {
                             return std::string(nameOf(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) == TlsVersion::Tls12 ? "_tls12" : "_tls13");
                         });

}  // namespace
