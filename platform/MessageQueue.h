#pragma once
// One thread runs everything: message targets ("windows"), a posted-message queue,
// timers, and the pump that every engine wait calls.
#include <cstdint>
#include <functional>

namespace platform {

using Handle = std::uint32_t;  // 0 is no target
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_USER = 1024;

struct Message {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

using MessageHandler = std::function<void(const Message&)>;

// Handles are never reused, so a message to a destroyed target is dropped, never misdelivered.
Handle createTarget(MessageHandler handler);
void destroyTarget(Handle target);

// Safe from any thread. False when the target does not exist.
bool postMessage(Handle target, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

// Collects socket readiness, due timers and completed look-ups, then dispatches the
// messages queued when it started. Re-entrant: a handler may wait and pump again.
void processMessages();

// Blocks until something is pending or ms have passed; true when something is pending.
bool waitForEvents(int ms);

// Readable whenever processMessages() has work; for an outside event loop to watch.
int notifyFd();

// The pump that engine waits call; processMessages() unless replaced (the window also
// runs its toolkit's events). Returns the previous pump.
using Pump = std::function<void()>;
Pump setPump(Pump pump);
void pump();

// The engine's wait step: sleep until something happens (2 ms at most), then pump.
void waitAndPump();

// Posts WM_TIMER (wParam = id) to the target every ms milliseconds; one pending at a time.
bool setTimer(Handle target, std::uint32_t id, std::uint32_t ms);
void killTimer(Handle target, std::uint32_t id);

}  // namespace platform
