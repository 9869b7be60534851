// The collector: how fast small objects are allocated (collections of the garbage
// included), and how long a full collection of a 100 MB live heap of linked objects
// stops the world. The pause is the "pause_ms" counter of each run.
#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

using Gelmo::GC;
using Gelmo::GCAllocFlags;
using Gelmo::GCAutoEnter;
using Gelmo::GCHeap;
using Gelmo::GCRoot;

namespace {

bool heapReady()
{
    static const bool ready = GCHeap::instance() || GCHeap::create(GCHeap::Config{});
    return ready;
}

// Objects die at once: the figure is allocation plus the collections its garbage costs.
void SmallObjectAllocation(benchmark::State& state)
{
    if (!heapReady()) {
        state.SkipWithError("no heap");
        return;
    }
    const size_t size = size_t(state.range(0));
    const auto flags = state.range(1) ? GCAllocFlags::Zero | GCAllocFlags::ContainsPointers : GCAllocFlags::None;
    auto gc = std::make_unique<GC>(GCHeap::instance(), 3);
    GCAutoEnter enter(gc.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(gc->alloc(size, flags));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(size));
}
BENCHMARK(SmallObjectAllocation)
    ->ArgNames({"size", "pointers"})
    ->Args({8, 0})
    ->Args({32, 0})
    ->Args({32, 1})
    ->Args({64, 1})
    ->Args({256, 1})
    ->Args({1000, 1});

// A node of the live heap: a list through `next`, and a second edge back to an earlier
// node so that marking meets nodes it has already seen.
struct Node {
    Node* next;
    Node* earlier;
    uint64_t payload[6];
};

constexpr size_t kLiveBytes = 100u << 20;

void FullCollectionOf100MBLiveHeap(benchmark::State& state)
{
    if (!heapReady()) {
        state.SkipWithError("no heap");
        return;
    }
    auto gc = std::make_unique<GC>(GCHeap::instance(), 3);
    GCAutoEnter enter(gc.get());
    Node* head = nullptr;
    GCRoot root(gc.get(), &head, sizeof head);
    gc->disableCollection();
    const size_t count = kLiveBytes / sizeof(Node);
    uint32_t seed = 1;
    Node* nodes = nullptr;
    for (size_t i = 0; i < count; ++i) {
        auto* node = static_cast<Node*>(gc->alloc(sizeof(Node), GCAllocFlags::Zero | GCAllocFlags::ContainsPointers));
        node->next = nodes;
        seed = seed * 1664525u + 1013904223u;
        // The earlier edge skips back a short way, as a structure's internal links do.
        node->earlier = nodes ? (seed % 2 ? nodes : nodes->next) : nullptr;
        nodes = node;
    }
    head = nodes;
    nodes = nullptr;
    gc->enableCollection();

    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        gc->collect();
        const std::chrono::duration<double, std::milli> pause = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(pause.count() / 1000);
        totalMs += pause.count();
    }
    state.counters["pause_ms"] = totalMs / double(state.iterations());
    state.counters["live_MB"] = double(gc->bytesInUse()) / double(1u << 20);
    head = nullptr;
}
BENCHMARK(FullCollectionOf100MBLiveHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
