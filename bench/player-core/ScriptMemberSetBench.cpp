// The older engine's one write path of a member against the kernel's plain store:
//   setMember of 64 existing members of an object with a name index (the access test,
//   the array and special-name rules, the watch flag test, the version flags included)
//   against finding each slot by identity and storing into it; target: at most 1.5x.
//   setMember of 64 new members on a fresh object (the index made at the ninth, the slot
//   array grown twice) against std::unordered_map inserts of the same name pointers
//   (a pair without a target: the map keeps no order and no flags).
#include "player/objects/ScriptObject.h"
#include "player/host/CorePlayer.h"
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

constexpr int kMembers = 64;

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
        player->version().setCurrentSwfVersion(10);
        for (int i = 0; i < kMembers; ++i)
            player->scriptNames().makeName(keys[size_t(i)], ("member" + std::to_string(i)).c_str());
        keysRoot = std::make_unique<Gelmo::GCRoot>(gc.get(), keys.data(), keys.size() * sizeof(ScriptAtom));
    }
    ~World()
    {
        keysRoot.reset();
        player.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }
    // An object holding every member, counted by `holder`.
    ScriptObject* filled(ScriptAtom& holder)
    {
        ScriptObject* const object = ScriptObject::create(*player, 0);
        holder.assignObject(object);
        for (const ScriptAtom& key : keys)
            object->setMember(key, value);
        return object;
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<CorePlayer> player;
    // The names live while the collector finds them here.
    std::vector<ScriptAtom> keys = std::vector<ScriptAtom>(kMembers);
    std::unique_ptr<Gelmo::GCRoot> keysRoot;
    ScriptAtom value = ScriptAtom::fromWord(ScriptAtom::kTrue);
};

void BM_SetMemberExisting(benchmark::State& state)
{
    World world;
    ScriptAtom holder;
    ScriptObject* const object = world.filled(holder);
    tarmo::bench::loop(state, [&] {
        for (const ScriptAtom& key : world.keys)
            benchmark::DoNotOptimize(object->setMember(key, world.value));
    });
    holder.release();
}
BENCHMARK(BM_SetMemberExisting);

void BM_PlainStoreExisting(benchmark::State& state)
{
    World world;
    ScriptAtom holder;
    ScriptObject* const object = world.filled(holder);
    tarmo::bench::loop(state, [&] {
        for (const ScriptAtom& key : world.keys) {
            ScriptProperty* const slot = object->findSlotExact(key);
            object->storeSlotValue(slot, world.value);
            benchmark::DoNotOptimize(slot);
        }
    });
    holder.release();
}
BENCHMARK(BM_PlainStoreExisting);

void BM_SetMemberNew(benchmark::State& state)
{
    World world;
    tarmo::bench::loop(state, [&] {
        ScriptAtom holder;
        benchmark::DoNotOptimize(world.filled(holder));
        holder.release();
    });
}
BENCHMARK(BM_SetMemberNew);

void BM_BaselineMapInsertNew(benchmark::State& state)
{
    World world;
    tarmo::bench::loop(state, [&] {
        std::unordered_map<const void*, uintptr_t> map;
        for (const ScriptAtom& key : world.keys)
            map.emplace(key.pointer(), world.value.word());
        benchmark::DoNotOptimize(map);
    });
}
BENCHMARK(BM_BaselineMapInsertNew);

} // namespace
