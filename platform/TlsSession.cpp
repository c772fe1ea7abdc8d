/*
 * Drives OpenSSL over a non-blocking socket BIO and turns each result into a TlsStatus. A context
 * is made first and given its version bounds; a session made from it may take resumeFrom(), then
 * handshake() until Done, then read() and write(), then shutdown(). Results pass through
 * outcome(), which also asks the BIO whether the socket failed or ended. Two things are carried
 * from call to call: heldRead_, an end met behind data already delivered, and taken_, plaintext
 * encrypted but not yet reported as written.
 */
#include "platform/TlsSession.h"

#include "platform/TlsSocketBio.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace platform {
namespace {

int protocolOf(TlsVersion version)
{
    switch (version) {
    case TlsVersion::Tls12:
        return TLS1_2_VERSION;
    case TlsVersion::Tls13:
        return TLS1_3_VERSION;
    case TlsVersion::Any:
        break;
    }
    // To OpenSSL 0 means no bound on that side: the lowest or highest version it supports.
    return 0;
}

bool isIpLiteral(const std::string& host)
{
    // Large enough for either family; only whether the text parses matters, not the bytes.
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Every certificate problem is recorded and the handshake goes on: whether to trust an
// unverified peer is the user's call, made before anything is sent through the session.
int recordProblem(int, X509_STORE_CTX* store)
{
    // OpenSSL also calls this for certificates that pass, with X509_V_OK.
    const int error = X509_STORE_CTX_get_error(store);
    if (error != X509_V_OK) {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (auto* session = static_cast<TlsSession*>(SSL_get_app_data(ssl)))
            session->noteVerifyProblem(X509_verify_cert_error_string(error));
    }
    return 1;
}

std::string libraryErrors()
{
    std::string text;
    char line[256];
    // Reading an error removes it, so this also empties the thread's queue, oldest first.
    while (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, line, sizeof line);
        text.append(text.empty() ? "" : "; ").append(line);
    }
    return text;
}

}  // namespace

