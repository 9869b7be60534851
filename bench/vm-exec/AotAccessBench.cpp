// The routines compiled code calls most, each beside the direct operation it wraps: the
// boxing of an int and of a double against building the int atom inline, a slot read
// through `aotGetPropertyOnAtom` against the toplevel's property read with the table
// at hand, and `aotGetIndexByInt` on a dynamic object against the object's own element
// read.
#include "vm/exec/glue/tests/AotFixture.h"

#include "vm/exec/glue/Aot.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

namespace {

using namespace ovrik;

// The glue tests' fixture, outside a test.
struct Fixture final : test::AotFixture {
    using test::AotFixture::core;
    using test::AotFixture::gc;
    using test::AotFixture::objectPrototype;
    using test::AotFixture::toplevel;
    void TestBody() override {}
};

void BM_IntAtomInline(benchmark::State& state)
{
    int32_t i = 0;
    tarmo::bench::loop(state, [&] {
        Atom a = fitsIntAtom(i) ? makeIntAtom(i) : 0;
        benchmark::DoNotOptimize(a);
        ++i;
    });
}
BENCHMARK(BM_IntAtomInline);

void BM_AotIntToAtom(benchmark::State& state)
{
    Fixture f;
    AvmCore* core = &f.core();
    int32_t i = 0;
    tarmo::bench::loop(state, [&] {
        Atom a = aotIntToAtom(core, i & 0xFFFFF);
        benchmark::DoNotOptimize(a);
        ++i;
    });
}
BENCHMARK(BM_AotIntToAtom);

void BM_AotDoubleToAtomIntegral(benchmark::State& state)
{
    Fixture f;
    AvmCore* core = &f.core();
    double d = 0;
    tarmo::bench::loop(state, [&] {
        Atom a = aotDoubleToAtom(core, d);
        benchmark::DoNotOptimize(a);
        d = d < 1e6 ? d + 1 : 0;
    });
}
BENCHMARK(BM_AotDoubleToAtomIntegral);

void BM_AotDoubleToAtomBoxed(benchmark::State& state)
{
    Fixture f;
    AvmCore* core = &f.core();
    for (auto _ : state) {
        Atom a = aotDoubleToAtom(core, 0.5);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_AotDoubleToAtomBoxed);

void BM_ToplevelGetPropertyOfSlot(benchmark::State& state)
{
    Fixture f;
    const Multiname count = f.name("count");
    auto* toplevel = static_cast<ExecToplevel*>(f.toplevel);
    tarmo::bench::loop(state, [&] {
        Atom a = toplevel->getProperty(f.sealed->atom(), &count, f.sealedVT);
        benchmark::DoNotOptimize(a);
    });
}
BENCHMARK(BM_ToplevelGetPropertyOfSlot);

void BM_AotGetPropertyOnAtomOfSlot(benchmark::State& state)
{
    Fixture f;
    const Multiname count = f.name("count");
    tarmo::bench::loop(state, [&] {
        Atom a = aotGetPropertyOnAtom(f.toplevel, &count, f.sealed->atom());
        benchmark::DoNotOptimize(a);
    });
}
BENCHMARK(BM_AotGetPropertyOnAtomOfSlot);

void BM_GetUintPropertyOfDynamicObject(benchmark::State& state)
{
    Fixture f;
    ScriptObject* plain = ScriptObject::create(f.gc(), f.openVT, f.objectPrototype);
    plain->setUintProperty(5, makeIntAtom(1));
    tarmo::bench::loop(state, [&] {
        Atom a = plain->getUintProperty(5);
        benchmark::DoNotOptimize(a);
    });
}
BENCHMARK(BM_GetUintPropertyOfDynamicObject);

void BM_AotGetIndexByIntOfDynamicObject(benchmark::State& state)
{
    Fixture f;
    ScriptObject* plain = ScriptObject::create(f.gc(), f.openVT, f.objectPrototype);
    plain->setUintProperty(5, makeIntAtom(1));
    tarmo::bench::loop(state, [&] {
        Atom a = aotGetIndexByInt(f.env, &f.runtimeName, 5, plain->atom());
        benchmark::DoNotOptimize(a);
    });
}
BENCHMARK(BM_AotGetIndexByIntOfDynamicObject);

} // namespace
