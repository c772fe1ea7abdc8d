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
    // With a bytes-per-second bound on every data connection both ways (pyftpdlib's throttled
    // data handler), so that a transfer is still running when the client breaks it off.
    struct Throttled {
        std::size_t bytesPerSecond;
    };
    explicit RealFtpServer(Throttled throttle, std::string user = "tester", std::string password = "secret");
    // Listening on ::1 instead of 127.0.0.1.
    struct OnIpv6 {};
    explicit RealFtpServer(OnIpv6, std::string user = "tester", std::string password = "secret");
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

private:
    void launch();

    TempDir root_;
    TempDir logDir_;
    std::string user_;
    std::string password_;
    std::uint16_t port_ = 0;
    std::size_t throttle_ = 0;  // 0: none
    bool ipv6_ = false;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tolvex::test
