#include "vm/exec/tests/LazyValueFixture.h"

#include "vm/abc/AbcEnv.h"
#include "vm/core/ScopeChain.h"
#include "vm/exec/MethodEnv.h"

#include "memory/GCRoot.h"

#include "memory/GCHeap.h"
#include "memory/GCWeakRef.h"

#include <stdexcept>

namespace ovrik::test {
namespace {

MethodEnv* fakeEnv(uintptr_t n)
{
    return reinterpret_cast<MethodEnv*>(0x1000 * n);
}

TEST_F(LazyValueTest, EachValueIsComputedOnceInTheOrderOfFirstReads)
{
    // Value 0 is 0, so a table that took a zero word for "not yet" would compute it on
    // every read.
    m_script.compute = [](uintptr_t argument, MethodEnv*) { return argument * 10; };
    LazyModule module(4);
    LazyValueTable table(gc(), module.info);

    const uint32_t reads[] = {2, 0, 2, 3, 0, 0, 3, 2};
    for (uint32_t index : reads)
        EXPECT_EQ(table.read(fakeEnv(1), index), index * 10) << "value " << index;

    EXPECT_EQ(m_script.computed, (std::vector<uintptr_t>{2, 0, 3}));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(table.isComputed(i), i != 1) << "value " << i;
    EXPECT_EQ(module.pointers[2], &module.values[2]);
    EXPECT_EQ(module.pointers[1], nullptr);
}

TEST_F(LazyValueTest, ValuesAreComputedInTheEnvironmentOfTheirFirstReader)
{
    LazyModule module(2);
    LazyValueTable table(gc(), module.info);
    table.read(fakeEnv(5), 1);
    table.read(fakeEnv(6), 1);
    table.read(fakeEnv(7), 0);
    EXPECT_EQ(m_script.environments, (std::vector<MethodEnv*>{fakeEnv(5), fakeEnv(7)}));
}

TEST_F(LazyValueTest, ARoutineMayReadOtherValuesAndItsOwn)
{
    // Value 2 is computed from value 0; value 1 reads itself while it is computed, which
    // computes it in the inner read, and the inner value stands.
    LazyModule module(3);
    LazyValueTable table(gc(), module.info);
    int depth = 0;
    m_script.compute = [&](uintptr_t argument, MethodEnv* env) -> uintptr_t {
        if (argument == 2)
            return table.read(env, 0) + 100;
        if (argument == 1 && depth++ == 0)
            return table.read(env, 1) + 1000;
        return argument * 10 + 7;
    };

    EXPECT_EQ(table.read(fakeEnv(1), 2), 107u);
    EXPECT_EQ(table.read(fakeEnv(1), 1), 17u);
    EXPECT_EQ(table.read(fakeEnv(1), 1), 17u);
    EXPECT_EQ(m_script.computed, (std::vector<uintptr_t>{2, 0, 1, 1}));
}

TEST_F(LazyValueTest, ARoutineThatThrowsLeavesTheValueToComputeAgain)
{
    LazyModule module(1);
    LazyValueTable table(gc(), module.info);
    bool fail = true;
    m_script.compute = [&](uintptr_t, MethodEnv*) -> uintptr_t {
        if (fail)
            throw std::runtime_error("definition not found");
        return 42;
    };

    EXPECT_THROW(table.read(fakeEnv(1), 0), std::runtime_error);
    EXPECT_FALSE(table.isComputed(0));
    fail = false;
    EXPECT_EQ(table.read(fakeEnv(1), 0), 42u);
    EXPECT_EQ(m_script.computed.size(), 2u);
}

// Computes value 0 as a new collected object and answers its weak reference, from a
// frame of its own so that the object's address stays off the test's frame.
__attribute__((noinline)) Gelmo::GCWeakRef* computeObjectValue(LazyValueTable& table, Gelmo::GC* gc)
{
    return gc->weakRefFor(reinterpret_cast<void*>(table.read(nullptr, 0)));
}

TEST_F(LazyValueTest, ComputedValuesLiveAsLongAsTheTable)
{
    Gelmo::GC* collector = gc();
    m_script.compute = [collector](uintptr_t, MethodEnv*) {
        return reinterpret_cast<uintptr_t>(new (collector) CountedThing);
    };
    LazyModule module(1);
    auto table = std::make_unique<LazyValueTable>(collector, module.info);
    Gelmo::GCWeakRef* value = computeObjectValue(*table, collector);

    collectWithScrubbedStack(collector);
    EXPECT_TRUE(isAlive(value)) << "the value words are a root";

    table.reset();
    EXPECT_EQ(module.values[0], 0u);
    EXPECT_EQ(module.pointers[0], nullptr);
    collectWithScrubbedStack(collector);
    EXPECT_FALSE(isAlive(value)) << "the table took its root with it";
}

TEST_F(LazyValueTest, ALaterTableOverTheSameModuleComputesAfresh)
{
    // The words are static storage of the executable; a table made for a later core
    // must not read what the previous core's table computed.
    LazyModule module(2);
    {
        LazyValueTable first(gc(), module.info);
        first.read(fakeEnv(1), 0);
    }
    LazyValueTable second(gc(), module.info);
    EXPECT_FALSE(second.isComputed(0));
    second.read(fakeEnv(2), 0);
    EXPECT_EQ(m_script.computed, (std::vector<uintptr_t>{0, 0}));
}

// A method environment as compiled code passes it, a collected object, on a scope of
// `abcEnv`.
MethodEnv* envOver(Gelmo::GC* gc, AbcEnv* abcEnv)
{
    auto* env = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) MethodEnv();
    env->m_scope = ScopeChain::create(gc, nullptr, abcEnv, ScopeTypeChain::createEmpty(gc, nullptr), nullptr, nullptr);
    return env;
}

// An ABC environment of `gc`, which keeps what it points at.
AbcEnv* abcEnvIn(Gelmo::GC* gc)
{
    return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) AbcEnv();
}

