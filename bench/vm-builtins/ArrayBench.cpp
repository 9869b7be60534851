// Arrays against plain C++ baselines measured side by side: push and indexed reads on a
// dense array of 100,000 elements against a std::vector of atoms, a NUMERIC sort of
// 100,000 doubles against std::sort of the same doubles, and sortOn of the game's 20
// records by a numeric key against std::sort of 20 key-id pairs. Compare each pair of
// rows of one run.
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecCore.h"

#include "bench/BuiltinMachine.h"
#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace ovrik;

constexpr uint32_t kElements = 100000;
constexpr int32_t kGameKeys[] = {5, 3, 5, 1, 4, 3, 2, 5, 1, 0, 4, 2, 3, 5, 1, 4, 0, 2, 3, 1};

// One core with the built-in classes for the whole program.
class Machine {
public:
    static Machine& instance()
    {
        static Machine machine;
        return machine;
    }

    ArrayClass* arrays() const { return m_arrays; }
    AvmCore& core() { return m_library.core(); }
    Atom name(const char* text) { return stringAtom(core().internStringLatin1(text)); }

private:
    Machine() : m_arrays(ArrayClass::of(m_library.toplevel())) {}

    tarmo::bench::BuiltinMachine m_library;
    ArrayClass* m_arrays;
};

std::vector<double> randomDoubles()
{
    std::mt19937 random(100000);
    std::uniform_real_distribution<double> values(-1e6, 1e6);
    std::vector<double> doubles(kElements);
    for (double& d : doubles)
        d = values(random);
    return doubles;
}

void BM_ArrayPushAndRead(benchmark::State& state)
{
    Machine& machine = Machine::instance();
    tarmo::bench::loop(state, [&] {
        ArrayObject* a = machine.arrays()->newArray();
        for (uint32_t k = 0; k < kElements; ++k) {
            const Atom value = makeIntAtom(int32_t(k));
            a->push(&value, 1);
        }
        Atom sum = 0;
        for (uint32_t k = 0; k < kElements; ++k)
            sum += a->getUintProperty(k);
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_ArrayPushAndRead)->Unit(benchmark::kMicrosecond);

void BM_VectorPushAndReadBaseline(benchmark::State& state)
{
    tarmo::bench::loop(state, [&] {
        std::vector<Atom> v;
        for (uint32_t k = 0; k < kElements; ++k)
            v.push_back(makeIntAtom(int32_t(k)));
        Atom sum = 0;
        for (uint32_t k = 0; k < kElements; ++k)
            sum += v[k];
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_VectorPushAndReadBaseline)->Unit(benchmark::kMicrosecond);

void BM_ArrayNumericSort(benchmark::State& state)
{
    Machine& machine = Machine::instance();
    const std::vector<double> doubles = randomDoubles();
    const Atom numeric = makeIntAtom(ArrayClass::kNumeric);
    tarmo::bench::loop(state, [&] {
        ArrayObject* a = nullptr;
        ArrayObject* args = nullptr;
        tarmo::bench::untimed(state, [&] {
            a = machine.arrays()->newArray(kElements);
            for (const double d : doubles) {
                const Atom value = machine.core().doubleToAtom(d);
                a->push(&value, 1);
            }
            args = machine.arrays()->newArrayFromAtoms(&numeric, 1);
        });
        benchmark::DoNotOptimize(machine.arrays()->_sort(a->atom(), args));
    });
}
BENCHMARK(BM_ArrayNumericSort)->Unit(benchmark::kMillisecond);

void BM_StdSortDoublesBaseline(benchmark::State& state)
{
    const std::vector<double> doubles = randomDoubles();
    tarmo::bench::loop(state, [&] {
        std::vector<double> copy = doubles;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    });
}
BENCHMARK(BM_StdSortDoublesBaseline)->Unit(benchmark::kMillisecond);

void BM_ArraySortOnGameRecords(benchmark::State& state)
{
    Machine& machine = Machine::instance();
    ClassClosure* objectClass = machine.arrays()->toplevel()->objectClass();
    const Atom id = machine.name("id");
    const Atom key = machine.name("key");
    ArrayObject* records = machine.arrays()->newArray();
    int32_t n = 0;
    for (const int32_t k : kGameKeys) {
        ScriptObject* record = objectClass->createInstance();
        record->setAtomProperty(id, makeIntAtom(++n));
        record->setAtomProperty(key, makeIntAtom(k));
        const Atom value = record->atom();
        records->push(&value, 1);
    }
    const Atom options = makeIntAtom(ArrayClass::kNumeric);
    tarmo::bench::loop(state, [&] {
        tarmo::bench::untimed(state, [&] { records->denseAtoms().reverse(); });
        benchmark::DoNotOptimize(machine.arrays()->_sortOn(records->atom(), key, options));
    });
}
BENCHMARK(BM_ArraySortOnGameRecords)->Unit(benchmark::kMicrosecond);

void BM_StdSortGameRecordsBaseline(benchmark::State& state)
{
    std::vector<std::pair<int32_t, int32_t>> records;
    int32_t n = 0;
    for (const int32_t k : kGameKeys)
        records.emplace_back(k, ++n);
    tarmo::bench::loop(state, [&] {
        tarmo::bench::untimed(state, [&] { std::reverse(records.begin(), records.end()); });
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(records.data());
    });
}
BENCHMARK(BM_StdSortGameRecordsBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
