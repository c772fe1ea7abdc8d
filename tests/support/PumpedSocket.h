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

    // Plain FTP before TLS: one whole reply (the last line "ddd "), and a command.
    std::string readReply();
    void sendPlain(const std::string& line);

private:
    bool awaitNotification(std::chrono::steady_clock::time_point deadline);

    platform::Handle target_ = 0;
    int fd_ = platform::INVALID_SOCKET;
    int notifications_ = 0;
    bool connected_ = false;
    int connectError_ = 0;
};

}  // namespace tolvex::test