// An environment of the module's first ABC environment in `gc`, which the module's cell
// records as `gc`'s core would have on making it.
MethodEnv* envIn(Gelmo::GC* gc, LazyModule& module)
{
    if (!module.cell || Gelmo::GC::getGC(module.cell) != gc)
        module.cell = abcEnvIn(gc);
    return envOver(gc, module.cell);
}

TEST_F(LazyValueTest, CompiledCodeReadsThroughItsModulesTableAndComputesOnce)
{
    LazyModule module(3);
    MethodEnv* env = envIn(gc(), module);
    const uint32_t reads[] = {1, 1, 0, 1, 0};
    for (uint32_t index : reads)
        EXPECT_EQ(readLazyValue(env, module.info, index), index * 10 + 7) << "value " << index;
    EXPECT_EQ(m_script.computed, (std::vector<uintptr_t>{1, 0}));
    EXPECT_EQ(m_script.environments, (std::vector<MethodEnv*>{env, env}));
    EXPECT_TRUE(lazyValuesOf(gc(), module.info).isComputed(1)) << "the module's table is the one that computed";
    EXPECT_FALSE(lazyValuesOf(gc(), module.info).isComputed(2));
}

TEST_F(LazyValueTest, AnotherCollectorsEnvironmentGetsTheModuleComputedAfresh)
{
    LazyModule module(2);
    EXPECT_EQ(readLazyValue(envIn(gc(), module), module.info, 0), 7u);
    LazyValueTable& first = lazyValuesOf(gc(), module.info);
    EXPECT_EQ(&lazyValuesOf(gc(), module.info), &first) << "the same collector keeps its table";
    EXPECT_TRUE(first.isComputed(0));

    Gelmo::GC later(Gelmo::GCHeap::instance(), 3);
    // What the later core's ABC environment asks for when it is made.
    LazyValueTable& second = lazyValuesOf(&later, module.info);
    EXPECT_FALSE(second.isComputed(0)) << "nothing of the other collector's is read";
    MethodEnv* env = envIn(&later, module);
    EXPECT_EQ(readLazyValue(env, module.info, 0), 7u);
    EXPECT_EQ(readLazyValue(env, module.info, 0), 7u);
    EXPECT_EQ(m_script.computed.size(), 2u) << "once per collector";
    EXPECT_EQ(m_script.environments.back(), env);
    releaseLazyValues(module.info);
}

