#include "tests/support/SocketPeer.h"

#include "platform/MessageQueue.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvex::test {
namespace {

constexpr int IO_LIMIT_MS = 20000;

void waitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, IO_LIMIT_MS) <= 0)
        throw std::runtime_error("peer: nothing arrived in time");
}

sockaddr_in loopback(const char* dotted, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, dotted, &a.sin_addr);
    return a;
}

}  // namespace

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
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("peer: send failed");
        done += static_cast<std::size_t>(n);
    }
}

std::string PeerConnection::receive(std::size_t count)
{
    std::string out;
    char buffer[65536];
    while (out.size() < count) {
        waitReadable(fd_);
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
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

void PeerConnection::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

void PeerConnection::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void PeerConnection::reset()
{
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
}

PeerListener::PeerListener(int backlog)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback("127.0.0.1", 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, backlog) != 0)
        throw std::runtime_error("peer: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

PeerListener::~PeerListener() { ::close(fd_); }

PeerConnection PeerListener::accept()
{
    waitReadable(fd_);
    return PeerConnection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

PeerConnection connectToLoopback(std::uint16_t port, const char* fromAddress)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    PeerConnection connection(fd);
    if (fromAddress) {
        sockaddr_in local = loopback(fromAddress, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("peer: cannot bind");
    }
    sockaddr_in to = loopback("127.0.0.1", port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error("peer: cannot connect");
    return connection;
}

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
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
    while (std::chrono::steady_clock::now() < deadline)
        platform::waitAndPump(deadline);
}

}  // namespace tolvex::test
