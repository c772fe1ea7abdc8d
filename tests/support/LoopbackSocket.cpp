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

static UniqueFd tcpSocket() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        throwErrno("socket");
    }
    return fd;
}

UniqueFd listenOnLoopback(int backlog) {
    UniqueFd fd = tcpSocket();
    const sockaddr_in address = loopbackAddress("127.0.0.1", 0);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throwErrno("bind 127.0.0.1:0");
    }
    if (::listen(fd.get(), backlog) != 0) {
        throwErrno("listen");
    }
    return fd;
}

std::uint16_t localPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throwErrno("getsockname");
    }
    return ntohs(address.sin_port);
}

Readiness waitFor(int fd, short events, Deadline deadline, int stopFd) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throwErrno("poll");
        }
        if (fds[1].revents != 0) {
            return Readiness::Stopped;
        }
        if (fds[0].revents != 0) {
            return Readiness::Ready;
        }
        if (left.count() <= 0) {
            return Readiness::TimedOut;
        }
    }
}

UniqueFd connectTo(const sockaddr_in& peer, const sockaddr_in* local, Deadline deadline, int stopFd) {
    UniqueFd fd = tcpSocket();
    if (local != nullptr && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(local), sizeof *local) != 0) {
        throwErrno("bind " + addressText(*local));
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) {
        throwErrno("connect " + addressText(peer));
    }
    switch (waitFor(fd.get(), POLLOUT, deadline, stopFd)) {
    case Readiness::Stopped:
        return {};
    case Readiness::TimedOut:
        throw std::runtime_error("timed out connecting to " + addressText(peer));
    case Readiness::Ready:
        break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        throwErrno("getsockopt SO_ERROR");
    }
    if (error != 0) {
        errno = error;
        throwErrno("connect " + addressText(peer));
    }
    return fd;
}

}  // namespace tolvex::test
