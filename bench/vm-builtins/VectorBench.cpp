// Vectors against std::vector measured side by side: 100,000 one-at-a-time pushes, then
// an indexed write and an indexed read of every element, on Vector.<int>,
// Vector.<Number> and Vector.<*> (through the element operations every caller uses,
// with their conversions and boxing) against a std::vector of int32_t, double and atoms.
// Compare each pair of rows of one run.
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/Toplevel.h"

#include "bench/BuiltinMachine.h"

#include "memory/GCRoot.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <type_traits>
#include <vector>

namespace {

using namespace ovrik;

constexpr uint32_t kElements = 100000;

tarmo::bench::BuiltinMachine& machine()
{
    static tarmo::bench::BuiltinMachine instance;
    return instance;
}

// The value element k is written with: an int atom for the int and object vectors, a
// Number atom with a fraction for Vector.<Number>.
template <class Cls>
Atom valueFor(Gelmo::GC* gc, uint32_t k)
{
    if constexpr (std::is_same_v<Cls, DoubleVectorClass>)
        return doubleToAtom(gc, k + 0.5);
    else
        return makeIntAtom(int32_t(k));
}

template <class Cls>
void BM_Vector(benchmark::State& state)
{
    Toplevel* toplevel = machine().toplevel();
    Gelmo::GC* gc = machine().gc();
    Cls* cls = Cls::of(toplevel);
    std::vector<Atom> values(kElements);
    for (uint32_t k = 0; k < kElements; ++k)
        values[k] = valueFor<Cls>(gc, k);
    // The boxed values live in memory the collector does not otherwise scan.
    Gelmo::GCRoot root(gc, values.data(), values.size() * sizeof(Atom));
    tarmo::bench::loop(state, [&] {
        auto* v = cls->newVector(0);
        for (uint32_t k = 0; k < kElements; ++k)
            v->push(&values[k], 1);
        for (uint32_t k = 0; k < kElements; ++k)
            v->setUintProperty(k, values[kElements - 1 - k]);
        Atom sum = 0;
        for (uint32_t k = 0; k < kElements; ++k)
            sum += v->getUintProperty(k);
        benchmark::DoNotOptimize(sum);
        v->set_length(0);
    });
}
BENCHMARK(BM_Vector<IntVectorClass>)->Name("BM_VectorInt")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vector<DoubleVectorClass>)->Name("BM_VectorNumber")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vector<ObjectVectorClass>)->Name("BM_VectorAny")->Unit(benchmark::kMicrosecond);

template <class T>
void BM_Baseline(benchmark::State& state)
{
    tarmo::bench::loop(state, [&] {
        std::vector<T> v;
        for (uint32_t k = 0; k < kElements; ++k)
            v.push_back(T(k));
        for (uint32_t k = 0; k < kElements; ++k)
            v[k] = T(kElements - 1 - k);
        T sum = 0;
        for (uint32_t k = 0; k < kElements; ++k)
            sum += v[k];
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_Baseline<int32_t>)->Name("BM_VectorIntBaseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline<double>)->Name("BM_VectorNumberBaseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline<Atom>)->Name("BM_VectorAnyBaseline")->Unit(benchmark::kMicrosecond);

} // namespace
