// Calls and literals from compiled code, each beside the operation it stands for:
// `aotCallPropertyB` of a compiled and of a native method against the toplevel's call
// of the same binding with the atoms at hand, `aotNewObject` of two pairs against
// `MethodEnv::newObject` over boxed names and values, and a second `aotNewFunction` of
// a function (its types set up already) against `MethodEnv::newFunction`.
#include "vm/exec/glue/tests/CallsFixture.h"

#include "vm/exec/glue/Aot.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

namespace {

using namespace ovrik;

// The call tests' fixture, outside a test.
struct Fixture final : test::CallsFixture {
    using test::CallsFixture::toplevel;
    void TestBody() override {}
};

void callProperty(benchmark::State& state, const char* callee)
{
    Fixture f;
    const Multiname name = f.name(callee);
    const ArgWord values[] = {wordOfAtom(f.global->atom()), 4};
    tarmo::bench::loop(state, [&] {
        Atom a = aotCallPropertyB(f.env, &name, f.global->atom(), 0x17000000, values);
        benchmark::DoNotOptimize(a);
    });
}

void callByBinding(benchmark::State& state, const char* callee)
{
    Fixture f;
    const Multiname name = f.name(callee);
    VTable* vtable = f.global->vtable();
    const Binding binding = getBinding(&f.toplevel, vtable->traits(), &name);
    tarmo::bench::loop(state, [&] {
        Atom argv[] = {f.global->atom(), makeIntAtom(4)};
        Atom a = callPropertyByBinding(&f.toplevel, argv[0], &name, 1, argv, vtable, binding);
        benchmark::DoNotOptimize(a);
    });
}

void BM_CallPropertyByBindingCompiled(benchmark::State& state) { callByBinding(state, "isEven"); }
BENCHMARK(BM_CallPropertyByBindingCompiled);
void BM_AotCallPropertyBCompiled(benchmark::State& state) { callProperty(state, "isEven"); }
BENCHMARK(BM_AotCallPropertyBCompiled);
void BM_CallPropertyByBindingNative(benchmark::State& state) { callByBinding(state, "isEvenNative"); }
BENCHMARK(BM_CallPropertyByBindingNative);
void BM_AotCallPropertyBNative(benchmark::State& state) { callProperty(state, "isEvenNative"); }
BENCHMARK(BM_AotCallPropertyBNative);

void BM_MethodEnvNewObjectTwoPairs(benchmark::State& state)
{
    Fixture f;
    const Atom pairs[] = {f.stringAtom("a"), makeIntAtom(1), f.stringAtom("b"), makeIntAtom(2)};
    tarmo::bench::loop(state, [&] {
        ScriptObject* o = f.env->newObject(&pairs[3], 2);
        benchmark::DoNotOptimize(o);
    });
}
BENCHMARK(BM_MethodEnvNewObjectTwoPairs);

void BM_AotNewObjectTwoPairs(benchmark::State& state)
{
    Fixture f;
    const ArgWord values[] = {wordOfAtom(f.stringAtom("a")) & ~ArgWord(kAtomTagMask), 1,
                              wordOfAtom(f.stringAtom("b")) & ~ArgWord(kAtomTagMask), 2};
    tarmo::bench::loop(state, [&] {
        Atom o = aotNewObject(f.env, 0x57570000, values);
        benchmark::DoNotOptimize(o);
    });
}
BENCHMARK(BM_AotNewObjectTwoPairs);

void BM_MethodEnvNewFunction(benchmark::State& state)
{
    Fixture f;
    MethodInfo* method = f.twice->getCallMethodEnv()->method();
    tarmo::bench::loop(state, [&] {
        FunctionObject* function = f.env->newFunction(method, f.env->scope(), nullptr);
        benchmark::DoNotOptimize(function);
    });
}
BENCHMARK(BM_MethodEnvNewFunction);

void BM_AotNewFunctionAgain(benchmark::State& state)
{
    Fixture f;
    tarmo::bench::loop(state, [&] {
        FunctionObject* function =
            aotNewFunction(f.env, &gluecalls::cells::outer_twice, nullptr, 0, 0, nullptr, gluecalls::mid::outer_twice);
        benchmark::DoNotOptimize(function);
    });
}
BENCHMARK(BM_AotNewFunctionAgain);

} // namespace