// Another ABC environment of the module's pool with one method environment over it,
// held only through `held`, and what reading value 0 in each environment gave. The
// helpers keep the environments' addresses off the test's frame.
struct OtherEnvironment {
    AbcEnv* abcEnv = nullptr;
    MethodEnv* env = nullptr;
};

struct ValueReads {
    Gelmo::GCWeakRef* first = nullptr;
    Gelmo::GCWeakRef* other = nullptr;
    bool otherReadAgain = false;
    bool firstReadAgain = false;
    bool computedInEach = false;
};

__attribute__((noinline)) Gelmo::GCWeakRef* readObjectValue(Gelmo::GC* gc, MethodEnv* env, const AotModuleInfo& info)
{
    return gc->weakRefFor(reinterpret_cast<void*>(readLazyValue(env, info, 0)));
}

__attribute__((noinline)) ValueReads readInBoth(Gelmo::GC* gc, LazyModule& module, OtherEnvironment& held,
                                                const LazyRoutineScript& script)
{
    MethodEnv* first = envIn(gc, module);
    held.abcEnv = abcEnvIn(gc);
    held.env = envOver(gc, held.abcEnv);
    ValueReads reads;
    reads.first = readObjectValue(gc, first, module.info);
    reads.other = readObjectValue(gc, held.env, module.info);
    reads.otherReadAgain = readObjectValue(gc, held.env, module.info) == reads.other;
    reads.firstReadAgain = readObjectValue(gc, first, module.info) == reads.first;
    reads.computedInEach = script.environments == std::vector<MethodEnv*>{first, held.env};
    return reads;
}

TEST_F(LazyValueTest, EveryOtherEnvironmentOfThePoolComputesItsOwnValues)
{
    // Value 0 is a new counted object per computation, which no count holds: the
    // environment that finds it must keep it.
    Gelmo::GC* collector = gc();
    m_script.compute = [collector](uintptr_t, MethodEnv*) {
        return reinterpret_cast<uintptr_t>(new (collector) CountedThing);
    };
    LazyModule module(2);
    const auto held = std::make_unique<OtherEnvironment>();
    Gelmo::GCRoot keep(gc(), held.get(), sizeof *held);
    const ValueReads reads = readInBoth(gc(), module, *held, m_script);

    EXPECT_NE(reads.first, reads.other) << "the other environment read the first's value";
    EXPECT_TRUE(reads.otherReadAgain) << "computed again in the other environment";
    EXPECT_TRUE(reads.firstReadAgain) << "computed again in the first environment";
    EXPECT_TRUE(reads.computedInEach);
    EXPECT_EQ(m_script.computed.size(), 2u);
    EXPECT_TRUE(lazyValuesOf(gc(), module.info).isComputed(0));
    EXPECT_FALSE(lazyValuesOf(gc(), module.info).isComputed(1));

    // The other environment's value lives through reaps and collections as long as the
    // environment does, and no longer: no root holds it.
    collectWithScrubbedStack(collector);
    EXPECT_TRUE(isAlive(reads.other));
    *held = {};
    collectWithScrubbedStack(collector);
    EXPECT_FALSE(isAlive(reads.other)) << "the other environment's value outlived it";
    EXPECT_TRUE(isAlive(reads.first)) << "the module's words are a root";
}

TEST_F(LazyValueTest, AModuleWithoutValuesNeedsNoStorage)
{
    AotModuleInfo empty;
    LazyValueTable table(gc(), empty);
    EXPECT_EQ(table.count(), 0u);
}

} // namespace
} // namespace ovrik::test
