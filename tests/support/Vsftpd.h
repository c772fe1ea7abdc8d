#pragma once
// vsftpd as the tests start it: on loopback, logging in local users, writable, both modes,
// the protocol logged; the caller adds its TLS lines or none.
#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::test {

class ChildProcess;
class ThrowawayUser;

// The configuration lines every test's vsftpd shares, listening on 127.0.0.1 or on ::1 alone;
// its files go into work.
std::vector<std::string> vsftpdConfigLines(std::uint16_t port, const TempDir& work, const std::filesystem::path& log,
                                           bool ipv6 = false);

// Lines joined, each ending in a new line.
std::string joinedLines(const std::vector<std::string>& lines);

// vsftpd without TLS, serving a throw-away system user whose home is root(). Needs root, or
// sudo without a password (available() says whether it can run).
class PlainVsftpd {
public:
    PlainVsftpd();
    ~PlainVsftpd();
    PlainVsftpd(const PlainVsftpd&) = delete;
    PlainVsftpd& operator=(const PlainVsftpd&) = delete;

    static bool available();

    std::uint16_t port() const { return port_; }
    const std::string& user() const;
    const std::string& password() const;
    const std::filesystem::path& root() const { return root_.path(); }
    // Files put below root() by the test become the user's, as if uploaded.
    void handOver() const;
    std::string log() const;

private:
    TempDir work_;
    TempDir root_;
    std::unique_ptr<ThrowawayUser> user_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tolvex::test
