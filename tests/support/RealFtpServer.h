#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace tolvex::test {

// The environment for the system interpreter, without what would lead it to another's modules.
std::vector<std::string> pythonEnvironment();

// pyftpdlib serving a fresh folder on 127.0.0.1 to one read-write user; the constructor returns once
// it has greeted on the port it was handed. The password is the given one with a suffix of this
// server's own, so password() is the one to log in with. Throws std::runtime_error with its log
// when it cannot be brought up. The server is killed when the thread that started it ends, so a
// crashed test leaves none behind.
class RealFtpServer {
public:
    explicit RealFtpServer(std::string user = "tester", std::string password = "secret");
    // With a bytes-per-second bound on every data connection both ways, from its first byte, so
    // that a transfer is still running when the client breaks it off.
    struct Throttled {
        std::size_t bytesPerSecond;
    };
    explicit RealFtpServer(Throttled throttle, std::string user = "tester", std::string password = "secret");
    // Each bound 0 is none. connectionsPerClient: control connections from one address, the rest
    // refused with 421. dropAfterBytes: the first download that has sent that many bytes loses its
    // control and data connections at once, as a server that goes away mid-file. idleSeconds:
    // a session without a command for that long is closed with 421.
    struct Limits {
        std::size_t bytesPerSecond = 0;
        std::size_t connectionsPerClient = 0;
        std::size_t dropAfterBytes = 0;
        std::size_t idleSeconds = 0;
    };
    explicit RealFtpServer(Limits limits, std::string user = "tester", std::string password = "secret");
    // Listening on ::1 instead of 127.0.0.1.
    struct OnIpv6 {};
    explicit RealFtpServer(OnIpv6, std::string user = "tester", std::string password = "secret");
    // Names taken and given as the bytes they are, as a server on a disk of another character
    // set does; pyftpdlib would otherwise turn every byte that is no UTF-8 into U+FFFD.
    struct ByteNames {};
    explicit RealFtpServer(ByteNames, std::string user = "tester", std::string password = "secret");
    ~RealFtpServer();
    RealFtpServer(const RealFtpServer&) = delete;
    RealFtpServer& operator=(const RealFtpServer&) = delete;

    const std::filesystem::path& root() const { return root_.path(); }
    // The served folder, for putting files in place and checking uploads.
    const TempDir& files() const { return root_; }
    std::uint16_t port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    pid_t pid() const { return process_->pid(); }
    std::string log() const;
    // Ends every control connection with "421 Session ended by the server." and closes it, as a
    // server that goes down does; returns once the server has.
    void dropSessions();

private:
    void launch();

    TempDir root_;
    TempDir logDir_;
    std::string user_;
    std::string password_;
    std::uint16_t port_ = 0;
    Limits limits_;
    bool ipv6_ = false;
    bool byteNames_ = false;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tolvex::test
