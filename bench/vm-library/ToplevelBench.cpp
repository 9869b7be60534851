// Toplevel creation over the built-in block in a fresh core: the entry script with its
// sixteen classes and their prototype functions. The baseline is the same fresh core
// with the block read and its environments made but no toplevel; compare the two rows
// of one run.
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecCore.h"
#include "vm/library/BuiltinStartup.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace ovrik;

// A fresh collector and core, the built-in block read into it; with `withToplevel` the
// toplevel too.
void startCore(bool withToplevel)
{
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter enter(&gc);
    auto core = std::make_unique<ExecCore>(&gc);
    if (withToplevel)
        benchmark::DoNotOptimize(startBuiltinLibrary(*core).toplevel);
    else
        benchmark::DoNotOptimize(prepareBuiltinLibrary(*core).abcEnv);
    core.reset();
}

void ensureHeap()
{
    if (!Gelmo::GCHeap::instance())
        Gelmo::GCHeap::create({});
}

void BM_FreshCoreWithBuiltinBlock(benchmark::State& state)
{
    ensureHeap();
    tarmo::bench::loop(state, [&] { startCore(false); });
}
BENCHMARK(BM_FreshCoreWithBuiltinBlock)->Unit(benchmark::kMillisecond);

void BM_FreshCoreWithToplevel(benchmark::State& state)
{
    ensureHeap();
    tarmo::bench::loop(state, [&] { startCore(true); });
}
BENCHMARK(BM_FreshCoreWithToplevel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
