#include "vm/abc/tests/AbcTestSupport.h"

#include "testsupport/CollectorFixture.h"

#include "memory/GCWeakRef.h"

#include <algorithm>

namespace ovrik::test {
namespace {

// Multiname 1 names the built-in String, multiname 2 a type nothing defines.
constexpr uint32_t kStringName = 1, kMissingName = 2;

Bytes twoNames()
{
    BlockBytes b;
    b.strings = {4, str("String") + str("Missing") + str("")};
    b.namespaces = {2, u8(abc_kind::kPackageNamespace) + u30(3)};
    b.multinames = {3, u8(abc_kind::kQName) + u30(1) + u30(1) + u8(abc_kind::kQName) + u30(1) + u30(2)};
    return b.bytes();
}

// A thrower whose toplevel has no VerifyError class to raise; it raises all the same,
// as the reader's thrower does.
class ClasslessThrower final : public VerifyErrorThrower {
public:
    [[noreturn]] void throwVerifyErrorWithArgs(int32_t errorId, std::span<const std::string_view> args) override
    {
        AbcVerifyErrorThrower().throwVerifyErrorWithArgs(errorId, args);
    }
    bool canRaiseVerifyError() override { return false; }
};

// An auxiliary object that writes down what it sees of its pool as it is deleted.
class RecordingAuxiliary final : public PoolAuxiliary {
public:
    RecordingAuxiliary(PoolObject* pool, std::shared_ptr<std::vector<std::string>> log)
        : m_pool(pool)
        , m_log(std::move(log))
    {
    }
    ~RecordingAuxiliary() override
    {
        const PoolObject& pool = *m_pool;
        m_log->push_back("deleted: listed=" + std::to_string(pool.core().livePools.contains(&pool)) +
                        " multinames=" + std::to_string(pool.multinameCount()) +
                        " buffer=" + std::to_string(pool.buffer() != nullptr) +
                        " domain=" + std::to_string(pool.domain() != nullptr));
    }

private:
    PoolObject* m_pool;
    // Shared: a pool the test could not collect is finalised after the test's frame.
    std::shared_ptr<std::vector<std::string>> m_log;
};

class PoolObjectTest : public AbcTest {
protected:
    // Reads the block in a frame of its own, so that no pointer to the pool stays on the
    // stack; answers a weak reference to it.
    [[gnu::noinline]] Gelmo::GCWeakRef* readUnreferenced(AbcReadContext& context,
                                                         const std::shared_ptr<std::vector<std::string>>& log)
    {
        const Bytes& kept = m_blocks.emplace_back(twoNames());
        AbcBuffer* buffer = new (m_gc.get()) AbcBuffer(kept.data(), kept.size());
        const PoolBindingInfo empty{};
        PoolObject* pool = parseAbcBlock(context, buffer, nullptr, readDomain, &empty, kApiMask);
        if (log)
            pool->setAuxiliary(std::make_unique<RecordingAuxiliary>(pool, log));
        // The newest pool is the last of the list.
        listedLast = !context.livePools.pools().empty() && context.livePools.pools().back() == pool;
        return m_gc->weakRefFor(pool);
    }

    // Asked in a frame of its own, so that no copy of the pointer stays in the test's.
    [[gnu::noinline]] static bool alive(Gelmo::GCWeakRef* weak) { return weak->get() != nullptr; }

