/*
 * Checks how posted messages and timer ticks travel from a post to a target's handler. A test
 * makes a target, posts to its handle and then pumps, and the handler notes what arrived in a
 * local that the test compares. Handlers run inside the pump on the pumping thread, so those
 * locals need no lock. Queue, notify descriptor, pump and waiter outlive a single test, which is
 * why targets are destroyed and replaced hooks put back before a test returns.
 */
#include "platform/MessageQueue.h"
#include "tests/support/SocketPeer.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using tolvex::test::pumpFor;
using tolvex::test::pumpUntil;

namespace {

// The handler captures this, so a Recorder must stay where it was built; a copy would also destroy
// the same handle twice. seen is declared before handle so that it exists before the handler can
// run.
struct Recorder {
    std::vector<std::uint32_t> seen;
    Handle handle = createTarget([this](const Message& m) { seen.push_back(m.msg); });
    ~Recorder() { destroyTarget(handle); }
};

// A zero timeout asks for the state at this moment and does not wait for a change.
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

}  // namespace

TEST(MessageQueue, DeliversInPostingOrderAndDropsMessagesOfDestroyedTargets)
{
    Recorder a;
    auto b = std::make_unique<Recorder>();
    const Handle bHandle = b->handle;
    postMessage(a.handle, 1, 0, 0);
    postMessage(bHandle, 2, 0, 0);
    postMessage(a.handle, 3, 0, 0);
    // Message 2 is still queued here and must go with its target, while 3, posted after it to
    // another target, must still arrive.
    b.reset();
    EXPECT_FALSE(postMessage(bHandle, 4, 0, 0));
    processMessages();
    EXPECT_EQ(a.seen, (std::vector<std::uint32_t>{1, 3}));
}

TEST(MessageQueue, DispatchHandlesOnlyWhatWasQueuedWhenItStarted)
{
    std::vector<int> order;
    // Declared before the handler because the handler posts to the very handle that createTarget
    // is about to return.
    Handle self = 0;
    self = createTarget([&](const Message& m) {
        order.push_back(static_cast<int>(m.msg));
        if (m.msg == 1)
            postMessage(self, 2, 0, 0);  // a handler that re-posts must not starve the pump
    });
    postMessage(self, 1, 0, 0);
    processMessages();
    EXPECT_EQ(order, std::vector<int>{1});
    processMessages();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    destroyTarget(self);
}

TEST(MessageQueue, IsReentrantWhenAHandlerPumps)
{
    std::vector<int> order;
    Handle target = createTarget([&](const Message& m) {
        order.push_back(static_cast<int>(m.msg));
        if (m.msg == 1)
            processMessages();  // a wait inside a handler, as the engine does
    });
    // The handler of 1 runs 2 and 3 in its nested pump, so the outer pass must cope with finding
    // them gone and not run them again.
    for (std::uint32_t i = 1; i <= 3; ++i)
        postMessage(target, i, 0, 0);
    processMessages();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    destroyTarget(target);
}

