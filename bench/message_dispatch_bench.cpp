/*
 * Times a round trip through the message queue: each pass posts a batch to one target, then
 * processes messages until the target's handler has counted them all.
 */
#include "platform/MessageQueue.h"

#include <benchmark/benchmark.h>

namespace {

// Posting and dispatching in batches, as socket notifications arrive during a transfer.
void BM_MessagesDispatched(benchmark::State& state)
{
    const auto batch = static_cast<std::uint32_t>(state.range(0));
    std::uint64_t delivered = 0;
    const platform::Handle target = platform::createTarget([&delivered](const platform::Message&) { ++delivered; });
    for (auto _ : state) {
        // The count runs on across passes: with 128 delivered and a batch of 64, this pass ends at
        // 192.
        const std::uint64_t goal = delivered + batch;
        for (std::uint32_t i = 0; i < batch; ++i)
            platform::postMessage(target, platform::WM_USER, i, 0);
        while (delivered < goal)
            platform::processMessages();
    }
    // The handler holds a reference to delivered, so the target goes before that variable does.
    platform::destroyTarget(target);
    state.SetItemsProcessed(static_cast<std::int64_t>(delivered));
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MessagesDispatched)->Arg(1)->Arg(64);

}  // namespace
