#include "testsupport/CoreTestSupport.h"

#include "vm/core/AvmCore.h"
#include "vm/core/VTable.h"

namespace {

using coretest::FakeTraits;
using ovrik::MethodEnv;
using ovrik::Toplevel;
using ovrik::VTable;

int32_t slotOfFive(uint32_t method) { return method == 5 ? 7 : -1; }

class VTableTest : public coretest::HeapTest {};

TEST_F(VTableTest, HoldsOneEmptyMethodEnvironmentPerMethodIndex)
{
    ovrik::AvmCore core(gc());
    FakeTraits* traits = FakeTraits::create(gc());
    traits->fakeMethodCount = 5;
    traits->m_classEntry = slotOfFive;
    auto* toplevel = reinterpret_cast<Toplevel*>(uintptr_t(0x1000));

    VTable* base = core.newVTable(traits, traits->fakeMethodCount, nullptr, toplevel);
    VTable* vtable = core.newVTable(traits, traits->fakeMethodCount, base, toplevel);

    EXPECT_EQ(vtable->toplevel(), toplevel);
    EXPECT_EQ(vtable->traits(), traits);
    EXPECT_EQ(vtable->base(), base);
    EXPECT_EQ(vtable->ivtable(), nullptr);
    EXPECT_EQ(vtable->init(), nullptr);
    EXPECT_EQ(vtable->createInstanceProc(), nullptr);
    EXPECT_FALSE(vtable->isLinked());
    EXPECT_EQ(vtable->classEntry(), &slotOfFive);
    ASSERT_EQ(vtable->methodCount(), 5u);
    for (uint32_t i = 0; i < vtable->methodCount(); ++i)
        EXPECT_EQ(vtable->methodEnv(i), nullptr) << "method " << i;
    EXPECT_GE(Gelmo::GC::itemSize(vtable), sizeof(VTable) + 5 * sizeof(MethodEnv*));
}

TEST_F(VTableTest, MethodEnvironmentsFollowTheClassEntryWord)
{
    ovrik::AvmCore core(gc());
    FakeTraits* traits = FakeTraits::create(gc());
    traits->fakeMethodCount = 3;
    VTable* vtable = core.newVTable(traits, traits->fakeMethodCount, nullptr, nullptr);
    auto* env = reinterpret_cast<MethodEnv*>(uintptr_t(0x2000));
    vtable->setMethodEnv(2, env);

    // Compiled interface calls read method slot k as the k-th word after the class entry.
    const auto* words = reinterpret_cast<MethodEnv* const*>(reinterpret_cast<const char*>(vtable) + sizeof(VTable));
    EXPECT_EQ(words[2], env);
    EXPECT_EQ(vtable->methodEnv(2), env);
}

TEST_F(VTableTest, TypeWithoutMethodsGetsAHeaderOnly)
{
    ovrik::AvmCore core(gc());
    FakeTraits* traits = FakeTraits::create(gc());
    VTable* vtable = core.newVTable(traits, traits->fakeMethodCount, nullptr, nullptr);
    EXPECT_EQ(vtable->methodCount(), 0u);
    EXPECT_EQ(vtable->classEntry(), nullptr);
}

} // namespace
