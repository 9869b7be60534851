// The older engine's value services:
//   numberToString of 1,024 doubles of every magnitude beside snprintf("%.15g") of the
//   same doubles in the same run (the baseline); target: at most 2x.
//   getBooleanProperty of a member found three prototype steps above a node's object
//   (measured, no baseline).
#include "player/core/CString.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace vello;

std::vector<double> doubles()
{
    std::vector<double> values;
    uint32_t seed = 12345;
    for (int i = 0; i < 1024; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double mantissa = double(seed >> 8) / double(1u << 24);
        const int exponent = int(seed % 41) - 20;
        values.push_back((i & 1 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
    }
    return values;
}

void BM_NumberToString(benchmark::State& state)
{
    const std::vector<double> values = doubles();
    tarmo::bench::loop(state, [&] {
        for (double value : values) {
            char* text = ScriptConversions::numberToString(value);
            benchmark::DoNotOptimize(text);
            freeCString(text);
        }
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_NumberToString);

void BM_NumberToStringBaseline(benchmark::State& state)
{
    const std::vector<double> values = doubles();
    char buffer[64];
    tarmo::bench::loop(state, [&] {
        for (double value : values) {
            std::snprintf(buffer, sizeof buffer, "%.15g", value);
            benchmark::DoNotOptimize(buffer);
        }
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_NumberToStringBaseline);

void BM_NodeBooleanThroughPrototypes(benchmark::State& state)
{
    if (!Gelmo::GCHeap::instance())
        Gelmo::GCHeap::create({});
    auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
    {
        Gelmo::GCAutoEnter entered(gc.get());
        auto player = std::make_unique<CorePlayer>(gc.get());
        player->security().setCurrentContext(test::newTestContext(*player, "http://movie.example/movie.swf", 10));
        auto* node = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(nullptr);
        ScriptObject* object = new (gc.get()) ThreadScriptObject(*player, node);
        node->setScriptObject(object);
        ScriptObject* level = object;
        for (int i = 0; i < 3; ++i) {
            ScriptObject* prototype = player->newScriptObject();
            level->setMember(player->scriptNames().names().m_nameProto, ScriptAtom::fromWord(uintptr_t(prototype) | ScriptAtom::kObject));
            level = prototype;
        }
        ScriptAtom key;
        player->scriptNames().makeName(key, "tabEnabled");
        ScriptAtom yes;
        yes.setBoolean(true);
        level->setMember(key, yes);
        for (auto _ : state)
            benchmark::DoNotOptimize(node->getBooleanProperty("tabEnabled", false));
        player->security().setCurrentContext(nullptr);
        player.reset();
    }
    gc.reset();
}
BENCHMARK(BM_NodeBooleanThroughPrototypes);

} // namespace
