#include "CoreTestSupport.h"

#include "vm/core/DomainEnv.h"
#include "vm/core/HeapHashtable.h"

#include <algorithm>

namespace {

using ovrik::DomainEnv;

class DomainEnvTest : public coretest::ObjectModelTest {};

// The domains are only named, never read.
ovrik::Domain* fakeDomain(uintptr_t n)
{
    return reinterpret_cast<ovrik::Domain*>(n * 16);
}

TEST_F(DomainEnvTest, ANewEnvironmentUsesItsOwnZeroedScratchMemory)
{
    DomainEnv* env = DomainEnv::create(&core, fakeDomain(1), nullptr);
    EXPECT_EQ(env->core(), &core);
    EXPECT_EQ(env->domain(), fakeDomain(1));
    EXPECT_EQ(env->toplevel(), nullptr);
    ASSERT_NE(env->scriptEnvMap(), nullptr);
    EXPECT_EQ(env->scriptEnvMap()->size(), 0u);
    EXPECT_TRUE(env->usesScratchMemory());
    ASSERT_EQ(env->globalMemorySize(), 1024u);
    const uint8_t* memory = env->globalMemoryBase();
    EXPECT_TRUE(std::all_of(memory, memory + 1024, [](uint8_t b) { return b == 0; }));
    // Each environment has scratch memory of its own.
    DomainEnv* other = DomainEnv::create(&core, fakeDomain(2), nullptr);
    EXPECT_NE(other->globalMemoryBase(), memory);
}

TEST_F(DomainEnvTest, TheChainHoldsTheEnvironmentThenItsBases)
{
    DomainEnv* root = DomainEnv::create(&core, fakeDomain(1), nullptr);
    DomainEnv* child = DomainEnv::create(&core, fakeDomain(2), root);
    DomainEnv* grandchild = DomainEnv::create(&core, fakeDomain(3), child);
    struct Case {
        const char* name;
        DomainEnv* env;
        std::vector<DomainEnv*> chain;
    };
    const Case cases[] = {
        {"root", root, {root}},
        {"child", child, {child, root}},
        {"grandchild", grandchild, {grandchild, child, root}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.env->baseCount(), c.chain.size()) << c.name;
        for (uint32_t i = 0; i < c.chain.size(); ++i)
            EXPECT_EQ(c.env->baseAt(i), c.chain[i]) << c.name << " " << i;
        EXPECT_EQ(c.env->base(), c.chain.size() > 1 ? c.chain[1] : nullptr) << c.name;
    }
}

TEST_F(DomainEnvTest, TheToplevelIsTheFirstUpTheChain)
{
    DomainEnv* root = DomainEnv::create(&core, fakeDomain(1), nullptr);
    DomainEnv* child = DomainEnv::create(&core, fakeDomain(2), root);
    DomainEnv* grandchild = DomainEnv::create(&core, fakeDomain(3), child);
    EXPECT_EQ(grandchild->toplevel(), nullptr);
    root->setToplevel(&toplevel);
    EXPECT_EQ(grandchild->toplevel(), &toplevel);
    EXPECT_EQ(child->toplevel(), &toplevel);
    coretest::FakeToplevel own(&core);
    child->setToplevel(&own);
    EXPECT_EQ(grandchild->toplevel(), &own);
    EXPECT_EQ(root->toplevel(), &toplevel);
}

} // namespace
