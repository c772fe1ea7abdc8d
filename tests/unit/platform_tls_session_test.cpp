/*
 * Drives the client side of TLS sessions against a peer in the test that shows certificates from a
 * throw-away CA. A Connection opens the socket, binds a session to it and runs the handshake in
 * its constructor; the test then reads, writes or closes through the session and looks at status,
 * error text and certificate. Calls that may have to wait go through the socket's drive, while a
 * few are made directly to see the raw status. Covered are data both ways, resumption,
 * verification, the difference between a closed and a cut stream, and what the session holds back
 * between reads.
 */
#include "platform/TlsSession.h"
#include "tests/support/PumpedSocket.h"
#include "tests/support/TestCa.h"
#include "tests/support/TlsTestPeer.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <poll.h>

#include <cstdio>
#include <memory>

using namespace platform;
using namespace tolvex::test;

namespace {

// Every client here trusts the throw-away CA only.
struct TlsSessionTest : ::testing::Test {
    // Comes first because the members below are built from it; members are destroyed in reverse
    // order, so the CA also outlives them.
    TestCa ca;
    ScopedEnvironment certFile{"SSL_CERT_FILE", ca.caFile().string()};
    ScopedEnvironment certDir{"SSL_CERT_DIR", ca.folder().string()};
    IssuedCertificate server = ca.issue("server");

