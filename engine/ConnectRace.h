#pragma once
// Connecting to a host of several addresses: each is tried in the look-up's order, the next
// one started when the last has failed or a short stagger has passed, so a dead address
// family costs a fraction of a second, not a time-out. The first to connect wins; the rest
// are closed.
#include "platform/AsyncSocket.h"

#include <chrono>
#include <cstdint>
#include <vector>

class ConnectRace {
public:
    static constexpr std::chrono::milliseconds Stagger{250};

    ConnectRace(std::vector<platform::SockAddrIn> addresses, std::uint16_t port);
    ~ConnectRace();
    ConnectRace(const ConnectRace&) = delete;
    ConnectRace& operator=(const ConnectRace&) = delete;

    // Starts the attempts that are due; call again after each pump.
    void step();
    // When the next attempt is due; the far future when none is left to start.
    std::chrono::steady_clock::time_point nextStart() const;
    bool won() const { return winner_ >= 0; }
    // Every address has been tried and failed.
    bool lost() const;
    // The winner's socket, now the caller's; its address in address.
    int takeWinner(platform::SockAddrIn& address);
    // The WinSock code of the last failure; set only when it came at once from the call
    // (as a refusal on this host does), else 0.
    int immediateError() const { return immediateError_; }
    // The WinSock code of the last failure, however it came; 0 while none failed.
    int lastError() const { return lastError_; }

private:
    struct Attempt {
        int socket = -1;
        platform::Handle target = 0;
        bool failed = false;
    };
    void start();
    void finish(std::size_t index, int error, bool immediate);
    void close(Attempt& attempt);

    std::vector<platform::SockAddrIn> addresses_;
    std::uint16_t port_;
    std::vector<Attempt> attempts_;
    std::chrono::steady_clock::time_point due_;
    int winner_ = -1;
    int immediateError_ = 0;
    int lastError_ = 0;
};
