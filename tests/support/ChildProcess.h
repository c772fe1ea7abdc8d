#pragma once
// A server program started by a test: its output goes to a log file, it dies with the thread
// that started it, and stop() ends it (SIGTERM, then SIGKILL) and reaps it.
#include "tests/support/LoopbackSocket.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::test {

class ChildProcess {
public:
    // environment: the whole environment of the program, NAME=value each. An inherited
    // descriptor (a listening socket bound by the test) becomes the program's descriptor 3.
    static constexpr int InheritedFd = 3;
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::filesystem::path& log, int inherited = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool exited();
    void stop() noexcept;
    // Waits until the program exits or the deadline passes.
    void awaitExit(Deadline deadline);

private:
    pid_t pid_ = -1;
    UniqueFd exitFd_;
};

// This process's environment, as a child gets it by default.
std::vector<std::string> currentEnvironment();

// A free port below the kernel's own range, at random: between this look and a server's bind no
// listener bound to port 0 or connection of a test running alongside takes it, and no greeting of
// theirs passes for the server's.
std::uint16_t freeLoopbackPort();

// Starts the program returned by start for a free port until one serves it (ready answers
// within 10 s) and gives back that port; another server that took the port first makes ours
// exit, and the next port is tried. Throws std::runtime_error with describe's text.
std::unique_ptr<ChildProcess> startOnFreePort(const std::function<std::unique_ptr<ChildProcess>(std::uint16_t)>& start,
                                              const std::function<bool(std::uint16_t, Deadline)>& ready,
                                              const std::function<std::string()>& describe, std::uint16_t& port);

// A plain FTP greeting ("220") came on the port before the deadline.
bool greetsOnLoopback(std::uint16_t port, Deadline deadline);
// The same on ::1 where ipv6 holds.
bool greetsOnLoopbackOf(std::uint16_t port, Deadline deadline, bool ipv6);
// The port takes connections (an implicit TLS server says nothing before the handshake).
bool acceptsOnLoopback(std::uint16_t port, Deadline deadline);

}  // namespace tolvex::test
