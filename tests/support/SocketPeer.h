#pragma once
// A plain blocking peer for socket tests, driven from the test's own thread: the kernel
// completes handshakes and buffers data, so the engine's waits see a real peer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvex::test {

class PeerConnection {
public:
    explicit PeerConnection(int fd = -1) : fd_(fd) {}
    PeerConnection(PeerConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    PeerConnection& operator=(PeerConnection&& other) noexcept;
    ~PeerConnection();

    int fd() const { return fd_; }
    void send(const std::string& bytes);
    std::string receive(std::size_t count);      // exactly count bytes, or fewer at EOF
    std::string receiveUntilClosed();
    void shutdownWrite();
    void close();
    void reset();  // closes with an RST

private:
    int fd_;
};

class PeerListener {
public:
    // On a literal loopback address of either family; port 0 takes a free one.
    explicit PeerListener(int backlog = 8, const char* address = "127.0.0.1", std::uint16_t port = 0);
    ~PeerListener();
    PeerListener(const PeerListener&) = delete;
    PeerListener& operator=(const PeerListener&) = delete;

    std::uint16_t port() const { return port_; }
    PeerConnection accept();

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// A blocking connection to a loopback address (127.0.0.1 unless told), optionally from another one.
PeerConnection connectToLoopback(std::uint16_t port, const char* fromAddress = nullptr, const char* toAddress = "127.0.0.1");

// Pumps the engine's message queue until the condition holds; false after the limit.
bool pumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Pumps for the whole span, so a notification that should not come has its chance.
void pumpFor(std::chrono::milliseconds span);

}  // namespace tolvex::test
