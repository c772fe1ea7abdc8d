/*
 * Gives tests plain blocking TCP endpoints on loopback, and two loops that run the engine's
 * message queue while a test waits. PeerListener::accept and connectToLoopback both hand back a
 * PeerConnection, which owns its descriptor and closes it when it goes. Accepting and receiving
 * first pass through waitReadable, so a silent other side ends in an exception and not in a hung
 * test. None of the socket calls pump the queue, so a single-threaded test has to use pumpUntil or
 * pumpFor to let the engine act.
 */
#include "tests/support/SocketPeer.h"

#include "platform/MessageQueue.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvex::test {
namespace {

constexpr int IO_LIMIT_MS = 20000;

// A closed or reset connection also wakes poll, so the recv that follows sees the end at once. The
// limit starts afresh with each call and does not bound a whole transfer.
void waitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, IO_LIMIT_MS) <= 0)
        throw std::runtime_error("peer: nothing arrived in time");
}

// A literal address of either family; len is its size.
sockaddr_storage loopback(const char* literal, std::uint16_t port, socklen_t& len)
{
    sockaddr_storage s{};
    if (std::string_view(literal).find(':') != std::string_view::npos) {
        auto& a = reinterpret_cast<sockaddr_in6&>(s);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        ::inet_pton(AF_INET6, literal, &a.sin6_addr);
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(s);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, literal, &a.sin_addr);
        len = sizeof a;
    }
    return s;
}

}  // namespace

// The descriptor held so far is closed before the new one is taken. The source is left with -1, so
// its destructor closes nothing.
PeerConnection& PeerConnection::operator=(PeerConnection&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

PeerConnection::~PeerConnection() { close(); }

void PeerConnection::send(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error; a SIGPIPE would end
        // the whole test process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("peer: send failed");
        // The kernel may take only part of the bytes, so the next round goes on from there.
        done += static_cast<std::size_t>(n);
    }
}

std::string PeerConnection::receive(std::size_t count)
{
    std::string out;
    char buffer[65536];
    while (out.size() < count) {
        waitReadable(fd_);
        // Asks for no more than is still missing, so later bytes stay in the socket for the next
        // call. For a count of 70000 the first recv may take up to 65536 and the next ones the
        // rest.
        const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string PeerConnection::receiveUntilClosed()
{
    std::string out;
    char buffer[65536];
    for (;;) {
        waitReadable(fd_);
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // Zero is an orderly close and a negative result an error such as a reset; both count as
        // closed, and what came before is returned.
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Sends EOF to the other side while this side can still receive.
void PeerConnection::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

void PeerConnection::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void PeerConnection::reset()
{
    // Lingering switched on with a time of zero makes close drop unsent data and send an RST in
    // place of the normal FIN.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
}

PeerListener::PeerListener(int backlog, const char* address, std::uint16_t port)
{
    socklen_t len = 0;
    sockaddr_storage a = loopback(address, port, len);
    fd_ = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, backlog) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error(std::string("peer: cannot listen on ") + address);
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    // For port 0 the kernel chose the port at bind, and getsockname has just written it over the
    // requested address.
    port_ = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port : reinterpret_cast<sockaddr_in&>(a).sin_port);
}

PeerListener::~PeerListener() { ::close(fd_); }

PeerConnection PeerListener::accept()
{
    waitReadable(fd_);
    return PeerConnection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

PeerConnection connectToLoopback(std::uint16_t port, const char* fromAddress, const char* toAddress)
{
    socklen_t len = 0;
    sockaddr_storage to = loopback(toAddress, port, len);
    const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Takes ownership before anything can throw, so a failed bind or connect still closes the
    // socket.
    PeerConnection connection(fd);
    if (fromAddress) {
        socklen_t localLen = 0;
        // Port 0 fixes only the source address and leaves the source port to the kernel.
        sockaddr_storage local = loopback(fromAddress, 0, localLen);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), localLen) != 0)
            throw std::runtime_error("peer: cannot bind");
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), len) != 0)
        throw std::runtime_error("peer: cannot connect");
    return connection;
}

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero, and one met during the last wait still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::waitAndPump(deadline);
    }
    return true;
}

void pumpFor(std::chrono::milliseconds span)
{
    const auto deadline = std::chrono::steady_clock::now() + span;
    // Loops because a single wait may end before the deadline.
    while (std::chrono::steady_clock::now() < deadline)
        platform::waitAndPump(deadline);
}

}  // namespace tolvex::test
