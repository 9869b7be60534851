// The older engine's name table and member lookup, each beside a standard hash map doing
// the same work in the same run (the baseline):
//   interning 4,096 names that exist, and probing for 4,096 that do not (the tag-bit
//   pre-filter keeps most probes off the texts), against std::unordered_map finds of
//   the same texts; target: at most 4x the baseline (the name hash is the engine's own
//   and clusters on texts that differ only in their last characters).
//   findMember of 64 members through an object's name index (the access test
//   included), against std::unordered_map finds keyed by the same name pointers;
//   target: at most 6x.
#include "player/core/ScriptObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerConversions.h"
#include "player/script2/ScriptNames.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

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

// A heap, a collector and a player that live for the whole run.
struct World {
    World()
    {
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        player = std::make_unique<CorePlayer>(gc.get());
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<CorePlayer> player;
};

World& world()
{
    static World w;
    return w;
}

// The interned names stay alive through this array, which the collector scans.
std::vector<ScriptAtom>& keep()
{
    static std::vector<ScriptAtom> atoms;
    return atoms;
}

void BM_InternExisting(benchmark::State& state)
{
    CorePlayer& player = *world().player;
    const auto names = texts("name", kNames);
    Gelmo::GCRoot root(player.gc(), nullptr, 0);
    keep().resize(kNames);
    root.set(keep().data(), kNames * sizeof(ScriptAtom));
    for (int i = 0; i < kNames; ++i)
        internText16(keep()[size_t(i)], player, names[size_t(i)].c_str());
    for (auto _ : state) {
        for (const auto& text : names) {
            ScriptAtom atom;
            internText16(atom, player, text.c_str());
            benchmark::DoNotOptimize(atom);
        }
    }
}
BENCHMARK(BM_InternExisting);

void BM_ProbeMissing(benchmark::State& state)
{
    CorePlayer& player = *world().player;
    const auto names = texts("absent", kNames);
    for (auto _ : state) {
        for (const auto& text : names)
            benchmark::DoNotOptimize(player.scriptNames().findNameSlot(text.c_str(), nameHash16(text.c_str())));
    }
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
    for (auto _ : state) {
        for (const auto& text : probe)
            benchmark::DoNotOptimize(map.find(text));
    }
}
BENCHMARK(BM_BaselineMapFind)->Arg(1)->Arg(0);

void BM_FindMemberIndexed(benchmark::State& state)
{
    CorePlayer& player = *world().player;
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
    for (auto _ : state) {
        for (const ScriptAtom& key : keys)
            benchmark::DoNotOptimize(object->findMember(key));
    }
    holder.release();
}
BENCHMARK(BM_FindMemberIndexed);

void BM_BaselinePointerMapFind(benchmark::State& state)
{
    std::vector<int> storage(kMembers);
    std::unordered_map<const void*, int> map;
    for (int i = 0; i < kMembers; ++i)
        map.emplace(&storage[size_t(i)], i);
    for (auto _ : state) {
        for (const int& key : storage)
            benchmark::DoNotOptimize(map.find(&key));
    }
}
BENCHMARK(BM_BaselinePointerMapFind);

} // namespace

