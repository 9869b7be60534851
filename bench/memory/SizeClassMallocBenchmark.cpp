// The size-class allocator against the C library's malloc on a mixed workload of small
// blocks: each thread keeps a window of live blocks of assorted sizes, and every step
// frees the oldest and allocates a new one. Run with 1 and 4 threads; the figure to
// compare is the time per step.
#include "memory/GCHeap.h"
#include "memory/SizeClassMalloc.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using Gelmo::GCHeap;
using Gelmo::SizeClassMalloc;

namespace {

constexpr size_t kLiveBlocks = 1024;

// Sizes as the runtime asks for them: mostly records under 128 bytes, some of a few
// hundred, a few near the largest class.
size_t nextSize(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    const uint32_t pick = seed >> 8;
    switch (pick % 16) {
    case 0:
        return 512 + pick % 1521;
    case 1:
    case 2:
    case 3:
        return 128 + pick % 385;
    default:
        return 8 + pick % 121;
    }
}

struct Malloc {
    static void* alloc(size_t size) { return std::malloc(size); }
    static void free(void* block) { std::free(block); }
};

struct SizeClasses {
    static void* alloc(size_t size) { return SizeClassMalloc::allocGlobal(size); }
    static void free(void* block) { SizeClassMalloc::freeGlobal(block); }
};

template <class Allocator>
void MixedSmallBlocks(benchmark::State& state)
{
    static const bool heapReady = GCHeap::instance() || GCHeap::create(GCHeap::Config{});
    if (!heapReady) {
        state.SkipWithError("no heap");
        return;
    }
    uint32_t seed = 12345u + uint32_t(state.thread_index()) * 7919u;
    std::array<void*, kLiveBlocks> live{};
    for (void*& block : live) {
        block = Allocator::alloc(nextSize(seed));
        std::memset(block, 1, 8);
    }
    size_t oldest = 0;
    for (auto _ : state) {
        Allocator::free(live[oldest]);
        void* block = Allocator::alloc(nextSize(seed));
        // Touch the block, as every caller does.
        std::memset(block, 1, 8);
        live[oldest] = block;
        oldest = (oldest + 1) % kLiveBlocks;
        benchmark::DoNotOptimize(block);
    }
    for (void* block : live)
        Allocator::free(block);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(MixedSmallBlocks<Malloc>)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(MixedSmallBlocks<SizeClasses>)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
