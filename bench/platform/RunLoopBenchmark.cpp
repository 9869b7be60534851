// Posting work to the run loop and running it in a turn, beside the plainest queue that
// does the same (a deque under a mutex with a condition variable to wake the consumer).
// Target: RunLoopPostAndTurn at most 2× PlainQueuePostAndDrain, items per second, in
// one run.
#include "platform/RunLoop.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace {

constexpr int kItemsPerTurn = 256;

void RunLoopPostAndTurn(benchmark::State& state)
{
    platform::RunLoop loop;
    int64_t sum = 0;
    tarmo::bench::loop(state, [&] {
        for (int i = 0; i < kItemsPerTurn; ++i)
            loop.post([&sum, i] { sum += i; });
        loop.runOneTurn();
    });
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kItemsPerTurn);
}
BENCHMARK(RunLoopPostAndTurn);

void PlainQueuePostAndDrain(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::function<void()>> queue;
    int64_t sum = 0;
    tarmo::bench::loop(state, [&] {
        for (int i = 0; i < kItemsPerTurn; ++i) {
            {
                std::lock_guard lock(mutex);
                queue.push_back([&sum, i] { sum += i; });
            }
            condition.notify_one();
        }
        for (int i = 0; i < kItemsPerTurn; ++i) {
            std::function<void()> item;
            {
                std::lock_guard lock(mutex);
                item = std::move(queue.front());
                queue.pop_front();
            }
            item();
        }
    });
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kItemsPerTurn);
}
BENCHMARK(PlainQueuePostAndDrain);

} // namespace
