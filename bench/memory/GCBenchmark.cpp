// The collector: how fast small objects are allocated (collections of the garbage
// included), and how long a full collection of a 100 MB live heap of linked objects
// stops the world: the first collection after the heap grew ("first_pause_ms") and
// the later ones ("steady_pause_ms", per MB of live heap "steady_ms_per_MB").
#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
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

    // Wall time, and the process's processor time, which a busy machine disturbs less.
    double cpuMs = 0;
    const auto timedCollection = [&gc, &cpuMs] {
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        gc->collect();
        const auto end = std::chrono::steady_clock::now();
        cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        return std::chrono::duration<double, std::milli>(end - start).count();
    };
    const double firstMs = timedCollection();
    const double firstCpuMs = cpuMs;
    double totalMs = 0;
    double totalCpuMs = 0;
    for (auto _ : state) {
        const double pauseMs = timedCollection();
        state.SetIterationTime(pauseMs / 1000);
        totalMs += pauseMs;
        totalCpuMs += cpuMs;
    }
    const double steadyCpuMs = totalCpuMs / double(state.iterations());
    state.counters["first_cpu_ms"] = firstCpuMs;
    state.counters["steady_cpu_ms"] = steadyCpuMs;
    state.counters["first_over_steady_cpu"] = firstCpuMs / steadyCpuMs;
    const double liveMB = double(gc->bytesInUse()) / double(1u << 20);
    const double steadyMs = totalMs / double(state.iterations());
    state.counters["first_pause_ms"] = firstMs;
    state.counters["steady_pause_ms"] = steadyMs;
    state.counters["first_over_steady"] = firstMs / steadyMs;
    state.counters["steady_ms_per_MB"] = steadyMs / liveMB;
    state.counters["live_MB"] = liveMB;
    head = nullptr;
}
BENCHMARK(FullCollectionOf100MBLiveHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
