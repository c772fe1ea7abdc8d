#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace tolvex::test {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline after(std::chrono::milliseconds duration) {
    return std::chrono::steady_clock::now() + duration;
}

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

[[noreturn]] void throwErrno(const std::string& what);

// Tests must never reach another host, so anything outside 127.0.0.0/8 throws std::invalid_argument.
sockaddr_in loopbackAddress(const std::string& dotted, std::uint16_t port);
std::string addressText(const sockaddr_in& address);

// Non-blocking TCP socket listening on 127.0.0.1 (or ::1) at a port the kernel picks.
UniqueFd listenOnLoopback(int backlog = 16, bool ipv6 = false);
std::uint16_t localPort(int fd);

enum class Readiness { Ready, TimedOut, Stopped };

// Waits for `events` on fd (ignored when negative), or for stopFd to become readable.
Readiness waitFor(int fd, short events, Deadline deadline, int stopFd = -1);

// Non-blocking connection, bound first to `local` when given; empty when stopFd fires.
// Throws std::runtime_error on refusal, error or timeout.
UniqueFd connectTo(const sockaddr_in& peer, const sockaddr_in* local, Deadline deadline, int stopFd = -1);
UniqueFd connectToIpv6Loopback(std::uint16_t port, Deadline deadline);

}  // namespace tolvex::test
