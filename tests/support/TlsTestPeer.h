#pragma once
// A TLS server of OpenSSL's on 127.0.0.1, on a thread of its own, one behaviour for every
// connection it accepts. It keeps its session cache and tickets across connections, as an FTP
// server does for its data connections.
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestCa.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tolvex::test {

enum class PeerBehaviour {
    Collect,                 // reads until the client's close_notify, sends it all back, then its own
    SendAndClose,            // sends the payload, then close_notify, then closes
    SendAndCut,              // sends the payload and closes without close_notify
    CutHandshake,            // sends half of its first handshake flight and closes
};

struct PeerOptions {
    int version = 0;  // 0 any, else TLS1_2_VERSION or TLS1_3_VERSION: the one it speaks
    PeerBehaviour behaviour = PeerBehaviour::Collect;
    std::string payload = "hello over TLS\n";
    bool holdReading = false;  // Collect reads nothing until releaseReading()
};

class TlsTestPeer {
public:
    TlsTestPeer(const IssuedCertificate& certificate, PeerOptions options);
    ~TlsTestPeer();
    TlsTestPeer(const TlsTestPeer&) = delete;
    TlsTestPeer& operator=(const TlsTestPeer&) = delete;

    std::uint16_t port() const { return port_; }
    int handshakes() const { return handshakes_; }
    int resumedHandshakes() const { return resumed_; }
    bool sawCloseNotify() const { return sawCloseNotify_; }
    void releaseReading();

private:
    struct Context;
    void run();
    void serve(int fd);
    void cutHandshake(int fd);

    PeerOptions options_;
    std::unique_ptr<Context> context_;
    UniqueFd listener_;
    UniqueFd stop_;
    UniqueFd release_;
    std::uint16_t port_ = 0;
    std::atomic<int> handshakes_{0};
    std::atomic<int> resumed_{0};
    std::atomic<bool> sawCloseNotify_{false};
    std::thread thread_;
};

}  // namespace tolvex::test
