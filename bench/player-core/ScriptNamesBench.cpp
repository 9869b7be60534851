// The older engine's name table and member lookup, each beside a standard hash map doing
// the same work in the same run (the baseline):
//   interning 4,096 names that exist, and probing for 4,096 that do not (the tag-bit
//   pre-filter keeps most probes off the texts), against std::unordered_map finds of
//   the same texts; target: at most 4x the baseline (the name hash is the engine's own
//   and clusters on texts that differ only in their last characters).
//   findMember of 64 members through an object's name index (the access test
//   included), against std::unordered_map finds keyed by the same name pointers;
//   target: at most 6x.
#include "player/objects/ScriptObject.h"
#include "player/host/CorePlayer.h"
#include "player/core/PlayerConversions.h"
#include "player/objects/ScriptNames.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace vello;

constexpr int kNames = 4096;
constexpr int kMembers = 64;

std::vector<std::u16string> texts(const char* prefix, int count)
{
    std::vector<std::u16string> result;
    for (int i = 0; i < count; ++i) {
        const std::string text = prefix + std::to_string(i);
        result.emplace_back(text.begin(), text.end());
    }
    return result;
}

// A fresh heap, collector and player for the life of one benchmark: other benchmarks of
// this program destroy and re-create the process's heap, which nothing may outlive.
struct World {
    World()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        player = std::make_unique<CorePlayer>(gc.get());
    }
    ~World()
    {
        player.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<CorePlayer> player;
};

// The world with 4,096 names interned, kept alive through an array the collector scans.
struct WorldWithNames : World {
    WorldWithNames()
        : kept(kNames)
        , root(player->gc(), kept.data(), kNames * sizeof(ScriptAtom))
    {
        const auto names = texts("name", kNames);
        for (int i = 0; i < kNames; ++i)
            internText16(kept[size_t(i)], *player, names[size_t(i)].c_str());
    }
    std::vector<ScriptAtom> kept;
    Gelmo::GCRoot root;
};

void BM_InternExisting(benchmark::State& state)
{
    WorldWithNames world;
    CorePlayer& player = *world.player;
    const auto names = texts("name", kNames);
    tarmo::bench::loop(state, [&] {
        for (const auto& text : names) {
            ScriptAtom atom;
            internText16(atom, player, text.c_str());
            benchmark::DoNotOptimize(atom);
        }
    });
}
BENCHMARK(BM_InternExisting);

void BM_ProbeMissing(benchmark::State& state)
{
    WorldWithNames world;
    CorePlayer& player = *world.player;
    const auto names = texts("absent", kNames);
    tarmo::bench::loop(state, [&] {
        for (const auto& text : names)
            benchmark::DoNotOptimize(player.scriptNames().findNameSlot(text.c_str(), nameHash16(text.c_str())));
    });
}
BENCHMARK(BM_ProbeMissing);

void BM_BaselineMapFind(benchmark::State& state)
{
    const auto names = texts("name", kNames);
    const auto missing = texts("absent", kNames);
    std::unordered_map<std::u16string, int> map;
    for (int i = 0; i < kNames; ++i)
        map.emplace(names[size_t(i)], i);
    const auto& probe = state.range(0) ? names : missing;
    tarmo::bench::loop(state, [&] {
        for (const auto& text : probe)
            benchmark::DoNotOptimize(map.find(text));
    });
}
BENCHMARK(BM_BaselineMapFind)->Arg(1)->Arg(0);

void BM_FindMemberIndexed(benchmark::State& state)
{
    World world;
    CorePlayer& player = *world.player;
    const auto names = texts("member", kMembers);
    std::vector<ScriptAtom> keys(kMembers);
    ScriptObject* object = ScriptObject::create(player, kMembers);
    ScriptAtom holder;
    holder.assignObject(object);
    for (int i = 0; i < kMembers; ++i) {
        internText16(keys[size_t(i)], player, names[size_t(i)].c_str());
        ScriptAtom value;
        value.setInt(i, player);
        object->setMember(keys[size_t(i)], value);
    }
    tarmo::bench::loop(state, [&] {
        for (const ScriptAtom& key : keys)
            benchmark::DoNotOptimize(object->findMember(key));
    });
    holder.release();
}
BENCHMARK(BM_FindMemberIndexed);

void BM_BaselinePointerMapFind(benchmark::State& state)
{
    std::vector<int> storage(kMembers);
    std::unordered_map<const void*, int> map;
    for (int i = 0; i < kMembers; ++i)
        map.emplace(&storage[size_t(i)], i);
    tarmo::bench::loop(state, [&] {
        for (const int& key : storage)
            benchmark::DoNotOptimize(map.find(&key));
    });
}
BENCHMARK(BM_BaselinePointerMapFind);

} // namespace

