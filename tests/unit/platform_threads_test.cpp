// A signal a person sends goes to the main thread while threads of the program's own run: the
// main thread's waits for a key or a reply are the ones it must end.
#include "platform/HostLookup.h"
#include "platform/Threads.h"
#include "tests/support/HeldResolver.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using namespace std::chrono_literals;

volatile sig_atomic_t gTakenBy = 0;

extern "C" void noteTaker(int) { gTakenBy = ::gettid(); }

// Sends the signal to the process while the main thread holds it, as it does outside its waits,
// then waits for it there; gives the thread that took it.
pid_t takerOf(int signal)
{
    gTakenBy = 0;
    struct sigaction action {}, previous{};
    action.sa_handler = noteTaker;
    ::sigaction(signal, &action, &previous);
    sigset_t held, waitMask;
    ::sigemptyset(&held);
    ::sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &waitMask);
    ::sigdelset(&waitMask, signal);
    ::kill(::getpid(), signal);
    // Taken by another thread, the signal never ends this wait: hence the slices.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (gTakenBy == 0 && std::chrono::steady_clock::now() < deadline) {
        const timespec slice{0, 50'000'000};
        ::ppoll(nullptr, 0, &slice, &waitMask);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    ::sigaction(signal, &previous, nullptr);
    return gTakenBy;
}

constexpr int kPersonSignals[] = {SIGINT, SIGWINCH, SIGHUP, SIGTERM, SIGQUIT};

TEST(PersonSignals, GoToTheMainThreadWhileALookupRuns)
{
    tolvex::test::HeldResolver resolver;
    const platform::LookupId lookup = platform::asyncGetHostByName(0, platform::WM_USER, "slow.example");
    while (resolver.calls() == 0)
        std::this_thread::yield();
    for (const int signal : kPersonSignals)
        EXPECT_EQ(takerOf(signal), ::gettid()) << strsignal(signal);
    platform::abandonLookup(lookup);
}

TEST(PersonSignals, GoToTheMainThreadWhileAStartedThreadRuns)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false, done = false;
    std::thread worker = platform::startThread([&] {
        std::unique_lock lock(mutex);
        running = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return running; });
    }
    for (const int signal : kPersonSignals)
        EXPECT_EQ(takerOf(signal), ::gettid()) << strsignal(signal);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    worker.join();
}

}  // namespace