TlsClientContext::TlsClientContext() : context_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free)
{
    if (!context_)
        throw std::runtime_error("cannot make a TLS context: " + libraryErrors());
    // A failure leaves no trust anchors, so every peer comes out unverified rather than trusted.
    SSL_CTX_set_default_verify_paths(context_.get());
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, recordProblem);
    // Partial writes make SSL_write_ex return after one record, which the loop in write() counts
    // on. The other mode lets a repeated write come from a different address.
    SSL_CTX_set_mode(context_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

bool TlsClientContext::setVersions(TlsVersion lowest, TlsVersion highest)
{
    return SSL_CTX_set_min_proto_version(context_.get(), protocolOf(lowest)) == 1 &&
           SSL_CTX_set_max_proto_version(context_.get(), protocolOf(highest)) == 1;
}

TlsSession::TlsSession(const TlsClientContext& context, int socket, const std::string& host)
    : ssl_(SSL_new(context.native()))
{
    BIO* bio = ssl_ != nullptr ? newSocketBio(socket) : nullptr;
    // The destructor doesn't run when a constructor throws, so ssl_ is freed here; SSL_free
    // accepts null.
    if (bio == nullptr) {
        SSL_free(ssl_);
        throw std::runtime_error("cannot make a TLS session: " + libraryErrors());
    }
    // Given the same BIO for both directions, the SSL takes over the one reference, and SSL_free
    // later frees the BIO with it.
    SSL_set_bio(ssl_, bio, bio);
    // recordProblem() finds the session through this pointer, so the object must stay at its
    // address; copying is deleted for that too.
    SSL_set_app_data(ssl_, this);
    SSL_set_connect_state(ssl_);
    // An address is matched against the certificate's IP entries and is not sent as SNI, which
    // carries DNS names only.
    if (isIpLiteral(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, host.c_str());
        SSL_set1_host(ssl_, host.c_str());
    }
}

TlsSession::~TlsSession() { SSL_free(ssl_); }

bool TlsSession::resumeFrom(const TlsSession& other)
{
    SSL_SESSION* latest = SSL_get1_session(other.ssl_);
    // A copy: a connection that ends without our close_notify (the peer closed first, a cut, an
    // abort) leaves the session it used unfit to resume, and a TLS 1.2 one would be the other
    // connection's own, so every later data connection would need a full handshake.
    SSL_SESSION* copy = latest != nullptr && SSL_SESSION_is_resumable(latest) == 1 ? SSL_SESSION_dup(latest) : nullptr;
    SSL_SESSION_free(latest);
    const bool usable = copy != nullptr && SSL_set_session(ssl_, copy) == 1;
    // SSL_set_session takes its own reference, so ours is given up whether or not it succeeded.
    SSL_SESSION_free(copy);
    offered_ = usable;
    return usable;
}

TlsStatus TlsSession::handshake()
{
    // SSL_get_error looks at the thread's error queue, so an error left by an earlier call would
    // be taken for this one's.
    ERR_clear_error();
    const TlsStatus status = outcome(SSL_do_handshake(ssl_), "TLS handshake");
    // outcome() needs this to tell an end during the handshake, an Error, from a later one, which
    // a read reports as Cut.
    established_ = status == TlsStatus::Done;
    return status;
}

TlsStatus TlsSession::read(void* bytes, int count, int& done)
{
    done = 0;
    // The end met behind the last call's bytes is delivered once, before OpenSSL is asked again.
    if (heldRead_ != TlsStatus::Done)
        return std::exchange(heldRead_, TlsStatus::Done);
    // A call gives one record at most: gather what has arrived, and keep how the stream went
    // on past it for the next call, which pending() asks for.
    auto* into = static_cast<char*>(bytes);
    const std::size_t room = static_cast<std::size_t>(count > 0 ? count : 0);
    std::size_t total = 0;
    // With three records of 100 bytes waiting and room for 16384, three rounds give 300, the
    // fourth wants more, and the call answers Done with 300.
    while (total < room) {
        std::size_t got = 0;
        ERR_clear_error();
        const int result = SSL_read_ex(ssl_, into + total, room - total, &got);
        if (result != 1) {
            const TlsStatus status = outcome(result, "TLS read", true);
            if (total == 0)
                return status;
            // A want is met again by the next call; an end would be lost.
            if (status == TlsStatus::Closed || status == TlsStatus::Cut || status == TlsStatus::Error)
                heldRead_ = status;
            break;
        }
        total += got;
    }
    done = static_cast<int>(total);
    return TlsStatus::Done;
}

TlsStatus TlsSession::write(const void* bytes, int count, int& done)
{
    done = 0;
    if (count <= 0)
        return TlsStatus::Done;
    BIO* bio = SSL_get_wbio(ssl_);
    // The plaintext the last call took is only done once its records are out.
    if (!socketBioFlush(bio))
        return unsent();
    if (taken_ > 0) {
        // If 50000 bytes were encrypted but not all sent, the call answered WantWrite with done at
        // 0. The repeated call gets here once the rest is out and reports 50000 without encrypting
        // them again. A smaller count, say 20000, leaves 30000 for later calls.
        const std::size_t reported = std::min(taken_, static_cast<std::size_t>(count));
        taken_ -= reported;
        done = static_cast<int>(reported);
        return TlsStatus::Done;
    }
    // A call encrypts one record: gather many into one send, each system call being dearer
    // than the copy.
    const auto* from = static_cast<const char*>(bytes);
    const std::size_t size = static_cast<std::size_t>(count);
    std::size_t taken = 0;
    TlsStatus status = TlsStatus::Done;
    socketBioGather(bio, true);
    // The limit is checked against encrypted bytes before each record, so the last may pass it:
    // with full records of 16384 bytes, 15 stay below 262144 and the 16th ends the loop.
    while (taken < size && socketBioHeld(bio) < GATHER_BYTES) {
        std::size_t sent = 0;
        ERR_clear_error();
        const int result = SSL_write_ex(ssl_, from + taken, size - taken, &sent);
        if (result != 1) {
            status = outcome(result, "TLS write");
            break;
        }
        taken += sent;
    }
    // Must be off again on every way out of the loop, or later records, close_notify among them,
    // would only pile up in the BIO.
    socketBioGather(bio, false);
    if (status == TlsStatus::Error)
        return status;
    if (!socketBioFlush(bio)) {
        taken_ = taken;
        return unsent();
    }
    done = static_cast<int>(taken);
    // A want met after some records were taken is dropped here; the next call meets it again.
    return taken > 0 ? TlsStatus::Done : status;
}

TlsStatus TlsSession::unsent()
{
    // A failed flush means either a dead socket or a full one; only the stored error tells them
    // apart.
    if (const int error = socketBioError(SSL_get_wbio(ssl_)))
        return fail("TLS write: socket error " + std::to_string(error));
    return TlsStatus::WantWrite;
}

TlsStatus TlsSession::shutdown()
{
    // close_notify has to follow the records still held, so those go first.
    if (!socketBioFlush(SSL_get_wbio(ssl_)))
        return unsent();
    ERR_clear_error();
    const int result = SSL_shutdown(ssl_);
    // 0 means ours is sent and the peer's has not come yet, which is enough here.
    return result >= 0 ? TlsStatus::Done : outcome(result, "TLS shutdown");
}

TlsStatus TlsSession::outcome(int result, const char* step, bool reading)
{
    const std::string prefix = std::string(step) + ": ";
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_NONE:
        return TlsStatus::Done;
    case SSL_ERROR_WANT_READ:
        return TlsStatus::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return TlsStatus::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return TlsStatus::Closed;
    default:
        break;
    }
    BIO* bio = SSL_get_rbio(ssl_);
    // Fetched before the checks below so that the queue is emptied whichever of them answers.
    const std::string details = libraryErrors();
    // A socket error explains more than OpenSSL's own text, so it comes first, then the end of the
    // stream.
    if (const int error = socketBioError(bio))
        return fail(prefix + "socket error " + std::to_string(error));
    if (socketBioSawEnd(bio)) {
        if (!established_)
            return fail(prefix + "the server closed the connection before the handshake was complete");
        if (!reading)
            return fail(prefix + "the connection has ended");
        error_ = prefix + "the connection ended without the TLS closure (close_notify), so the data may be cut short";
        return TlsStatus::Cut;
    }
    return fail(prefix + (details.empty() ? "failed" : details));
}

