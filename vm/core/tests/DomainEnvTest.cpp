#include "testsupport/CoreTestSupport.h"

#include "vm/core/DomainEnv.h"
#include "vm/core/GlobalMemoryProvider.h"

#include <algorithm>
#include <vector>

namespace {

using ovrik::DomainEnv;
using ovrik::GlobalMemorySubscriber;

// A byte array as far as domain memory goes: its bytes, and the subscribers it tells.
class FakeProvider final : public ovrik::GlobalMemoryProvider {
public:
    bool addSubscriber(GlobalMemorySubscriber* subscriber) override
    {
        if (length < kMinimumSize)
            return false;
        removeSubscriber(subscriber);
        subscribers[count++] = subscriber;
        subscriber->setGlobalMemory(bytes, length);
        return true;
    }
    bool removeSubscriber(GlobalMemorySubscriber* subscriber) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (subscribers[i] == subscriber) {
                subscribers[i] = subscribers[--count];
                return true;
            }
        }
        return false;
    }
    uint32_t subscriptionsOf(const GlobalMemorySubscriber* subscriber) const
    {
        return uint32_t(std::count(subscribers, subscribers + count, subscriber));
    }

    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    GlobalMemorySubscriber* subscribers[4] = {};
    uint32_t count = 0;
};

// An object that provides memory, as a ByteArray object does.
class MemoryObject final : public ovrik::ScriptObject {
public:
    MemoryObject(ovrik::VTable* vtable, uint8_t* bytes, uint32_t length)
        : ScriptObject(vtable, nullptr)
    {
        provider.bytes = bytes;
        provider.length = length;
    }
    ovrik::GlobalMemoryProvider* getGlobalMemoryProvider() const override
    {
        return const_cast<FakeProvider*>(&provider);
    }

    FakeProvider provider;
};

class DomainEnvTest : public coretest::ObjectModelTest {
protected:
    MemoryObject* memoryObject(uint32_t length)
    {
        std::vector<uint8_t>& bytes = m_memories.emplace_back(length);
        ovrik::VTable* vtable = vtableOf(sealedTraits("ByteArray", sizeof(MemoryObject)));
        return new (gc(), vtable) MemoryObject(vtable, bytes.data(), length);
    }

    std::vector<std::vector<uint8_t>> m_memories;
};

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
    EXPECT_EQ(env->scriptEnvCount(), 0u);
    EXPECT_EQ(env->domainMemory(), nullptr);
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
        EXPECT_EQ(c.env->parentDomain(), c.chain.size() > 1 ? c.chain[1]->domain() : nullptr) << c.name;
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

TEST_F(DomainEnvTest, DomainMemoryIsAttachedRefusedAndDetached)
{
    DomainEnv* env = DomainEnv::create(&core, fakeDomain(1), nullptr);
    uint8_t* const scratch = env->globalMemoryBase();
    MemoryObject* first = memoryObject(2048);
    MemoryObject* second = memoryObject(1024);
    MemoryObject* tooShort = memoryObject(1023);
    ovrik::ScriptObject* plain = newObject();

    // Steps in order: each starts from the state the previous one left.
    struct Step {
        const char* name;
        ovrik::ScriptObject* object;
        bool accepted;
        MemoryObject* attached;
    };
    const Step steps[] = {
        {"a provider is attached", first, true, first},
        {"a provider shorter than 1,024 bytes is refused", tooShort, false, first},
        {"another provider replaces the first", second, true, second},
        {"the attached provider again", second, true, second},
        {"an object without memory goes back to the scratch memory", plain, true, nullptr},
        {"a provider after the scratch memory", first, true, first},
        {"null goes back to the scratch memory", nullptr, true, nullptr},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(env->setGlobalMemory(s.object), s.accepted) << s.name;
        EXPECT_EQ(env->domainMemory(), s.attached) << s.name;
        EXPECT_EQ(env->globalMemoryBase(), s.attached ? s.attached->provider.bytes : scratch) << s.name;
        EXPECT_EQ(env->globalMemorySize(), s.attached ? s.attached->provider.length : 1024u) << s.name;
        EXPECT_EQ(env->usesScratchMemory(), s.attached == nullptr) << s.name;
        for (MemoryObject* m : {first, second, tooShort})
            EXPECT_EQ(m->provider.subscriptionsOf(env), m == s.attached ? 1u : 0u) << s.name;
    }
}

} // namespace
