// Late-bound operations of compiled code, each beside the direct operation it wraps: an
// interface call against the typed call of the same method environment, findpropstrict
// of a global definition against the definition lookup compiled code's lazy values use,
// and a for-in over an object of 100 dynamic properties against walking the object's
// own property table.
#include "vm/exec/glue/tests/LateBoundFixture.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace ovrik;
namespace gn = ovrik::gluenames;

// The late-bound tests' fixture, outside a test.
struct Fixture final : test::LateBoundFixture {
    using test::LateBoundFixture::core;
    void TestBody() override {}
};

void BM_TypedCallOfTheSlot(benchmark::State& state)
{
    Fixture f;
    MethodEnv* area = f.shape->vtable()->methodEnv(gn::disp::Shape_area - 1);
    tarmo::bench::loop(state, [&] {
        ArgWord argv[] = {wordOfPointer(f.shape), wordOfInt(2)};
        benchmark::DoNotOptimize(area->callTyped(1, argv));
    });
}
BENCHMARK(BM_TypedCallOfTheSlot);

void BM_InterfaceCall(benchmark::State& state)
{
    Fixture f;
    tarmo::bench::loop(state, [&] {
        benchmark::DoNotOptimize(aotCallInterface(f.env, f.shape, gn::ifn::IShape_area, wordOfInt(2)));
    });
}
BENCHMARK(BM_InterfaceCall);

void BM_FindDefinition(benchmark::State& state)
{
    Fixture f;
    const Multiname top = f.names("top");
    tarmo::bench::loop(state, [&] { benchmark::DoNotOptimize(aotFindDefinition(f.env, &top)); });
}
BENCHMARK(BM_FindDefinition);

void BM_FindPropStrictOfAGlobal(benchmark::State& state)
{
    Fixture f;
    const Multiname top = f.names("top");
    const Atom scopes[] = {f.global->atom()};
    tarmo::bench::loop(state, [&] {
        benchmark::DoNotOptimize(f.env->findProperty(nullptr, scopes, 1, &top, true, nullptr));
    });
}
BENCHMARK(BM_FindPropStrictOfAGlobal);

// A Bag with 100 dynamic properties, "p0" to "p99".
ScriptObject* filledBag(Fixture& f)
{
    for (int32_t i = 0; i < 100; ++i)
        f.bag->setAtomProperty(f.str(("p" + std::to_string(i)).c_str()), makeIntAtom(i));
    return f.bag;
}

void BM_OwnPropertyTableWalk(benchmark::State& state)
{
    Fixture f;
    ScriptObject* bag = filledBag(f);
    tarmo::bench::loop(state, [&] {
        for (int32_t i = bag->nextNameIndex(0); i != 0; i = bag->nextNameIndex(i))
            benchmark::DoNotOptimize(bag->nextName(i));
    });
}
BENCHMARK(BM_OwnPropertyTableWalk);

void BM_ForInOver100Properties(benchmark::State& state)
{
    Fixture f;
    const Atom bag = filledBag(f)->atom();
    tarmo::bench::loop(state, [&] {
        Atom object = bag;
        int32_t index = 0;
        while (aotHasNext2(f.env, object, index, &index, &object))
            benchmark::DoNotOptimize(aotNextName(f.env, object, index));
    });
}
BENCHMARK(BM_ForInOver100Properties);

} // namespace
