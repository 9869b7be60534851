// ABC environments: their method-environment slots, the module's environment cell and
// static name records, and the invocation counts a debugger asks for.
#include "vm/abc/tests/AbcTestSupport.h"
#include "testsupport/RecordBlocks.h"

#include "vm/abc/AbcEnv.h"
#include "vm/core/CodeContext.h"
#include "vm/core/Multiname.h"

#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCWeakRef.h"

#include <memory>

namespace ovrik::test {
namespace {

class AbcEnvTest : public AbcTest {
protected:
    // A block of `methodCount` plain methods, read for `module`.
    PoolObject* poolOf(uint32_t methodCount, const AotModuleEntry* module)
    {
        RecordBlock b;
        b.methods = plainMethods(methodCount);
        const PoolBindingInfo binding{.module = module};
        return readOk(b.bytes(), &binding);
    }
};

// The slot array covers the activation initialisers a module registers past the
// block's method ids, so that registering one writes inside the environment.
TEST_F(AbcEnvTest, SlotsCoverTheModulesActivationInitialisers)
{
    const AotMethodSlotInfo slotInfo[] = {{-1, nullptr}, {5, nullptr}, {-1, nullptr}, {4, nullptr}};
    AotModuleEntry withInitialisers;
    withInitialisers.info.methodSlotInfo = slotInfo;
    withInitialisers.info.methodSlotInfoCount = 4;
    AotModuleEntry withoutInitialisers;

    struct Case {
        const char* name;
        uint32_t methods;
        const AotModuleEntry* module;
        uint32_t slots;
    };
    const Case cases[] = {
        {"no module", 3, nullptr, 3},
        {"no method at all", 0, nullptr, 1},
        {"a module without initialisers", 3, &withoutInitialisers, 3},
        {"initialisers registered at ids 4 and 5", 4, &withInitialisers, 6},
    };
    for (const Case& c : cases) {
        PoolObject* pool = poolOf(c.methods, c.module);
        ASSERT_NE(pool, nullptr) << c.name;
        AbcEnv* env = AbcEnv::create(&avmCore(), pool, nullptr);
        EXPECT_EQ(env->methodEnvCount(), c.slots) << c.name;
        for (uint32_t slot = 0; slot < env->methodEnvCount(); ++slot)
            EXPECT_EQ(env->methodEnvAt(slot), nullptr) << c.name << " slot " << slot;
        // The last slot is the environment's own memory.
        auto* marker = reinterpret_cast<MethodEnv*>(env);
        env->setMethodEnv(c.slots - 1, marker);
        EXPECT_EQ(env->methodEnvs()[c.slots - 1], marker) << c.name;
    }
}

// A module whose environment cell and name records (of A and x) are the test's.
struct NamedModule {
    NamedModule()
    {
        module.info.environmentCell = &cell;
        module.info.staticMultinames = records;
        module.info.staticMultinameIndices = indices;
    }
    NamedModule(const NamedModule&) = delete;
    NamedModule& operator=(const NamedModule&) = delete;

