#pragma once
// Internal seam between the message queue and the socket layer.
#include "platform/MessageQueue.h"

#include <cstdint>

namespace platform::detail {

// Sets the epoll interest of a socket (0 removes it).
void setFdInterest(int fd, std::uint32_t events, std::uint32_t& registered);

// Queues a socket notification stamped with its registration, so a notification of a
// closed or re-selected socket is dropped at dispatch.
void postSocketMessage(Handle target, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
                       std::uint64_t registration);

// Implemented by the socket layer.
void handleSocketEvents(int fd, std::uint32_t epollEvents);
bool socketRegistrationCurrent(std::uint64_t registration);

}  // namespace platform::detail
