// The player's core: an empty compiled method (a class initialiser of the player-global
// library) called through the player-call routine (a try frame and the code context's
// method frame around the call) and through the atom invoker alone, side by side; an
// Array of two numbers constructed by the toplevel from native values ("nn") beside the
// class's own construct with the same two atoms; and making a player's core against
// making an execution core, each reading the built-in block only.
#include "player/core/tests/PlayerCoreFixture.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"
#include "vm/library/builtin_module.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using namespace ovrik;

// The core's test fixture, outside a test.
struct Fixture final : test::PlayerCoreTest {
    void TestBody() override {}

    PlayerToplevel* toplevel() { return libraries.toplevel; }

    // The environment of the empty class initialiser, and its receiver.
    MethodEnv* emptyMethod(Atom& receiver)
    {
        ClassClosure* cls = libraries.toplevel->getPlayerClass(playerglobal::cid::ScriptTimeoutError);
        MethodInfo* method = core.playerGlobalPool()->methodAt(playerglobal::mid::ScriptTimeoutError_cinit);
        ToplevelVerifyErrors thrower(libraries.toplevel);
        method->resolveTypes(&thrower);
        VTable* vtable = cls->vtable();
        ScopeChain* scope = ScopeChain::create(gc(), vtable, nullptr,
                                               ScopeTypeChain::createEmpty(gc(), vtable->traits()), nullptr, nullptr);
        receiver = cls->atom();
        return MethodEnv::create(gc(), method, scope);
    }

    // The method run as a player call in the library's code context.
    Atom playerCall(MethodEnv* env, Atom* argv)
    {
        Atom result = 0;
        ExceptionRecord* thrown = core.callInFrame(libraries.codeContext, [&] { result = env->invokeAtoms(0, argv); });
        benchmark::DoNotOptimize(thrown);
        return result;
    }
};

void BM_EmptyMethodThroughAtomInvoker(benchmark::State& state)
{
    Fixture f;
    Atom argv[1] = {0};
    MethodEnv* env = f.emptyMethod(argv[0]);
    tarmo::bench::loop(state, [&] {
        Atom result = env->invokeAtoms(0, argv);
        benchmark::DoNotOptimize(result);
    });
}
BENCHMARK(BM_EmptyMethodThroughAtomInvoker);

void BM_EmptyMethodThroughPlayerCall(benchmark::State& state)
{
    Fixture f;
    Atom argv[1] = {0};
    MethodEnv* env = f.emptyMethod(argv[0]);
    tarmo::bench::loop(state, [&] {
        Atom result = f.playerCall(env, argv);
        benchmark::DoNotOptimize(result);
    });
}
BENCHMARK(BM_EmptyMethodThroughPlayerCall);

// Two numbers that are int atoms, so neither side boxes: what differs is the signature's
// conversion into the stack array.
void BM_ConstructObjectTwoNumbers(benchmark::State& state)
{
    Fixture f;
    PlayerToplevel* toplevel = f.toplevel();
    ClassClosure* array = toplevel->arrayClass();
    tarmo::bench::loop(state, [&] {
        ScriptObject* made = toplevel->constructObject(array, "nn", 3.0, 4.0);
        benchmark::DoNotOptimize(made);
    });
}
BENCHMARK(BM_ConstructObjectTwoNumbers);

void BM_ClassConstructTwoAtoms(benchmark::State& state)
{
    Fixture f;
    ClassClosure* array = f.toplevel()->arrayClass();
    tarmo::bench::loop(state, [&] {
        Atom argv[3] = {nullObjectAtom, makeIntAtom(3), makeIntAtom(4)};
        Atom made = array->construct(2, argv);
        benchmark::DoNotOptimize(made);
    });
}
BENCHMARK(BM_ClassConstructTwoAtoms);

// A heap and an entered collector for the cores made one after another.
struct CoreHeap {
    CoreHeap()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter.emplace(gc.get());
    }
    ~CoreHeap()
    {
        enter.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::optional<Gelmo::GCAutoEnter> enter;
};

void BM_MakeExecCore(benchmark::State& state)
{
    CoreHeap heap;
    tarmo::bench::loop(state, [&] {
        std::optional<ExecCore> core;
        core.emplace(heap.gc.get());
        core->initBuiltinPool(builtin::bindingInfo(), 0);
        tarmo::bench::untimed(state, [&] { core.reset(); });
    });
}
BENCHMARK(BM_MakeExecCore)->Unit(benchmark::kMillisecond);

// A player's core with or without its debugger (the product always has one).
void BM_MakePlayerCore(benchmark::State& state)
{
    CoreHeap heap;
    vello::CorePlayer player(heap.gc.get());
    tarmo::bench::loop(state, [&] {
        std::optional<PlayerAvmCore> core;
        core.emplace(heap.gc.get(), &player, state.range(0) != 0);
        core->initBuiltinPool(builtin::bindingInfo(), 0);
        tarmo::bench::untimed(state, [&] { core.reset(); });
    });
}
BENCHMARK(BM_MakePlayerCore)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
