/*
 * Runs an OpenSSL server for client tests, taking one connection at a time on its own thread. The
 * constructor sets up one SSL_CTX for all connections and starts the thread last; run() then hands
 * each accepted socket to serve() or cutHandshake(). Two eventfds carry orders from the test's
 * thread: stop_ ends the waits, release_ lets a held Collect start reading. The results go back
 * through atomics, as the test may read them while the thread works.
 */
#include "tests/support/TlsTestPeer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace tolvex::test {
namespace {

// Blocking sockets let the OpenSSL calls run without a retry loop, and the 10 second limits keep a
// silent client from holding a read or write, and so the join in the destructor, for good.
void makeBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval bound{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

bool sendAll(int fd, const char* bytes, std::size_t count)
{
    // send() may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of SIGPIPE.
    while (count > 0) {
        const ssize_t n = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

struct TlsTestPeer::Context {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ssl{SSL_CTX_new(TLS_server_method()), SSL_CTX_free};
};

TlsTestPeer::TlsTestPeer(const IssuedCertificate& certificate, PeerOptions options)
    : options_(std::move(options)), context_(std::make_unique<Context>()), listener_(listenOnLoopback()),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), release_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    SSL_CTX* ctx = context_->ssl.get();
    if (ctx == nullptr || SSL_CTX_use_certificate_file(ctx, certificate.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, certificate.key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("the TLS test peer cannot load its certificate");
    // The same lower and upper bound leaves exactly one version to negotiate.
    if (options_.version != 0) {
        SSL_CTX_set_min_proto_version(ctx, options_.version);
        SSL_CTX_set_max_proto_version(ctx, options_.version);
    }
    // Sessions resume only under the id context they were made in. The length leaves out the
    // closing zero: 12 bytes in the array, 11 used.
    static const unsigned char id[] = "tolvex-peer";
    SSL_CTX_set_session_id_context(ctx, id, sizeof id - 1);
    port_ = localPort(listener_.get());
    // Last, because run() uses the listener, the context and both events at once.
    thread_ = std::thread([this] { run(); });
}

namespace {
void signal(const UniqueFd& event)
{
    const std::uint64_t one = 1;
    // Nothing in this class reads the counter back, so a signal given before the other side waits
    // is not lost.
    [[maybe_unused]] const ssize_t ignored = ::write(event.get(), &one, sizeof one);
}
}  // namespace

TlsTestPeer::~TlsTestPeer()
{
    // Has to come before join(), or the thread would go on waiting for clients.
    signal(stop_);
    thread_.join();
}

void TlsTestPeer::releaseReading() { signal(release_); }

void TlsTestPeer::run()
{
    // A client that hangs up mid-write must not end the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Holds for this thread only; a write by OpenSSL to a closed socket then fails with an error.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (waitFor(listener_.get(), POLLIN, after(std::chrono::hours(1)), stop_.get()) == Readiness::Ready) {
        // Closes at the end of each turn, which for SendAndCut is the cut itself: the socket ends
        // with no close_notify sent.
        const UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection)
            continue;
        makeBlocking(connection.get());
        if (options_.behaviour == PeerBehaviour::CutHandshake)
            cutHandshake(connection.get());
        else
            serve(connection.get());
    }
}

void TlsTestPeer::serve(int fd)
{
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_->ssl.get()), SSL_free);
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) {
        // The error queue belongs to the thread, so entries left here could be taken for errors of
        // the next connection.
        ERR_clear_error();
        return;
    }
    ++handshakes_;
    if (SSL_session_reused(ssl.get()) == 1)
        ++resumed_;
    if (options_.behaviour == PeerBehaviour::Collect) {
        // The handshake is already done and counted. If no release comes within 10 seconds, the
        // connection is dropped unread.
        if (options_.holdReading && waitFor(release_.get(), POLLIN, after(std::chrono::seconds(10)), stop_.get()) !=
                                        Readiness::Ready)
            return;
        std::string collected;
        char buffer[16384];
        std::size_t got = 0;
        while (SSL_read_ex(ssl.get(), buffer, sizeof buffer, &got) == 1)
            collected.append(buffer, got);
        // The read loop also ends on an error or a timeout, so only this flag proves that the
        // client closed properly.
        if ((SSL_get_shutdown(ssl.get()) & SSL_RECEIVED_SHUTDOWN) != 0)
            sawCloseNotify_ = true;
        std::size_t sent = 0;
        if (!collected.empty())
            SSL_write_ex(ssl.get(), collected.data(), collected.size(), &sent);
        SSL_shutdown(ssl.get());
    } else {
        std::size_t sent = 0;
        SSL_write_ex(ssl.get(), options_.payload.data(), options_.payload.size(), &sent);
        if (options_.behaviour == PeerBehaviour::SendAndClose)
            SSL_shutdown(ssl.get());
    }
    ERR_clear_error();
}

// The server's real first flight, cut in the middle of its records.
void TlsTestPeer::cutHandshake(int fd)
{
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_->ssl.get()), SSL_free);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    // The SSL object takes over both memory BIOs and frees them, also on the early return.
    SSL_set_bio(ssl.get(), in, out);
    SSL_set_accept_state(ssl.get());
    char buffer[16384];
    // Feeds the client's bytes in until OpenSSL has an answer waiting; a ClientHello in several
    // pieces just takes more turns.
    while (BIO_ctrl_pending(out) == 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        BIO_write(in, buffer, static_cast<int>(n));
        SSL_do_handshake(ssl.get());
    }
    std::vector<char> flight(BIO_ctrl_pending(out));
    BIO_read(out, flight.data(), static_cast<int>(flight.size()));
    // A flight of 1500 bytes goes out as 750, then the socket closes.
    sendAll(fd, flight.data(), flight.size() / 2);
    ERR_clear_error();
}

}  // namespace tolvex::test