TEST(MessageQueue, PostFromAnotherThreadWakesTheWaitAndTheNotifyDescriptor)
{
    Recorder r;
    // Empties what is left in the queue, so that the descriptor is quiet before the other thread
    // posts.
    processMessages();
    EXPECT_FALSE(readable(notifyFd()));
    std::thread poster([&] { postMessage(r.handle, 7, 0, 0); });
    const auto start = std::chrono::steady_clock::now();
    // A lost wake-up would cost a whole wait of 1000 ms and so break the 500 ms limit below.
    while (!waitForEvents(1000)) {
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    poster.join();
    // Waiting takes nothing off the queue: the descriptor stays readable until the pump has run.
    EXPECT_TRUE(readable(notifyFd()));
    processMessages();
    EXPECT_EQ(r.seen, std::vector<std::uint32_t>{7});
    EXPECT_FALSE(readable(notifyFd()));
}

TEST(MessageQueue, TimersTickUntilKilledAndNeverPileUp)
{
    int ticks = 0;
    Handle target = createTarget([&](const Message& m) {
        if (m.msg == WM_TIMER && m.wParam == 5)
            ++ticks;
    });
    ASSERT_TRUE(setTimer(target, 5, 10));
    EXPECT_TRUE(pumpUntil([&] { return ticks >= 3; }));
    killTimer(target, 5);
    const int atKill = ticks;
    pumpFor(std::chrono::milliseconds(50));
    // One tick may already have been queued when the timer was killed.
    EXPECT_LE(ticks, atKill + 1);

    // A queue that is not pumped for a while holds at most one tick of a timer.
    ticks = 0;
    // About 30 ticks fall due during the sleep; two passes may show two, the one held and one that
    // came due in between.
    setTimer(target, 5, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    processMessages();
    processMessages();
    EXPECT_LE(ticks, 2);
    destroyTarget(target);
    EXPECT_FALSE(setTimer(target, 5, 10));
}

TEST(MessageQueue, EngineWaitsCallTheReplaceableWaiterThenTheReplaceablePump)
{
    std::vector<std::string> steps;
    // The hooks capture locals of this test by reference, so the previous ones must be back before
    // it returns.
    Pump previousPump = setPump([&] {
        steps.push_back("pump");
        processMessages();
    });
    Waiter previousWaiter = setWaiter([&](int ms) {
        steps.push_back("wait " + std::to_string(ms));
        waitForEvents(ms);
    });
    Recorder r;
    postMessage(r.handle, 1, 0, 0);
    waitAndPump();
    // A deadline already past reaches the waiter as 0; a negative number would read as the endless
    // wait, which is -1.
    waitAndPump(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    pump();
    EXPECT_EQ(steps, (std::vector<std::string>{"wait -1", "pump", "wait 0", "pump", "pump"}));
    EXPECT_EQ(r.seen, std::vector<std::uint32_t>{1});
    setPump(previousPump);
    setWaiter(previousWaiter);
    steps.clear();
    waitAndPump(std::chrono::steady_clock::now());
    EXPECT_TRUE(steps.empty());
}

// A worker thread with a loop of its own: posts from the main thread reach its targets only
// through its pump, and the main pump never runs them.
TEST(MessageQueue, AThreadLoopServesOnlyTheTargetsMadeUnderIt)
{
    std::atomic<Handle> workerTarget{0};
    std::atomic<bool> done{false};
    std::vector<std::uint32_t> seenOnWorker;
    std::atomic<bool> wrongThread{false};
    Recorder mainRecorder;
    std::thread worker([&] {
        // The loop has to exist before createTarget, which ties the target to the loop of the
        // calling thread.
        ThreadLoop loop;
        const std::thread::id self = std::this_thread::get_id();
        workerTarget = createTarget([&](const Message& m) {
            wrongThread = wrongThread || std::this_thread::get_id() != self;
            seenOnWorker.push_back(m.msg);
            if (m.msg == 9)
                done = true;
        });
        postMessage(mainRecorder.handle, 5, 0, 0);  // to the main loop, from here
        while (!done)
            waitAndPump();
        destroyTarget(workerTarget);
    });
    while (!workerTarget)
        std::this_thread::yield();
    EXPECT_TRUE(postMessage(workerTarget, 8, 0, 0));
    EXPECT_TRUE(postMessage(workerTarget, 9, 0, 0));
    pumpUntil([&] { return !mainRecorder.seen.empty(); });
    // After the join the plain vector filled by the worker can be read here without a lock.
    worker.join();
    processMessages();
    EXPECT_EQ(mainRecorder.seen, std::vector<std::uint32_t>{5});
    EXPECT_EQ(seenOnWorker, (std::vector<std::uint32_t>{8, 9}));
    EXPECT_FALSE(wrongThread);
    EXPECT_FALSE(postMessage(workerTarget, 10, 0, 0)) << "its target went with the loop";
}