    // The same value is given as lowest and highest version, so Tls12 or Tls13 pins the client to
    // that one.
    static TlsClientContext context(TlsVersion version = TlsVersion::Any)
    {
        TlsClientContext made;
        EXPECT_TRUE(made.setVersions(version, version));
        return made;
    }
};

// Members are initialised in the order they are declared: the session needs the socket's
// descriptor, and the handshake needs both. A failed handshake does not throw; its status is kept
// for the test to check before it uses the session.
struct Connection {
    PumpedSocket socket;
    TlsSession session;
    TlsStatus handshake;
    Connection(const TlsClientContext& context, std::uint16_t port, const std::string& host = "localhost",
               const TlsSession* resumeFrom = nullptr)
        : socket(port), session(context, socket.fd(), host), handshake(start(resumeFrom))
    {
    }
    // The session to resume has to be set before the handshake starts, because the client offers
    // it in its first message.
    TlsStatus start(const TlsSession* from)
    {
        if (from != nullptr) {
            EXPECT_TRUE(session.resumeFrom(*from));
        }
        return socket.drive([this] { return session.handshake(); });
    }
};

// Gets the fingerprint from the openssl command, so that the session's own value is checked
// against an independent one. A line ending in Fingerprint=AB:CD becomes SHA256:AB:CD once the
// part up to the equals sign and the line end are gone. When the command gives no output the
// result is empty, which makes the comparison in the test fail.
std::string openSslFingerprint(const std::filesystem::path& certificate)
{
    const std::string command = "openssl x509 -noout -fingerprint -sha256 -in '" + certificate.string() + "'";
    // pclose as the deleter closes the pipe and waits for the child on each way out.
    std::unique_ptr<FILE, decltype(&pclose)> pipe(::popen(command.c_str(), "r"), pclose);
    char line[256] = {};
    if (!pipe || std::fgets(line, sizeof line, pipe.get()) == nullptr)
        return {};
    std::string text = line;
    text = text.substr(text.find('=') + 1);
    text.erase(text.find_last_not_of("\r\n") + 1);
    return "SHA256:" + text;
}

// client is the version the client is pinned to, server the OpenSSL number given to the peer, and
// name the text that version() must return.
struct VersionCase {
    TlsVersion client;
    int server;
    const char* name;
};

// The fixture is already a Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class TlsVersions : public TlsSessionTest, public ::testing::WithParamInterface<VersionCase> {};

// More than one record each way; the peer reads nothing until a write would block, and the
// write is retried from a buffer that has moved meanwhile.
TEST_P(TlsVersions, CarriesDataBothWaysAndClosesCleanly)
{
    TlsTestPeer peer(server, {GetParam().server, PeerBehaviour::Collect, {}, true});
    const TlsClientContext client = context(GetParam().client);
    Connection c(client, peer.port());
    ASSERT_EQ(c.handshake, TlsStatus::Done) << c.session.errorText();
    EXPECT_EQ(c.session.version(), GetParam().name);
    EXPECT_FALSE(c.session.cipher().empty());
    EXPECT_TRUE(c.session.verified()) << c.session.peerCertificate().problems;
    EXPECT_FALSE(c.session.resumed());

    limitUnsent(c.socket.fd(), 16 * 1024);
    std::string payload(1 << 20, '\0');
    // Runs 0, 131, 11 and so on, and repeats after 251 bytes. As 251 is prime, the pattern does
    // not line up with blocks sized in powers of two, so a lost, doubled or swapped block shows in
    // the comparison.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 131 % 251);
    std::size_t offset = 0;
    int wouldBlock = 0;
    std::string moving;
    while (offset < payload.size()) {
        moving = payload.substr(offset);  // a new buffer for every try
        int sent = 0;
        const TlsStatus status = c.session.write(moving.data(), static_cast<int>(moving.size()), sent);
        // A write may take just part of the buffer, so the offset moves by what was sent before
        // the status is looked at.
        offset += static_cast<std::size_t>(sent);
        if (status == TlsStatus::WantWrite || status == TlsStatus::WantRead) {
            ++wouldBlock;
            // Until the peer reads, nothing drains the connection and the retry below could not
            // finish.
            peer.releaseReading();
            // The same bytes at another address: OpenSSL by default rejects a retried write whose
            // buffer has moved, so the session has to allow for it.
            moving = payload.substr(offset);
            ASSERT_EQ(c.socket.drive([&] {
                          int more = 0;
                          const TlsStatus again = c.session.write(moving.data(), static_cast<int>(moving.size()), more);
                          offset += static_cast<std::size_t>(more);
                          return again;
                      }),
                      TlsStatus::Done)
                << c.session.errorText();
        } else {
            ASSERT_EQ(status, TlsStatus::Done) << c.session.errorText();
        }
    }
    // Without at least one blocked write the retry above would not have been exercised at all.
    EXPECT_GE(wouldBlock, 1);
    // Our closure ends just the sending direction; the echo is still read after it.
    ASSERT_EQ(c.socket.drive([&] { return c.session.shutdown(); }), TlsStatus::Done) << c.session.errorText();
    EXPECT_TRUE(c.session.closeNotifySent());

    // Starts as a value the test does not expect, so Closed can come from nowhere but readToEnd.
    TlsStatus end = TlsStatus::Error;
    const std::string echoed = c.socket.readToEnd(c.session, end);
    EXPECT_EQ(end, TlsStatus::Closed) << c.session.errorText();
    EXPECT_TRUE(c.session.closeNotifySeen());
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two payloads of 1
    // MiB.
    EXPECT_TRUE(echoed == payload) << echoed.size() << " of " << payload.size() << " bytes came back";
    EXPECT_TRUE(peer.sawCloseNotify());
}

// The second connection offers the first one's session: a TLS 1.2 id or ticket, the TLS 1.3
// ticket that came after the first handshake.
TEST_P(TlsVersions, ASecondConnectionResumesTheFirstOnesSession)
{
    TlsTestPeer peer(server, {GetParam().server, PeerBehaviour::SendAndClose});
    const TlsClientContext client = context(GetParam().client);
    Connection first(client, peer.port());
    ASSERT_EQ(first.handshake, TlsStatus::Done) << first.session.errorText();
    TlsStatus end = TlsStatus::Error;
    // Reading to the end is also what takes in a TLS 1.3 ticket; without it the next connection
    // might have nothing to offer.
    EXPECT_EQ(first.socket.readToEnd(first.session, end), "hello over TLS\n");
    EXPECT_EQ(end, TlsStatus::Closed);

    Connection second(client, peer.port(), "localhost", &first.session);
    ASSERT_EQ(second.handshake, TlsStatus::Done) << second.session.errorText();
    EXPECT_TRUE(second.session.resumed());
    // A resumed handshake carries no server certificate, so the verdict and the certificate
    // compared here have to come with the session.
    EXPECT_TRUE(second.session.verified());
    EXPECT_TRUE(second.session.samePeerCertificate(first.session));
    EXPECT_EQ(second.session.version(), GetParam().name);

    // Made from the same context but given no session to resume: sharing a context must not lead
    // to resumption by itself.
    Connection fresh(client, peer.port());
    ASSERT_EQ(fresh.handshake, TlsStatus::Done);
    EXPECT_FALSE(fresh.session.resumed());
    // The server counts a handshake once it has sent what follows it.
    fresh.socket.readToEnd(fresh.session, end);
    EXPECT_EQ(peer.resumedHandshakes(), 1);
    EXPECT_EQ(peer.handshakes(), 3);
}

// A data connection the peer closes before ours answers its close_notify (pure-ftpd does so
// after a download) is dropped without it; the control session must still resume the next one.
TEST_P(TlsVersions, AConnectionDroppedWithoutOurClosureLeavesTheSessionItResumedResumable)
{
    TlsTestPeer peer(server, {GetParam().server, PeerBehaviour::SendAndClose});
    const TlsClientContext client = context(GetParam().client);
    Connection control(client, peer.port());
    ASSERT_EQ(control.handshake, TlsStatus::Done) << control.session.errorText();
    TlsStatus end = TlsStatus::Error;
    control.socket.readToEnd(control.session, end);
    // The second round is the telling one: by then the first data connection has been destroyed
    // without sending its closure, and control must still be resumable.
    for (int i = 0; i < 2; ++i) {
        Connection data(client, peer.port(), "localhost", &control.session);
        ASSERT_EQ(data.handshake, TlsStatus::Done) << data.session.errorText();
        EXPECT_TRUE(data.session.resumed()) << i;
        EXPECT_EQ(data.socket.readToEnd(data.session, end), "hello over TLS\n");
        EXPECT_EQ(end, TlsStatus::Closed);
        // Confirms that the connection really is dropped without our closure, which is the
        // situation under test.
        EXPECT_FALSE(data.session.closeNotifySent());
    }
}

INSTANTIATE_TEST_SUITE_P(Forced, TlsVersions,
                         ::testing::Values(VersionCase{TlsVersion::Tls12, TLS1_2_VERSION, "TLSv1.2"},
                                           VersionCase{TlsVersion::Tls13, TLS1_3_VERSION, "TLSv1.3"}),
                         [](const auto& info) { return info.param.client == TlsVersion::Tls12 ? "Tls12" : "Tls13"; });

// name labels the case and the certificate issued for it, host is the name the client asks for,
// and problem is a piece of text that must turn up in the description.
struct VerifyCase {
    const char* name;
    CertificateRequest request;
    std::string host;
    const char* problem;  // nullptr: verified
};

class TlsVerification : public TlsSessionTest, public ::testing::WithParamInterface<VerifyCase> {};

// The handshake completes either way: the caller decides from the description before it sends.
TEST_P(TlsVerification, DescribesThePeerAndWhyItIsNotVerified)
{
    const IssuedCertificate shown = ca.issue(GetParam().name, GetParam().request);
    TlsTestPeer peer(shown, {});
    const TlsClientContext client = context();
    Connection c(client, peer.port(), GetParam().host);
    ASSERT_EQ(c.handshake, TlsStatus::Done) << c.session.errorText();

    const TlsCertificate described = c.session.peerCertificate();
    // Compared with the fingerprint of the certificate file the peer was given, so this also shows
    // that the right certificate is described.
    EXPECT_EQ(described.fingerprint, openSslFingerprint(shown.certificate));
    EXPECT_NE(described.subject.find("CN=" + GetParam().request.commonName), std::string::npos) << described.subject;
    EXPECT_FALSE(described.notBefore.empty());
    EXPECT_FALSE(described.notAfter.empty());
    EXPECT_NE(described.describe().find(described.fingerprint), std::string::npos);
    if (GetParam().problem == nullptr) {
        EXPECT_TRUE(c.session.verified());
        EXPECT_EQ(described.problems, "");
    } else {
        // The reason has to appear in the problems field and also in the full description.
        EXPECT_FALSE(c.session.verified());
        EXPECT_NE(described.problems.find(GetParam().problem), std::string::npos) << described.problems;
        EXPECT_NE(described.describe().find(GetParam().problem), std::string::npos);
    }
}

// The times are offsets from now: valid from seven days ago until one day ago, so expiry is the
// one thing wrong with it.
CertificateRequest expired()
{
    CertificateRequest r;
    r.validFrom = std::chrono::seconds(-7 * 86400);
    r.validUntil = std::chrono::seconds(-86400);
    return r;
}

// Keeps the default names, so that localhost still matches and the missing chain to the CA is what
// fails.
CertificateRequest selfSigned()
{
    CertificateRequest r;
    r.selfSigned = true;
    return r;
}

CertificateRequest ftpHost()
{
    CertificateRequest r;
    r.commonName = "ftp.example.test";
    r.dnsNames = {"ftp.example.test", "*.files.example.test"};
    r.ipAddresses = {};
    return r;
}

// The default request covers both localhost and 127.0.0.1. An address is compared with the
// addresses in the certificate and not with its DNS names, hence the different wording for a wrong
// name and a wrong address.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsVerification,
    ::testing::Values(VerifyCase{"by_name", {}, "localhost", nullptr},
                      VerifyCase{"by_ip_literal", {}, "127.0.0.1", nullptr},
                      VerifyCase{"by_wildcard", ftpHost(), "a.files.example.test", nullptr},
                      VerifyCase{"wrong_name", {}, "ftp.example.test", "hostname mismatch"},
                      VerifyCase{"wrong_ip", {}, "127.0.0.2", "IP address mismatch"},
                      VerifyCase{"name_without_ip", ftpHost(), "127.0.0.1", "IP address mismatch"},
                      VerifyCase{"expired", expired(), "localhost", "certificate has expired"},
                      VerifyCase{"self_signed", selfSigned(), "localhost", "self-signed certificate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsSessionTest, TheDescriptionNamesTheHostsOfTheCertificate)
{
    TlsTestPeer peer(ca.issue("named", ftpHost()), {});
    const TlsClientContext client = context();
    Connection c(client, peer.port(), "ftp.example.test");
    ASSERT_EQ(c.handshake, TlsStatus::Done);
    const TlsCertificate described = c.session.peerCertificate();
    // The wildcard is listed as written in the certificate, and the order is kept.
    EXPECT_EQ(described.hostNames, (std::vector<std::string>{"ftp.example.test", "*.files.example.test"}));
    EXPECT_NE(described.issuer.find("CN=TOLVEX test CA"), std::string::npos) << described.issuer;
}

TEST_F(TlsSessionTest, AnotherServersCertificateIsNotTheSame)
{
    TlsTestPeer one(server, {0, PeerBehaviour::SendAndClose});
    TlsTestPeer other(ca.issue("other"), {0, PeerBehaviour::SendAndClose});
    const TlsClientContext client = context();
    Connection a(client, one.port());
    Connection b(client, other.port());
    // A second full handshake with the first server, with no session passed on, so equality has to
    // come from the certificate it shows.
    Connection again(client, one.port());
    ASSERT_EQ(a.handshake, TlsStatus::Done);
    ASSERT_EQ(b.handshake, TlsStatus::Done);
    ASSERT_EQ(again.handshake, TlsStatus::Done);
    // Both servers have certificates from the same CA: being verified does not make them the same
    // peer.
    EXPECT_TRUE(b.session.verified());
    EXPECT_FALSE(b.session.samePeerCertificate(a.session));
    EXPECT_TRUE(again.session.samePeerCertificate(a.session));
}

TEST_F(TlsSessionTest, AHandshakeCutHalfWayIsAnError)
{
    TlsTestPeer peer(server, {0, PeerBehaviour::CutHandshake});
    const TlsClientContext client = context();
    Connection c(client, peer.port());
    EXPECT_EQ(c.handshake, TlsStatus::Error);
    // The text has to say that the handshake was unfinished, so that this does not look like a
    // stream cut later on.
    EXPECT_NE(c.session.errorText().find("before the handshake was complete"), std::string::npos)
        << c.session.errorText();
}

TEST_F(TlsSessionTest, AVersionTheServerDoesNotSpeakIsAnErrorThatSaysSo)
{
    TlsTestPeer peer(server, {TLS1_2_VERSION, PeerBehaviour::Collect});
    // The client accepts just 1.3 and the server just 1.2, so there is no version in common and
    // the handshake has to fail.
    const TlsClientContext client = context(TlsVersion::Tls13);
    Connection c(client, peer.port());
    EXPECT_EQ(c.handshake, TlsStatus::Error);
    EXPECT_NE(c.session.errorText().find("protocol version"), std::string::npos) << c.session.errorText();
}

// behaviour is how the peer ends the stream, and end is the status that the last read must then
// give.
struct EndCase {
    const char* name;
    PeerBehaviour behaviour;
    TlsStatus end;
};

class TlsStreamEnd : public TlsSessionTest, public ::testing::WithParamInterface<EndCase> {};

// Only the peer's close_notify proves the stream whole; a bare close may have cut it.
TEST_P(TlsStreamEnd, TellsAClosureFromACut)
{
    // A TLS record carries at most 16384 bytes, so this takes seven or more. The whole payload
    // arrives in both cases, which leaves the final status as the sign that tells them apart.
    const std::string payload(100000, 'x');
    TlsTestPeer peer(server, {0, GetParam().behaviour, payload});
    const TlsClientContext client = context();
    Connection c(client, peer.port());
    ASSERT_EQ(c.handshake, TlsStatus::Done);
    TlsStatus end = TlsStatus::Done;
    EXPECT_EQ(c.socket.readToEnd(c.session, end), payload);
    EXPECT_EQ(end, GetParam().end) << c.session.errorText();
    // Stays false after a cut, so a caller can tell later on whether the stream was proved whole.
    EXPECT_EQ(c.session.closeNotifySeen(), GetParam().end == TlsStatus::Closed);
    if (GetParam().end == TlsStatus::Cut) {
        EXPECT_NE(c.session.errorText().find("without the TLS closure"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsStreamEnd,
                         ::testing::Values(EndCase{"close_notify", PeerBehaviour::SendAndClose, TlsStatus::Closed},
                                           EndCase{"no_close_notify", PeerBehaviour::SendAndCut, TlsStatus::Cut}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record decrypted whole but read in small pieces stays inside the session, where no
// notification tells of it.
TEST_F(TlsSessionTest, ReportsPlaintextHeldInsideTheSession)
{
    TlsTestPeer peer(server, {0, PeerBehaviour::SendAndClose, "0123456789"});
    const TlsClientContext client = context();
    Connection c(client, peer.port());
    ASSERT_EQ(c.handshake, TlsStatus::Done);
    char one = 0;
    int got = 0;
    // Takes one byte of the ten in the record; the other nine are already decrypted, and polling
    // the socket would not reveal them.
    ASSERT_EQ(c.socket.drive([&] { return c.session.read(&one, 1, got); }), TlsStatus::Done);
    EXPECT_EQ(one, '0');
    EXPECT_EQ(c.session.pending(), 9);
}

// Records and the close that came together are read in one call; the end is kept for the next
// one, and announced meanwhile, as a peer that keeps its socket open sends no other sign.
TEST_F(TlsSessionTest, AnEndReadWithTheLastBytesIsHeldForTheNextRead)
{
    TlsTestPeer peer(server, {0, PeerBehaviour::SendAndClose, std::string(40000, 'x')});
    const TlsClientContext client = context();
    Connection c(client, peer.port());
    ASSERT_EQ(c.handshake, TlsStatus::Done);
    // The hang-up is reported once the peer's end of stream has come in, behind all its data.
    // Waiting for it puts the records and the closure in the socket buffer together, so a single
    // read meets both.
    pollfd closed{c.socket.fd(), POLLRDHUP, 0};
    ASSERT_EQ(::poll(&closed, 1, 10000), 1);
    std::string into(100000, '\0');
    int got = 0;
    ASSERT_EQ(c.session.read(into.data(), static_cast<int>(into.size()), got), TlsStatus::Done) << c.session.errorText();
    // 40000 bytes need at least three records, so one call has to go on past a record's end while
    // there is room.
    EXPECT_EQ(got, 40000);
    // No plaintext is left at this point: the count stands for the held end and tells the caller
    // to read once more.
    EXPECT_GT(c.session.pending(), 0);
    EXPECT_EQ(c.session.read(into.data(), static_cast<int>(into.size()), got), TlsStatus::Closed);
    // The count is reset with the end, so the 40000 of the read before cannot be taken for new
    // data.
    EXPECT_EQ(got, 0);
}

}  // namespace

namespace {

// Writing on after the peer has gone must fail the write, not raise SIGPIPE and end the program.
TEST_F(TlsSessionTest, WritingToAPeerThatHasGoneIsAnError)
{
    TlsTestPeer peer(server, {0, PeerBehaviour::SendAndCut, "bye"});
    const TlsClientContext client = context();
    Connection c(client, peer.port());
    ASSERT_EQ(c.handshake, TlsStatus::Done);
    // Writing starts after the peer's end has been seen; otherwise the first writes could race
    // with its closing.
    ASSERT_EQ(waitFor(c.socket.fd(), POLLRDHUP, after(std::chrono::seconds(10))), Readiness::Ready);
    TlsStatus written = TlsStatus::Done;
    // The kernel may accept early writes before the peer's refusal comes back, so one success
    // proves nothing. Up to 64 writes of 64 KiB, 4 MiB in all, are tried, and the loop stops at
    // the first that fails.
    for (int i = 0; i < 64 && written == TlsStatus::Done; ++i)
        written = c.socket.writeAll(c.session, std::string(64 * 1024, 'y'));
    EXPECT_EQ(written, TlsStatus::Error);
    EXPECT_NE(c.session.errorText().find("socket error"), std::string::npos) << c.session.errorText();
}

}  // namespace
