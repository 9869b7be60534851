// The size-class allocator against mimalloc on the same workload as the C library's
// comparison. A binary of its own: Debian's mimalloc replaces malloc in every program
// that links it, which would leave the other comparison without its baseline.
//
// Target: at most 1.5 times mimalloc's wall time per step, at 1 and at 4 threads.
#include "MixedSmallBlocks.h"

#include <mimalloc.h>

namespace {

struct Mimalloc {
    static void* alloc(size_t size) { return mi_malloc(size); }
    static void free(void* block) { mi_free(block); }
};

using mixedblocks::mixedSize;
using mixedblocks::SizeClasses;

void MimallocMixed(benchmark::State& state) { mixedblocks::run<Mimalloc, mixedSize>(state); }
void SizeClassesMixed(benchmark::State& state) { mixedblocks::run<SizeClasses, mixedSize>(state); }

BENCHMARK(MimallocMixed)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(SizeClassesMixed)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
