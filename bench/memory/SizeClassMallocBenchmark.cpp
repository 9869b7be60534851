// The size-class allocator against the C library's malloc, on mixed small sizes and on
// one size, with 1, 2 and 4 threads. Steps per second of all threads together
// (items_per_second) should rise with the threads.
//
// Target, on the wall clock and in one run: at 4 threads the mixed sizes' throughput at
// least 3 times the 1-thread figure (time per step at most 0.333 of it). The harness's
// processor time is that of all threads together per step; beside the wall time it
// shows whether the threads ran at once, but the wall clock decides.
#include "MixedSmallBlocks.h"

#include <cstdlib>

namespace {

struct Malloc {
    static void* alloc(size_t size) { return std::malloc(size); }
    static void free(void* block) { std::free(block); }
};

using mixedblocks::mixedSize;
using mixedblocks::oneSize;
using mixedblocks::SizeClasses;

void GlibcMixed(benchmark::State& state) { mixedblocks::run<Malloc, mixedSize>(state); }
void SizeClassesMixed(benchmark::State& state) { mixedblocks::run<SizeClasses, mixedSize>(state); }
void GlibcOneSize(benchmark::State& state) { mixedblocks::run<Malloc, oneSize>(state); }
void SizeClassesOneSize(benchmark::State& state) { mixedblocks::run<SizeClasses, oneSize>(state); }

BENCHMARK(GlibcMixed)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(SizeClassesMixed)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(GlibcOneSize)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(SizeClassesOneSize)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
