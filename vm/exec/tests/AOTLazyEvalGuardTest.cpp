#include "vm/exec/AOTLazyEvalGuard.h"
#include "vm/exec/tests/LazyValueFixture.h"

#include <gtest/gtest.h>

namespace ovrik::test {
namespace {

class GuardTest : public LazyValueTest {
protected:
    void SetUp() override
    {
        if (!platform::guardPagesSupported())
            GTEST_SKIP() << "guard pages need a machine whose faulting loads can be resumed";
    }

    // Three method environments stand for an ABC environment's slots; only their
    // addresses matter.
    int m_envTokens[3] = {};
    MethodEnv* m_environments[3] = {reinterpret_cast<MethodEnv*>(&m_envTokens[0]),
                                    reinterpret_cast<MethodEnv*>(&m_envTokens[1]),
                                    reinterpret_cast<MethodEnv*>(&m_envTokens[2])};
};

TEST_F(GuardTest, AReadThroughAGuardWordComputesTheValueOnFirstTouch)
{
    LazyModule module(3, 3);
    LazyValueTable table(gc(), module.info);
    AOTLazyEvalGuard guard(table, m_environments, 3, true);
    ASSERT_TRUE(guard.active());
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(module.pointers[i], guard.wordAddress(i)) << "value " << i << " starts at its guard word";

    const uint32_t reads[] = {1, 0, 1, 1, 0};
    for (uint32_t index : reads)
        EXPECT_EQ(AOTLazyEvalGuard::readThroughPointer(module.pointers.data(), index), index * 10 + 7)
            << "value " << index;

    EXPECT_EQ(m_script.computed, (std::vector<uintptr_t>{1, 0}));
    EXPECT_EQ(m_script.environments, (std::vector<MethodEnv*>{m_environments[1], m_environments[0]}))
        << "each value is computed in the environment its record names";
    EXPECT_EQ(module.pointers[1], &module.values[1]) << "later reads go straight to the value";
    EXPECT_EQ(module.pointers[2], guard.wordAddress(2)) << "value 2 was never read";
    EXPECT_EQ(table.read(m_environments[0], 2), 27u) << "the check-on-read cell still reads a guarded value";
}

TEST_F(GuardTest, ARoutineMayReadOtherGuardedValues)
{
    // Value 2's routine faults on value 0's guard word while value 2's fault is pending.
    LazyModule module(3);
    LazyValueTable table(gc(), module.info);
    AOTLazyEvalGuard guard(table, m_environments, 3, true);
    void* const* pointers = module.pointers.data();
    m_script.compute = [pointers](uintptr_t argument, MethodEnv*) -> uintptr_t {
        if (argument == 2)
            return AOTLazyEvalGuard::readThroughPointer(pointers, 0) + 100;
        return argument * 10 + 7;
    };

    EXPECT_EQ(AOTLazyEvalGuard::readThroughPointer(pointers, 2), 107u);
    EXPECT_EQ(AOTLazyEvalGuard::readThroughPointer(pointers, 0), 7u);
    EXPECT_EQ(m_script.computed, (std::vector<uintptr_t>{2, 0}));
}

TEST_F(GuardTest, ALaterGuardForTheSamePoolLeavesTheWordsAlone)
{
    LazyModule module(2);
    LazyValueTable table(gc(), module.info);
    AOTLazyEvalGuard first(table, m_environments, 3, true);
    AOTLazyEvalGuard second(table, m_environments, 3, false);
    EXPECT_TRUE(second.active()) << "it registers all the same";
    EXPECT_FALSE(second.isOwner());
    EXPECT_EQ(module.pointers[0], first.wordAddress(0));
    EXPECT_EQ(AOTLazyEvalGuard::readThroughPointer(module.pointers.data(), 0), 7u);
}

TEST_F(GuardTest, AModuleWithoutValuesMapsNothing)
{
    LazyModule module(0);
    LazyValueTable table(gc(), module.info);
    AOTLazyEvalGuard guard(table, m_environments, 3, true);
    EXPECT_FALSE(guard.active());
    EXPECT_EQ(guard.wordAddress(0), nullptr);
}

} // namespace
} // namespace ovrik::test
