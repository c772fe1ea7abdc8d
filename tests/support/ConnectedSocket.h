#pragma once
// An engine socket connected to a plain peer on loopback.
#include "engine/Psock.h"
#include "tests/support/SocketPeer.h"

namespace tolvex::test {

struct ConnectedSocket {
    PeerListener listener;
    TPowersock sock{nullptr};
    PeerConnection peer;

    ConnectedSocket()
    {
        sock.Host = "127.0.0.1";
        sock.Port = listener.port();
        sock.Connect();
        peer = listener.accept();
    }
};

}  // namespace tolvex::test
