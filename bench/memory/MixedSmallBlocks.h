// The workload of the size-class allocator's benchmarks: each thread keeps a window of
// live blocks and every step frees the oldest and allocates a new one. The figure to
// compare is the time per step, or the steps per second of all threads together.
#pragma once

#include "memory/GCHeap.h"
#include "memory/SizeClassMalloc.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace mixedblocks {

constexpr size_t kLiveBlocks = 1024;

// Sizes as the runtime asks for them: mostly records under 128 bytes, some of a few
// hundred, a few near the largest class.
inline size_t mixedSize(uint32_t& seed)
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

// One size only: every thread on the same class.
inline size_t oneSize(uint32_t&)
{
    return 48;
}

struct SizeClasses {
    static void* alloc(size_t size) { return Gelmo::SizeClassMalloc::allocGlobal(size); }
    static void free(void* block) { Gelmo::SizeClassMalloc::freeGlobal(block); }
};

template <class Allocator, size_t (*nextSize)(uint32_t&)>
void run(benchmark::State& state)
{
    static const bool heapReady = Gelmo::GCHeap::instance() || Gelmo::GCHeap::create(Gelmo::GCHeap::Config{});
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
    tarmo::bench::loop(state, [&] {
        Allocator::free(live[oldest]);
        void* block = Allocator::alloc(nextSize(seed));
        // Touch the block, as every caller does.
        std::memset(block, 1, 8);
        live[oldest] = block;
        oldest = (oldest + 1) % kLiveBlocks;
        benchmark::DoNotOptimize(block);
    });
    for (void* block : live)
        Allocator::free(block);
    state.SetItemsProcessed(state.iterations());
}

} // namespace mixedblocks
