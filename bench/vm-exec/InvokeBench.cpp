// A call of a compiled method `sum(a:int, b:Number):Number`, after its first call:
// through the atom invoker (atoms converted to an argument area, the result boxed),
// through the environment's typed entry (an argument area in machine forms), and
// through the call block of a value list; and through the debug entry of a core with a
// debugger, with a profiler that wants no data beside none (the profile hooks' cost).
#include "vm/exec/tests/InvokeTestSupport.h"

#include "vm/exec/TypedValueLists.h"

#include <benchmark/benchmark.h>

namespace {

using namespace ovrik;
namespace mid = ovrik::invoke_block::mid;

// The execution manager's test fixture, outside a test.
struct Fixture final : invoketest::InvokeTest {
    void TestBody() override {}
};

void BM_CallThroughAtomInvoker(benchmark::State& state)
{
    Fixture f;
    MethodEnv* env = f.env(mid::sum);
    Atom argv[3] = {f.global->atom(), makeIntAtom(2), makeIntAtom(40)};
    for (auto _ : state) {
        Atom result = env->invokeAtoms(2, argv);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CallThroughAtomInvoker);

void BM_CallThroughTypedEntry(benchmark::State& state)
{
    Fixture f;
    MethodEnv* env = f.env(mid::sum);
    ArgWord argv[3] = {wordOfPointer(f.global), wordOfInt(2), wordOfDouble(40.5)};
    for (auto _ : state) {
        ArgWord result = env->callTyped(2, argv);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CallThroughTypedEntry);

void BM_CallWithValueList(benchmark::State& state)
{
    Fixture f;
    MethodEnv* env = f.env(mid::sum);
    MethodInfo* method = env->method();
    ArgWord warm[3] = {wordOfPointer(f.global), 0, 0};
    env->callTyped(2, warm);
    const ArgWord values[3] = {wordOfAtom(f.global->atom()), wordOfInt(2), wordOfDouble(40.5)};
    const uint32_t signature = 0xA7600000;
    const auto shim = toCompiledShim(method->implementationWord(kImplementationWord));
    const size_t words = compiledArgBlockWords(method, method->signature());
    for (auto _ : state) {
        ArgWord result = callWithArgBlock(shim, words, marshalTypedValues, env, ValueType::voidType(), signature, values);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CallWithValueList);

// The typed entry on a core whose debugger is made first, so the method runs through the
// debug entry; with `profiler`, the core also has a profiler that wants no data.
void callThroughDebugEntry(benchmark::State& state, bool profiler)
{
    Fixture f;
    f.core.withDebugger = true;
    f.core.withProfiler = profiler;
    f.core.createTools(0);
    MethodEnv* env = f.env(mid::sum);
    ArgWord argv[3] = {wordOfPointer(f.global), wordOfInt(2), wordOfDouble(40.5)};
    env->callTyped(2, argv);
    for (auto _ : state) {
        ArgWord result = env->callTyped(2, argv);
        benchmark::DoNotOptimize(result);
    }
}

void BM_DebugEntryWithoutProfiler(benchmark::State& state)
{
    callThroughDebugEntry(state, false);
}
BENCHMARK(BM_DebugEntryWithoutProfiler);

void BM_DebugEntryWithIdleProfiler(benchmark::State& state)
{
    callThroughDebugEntry(state, true);
}
BENCHMARK(BM_DebugEntryWithIdleProfiler);

} // namespace
