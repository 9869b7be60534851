// Posting to the message queue from four threads at once, beside a std::mutex guarding a
// std::deque doing the same pushes of the same heap-made messages in the same run (the
// baseline); target: at most 1.5x the baseline.
#include "player/host/ASyncManager.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <mutex>

namespace {

using namespace vello;

class BenchClient;

struct BenchMessage final : NetworkASyncMessage<BenchMessage, BenchClient> {
    int value = 0;
};

class BenchClient final : public NetworkASync {
public:
    explicit BenchClient(ASyncManager& manager)
        : NetworkASync(manager, nullptr)
    {
    }
    ASyncCloseTarget* closeTarget() override { return nullptr; }
    void handleMessage(BenchMessage&) {}
};

struct Queue {
    Queue()
        : client(new BenchClient(manager))
    {
        manager.setWake([](NetworkASync&) {});
    }
    ASyncManager manager{nullptr};
    BenchClient* client;
};

Queue& queue()
{
    static Queue q;
    return q;
}

struct Baseline {
    std::mutex lock;
    std::deque<BenchMessage*> messages;
};

Baseline& baseline()
{
    static Baseline b;
    return b;
}

// Deletes what the run queued, undelivered: the client is closed meanwhile.
void drainQueue(const benchmark::State&)
{
    Queue& q = queue();
    q.client->closed = true;
    q.manager.processMessages(1e12);
    q.client->closed = false;
}

void drainBaseline(const benchmark::State&)
{
    for (BenchMessage* message : baseline().messages)
        delete message;
    baseline().messages.clear();
}

void BM_PostMessage(benchmark::State& state)
{
    BenchClient* client = queue().client;
    tarmo::bench::loop(state, [&] { client->postMessage(new BenchMessage); });
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostMessage)->Threads(4)->UseRealTime()->Setup(drainQueue)->Teardown(drainQueue);

void BM_MutexDequeBaseline(benchmark::State& state)
{
    Baseline& b = baseline();
    tarmo::bench::loop(state, [&] {
        auto* message = new BenchMessage;
        std::lock_guard<std::mutex> guard(b.lock);
        b.messages.push_back(message);
    });
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexDequeBaseline)->Threads(4)->UseRealTime()->Setup(drainBaseline)->Teardown(drainBaseline);

} // namespace