TlsStatus TlsSession::fail(std::string text)
{
    error_ = std::move(text);
    return TlsStatus::Error;
}

void TlsSession::noteVerifyProblem(const std::string& problem)
{
    // The same reason can come up for several certificates of a chain; it is listed once.
    if (verifyProblems_.find(problem) != std::string::npos)
        return;
    verifyProblems_.append(verifyProblems_.empty() ? "" : "; ").append(problem);
}

int TlsSession::pending() const
{
    if (const int plaintext = SSL_pending(ssl_))
        return plaintext;
    // The held end has no bytes to count, and no notification will announce it, so 1 makes the
    // caller read again.
    return heldRead_ != TlsStatus::Done ? 1 : 0;
}
bool TlsSession::resumed() const { return SSL_session_reused(ssl_) == 1; }
bool TlsSession::closeNotifySent() const { return (SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN) != 0; }
bool TlsSession::closeNotifySeen() const { return (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0; }
std::string TlsSession::version() const { return SSL_get_version(ssl_); }

std::string TlsSession::cipher() const
{
    const SSL_CIPHER* current = SSL_get_current_cipher(ssl_);
    return current != nullptr ? SSL_CIPHER_get_name(current) : "";
}

bool TlsSession::verified() const
{
    // The verify result is X509_V_OK as well when the peer showed no certificate, so its presence
    // is checked too.
    return SSL_get0_peer_certificate(ssl_) != nullptr && SSL_get_verify_result(ssl_) == X509_V_OK;
}

TlsCertificate TlsSession::peerCertificate() const
{
    TlsCertificate result = describeCertificate(SSL_get0_peer_certificate(ssl_));
    if (result.fingerprint.empty() || verified())
        return result;
    // A resumed session keeps the first handshake's verdict but not its reasons.
    result.problems = !verifyProblems_.empty() ? verifyProblems_
                                               : X509_verify_cert_error_string(SSL_get_verify_result(ssl_));
    return result;
}

bool TlsSession::samePeerCertificate(const TlsSession& other) const
{
    X509* mine = SSL_get0_peer_certificate(ssl_);
    X509* theirs = SSL_get0_peer_certificate(other.ssl_);
    return mine != nullptr && theirs != nullptr && X509_cmp(mine, theirs) == 0;
}

}  // namespace platform