    bool listedLast = false;
};

TEST_F(PoolObjectTest, AnUnknownTypeIsReportedOnTheConsoleOnlyWhereNoVerifyErrorCanBeRaised)
{
    PoolObject* pool = readOk(twoNames());
    ASSERT_NE(pool, nullptr);
    AbcVerifyErrorThrower raising;
    ClasslessThrower classless;
    struct Case {
        const char* name;
        VerifyErrorThrower* thrower;
        int32_t error;
        const char* console;
    };
    const Case cases[] = {
        {"without a thrower", nullptr, 0, "class not found: Missing index=2\n"},
        {"with a thrower", &raising, 1014, ""},
        {"with a toplevel that has no VerifyError class", &classless, 1014, "class not found: Missing index=2\n"},
    };
    for (const Case& c : cases) {
        consoleText.clear();
        int32_t error = 0;
        std::vector<std::string> args;
        Traits* type = builtinType(BuiltinType::Object);
        try {
            type = pool->traitsForTypeIndex(kMissingName, c.thrower, false);
        } catch (const AbcVerifyError& e) {
            error = e.errorId();
            args.assign(e.args().begin(), e.args().end());
        }
        EXPECT_EQ(error, c.error) << c.name;
        if (c.error)
            EXPECT_EQ(args, std::vector<std::string>{"Missing"}) << c.name;
        else
            EXPECT_EQ(type, nullptr) << c.name;
        EXPECT_EQ(consoleText.view(), c.console) << c.name;
    }
    // A name that resolves says nothing, with a thrower or without.
    consoleText.clear();
    EXPECT_EQ(pool->traitsForTypeIndex(kStringName, nullptr, false), builtinType(BuiltinType::String));
    EXPECT_EQ(consoleText.view(), "");
}

TEST_F(PoolObjectTest, APoolIsListedUntilItIsFinalisedAndDeletesItsAuxiliaryFirst)
{
    const auto before = core.livePools.pools().size();
    auto log = std::make_shared<std::vector<std::string>>();
    Gelmo::GCWeakRef* weak = readUnreferenced(core, log);
    ASSERT_NE(weak, nullptr);
    ASSERT_TRUE(alive(weak));
    EXPECT_TRUE(listedLast);
    EXPECT_EQ(core.livePools.pools().size(), before + 1);
    EXPECT_TRUE(core.livePools.contains(builtinPool));
    EXPECT_TRUE(log->empty());

    collectWithScrubbedStack(m_gc.get());
    ASSERT_FALSE(alive(weak)) << "nothing else keeps the pool";
    EXPECT_EQ(core.livePools.pools().size(), before);
    EXPECT_TRUE(core.livePools.contains(builtinPool));
    EXPECT_EQ(*log, std::vector<std::string>{"deleted: listed=1 multinames=3 buffer=1 domain=1"});
}

TEST_F(PoolObjectTest, AttachingAnotherAuxiliaryDeletesTheOneBefore)
{
    PoolObject* pool = readOk(twoNames());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->auxiliary(), nullptr);
    auto log = std::make_shared<std::vector<std::string>>();
    pool->setAuxiliary(std::make_unique<RecordingAuxiliary>(pool, log));
    pool->setAuxiliary(nullptr);
    EXPECT_EQ(*log, std::vector<std::string>{"deleted: listed=1 multinames=3 buffer=1 domain=1"});
    EXPECT_EQ(pool->auxiliary(), nullptr);
}

TEST_F(PoolObjectTest, PoolsOutlivingTheirCoresListLeaveNothing)
{
    Gelmo::GCWeakRef* weak = nullptr;
    {
        // A second read context, gone before the collector finalises the pool it read.
        AbcReadContext other;
        other.avmCore = core.avmCore;
        other.gc = core.gc;
        other.strings = core.strings;
        other.namespaces = core.namespaces;
        other.binder = core.binder;
        other.types = core.types;
        other.apiFirstVersion = core.apiFirstVersion;
        other.apiVersionCount = core.apiVersionCount;
        other.currentApiMask = core.currentApiMask;
        other.modules = core.modules;
        weak = readUnreferenced(other, nullptr);
        ASSERT_TRUE(alive(weak));
        EXPECT_TRUE(listedLast);
        EXPECT_EQ(other.livePools.pools().size(), 1u);
    }
    collectWithScrubbedStack(m_gc.get());
    EXPECT_FALSE(alive(weak));
}

} // namespace
} // namespace ovrik::test
