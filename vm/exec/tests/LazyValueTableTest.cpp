#include "vm/exec/tests/LazyValueFixture.h"

#include "vm/exec/MethodEnv.h"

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

// An environment as compiled code passes it: a collected object.
MethodEnv* envIn(Gelmo::GC* gc)
{
    return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) MethodEnv();
}

TEST_F(LazyValueTest, CompiledCodeReadsThroughItsModulesTableAndComputesOnce)
{
    LazyModule module(3);
    MethodEnv* env = envIn(gc());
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
    EXPECT_EQ(readLazyValue(envIn(gc()), module.info, 0), 7u);
    LazyValueTable& first = lazyValuesOf(gc(), module.info);
    EXPECT_EQ(&lazyValuesOf(gc(), module.info), &first) << "the same collector keeps its table";
    EXPECT_TRUE(first.isComputed(0));

    Gelmo::GC later(Gelmo::GCHeap::instance(), 3);
    // What the later core's ABC environment asks for when it is made.
    LazyValueTable& second = lazyValuesOf(&later, module.info);
    EXPECT_FALSE(second.isComputed(0)) << "nothing of the other collector's is read";
    MethodEnv* env = envIn(&later);
    EXPECT_EQ(readLazyValue(env, module.info, 0), 7u);
    EXPECT_EQ(readLazyValue(env, module.info, 0), 7u);
    EXPECT_EQ(m_script.computed.size(), 2u) << "once per collector";
    EXPECT_EQ(m_script.environments.back(), env);
    releaseLazyValues(module.info);
}

TEST_F(LazyValueTest, AModuleWithoutValuesNeedsNoStorage)
{
    AotModuleInfo empty;
    LazyValueTable table(gc(), empty);
    EXPECT_EQ(table.count(), 0u);
}

} // namespace
} // namespace ovrik::test
