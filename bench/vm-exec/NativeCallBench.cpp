// A native call through its typed entry, the generated argument thunk that reads the
// argument area, against the direct C++ call of the same function: `zero():int` and
// `scale(a:int, b:Number):Number`. The ratio of each pair is the thunk's cost. The
// "allocations" counter counts C++ heap allocations made during the timed loop; the
// thunk has no collector to allocate from.
#include "bench/vm-exec/nativecall_module.h"

#include "vm/exec/NativeMethodEntry.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace ovrik::nativecall::natives {
std::int32_t zero(ScriptObject* global);
double scale(ScriptObject* global, std::int32_t a, double b);
} // namespace ovrik::nativecall::natives

namespace {

std::atomic<uint64_t> g_allocations{0};

} // namespace

// Counting replacements of the global allocation functions; the pair is malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace ovrik;
namespace nc = ovrik::nativecall;

// The row's typed entry, read through a volatile so that the call stays indirect.
TypedEntry thunkOf(uint32_t methodId)
{
    for (const NativeMethodEntry* row = nc::nativeMethods; row->methodId != -1; ++row) {
        if (row->methodId == int32_t(methodId)) {
            TypedEntry volatile entry = row->thunk;
            return entry;
        }
    }
    std::abort();
}

// The counted loop over `body`, with the C++ heap allocations of its iterations as the
// counter "allocations" (read as the last iteration ends, before the loop's own counters).
template <class Body>
void loopCountingAllocations(benchmark::State& state, Body body)
{
    const uint64_t before = g_allocations.load();
    uint64_t after = before;
    tarmo::bench::loop(state, body, [&] { after = g_allocations.load(); });
    state.counters["allocations"] = double(after - before);
}

// `area` is the argument area: the receiver word, then one word per argument.
void BM_ThroughThunk(benchmark::State& state, uint32_t methodId, std::vector<ArgWord> area)
{
    const TypedEntry thunk = thunkOf(methodId);
    const auto argc = int32_t(area.size() - 1);
    loopCountingAllocations(state, [&] {
        benchmark::DoNotOptimize(area.data());
        benchmark::DoNotOptimize(thunk(nullptr, argc, area.data()));
    });
}
BENCHMARK_CAPTURE(BM_ThroughThunk, NoArguments, nc::mid::zero, std::vector<ArgWord>{0});
BENCHMARK_CAPTURE(BM_ThroughThunk, TwoArguments, nc::mid::scale,
                  std::vector<ArgWord>{0, wordOfInt(3), wordOfDouble(1.5)});

void BM_NoArgumentsDirect(benchmark::State& state)
{
    ScriptObject* global = nullptr;
    loopCountingAllocations(state, [&] {
        benchmark::DoNotOptimize(global);
        benchmark::DoNotOptimize(nc::natives::zero(global));
    });
}
BENCHMARK(BM_NoArgumentsDirect);

void BM_TwoArgumentsDirect(benchmark::State& state)
{
    ScriptObject* global = nullptr;
    int32_t a = 3;
    double b = 1.5;
    loopCountingAllocations(state, [&] {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(nc::natives::scale(global, a, b));
    });
}
BENCHMARK(BM_TwoArgumentsDirect);

} // namespace
