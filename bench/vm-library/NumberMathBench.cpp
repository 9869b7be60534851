// Math.random, Math.floor and Number's AS3 toString() of doubles, each called through
// its typed entry as compiled code calls it, against plain C++ baselines measured side
// by side: std::mt19937 with a uniform double, std::floor, and std::to_chars of the
// shortest digits. Compare each pair of rows of one run.
#include "vm/builtins/MathClass.h"
#include "vm/core/Multiname.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/ScriptGlobals.h"
#include "vm/library/builtin_ids.h"

#include "bench/BuiltinMachine.h"
#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace ovrik;
namespace b = ovrik::builtin;

constexpr int kValues = 4096;

// One core with the built-in classes, Math's script run, for the whole program.
class Machine {
public:
    static Machine& instance()
    {
        static Machine machine;
        return machine;
    }

    MethodEnv* mathMethod(uint32_t disp) const { return m_math->vtable()->methodEnv(disp - 1); }
    MethodEnv* numberMethod(uint32_t disp) const
    {
        return m_library.toplevel()->numberClass()->ivtable()->methodEnv(disp - 1);
    }
    ArgWord mathWord() const { return wordOfPointer(m_math); }

private:
    Machine()
    {
        const Multiname name(m_library.core().findPublicNamespace(), m_library.core().internConstantString("Math"));
        ScriptObject* global = aotFindDefinition(m_library.toplevel()->mainScriptEnv(), &name);
        m_math = atomPtr<MathClass>(getSlotAtom(global, b::slot::Math - 1));
    }

    tarmo::bench::BuiltinMachine m_library;
    MathClass* m_math = nullptr;
};

// Everyday doubles: a few digits either side of the point, both signs.
std::vector<double> everydayDoubles()
{
    std::mt19937_64 random(36);
    std::uniform_real_distribution<double> spread(-100000.0, 100000.0);
    std::vector<double> values(kValues);
    for (double& v : values)
        v = spread(random);
    return values;
}

void BM_MathRandom(benchmark::State& state)
{
    Machine& m = Machine::instance();
    MethodEnv* random = m.mathMethod(b::disp::Math_static_random);
    tarmo::bench::loop(state, [&] {
        for (int k = 0; k < kValues; ++k) {
            ArgWord argv[] = {m.mathWord()};
            benchmark::DoNotOptimize(random->callTyped(0, argv));
        }
    });
}
BENCHMARK(BM_MathRandom);

void BM_Mt19937UniformBaseline(benchmark::State& state)
{
    std::mt19937 random(36);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    tarmo::bench::loop(state, [&] {
        for (int k = 0; k < kValues; ++k)
            benchmark::DoNotOptimize(unit(random));
    });
}
BENCHMARK(BM_Mt19937UniformBaseline);

void BM_MathFloor(benchmark::State& state)
{
    Machine& m = Machine::instance();
    MethodEnv* floor = m.mathMethod(b::disp::Math_static_floor);
    const std::vector<double> values = everydayDoubles();
    tarmo::bench::loop(state, [&] {
        for (double v : values) {
            ArgWord argv[] = {m.mathWord(), wordOfDouble(v)};
            benchmark::DoNotOptimize(floor->callTyped(1, argv));
        }
    });
}
BENCHMARK(BM_MathFloor);

void BM_StdFloorBaseline(benchmark::State& state)
{
    const std::vector<double> values = everydayDoubles();
    tarmo::bench::loop(state, [&] {
        for (double v : values) {
            benchmark::DoNotOptimize(v);
            benchmark::DoNotOptimize(std::floor(v));
        }
    });
}
BENCHMARK(BM_StdFloorBaseline);

void BM_NumberToString(benchmark::State& state)
{
    Machine& m = Machine::instance();
    MethodEnv* toString = m.numberMethod(b::disp::Number_toString);
    const std::vector<double> values = everydayDoubles();
    tarmo::bench::loop(state, [&] {
        for (double v : values) {
            ArgWord argv[] = {wordOfDouble(v), wordOfAtom(makeIntAtom(10))};
            benchmark::DoNotOptimize(toString->callTyped(1, argv));
        }
    });
}
BENCHMARK(BM_NumberToString);

void BM_ToCharsBaseline(benchmark::State& state)
{
    const std::vector<double> values = everydayDoubles();
    char buffer[32];
    tarmo::bench::loop(state, [&] {
        for (double v : values) {
            const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), v);
            benchmark::DoNotOptimize(r.ptr);
            benchmark::ClobberMemory();
        }
    });
}
BENCHMARK(BM_ToCharsBaseline);

} // namespace

BENCHMARK_MAIN();
