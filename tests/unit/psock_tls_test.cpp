// TPowersock's TLS handshake on the shared pump: a notification dispatched after the handshake
// is done but before its wait has looked (as a window's pump does, dispatching the engine's
// messages once from its toolkit and once itself) still reaches the stream.
#include "engine/Psock.h"
#include "platform/MessageQueue.h"
#include "tests/support/TestCa.h"
#include "tests/support/TlsTestPeer.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <poll.h>

using namespace platform;
using namespace tolvex::test;

namespace {

// Dispatches more than once in each step, and lets the peer's next bytes arrive in between.
class RepeatedDispatchPump {
public:
    explicit RepeatedDispatchPump(const TPowersock& socket)
        : previous_(setPump([&socket] {
              processMessages();
              for (int again = 0; again < 2; ++again) {
                  pollfd watched{socket.Socket, POLLIN, 0};
                  ::poll(&watched, 1, 200);
                  processMessages();
              }
          }))
    {
    }
    ~RepeatedDispatchPump() { setPump(std::move(previous_)); }

private:
    Pump previous_;
};

struct Ending {
    const char* name;
    PeerBehaviour behaviour;
};

class PsockTls : public ::testing::TestWithParam<Ending> {
protected:
    TestCa ca;
    ScopedEnvironment certFile{"SSL_CERT_FILE", ca.caFile().string()};
    ScopedEnvironment certDir{"SSL_CERT_DIR", ca.folder().string()};
};

// The peer sends its line at once after the handshake, then ends the stream; the line is read
// whole whether or not its end comes with it.
TEST_P(PsockTls, BytesRightAfterTheHandshakeAreRead)
{
    TlsTestPeer peer(ca.issue("server"), {TLS1_3_VERSION, GetParam().behaviour, "right after the handshake\n"});
    TPowersock socket(nullptr);
    socket.Host = "127.0.0.1";
    socket.Port = peer.port();
    socket.IdleTimeOut = 3000;
    socket.Connect();
    TlsClientContext context;
    {
        RepeatedDispatchPump pump(socket);
        socket.StartTls(context, "localhost");
        EXPECT_EQ(socket.ReadLn(), "right after the handshake\n");
    }
    socket.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Endings, PsockTls,
                         ::testing::Values(Ending{"closed", PeerBehaviour::SendAndClose}, Ending{"cut", PeerBehaviour::SendAndCut}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
