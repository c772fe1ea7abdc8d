/*
 * Delivers posted messages, timer ticks and socket notifications to the handler of a target
 * handle. Each loop, the shared main one or that of a ThreadLoop, owns an epoll set that also
 * watches an eventfd for posts and a timerfd for the earliest timer. Waiting blocks on that set;
 * processing turns readiness and due timers into queued messages and then dispatches them. A
 * process-wide table maps handles to loops, so a post from another thread reaches the loop that
 * owns the target.
 */
#include "platform/MessageQueue.h"

#include "platform/EventLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Queued {
    Handle target;
    Message message;
    std::uint64_t sequence;
    std::uint64_t socketRegistration;  // 0: not a socket notification
    std::uint64_t timerKey;            // 0: not a timer tick
};

struct Timer {
    Handle target;
    std::uint32_t id;
    std::chrono::milliseconds interval;
    Clock::time_point due;
    // Set while a tick is queued and not yet taken out; further expirations are skipped meanwhile,
    // so ticks do not pile up behind a slow handler.
    bool pending;
    // New for each setTimer call, so a queued tick of a replaced timer does not clear the pending
    // flag of its successor.
    std::uint64_t key;
};

}  // namespace

namespace detail {

class Loop {
public:
    Loop()
    {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (epoll_ < 0 || wake_ < 0 || timer_ < 0)
            throw std::runtime_error("message queue: cannot create its descriptors");
        addInternal(wake_);
        addInternal(timer_);
    }

    ~Loop()
    {
        ::close(epoll_);
        ::close(wake_);
        ::close(timer_);
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    int epoll() const { return epoll_; }

    void addTarget(Handle h, MessageHandler handler)
    {
        std::lock_guard lock(mutex_);
        // Shared, so a handler that destroys its own target stays alive until its call returns.
        targets_.emplace(h, std::make_shared<MessageHandler>(std::move(handler)));
    }

    void destroyTarget(Handle h)
    {
        {
            std::lock_guard lock(mutex_);
            // Messages already queued for the handle stay queued; dispatch finds no handler for
            // them and skips them.
            targets_.erase(h);
        }
        if (std::erase_if(timers_, [h](const Timer& t) { return t.target == h; }))
            armTimerFd();
    }

    bool post(Handle target, const Message& m, std::uint64_t registration = 0, std::uint64_t timerKey = 0)
    {
        std::lock_guard lock(mutex_);
        if (!targets_.count(target))
            return false;
        // Numbered under the lock, so the queue is in ascending sequence order, which the cut-off
        // in processMessages relies on.
        queue_.push_back({target, m, nextSequence_++, registration, timerKey});
        // The wake-up descriptor stays signalled while anything is queued, so a chain of
        // self-posted chunks costs no write and no read of it.
        if (!signaled_) {
            wakeUp();
            signaled_ = true;
        }
        return true;
    }

    void processMessages()
    {
        // While messages wait (a transfer posting its next chunk to itself), readiness is
        // collected at most once a millisecond: a poll per chunk would cost a system call
        // per 16 KiB and tell nothing new.
        const auto now = Clock::now();
        if (queueEmpty() || now - lastCollect_ >= std::chrono::milliseconds(1)) {
            lastCollect_ = now;
            collectSockets();
        }
        // Runs before the cut-off is taken, so ticks that are due now are delivered in this round.
        collectTimers();
        std::uint64_t last;
        {
            std::lock_guard lock(mutex_);
            // Only messages numbered up to here belong to this round, so handlers that post to
            // themselves cannot keep it from ending. With 1 to 5 queued, a sixth posted during
            // dispatch waits for the next call.
            last = nextSequence_ - 1;
        }
        for (;;) {
            Queued q;
            std::shared_ptr<MessageHandler> handler;
            {
                // Held only while a message is taken out; the handler runs without the lock, so it
                // can post, destroy targets or pump again.
                std::lock_guard lock(mutex_);
                if (queue_.empty() || queue_.front().sequence > last)
                    break;
                q = queue_.front();
                queue_.pop_front();
                auto it = targets_.find(q.target);
                if (it != targets_.end())
                    handler = it->second;
            }
            // Cleared before the handler runs, and even when the target is gone, so the timer can
            // queue its next tick.
            if (q.timerKey)
                timerDelivered(q.timerKey);
            if (!handler)
                continue;
            // Asked at dispatch and not when posting, since an earlier message of the same round
            // may have closed the socket.
            if (q.socketRegistration && !detail::socketRegistrationCurrent(q.socketRegistration))
                continue;
            (*handler)(q.message);
        }
        std::lock_guard lock(mutex_);
        // Leftover messages keep the descriptor signalled, so the next wait returns at once. Under
        // the lock, a post from another thread is either seen here or signals afresh afterwards.
        if (queue_.empty() && signaled_) {
            drainWake();
            signaled_ = false;
        }
    }

    bool waitForEvents(int ms)
    {
        {
            // A post that arrives between this check and the wait still ends the wait, because it
            // signals the wake-up descriptor in the epoll set.
            std::lock_guard lock(mutex_);
            if (!queue_.empty())
                return true;
        }
        epoll_event ev;
        return ::epoll_wait(epoll_, &ev, 1, ms) > 0;  // a signal ends it early, as it should
    }

    bool setTimer(Handle target, std::uint32_t id, std::uint32_t ms)
    {
        {
            std::lock_guard lock(mutex_);
            if (!targets_.count(target))
                return false;
        }
        // One timer exists per target and id; setting it again restarts it with the new interval.
        killTimer(target, id);
        const auto interval = std::chrono::milliseconds(ms);
        timers_.push_back({target, id, interval, Clock::now() + interval, false, nextTimerKey_++});
        armTimerFd();
        return true;
    }

    // A tick that is already queued stays there and is still delivered.
    void killTimer(Handle target, std::uint32_t id)
    {
        if (std::erase_if(timers_, [&](const Timer& t) { return t.target == target && t.id == id; }))
            armTimerFd();
    }

    Pump pump_ = [this] { processMessages(); };
    Waiter waiter_ = [this](int ms) { waitForEvents(ms); };

private:
    bool queueEmpty()
    {
        std::lock_guard lock(mutex_);
        return queue_.empty();
    }

    void addInternal(int fd)
    {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }

    void wakeUp()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }

    // One read returns the whole count of an eventfd and resets it to zero, however many writes it
    // took.
    void drainWake()
    {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake_, &count, sizeof count);
    }

    // Polls with a timeout of 0, so it never blocks, and takes at most 64 ready descriptors;
    // others are left for a later call.
    void collectSockets()
    {
        epoll_event events[64];
        const int n = ::epoll_wait(epoll_, events, 64, 0);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            // Not read here: the count is drained once the queue is empty, at the end of
            // processMessages.
            if (fd == wake_)
                continue;
            if (fd == timer_) {
                // Reading clears the expiry, which would otherwise keep the epoll set ready. The
                // count is not needed, as collectTimers finds due timers by their time.
                std::uint64_t expirations;
                [[maybe_unused]] ssize_t r = ::read(timer_, &expirations, sizeof expirations);
                continue;
            }
            detail::handleSocketEvents(fd, events[i].events);
        }
    }

    void collectTimers()
    {
        if (timers_.empty())
            return;
        const auto now = Clock::now();
        bool fired = false;
        for (Timer& t : timers_) {
            if (t.due > now)
                continue;
            fired = true;
            // Counted from now and not from the old due time, so missed intervals are not made up:
            // a 100 ms timer noticed 250 ms late ticks once and is next due in 100 ms.
            t.due = now + t.interval;
            if (!t.pending && post(t.target, {WM_TIMER, t.id, 0}, 0, t.key))
                t.pending = true;
        }
        if (fired)
            armTimerFd();
    }

    void timerDelivered(std::uint64_t key)
    {
        for (Timer& t : timers_)
            if (t.key == key)
                t.pending = false;
    }

    // Sets the descriptor to the earliest due time, so it has to follow each change of timers_ or
    // of a due time. With no timers the zero value disarms it. The absolute time fits because
    // steady_clock on Linux counts CLOCK_MONOTONIC.
    void armTimerFd()
    {
        itimerspec when{};
        if (!timers_.empty()) {
            auto due = std::min_element(timers_.begin(), timers_.end(),
                                        [](const Timer& a, const Timer& b) { return a.due < b.due; })->due;
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
            // An all-zero time would disarm the descriptor instead of firing it.
            if (ns <= 0)
                ns = 1;
            // 1500000000 ns becomes 1 s and 500000000 ns.
            when.it_value.tv_sec = ns / 1000000000;
            when.it_value.tv_nsec = ns % 1000000000;
        }
        ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    int epoll_, wake_, timer_;
    // Guards the queue, the sequence counter, the targets and signaled_. Timers and lastCollect_
    // are used without it, so they belong to the thread that runs the loop.
    std::mutex mutex_;
    std::deque<Queued> queue_;
    std::uint64_t nextSequence_ = 1;
    std::unordered_map<Handle, std::shared_ptr<MessageHandler>> targets_;
    std::vector<Timer> timers_;
    std::uint64_t nextTimerKey_ = 1;
    Clock::time_point lastCollect_{};
    bool signaled_ = false;  // the wake-up descriptor holds a count
};

}  // namespace detail