    AbcEnv* cell = nullptr;
    Multiname a;
    Multiname x;
    Multiname* records[3] = {&a, &x, nullptr};
    const uint32_t indices[2] = {names::kA, names::kX};
    AotModuleEntry module;
};

TEST_F(AbcEnvTest, TheFirstEnvironmentOfAModuleIsRecordedOnceWithItsNames)
{
    NamedModule named;
    AbcEnv*& cell = named.cell;
    Multiname& a = named.a;
    Multiname& x = named.x;
    const AotModuleEntry& module = named.module;

    PoolObject* pool = poolOf(1, &module);
    ASSERT_NE(pool, nullptr);
    AbcEnv* first = AbcEnv::create(&avmCore(), pool, nullptr);
    EXPECT_EQ(cell, first);
    EXPECT_EQ(a.getName(), interned("A"));
    EXPECT_EQ(a.getNamespace(), publicNamespace());
    EXPECT_TRUE(a.isQualified());
    EXPECT_EQ(x.getName(), interned("x"));

    // A later environment, of the same pool or of a second read of the block, leaves
    // the cell and the records as they are; only the second pool is reported.
    a.setName(nullptr);
    consoleText.clear();
    AbcEnv* second = AbcEnv::create(&avmCore(), pool, nullptr);
    EXPECT_EQ(consoleText.view(), "") << "a second environment of one pool";
    AbcEnv* third = AbcEnv::create(&avmCore(), poolOf(1, &module), nullptr);
    EXPECT_EQ(consoleText.view(),
              "error: compiled module bound to a second live pool; it keeps the first's environment\n");
    EXPECT_NE(second, first);
    EXPECT_NE(third, first);
    EXPECT_EQ(cell, first);
    EXPECT_EQ(a.getName(), nullptr);
}

TEST_F(AbcEnvTest, ALaterCoreTakesTheModuleOverOnceTheEarlierCoreIsGone)
{
    NamedModule named;
    AbcEnv*& cell = named.cell;
    Multiname& a = named.a;
    PoolObject* pool = poolOf(1, &named.module);
    ASSERT_NE(pool, nullptr);
    {
        // An earlier core, in a collector of its own, recorded its environment and is
        // gone: the cell points into a dead collector.
        Gelmo::GC earlier(Gelmo::GCHeap::instance(), 3);
        Gelmo::GCAutoEnter enter(&earlier);
        TestCore earlierCore(&earlier);
        EXPECT_EQ(AbcEnv::create(&earlierCore, pool, nullptr), cell);
    }
    a.setName(nullptr);
    consoleText.clear();
    AbcEnv* later = AbcEnv::create(&avmCore(), pool, nullptr);
    EXPECT_EQ(cell, later);
    EXPECT_EQ(a.getName(), interned("A")) << "the records are filled again";
    EXPECT_EQ(consoleText.view(), "");
    m_gc->collect();
    EXPECT_EQ(cell, later) << "the later core's root keeps its environment";
}

// Made in a frame of their own, so that no pointer to them stays on the stack.
[[gnu::noinline]] void makeEnvironments(AvmCore& core, PoolObject* pool, Gelmo::GCWeakRef*& recorded,
                                        Gelmo::GCWeakRef*& unrecorded)
{
    recorded = core.gc()->weakRefFor(AbcEnv::create(&core, pool, nullptr));
    unrecorded = core.gc()->weakRefFor(AbcEnv::create(&core, pool, nullptr));
}

TEST_F(AbcEnvTest, TheRecordedEnvironmentStaysAlive)
{
    // Static storage, like a module's cell, is memory the collector does not scan.
    auto cell = std::make_unique<AbcEnv*>(nullptr);
    AotModuleEntry module;
    module.info.environmentCell = cell.get();
    PoolObject* pool = poolOf(1, &module);
    ASSERT_NE(pool, nullptr);
    Gelmo::GCWeakRef* recorded = nullptr;
    Gelmo::GCWeakRef* unrecorded = nullptr;
    makeEnvironments(avmCore(), pool, recorded, unrecorded);
    m_gc->collect();
    EXPECT_EQ(recorded->get(), *cell);
    EXPECT_EQ(unrecorded->get(), nullptr) << "nothing else keeps an environment";
}

TEST_F(AbcEnvTest, TheEnvironmentTakesItsCodeContextsDomain)
{
    PoolObject* pool = poolOf(2, nullptr);
    ASSERT_NE(pool, nullptr);
    auto* domainEnv = reinterpret_cast<DomainEnv*>(pool);
    auto* context = new (m_gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        CodeContext(domainEnv, nullptr);
    AbcEnv* env = AbcEnv::create(&avmCore(), pool, context);
    EXPECT_EQ(env->pool(), pool);
    EXPECT_EQ(env->codeContext(), context);
    EXPECT_EQ(env->domainEnv(), domainEnv);
    EXPECT_EQ(env->core(), &avmCore());
    EXPECT_EQ(env->invocationCounts(), nullptr) << "no debugger";

    addDebugger();
    AbcEnv* counted = AbcEnv::create(&avmCore(), pool, nullptr);
    ASSERT_NE(counted->invocationCounts(), nullptr);
    EXPECT_EQ(counted->invocationCounts()[0], 0u);
    EXPECT_EQ(counted->invocationCounts()[1], 0u);
}

} // namespace
} // namespace ovrik::test
