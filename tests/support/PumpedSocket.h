#pragma once
// A platform socket connected to a loopback port, driven the way the engine drives one: every
// step that would block waits on the socket's own notifications through the pump.
#include "platform/AsyncSocket.h"
#include "platform/TlsSession.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvex::test {

class PumpedSocket {
public:
    explicit PumpedSocket(std::uint16_t port);  // throws std::runtime_error when it cannot connect
    ~PumpedSocket();
    PumpedSocket(const PumpedSocket&) = delete;
    PumpedSocket& operator=(const PumpedSocket&) = delete;

    int fd() const { return fd_; }
    // Repeats step while it wants to read or write, each time after the next notification;
    // gives WantRead or WantWrite back when none came within the limit.
    platform::TlsStatus drive(const std::function<platform::TlsStatus()>& step,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reads through the session until it ends; status is how it ended.
    std::string readToEnd(platform::TlsSession& session, platform::TlsStatus& status);
    // Writes all of bytes through the session; the last status.
    platform::TlsStatus writeAll(platform::TlsSession& session, const std::string& bytes);

    // One whole FTP reply (up to its last line "ddd "), in the clear or through the session;
    // what came after it in the same read stays for the next reply.
    std::string readReply(platform::TlsSession* session = nullptr);
    // A command line, CRLF added.
    void sendLine(const std::string& line, platform::TlsSession* session = nullptr);

private:
    bool awaitNotification(std::chrono::steady_clock::time_point deadline);

    platform::Handle target_ = 0;
    int fd_ = platform::INVALID_SOCKET;
    int notifications_ = 0;
    bool connected_ = false;
    int connectError_ = 0;
    std::string unread_;
};

}  // namespace tolvex::test
