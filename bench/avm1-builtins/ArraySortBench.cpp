// The older engine's numeric sort (Array's sort with option 16, through the native table)
// of 10,000 numbers with fractions against std::sort of the same doubles; target: at
// most 3x. Ours reads each element once, sorts an index array by the engine's quicksort
// and writes the moved elements back; the array is refilled untimed between runs.
#include "avm1/builtins/ArrayNatives.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace vello;

constexpr int kCount = 10000;
constexpr uint32_t kArrayFamily = 252;
constexpr uint32_t kSort = 10;
constexpr int32_t kNumeric = 16;

std::vector<double> numbers()
{
    std::mt19937 random(238);
    std::uniform_real_distribution<double> pick(0, 1e6);
    std::vector<double> out(kCount);
    for (double& x : out)
        x = pick(random);
    return out;
}

// A fresh heap, collector and player for the life of one benchmark.
struct World {
    World()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        player = std::make_unique<CorePlayer>(gc.get());
        player->version().setCurrentSwfVersion(10);
        installArrayNatives();
        const std::vector<double> source = numbers();
        for (int i = 0; i < kCount; ++i) {
            internIndexName(names[size_t(i)], *player, i);
            values[size_t(i)].setNumber(*player, source[size_t(i)]);
        }
        namesRoot = std::make_unique<Gelmo::GCRoot>(gc.get(), names.data(), names.size() * sizeof(ScriptAtom));
        valuesRoot = std::make_unique<Gelmo::GCRoot>(gc.get(), values.data(), values.size() * sizeof(ScriptAtom));
        array.assignObject(player->newArray(kCount));
        refill();
        for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i) {
            if (NativeDispatchTable::entry(i).id == kArrayFamily)
                dispatcher = NativeDispatchTable::dispatcher(i);
        }
    }
    ~World()
    {
        array.release();
        namesRoot.reset();
        valuesRoot.reset();
        player.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }
    void refill()
    {
        for (int i = 0; i < kCount; ++i)
            array.object()->setMember(names[size_t(i)], values[size_t(i)]);
    }
    void sort()
    {
        ScriptAtom options;
        options.setInt(kNumeric, *player);
        NativeCallInfo call;
        call.m_player = player.get();
        call.m_argc = 1;
        call.m_argv = &options;
        call.m_this = array;
        call.m_index = kSort;
        dispatcher(&call);
        call.m_result.release();
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<CorePlayer> player;
    std::vector<ScriptAtom> names = std::vector<ScriptAtom>(kCount);
    std::vector<ScriptAtom> values = std::vector<ScriptAtom>(kCount);
    std::unique_ptr<Gelmo::GCRoot> namesRoot;
    std::unique_ptr<Gelmo::GCRoot> valuesRoot;
    ScriptAtom array;
    NativeDispatcher dispatcher = nullptr;
};

void BM_Avm1SortNumeric(benchmark::State& state)
{
    World world;
    tarmo::bench::loop(state, [&] {
        world.sort();
        tarmo::bench::untimed(state, [&] { world.refill(); });
    });
}
BENCHMARK(BM_Avm1SortNumeric);

void BM_BaselineStdSortDoubles(benchmark::State& state)
{
    const std::vector<double> source = numbers();
    std::vector<double> sorted;
    tarmo::bench::loop(state, [&] {
        tarmo::bench::untimed(state, [&] { sorted = source; });
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    });
}
BENCHMARK(BM_BaselineStdSortDoubles);

} // namespace
