#pragma once
// The system's form of an address record, for the platform's own sources.
#include "platform/AsyncSocket.h"

#include <sys/socket.h>

namespace platform {

SockAddrIn fromSystem(const sockaddr* from);

}  // namespace platform
