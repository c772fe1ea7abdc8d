// TNMFTP over TLS against each real TLS server: every transfer protected, every data
// connection resuming the control connection's session, files arriving byte-identical.
#include "engine/NMFtp.h"
#include "platform/TrustStore.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TlsFtpServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>

using namespace platform;
using namespace tolvex::test;

namespace {

// Its two values set TNMFTP's Passive flag in SetUp and pick the last part of each test name.
enum class DataMode { active, passive };
using Case = std::tuple<TlsFtpKind, TlsVersion, DataMode>;

// Google Test accepts only letters, digits and underscores in a parameter name, and each name must
// be unique in its suite. All three tuple parts therefore go in, and a case for TLS 1.2 in passive
// mode ends in "_tls12_passive".
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(nameOf(std::get<0>(info.param))) + (std::get<1>(info.param) == TlsVersion::Tls12 ? "_tls12" : "_tls13") +
           (std::get<2>(info.param) == DataMode::passive ? "_passive" : "_active");
}

// pure-ftpd issues no TLS 1.3 tickets: there every data connection is a full handshake.
bool resumes(TlsFtpKind kind, TlsVersion version) { return !(kind == TlsFtpKind::PureFtpd && version == TlsVersion::Tls13); }

// A file that cannot be opened gives an empty string instead of an exception, so a missing file
// simply compares unequal to non-empty expected bytes.
std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary that is flushed and closed at the end of its statement, so the bytes
// are in the file before the caller lets the client or server read it. An existing file is
// replaced.
void put(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class NmftpTls : public ::testing::TestWithParam<Case> {
protected:
    // Member order matters. The CA must exist before the two environment variables name its files,
    // and as destruction runs backwards, the client goes first, then the server, and the CA last.
    TestCa ca;
    ScopedEnvironment certFile{"SSL_CERT_FILE", ca.caFile().string()};
    ScopedEnvironment certDir{"SSL_CERT_DIR", ca.folder().string()};
    TempDir here{"tolvex-local"};
    // Made in SetUp and not in a constructor, because it depends on the virtual sessionLifetime(),
    // which would not reach a derived fixture's override during construction. It stays null when
    // the case is skipped.
    std::unique_ptr<TlsFtpServer> server;
    TNMFTP ftp{nullptr};

    void SetUp() override
    {
        const auto [kind, version, mode] = GetParam();
        // A skip in SetUp also keeps the test body from running, so no test dereferences the null
        // server.
        if (!TlsFtpServer::available(kind))
            GTEST_SKIP() << nameOf(kind) << " logs in system users, and no user can be made here";
        server = std::make_unique<TlsFtpServer>(kind, ca.issue("server"), version, sessionLifetime());
        ftp.Host = "localhost";
        ftp.Port = server->port();
        ftp.UserID = server->user();
        ftp.Password = server->password();
        ftp.Security = server->implicit() ? TFtpSecurity::Implicit : TFtpSecurity::ExplicitRequired;
        // Equal bounds leave the handshake a single version to agree on, which lets the tests
        // expect that exact version in SecurityText.
        ftp.TlsLowest = ftp.TlsHighest = version;
        ftp.Passive = mode == DataMode::passive;
        ftp.IdleTimeOut = 20000;
        // The trust file lies in the test's own temporary folder, so a trust decision kept
        // elsewhere has no part in the result.
        ftp.TrustFile = here.path() / "trusted";
    }

    // Joins login and Mode in one call, so that a single ASSERT_NO_THROW at the caller covers
    // both.
    void connect()
    {
        ftp.Connect();
        ftp.Mode(2);
    }

    std::string local(const std::string& name) const { return (here.path() / name).string(); }
    // SetUp hands this to the server's constructor. NmftpTlsIdle overrides it to get sessions that
    // expire within the test.
    virtual std::chrono::seconds sessionLifetime() const { return std::chrono::seconds(0); }
};

// The steps build on each other: the file fetched by the first download is the source for both the
// plain upload and the resumed one, so their order cannot be changed freely.
TEST_P(NmftpTls, EveryTransferIsProtectedResumedAndWhole)
{
    const auto [kind, version, mode] = GetParam();
    // This is 716817 bytes. The odd 17 leave a partial last block, so an end of file lost or
    // padded at a buffer boundary shows up in the comparisons.
    const std::string file = randomBytes(700 * 1024 + 17, 16);
    put(server->root() / "down.bin", file);
    ASSERT_NO_THROW(connect()) << server->log();
    ASSERT_TRUE(ftp.Encrypted());
    // rfind with position 0 can match only at the start, so this is a prefix test: the text has to
    // begin with the version that was forced.
    EXPECT_EQ(ftp.SecurityText().rfind(version == TlsVersion::Tls12 ? "TLSv1.2, " : "TLSv1.3, ", 0), 0u) << ftp.SecurityText();
    EXPECT_NE(ftp.SecurityText().find("certificate verified"), std::string::npos);

    std::string listing;
    ftp.OnListItem = [&](const std::string& line) { listing += line + "\n"; };
    ASSERT_NO_THROW(ftp.List()) << server->log();
    EXPECT_NE(listing.find("down.bin"), std::string::npos) << listing;

    ASSERT_NO_THROW(ftp.Download("down.bin", local("down.bin"))) << server->log();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary strings of 700 KB
    // each, as EXPECT_EQ would.
    EXPECT_TRUE(contents(local("down.bin")) == file);

    // The local file starts with the first 307200 bytes, which leaves 409617 to fetch. Comparing
    // the whole file afterwards reveals a gap, an overlap or a wrong restart offset.
    put(local("part.bin"), file.substr(0, 300 * 1024));
    ASSERT_NO_THROW(ftp.DownloadRestore("down.bin", local("part.bin"))) << server->log();
    EXPECT_TRUE(contents(local("part.bin")) == file);

    ASSERT_NO_THROW(ftp.Upload(local("down.bin"), "up.bin")) << server->log();
    EXPECT_TRUE(contents(server->root() / "up.bin") == file);

    // Put by the server's own user, who may then write to it.
    put(local("half.bin"), file.substr(0, 200 * 1024));
    // Puts 204800 bytes on the server. The next call continues at exactly that offset from the
    // complete local file, so offset and remote size have to stay equal.
    ASSERT_NO_THROW(ftp.Upload(local("half.bin"), "half.bin")) << server->log();
    ASSERT_NO_THROW(ftp.UploadRestore(local("down.bin"), "half.bin", 200 * 1024)) << server->log();
    EXPECT_TRUE(contents(server->root() / "half.bin") == file);

    // One data connection each for List, Download, DownloadRestore, the two Uploads and
    // UploadRestore. Adding a transfer above means raising this number.
    const std::int64_t connections = 6;
    // The sum shows that each of the six connections did a TLS handshake, full or resumed. The
    // next check then tells which kind it was.
    EXPECT_EQ(ftp.FullDataHandshakes + ftp.ResumedDataHandshakes, connections);
    EXPECT_EQ(ftp.ResumedDataHandshakes, resumes(kind, version) ? connections : 0) << server->log();
    ftp.Disconnect();
}

const auto everyServer = ::testing::Values(TlsFtpKind::Vsftpd, TlsFtpKind::VsftpdImplicit, TlsFtpKind::Proftpd,
                                           TlsFtpKind::PureFtpd, TlsFtpKind::Pyftpdlib);
const auto bothVersions = ::testing::Values(TlsVersion::Tls12, TlsVersion::Tls13);

// Five servers, two versions and two modes make 20 cases for each TEST_P of NmftpTls.
INSTANTIATE_TEST_SUITE_P(Servers, NmftpTls,
                         ::testing::Combine(everyServer, bothVersions, ::testing::Values(DataMode::passive, DataMode::active)),
                         caseName);

// A fixture type of its own lets these tests have their own list of servers. On NmftpTls itself
// they would run for all 20 of its cases.
class NmftpTlsResumption : public NmftpTls {};

// Servers that require the control session on every data connection: a hundred of them in a
// row, lists, downloads and uploads mixed, are all resumed and all succeed.
TEST_P(NmftpTlsResumption, AHundredDataConnectionsAllResume)
{
    put(server->root() / "small.txt", "small\n");
    put(local("up.txt"), "up\n");
    ASSERT_NO_THROW(connect()) << server->log();
    // The remainder picks the operation, which gives 34 lists, 33 downloads and 33 uploads.
    // Uploads run at i = 2, 5, up to 98, so each writes a new name, from up2.txt to up98.txt.
    for (int i = 0; i < 100; ++i) {
        switch (i % 3) {
        case 0:
            ASSERT_NO_THROW(ftp.List()) << i << "\n" << server->log();
            break;
        case 1:
            ASSERT_NO_THROW(ftp.Download("small.txt", local("small.txt"))) << i << "\n" << server->log();
            break;
        default:
            ASSERT_NO_THROW(ftp.Upload(local("up.txt"), "up" + std::to_string(i) + ".txt")) << i << "\n" << server->log();
            break;
        }
    }
    // Each of the hundred operations opens one data connection, so the count must be exact, and a
    // single fallback to a full handshake fails the test.
    EXPECT_EQ(ftp.ResumedDataHandshakes, 100);
    EXPECT_EQ(ftp.FullDataHandshakes, 0);
    EXPECT_EQ(contents(local("small.txt")), "small\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, NmftpTlsResumption,
                         ::testing::Combine(::testing::Values(TlsFtpKind::Vsftpd, TlsFtpKind::Proftpd), bothVersions,
                                            ::testing::Values(DataMode::passive)),
                         caseName);

class NmftpTlsIdle : public NmftpTls {
protected:
    // Short enough to outwait in a test, yet long enough for the login and the first listing,
    // which must still resume.
    std::chrono::seconds sessionLifetime() const override { return std::chrono::seconds(2); }
};

// No server sends new tickets to an idle control connection, and none honours a session past
// its lifetime: the next data connection is a full handshake, which the server that requires
// the control connection's session refuses. The user is told why, and the file is not taken
// for a whole one.
TEST_P(NmftpTlsIdle, ADataConnectionAfterTheSessionLifetimeIsAFullHandshakeAndSaysWhy)
{
    const TlsFtpKind kind = std::get<0>(GetParam());
    const bool requiresReuse = kind == TlsFtpKind::Proftpd;
    const std::string file = randomBytes(64 * 1024, 7);
    put(server->root() / "down.bin", file);
    std::string status;
    // Set before connecting, so that the trace covers the whole session. The handler holds a
    // reference to the local status, which lives until the test returns.
    ftp.OnTrace = [&](TComponent*, const std::string& text) { status += text + "\n"; };
    ASSERT_NO_THROW(connect()) << server->log();
    // This listing runs within the lifetime and must resume. It shows that resumption works at
    // first, so the later full handshake can be put down to the wait.
    ASSERT_NO_THROW(ftp.List()) << server->log();
    EXPECT_EQ(ftp.ResumedDataHandshakes, 1);
    EXPECT_EQ(status.find("no longer resumes"), std::string::npos) << status;

    // Waits 4 seconds in all, the lifetime of 2 and a margin of 2, so that the session has surely
    // expired.
    std::this_thread::sleep_for(sessionLifetime() + std::chrono::seconds(2));
    std::string error;
    // Either outcome can be right, depending on the server, so the exception is caught and judged
    // below. An empty error stands for a download that succeeded.
    try {
        ftp.Download("down.bin", local("down.bin"));
    } catch (const Exception& e) {
        error = e.Message;
    }
    // Expected from both servers: the one that requires reuse refuses the transfer, but the
    // client's handshake has still been counted.
    EXPECT_EQ(ftp.FullDataHandshakes, 1);
    EXPECT_NE(status.find("full handshake: the server no longer resumes the control connection's TLS session"), std::string::npos)
        << status;
    if (requiresReuse) {
        EXPECT_EQ(error.rfind("425 ", 0), 0u) << error << "\n" << server->log();
        EXPECT_NE(server->log().find("client did not reuse TLS session"), std::string::npos) << server->log();
        // Holds for a partial local file and for one that was not created at all, since contents()
        // gives an empty string for the latter.
        EXPECT_FALSE(contents(local("down.bin")) == file);
        // The refusal concerns the data connection alone. The control connection has to survive
        // it.
        EXPECT_TRUE(ftp.Connected);
    } else {
        EXPECT_EQ(error, "") << server->log();
        EXPECT_TRUE(contents(local("down.bin")) == file);
    }
    ftp.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Servers, NmftpTlsIdle,
                         ::testing::Combine(::testing::Values(TlsFtpKind::Proftpd, TlsFtpKind::Pyftpdlib), bothVersions,
                                            ::testing::Values(DataMode::passive)),
                         caseName);

}  // namespace

namespace {

// A certificate that cannot be verified: the program is told what it needs to decide, and
// only its answer lets the login through; what it trusted always stays trusted, and a trusted
// host that shows another certificate is refused.
class NmftpTlsTrust : public ::testing::Test {
protected:
    TestCa ca;
    ScopedEnvironment certFile{"SSL_CERT_FILE", ca.caFile().string()};
    ScopedEnvironment certDir{"SSL_CERT_DIR", ca.folder().string()};
    TempDir here{"tolvex-local"};

    // Gives the exception's message, or an empty string once logged in. Each client gets the same
    // trust file, so a decision kept through one is there for the next.
    std::string connectError(TNMFTP& ftp, const TlsFtpServer& server)
    {
        ftp.Host = "localhost";
        ftp.Port = server.port();
        ftp.UserID = server.user();
        ftp.Password = server.password();
        ftp.Security = TFtpSecurity::ExplicitRequired;
        ftp.IdleTimeOut = 20000;
        ftp.TrustFile = here.path() / "trusted";
        try {
            ftp.Connect();
        } catch (const Exception& e) {
            return e.Message;
        }
        return "";
    }
};

// For each faulty certificate three clients in turn meet the same server: one whose handler gives
// no answer, one that trusts always, and one without a handler that must rely on the stored trust.
TEST_F(NmftpTlsTrust, AnUnverifiedCertificateNeedsTheUsersTrust)
{
    CertificateRequest selfSigned;
    selfSigned.selfSigned = true;
    // The window runs from two hours to one hour before now, so it is already over when the client
    // sees the certificate.
    CertificateRequest expired;
    expired.validFrom = std::chrono::seconds(-7200);
    expired.validUntil = std::chrono::seconds(-3600);
    CertificateRequest anotherName;  // a good certificate, but of another host
    anotherName.commonName = "ftp.example.test";
    anotherName.dnsNames = {"ftp.example.test"};
    anotherName.ipAddresses = {};
    // Hides the tuple alias of the same name inside this test. The problem text is looked for both
    // in the error and in the certificate given to the handler.
    struct Case {
        const char* name;
        CertificateRequest request;
        const char* problem;
    };
    for (const Case& c : {Case{"self-signed", selfSigned, "self-signed"}, Case{"expired", expired, "expired"},
                          Case{"wrong-name", anotherName, "hostname mismatch"}}) {
        SCOPED_TRACE(c.name);
        TlsFtpServer server(TlsFtpKind::Pyftpdlib, ca.issue(c.name, c.request));
        // Declared outside the first client's block because its fingerprint is still needed after
        // that client is gone.
        platform::TlsCertificate shown;
        {
            TNMFTP ftp{nullptr};
            // Copies the certificate but leaves the answer as it came, so this also checks that
            // the preset answer refuses the login.
            ftp.OnUnverifiedCertificate = [&](const platform::TlsCertificate& certificate, TTrustAnswer&) { shown = certificate; };
            const std::string error = connectError(ftp, server);
            EXPECT_NE(error.find("could not be verified"), std::string::npos) << error;
            EXPECT_NE(error.find(c.problem), std::string::npos) << error;
            EXPECT_FALSE(ftp.Connected);
        }
        EXPECT_NE(shown.problems.find(c.problem), std::string::npos) << shown.describe();
        // A new TrustStore on the same path checks what the file holds, not what the client
        // remembers. A refusal must leave no entry there.
        EXPECT_EQ(platform::TrustStore(here.path() / "trusted").lookup("localhost", server.port(), shown.fingerprint),
                  platform::TrustAnswer::Unknown);
        EXPECT_EQ(shown.fingerprint.rfind("SHA256:", 0), 0u);
        EXPECT_FALSE(shown.hostNames.empty());
        {
            TNMFTP ftp{nullptr};
            ftp.OnUnverifiedCertificate = [](const platform::TlsCertificate&, TTrustAnswer& answer) { answer = TTrustAnswer::TrustAlways; };
            EXPECT_EQ(connectError(ftp, server), "");
            EXPECT_TRUE(ftp.TrustedByUser());
            EXPECT_NE(ftp.SecurityText().find("trusted by the user"), std::string::npos);
            ftp.Disconnect();
        }
        {
            TNMFTP ftp{nullptr};  // no handler: the kept trust is what lets it in
            EXPECT_EQ(connectError(ftp, server), "");
            ftp.Disconnect();
        }
        EXPECT_EQ(platform::TrustStore(here.path() / "trusted").lookup("localhost", server.port(), shown.fingerprint),
                  platform::TrustAnswer::Trusted);
    }
}

TEST_F(NmftpTlsTrust, ATrustedHostShowingAnotherCertificateIsRefused)
{
    CertificateRequest selfSigned;
    selfSigned.selfSigned = true;
    TlsFtpServer server(TlsFtpKind::Pyftpdlib, ca.issue("self", selfSigned));
    platform::TrustStore store(here.path() / "trusted");
    // Builds "SHA256:" and 32 pairs joined by colons, the length of a SHA-256 digest, as a
    // well-formed fingerprint that differs from the server's.
    std::string fingerprint = "SHA256";
    for (int i = 0; i < 32; ++i)
        fingerprint += ":AB";
    // The entry is stored under the port the server really uses. Under another port the host would
    // count as unknown and the handler would be asked.
    ASSERT_TRUE(store.trust("localhost", server.port(), fingerprint)) << store.error();
    TNMFTP ftp{nullptr};
    bool asked = false;
    // Would accept anything if called, so the refusal below cannot come from the handler's answer.
    // It shows that a changed certificate is not put to the user at all.
    ftp.OnUnverifiedCertificate = [&](const platform::TlsCertificate&, TTrustAnswer& answer) {
        asked = true;
        answer = TTrustAnswer::TrustAlways;
    };
    const std::string error = connectError(ftp, server);
    EXPECT_NE(error.find("another certificate than the one you trusted"), std::string::npos) << error;
    EXPECT_FALSE(asked);
    // The refused certificate must not have replaced the stored fingerprint.
    EXPECT_EQ(store.lookup("localhost", server.port(), fingerprint), platform::TrustAnswer::Trusted);
}

}  // namespace