namespace {

using detail::Loop;

// Never destroyed: components that outlive main's locals may still unregister.
Loop& mainLoop()
{
    static Loop* l = new Loop;
    return *l;
}

thread_local Loop* threadLoop = nullptr;  // set by a ThreadLoop

Loop& loop() { return threadLoop ? *threadLoop : mainLoop(); }

// Handles are unique across the loops, and a post from any thread reaches the loop of the
// thread that made its target.
struct Owners {
    std::mutex mutex;
    std::unordered_map<Handle, Loop*> loops;
    // Counting starts at 1, so the first handle is not 0.
    Handle next = 1;
};

Owners& owners()
{
    static Owners* o = new Owners;
    return *o;
}

Loop* ownerOf(Handle target)
{
    Owners& o = owners();
    std::lock_guard lock(o.mutex);
    auto it = o.loops.find(target);
    return it == o.loops.end() ? nullptr : it->second;
}

}  // namespace

// Remembers the loop that was in force, so nested ThreadLoops restore each other in reverse order.
ThreadLoop::ThreadLoop() : loop_(new Loop), previous_(threadLoop) { threadLoop = loop_; }

// Has to run on the thread that constructed it, whose loop pointer it restores. The table entries
// go before the loop is deleted, so a postMessage under the table's lock either finishes first or
// no longer finds its target.
ThreadLoop::~ThreadLoop()
{
    threadLoop = previous_;
    {
        Owners& o = owners();
        std::lock_guard lock(o.mutex);
        std::erase_if(o.loops, [this](const auto& entry) { return entry.second == loop_; });
    }
    delete loop_;
}

// The target belongs to the calling thread's loop, and its handler runs where that loop is
// processed.
Handle createTarget(MessageHandler handler)
{
    Loop& l = loop();
    Handle h;
    {
        Owners& o = owners();
        std::lock_guard lock(o.mutex);
        h = o.next++;
        o.loops.emplace(h, &l);
    }
    l.addTarget(h, std::move(handler));
    return h;
}

// Leaves the table first, so new posts are refused before the loop drops the handler and its
// timers. A second call finds no owner and does nothing.
void destroyTarget(Handle target)
{
    Loop* l = ownerOf(target);
    if (!l)
        return;
    {
        Owners& o = owners();
        std::lock_guard lock(o.mutex);
        o.loops.erase(target);
    }
    l->destroyTarget(target);
}

// Takes the table's lock first and the loop's own lock inside post; code that took them in the
// reverse order could deadlock.
bool postMessage(Handle target, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    Owners& o = owners();
    std::lock_guard lock(o.mutex);  // held, so the loop cannot go away under the post
    auto it = o.loops.find(target);
    return it != o.loops.end() && it->second->post(target, {msg, wParam, lParam});
}
void processMessages() { loop().processMessages(); }
bool waitForEvents(int ms) { return loop().waitForEvents(ms); }
int notifyFd() { return loop().epoll(); }

Pump setPump(Pump pump)
{
    Pump previous = std::move(loop().pump_);
    // An empty function restores the default, which processes the messages of the calling thread's
    // loop.
    loop().pump_ = pump ? std::move(pump) : Pump([] { processMessages(); });
    return previous;
}

void pump()
{
    Pump current = loop().pump_;  // a pump may replace itself while running
    current();
}

Waiter setWaiter(Waiter waiter)
{
    Waiter previous = std::move(loop().waiter_);
    loop().waiter_ = waiter ? std::move(waiter) : Waiter([](int ms) { waitForEvents(ms); });
    return previous;
}

namespace {
void waitThenPump(int ms)
{
    Waiter current = loop().waiter_;  // a handler may replace it while it blocks
    current(ms);
    pump();
}
}  // namespace

void waitAndPump() { waitThenPump(-1); }

void waitAndPump(std::chrono::steady_clock::time_point deadline)
{
    // Rounded up, so 0.2 ms left waits 1 ms instead of spinning with a timeout of 0. A deadline
    // already past is clamped to 0 and just pumps.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    waitThenPump(static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX)));
}

bool setTimer(Handle target, std::uint32_t id, std::uint32_t ms) { return loop().setTimer(target, id, ms); }
void killTimer(Handle target, std::uint32_t id) { loop().killTimer(target, id); }

namespace detail {

void setFdInterest(int fd, std::uint32_t events, std::uint32_t& registered)
{
    if (events == registered)
        return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    // registered mirrors what epoll holds for the socket: from 0 to EPOLLIN adds it, a further
    // change modifies it, and back to 0 deletes it. The set is that of the calling thread's loop,
    // so a socket has to be changed on the thread that added it.
    const int op = events == 0 ? EPOLL_CTL_DEL : registered == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    ::epoll_ctl(loop().epoll(), op, fd, &ev);
    registered = events;
}

void postSocketMessage(Handle target, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
                       std::uint64_t registration)
{
    if (Loop* l = ownerOf(target))
        l->post(target, {msg, wParam, lParam}, registration);
}

}  // namespace detail
}  // namespace platform
