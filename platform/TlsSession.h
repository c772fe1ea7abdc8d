#pragma once
// TLS client sessions over the asynchronous sockets: every byte goes through recvSocket and
// sendSocket, so the notifications re-arm and a gone peer raises no SIGPIPE, and no call ever
// blocks. Each step answers what it needs next; the caller waits for that notification
// and calls again.
#include "platform/TlsCertificate.h"

#include <cstddef>
#include <memory>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace platform {

enum class TlsStatus {
    Done,
    WantRead,   // call again after a read notification
    WantWrite,  // call again after a write notification
    Closed,     // read: the peer's close_notify came, nothing more follows
    Cut,        // read: the connection ended without the peer's close_notify
    Error,      // errorText() says why; the session is finished
};

enum class TlsVersion { Any, Tls12, Tls13 };

// What sessions made from it share: protocol bounds and the trust anchors (OpenSSL's default
// paths, so SSL_CERT_FILE and SSL_CERT_DIR apply). Copies share one context.
class TlsClientContext {
public:
    TlsClientContext();  // throws std::runtime_error when OpenSSL cannot make one
    // false when OpenSSL refuses the bounds.
    bool setVersions(TlsVersion lowest, TlsVersion highest);
    ssl_ctx_st* native() const { return context_.get(); }

private:
    std::shared_ptr<ssl_ctx_st> context_;
};

class TlsSession {
public:
    // Records a write gathers into one send.
    static constexpr std::size_t GATHER_BYTES = 256 * 1024;

    // host is what the certificate must name: a DNS name (also sent as SNI) or an IP literal.
    // The socket stays the caller's; the session never closes it.
    TlsSession(const TlsClientContext& context, int socket, const std::string& host);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Before the handshake: offer the other session's latest session (a TLS 1.2 id or ticket,
    // the newest TLS 1.3 ticket it has read). False when it holds none that can resume.
    bool resumeFrom(const TlsSession& other);

    // Never fails over the certificate: check verified() (or the user's trust) before
    // anything is sent through the session.
    TlsStatus handshake();
    // done: how many bytes were read. Done with 0 never happens; Closed and Cut end the stream.
    TlsStatus read(void* bytes, int count, int& done);
    // Partial writes: done may be less than count. After WantRead or WantWrite call again with
    // the same bytes first (they may have moved).
    TlsStatus write(const void* bytes, int count, int& done);
    // Sends close_notify; Done once it is out. The peer's arrives through read() as Closed.
    TlsStatus shutdown();

    // Nonzero when a read would give something no read notification announces: the bytes of
    // plaintext held, else 1 for the end met after the last read's bytes.
    int pending() const;
    bool resumed() const;
    // Whether resumeFrom() had a session to offer: with resumed() false, the server declined it.
    bool offeredResumption() const { return offered_; }
    bool closeNotifySent() const;
    bool closeNotifySeen() const;
    std::string version() const;  // "TLSv1.3"
    std::string cipher() const;   // "TLS_AES_256_GCM_SHA384"
    // Chain and host name both checked against the trust anchors.
    bool verified() const;
    // The peer's certificate with why it failed verification (problems empty when verified);
    // an empty fingerprint when the peer showed none.
    TlsCertificate peerCertificate() const;
    // Whether both peers showed the very same certificate.
    bool samePeerCertificate(const TlsSession& other) const;
    const std::string& errorText() const { return error_; }

    ssl_st* native() const { return ssl_; }  // the BIO and the verify callback reach us through it
    void noteVerifyProblem(const std::string& problem);

private:
    TlsStatus outcome(int result, const char* step, bool reading = false);
    TlsStatus fail(std::string text);
    TlsStatus unsent();

    ssl_st* ssl_ = nullptr;
    std::string error_;
    std::string verifyProblems_;
    bool established_ = false;
    bool offered_ = false;
    TlsStatus heldRead_ = TlsStatus::Done;
    std::size_t taken_ = 0;  // plaintext taken whose records are not all sent yet
};

}  // namespace platform
