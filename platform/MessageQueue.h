#pragma once
// One thread runs everything: message targets ("windows"), a posted-message queue,
// timers, and the pump that every engine wait calls. A worker thread that holds a
// ThreadLoop runs its own components the same way, apart from the others.
#include <chrono>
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

namespace detail {
class Loop;
}

// Gives the calling thread a loop of its own while it lives: the targets, sockets and timers
// the thread makes meanwhile belong to it, and the thread's pump and waits serve only them.
// Everything made under it must be gone before it ends.
class ThreadLoop {
public:
    ThreadLoop();
    ~ThreadLoop();
    ThreadLoop(const ThreadLoop&) = delete;
    ThreadLoop& operator=(const ThreadLoop&) = delete;

private:
    detail::Loop* loop_;
    detail::Loop* previous_;
};

// Handles are never reused, so a message to a destroyed target is dropped, never misdelivered.
Handle createTarget(MessageHandler handler);
void destroyTarget(Handle target);

// Safe from any thread. False when the target does not exist.
bool postMessage(Handle target, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

// Collects socket readiness, due timers and completed look-ups, then dispatches the
// messages queued when it started. Re-entrant: a handler may wait and pump again.
void processMessages();

// Blocks until something is pending or ms have passed (-1: no limit); true when something
// is pending.
bool waitForEvents(int ms);

// Readable whenever processMessages() has work; for an outside event loop to watch.
int notifyFd();

// The pump that engine waits call; processMessages() unless replaced (the window also
// runs its toolkit's events). Returns the previous pump.
using Pump = std::function<void()>;
Pump setPump(Pump pump);
void pump();

// The engine's wait step: blocks until a message, a socket event or a timer is due (or the
// deadline has come), then pumps. Whatever a handler changes is re-tested by the waiting
// loop after the pump; anything else that should end a wait must post or signal.
void waitAndPump();
void waitAndPump(std::chrono::steady_clock::time_point deadline);

// The blocking half of the wait step, waitForEvents() unless replaced: a window blocks in
// its toolkit's loop instead, watching notifyFd(), so its own events run during engine
// waits. ms is -1 for no limit. Returns the previous waiter.
using Waiter = std::function<void(int ms)>;
Waiter setWaiter(Waiter waiter);

// Posts WM_TIMER (wParam = id) to the target every ms milliseconds; one pending at a time.
bool setTimer(Handle target, std::uint32_t id, std::uint32_t ms);
void killTimer(Handle target, std::uint32_t id);

}  // namespace platform
