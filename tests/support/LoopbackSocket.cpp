/*
 * Wraps the socket calls that tests need, with each descriptor owned by a UniqueFd so that it is
 * closed on every path, exceptions included. Sockets are created non-blocking, and waitFor
 * supplies the waiting, bounded by a deadline and optionally cut short by a second descriptor.
 * Both public connect functions go through connectAddress, which starts the connection, waits for
 * it and then asks the kernel how it went. Failed system calls become std::system_error through
 * throwErrno.
 */
#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tolvex::test {

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset(std::exchange(other.fd_, -1));
    }
    return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

// std::system_error derives from std::runtime_error, so a caller that catches the latter gets
// refusals as well as timeouts. Call this before anything else can change errno.
void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in loopbackAddress(const std::string& dotted, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + dotted);
    }
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        throw std::invalid_argument("refusing a non-loopback address: " + dotted);
    }
    return address;
}

std::string addressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

static UniqueFd tcpSocket(int family = AF_INET) {
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        throwErrno("socket");
    }
    return fd;
}

static sockaddr_in6 ipv6Loopback(std::uint16_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    return address;
}

UniqueFd listenOnLoopback(int backlog, bool ipv6) {
    UniqueFd fd = tcpSocket(ipv6 ? AF_INET6 : AF_INET);
    const sockaddr_in address4 = loopbackAddress("127.0.0.1", 0);
    const sockaddr_in6 address6 = ipv6Loopback(0);
    const int bound = ipv6 ? ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address6), sizeof address6)
                           : ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address4), sizeof address4);
    if (bound != 0) {
        throwErrno(ipv6 ? "bind [::1]:0" : "bind 127.0.0.1:0");
    }
    if (::listen(fd.get(), backlog) != 0) {
        throwErrno("listen");
    }
    return fd;
}

std::uint16_t localPort(int fd) {
    sockaddr_in6 address{};  // its port lies where an IPv4 record has it
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throwErrno("getsockname");
    }
    return ntohs(address.sin6_port);
}

Readiness waitFor(int fd, short events, Deadline deadline, int stopFd) {
    for (;;) {
        // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning with a zero timeout. Once
        // the deadline has passed, poll gets 0 and still looks at the descriptors once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throwErrno("poll");
        }
        // Looked at first, so a stop wins when both descriptors are ready. A stopFd of -1 is
        // skipped by poll and its revents stay 0.
        if (fds[1].revents != 0) {
            return Readiness::Stopped;
        }
        // poll reports POLLERR and POLLHUP unasked, so Ready means that the next call on fd won't
        // block, not that it will succeed.
        if (fds[0].revents != 0) {
            return Readiness::Ready;
        }
        // left was measured before the poll. With 5 ms left, a poll that times out goes round once
        // more, finds nothing left, polls with 0 and only then gives up.
        if (left.count() <= 0) {
            return Readiness::TimedOut;
        }
    }
}

static UniqueFd connectAddress(const sockaddr* peer, socklen_t peerLength, const std::string& text, const sockaddr_in* local,
                               Deadline deadline, int stopFd) {
    UniqueFd fd = tcpSocket(peer->sa_family);
    if (local != nullptr && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(local), sizeof *local) != 0) {
        throwErrno("bind " + addressText(*local));
    }
    // A non-blocking connect normally returns EINPROGRESS, and the outcome comes later through the
    // wait below.
    if (::connect(fd.get(), peer, peerLength) != 0 && errno != EINPROGRESS) {
        throwErrno("connect " + text);
    }
    switch (waitFor(fd.get(), POLLOUT, deadline, stopFd)) {
    case Readiness::Stopped:
        // The half-open socket is closed by fd's destructor, and the caller gets an empty UniqueFd
        // to test for.
        return {};
    case Readiness::TimedOut:
        throw std::runtime_error("timed out connecting to " + text);
    case Readiness::Ready:
        break;
    }
    // A socket turns writable when its connection fails, too. SO_ERROR tells the two apart: 0 for
    // connected, otherwise the errno value of the failure, which is put into errno for throwErrno.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        throwErrno("getsockopt SO_ERROR");
    }
    if (error != 0) {
        errno = error;
        throwErrno("connect " + text);
    }
    return fd;
}

UniqueFd connectTo(const sockaddr_in& peer, const sockaddr_in* local, Deadline deadline, int stopFd) {
    return connectAddress(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, addressText(peer), local, deadline, stopFd);
}

UniqueFd connectToIpv6Loopback(std::uint16_t port, Deadline deadline) {
    const sockaddr_in6 peer = ipv6Loopback(port);
    return connectAddress(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, "[::1]:" + std::to_string(port), nullptr,
                          deadline, -1);
}

}  // namespace tolvex::test
