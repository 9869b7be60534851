#include "testsupport/CoreTestSupport.h"

#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/ScopeChain.h"

#include <deque>
#include <vector>

namespace {

using ovrik::AvmCore;
using ovrik::CodeContext;
using ovrik::CompatibilityFlags;
using ovrik::MethodEnv;
using ovrik::MethodFrame;

// Environments as the chain sees them: opaque words whose facts the queries look up.
// The chain never reads an environment itself, so a fake one is any aligned object.
class FakeEnvQueries final : public ovrik::MethodEnvQueries {
public:
    MethodEnv* env(bool libraryCode, CodeContext* codeContext, ovrik::ApiMask api)
    {
        return reinterpret_cast<MethodEnv*>(&m_envs.emplace_back(FakeEnv{codeContext, libraryCode, api}));
    }

    CodeContext* codeContext(const MethodEnv* env) const override { return facts(env).codeContext; }
    bool isLibraryCode(const MethodEnv* env) const override { return facts(env).libraryCode; }
    uint32_t apiMask(const MethodEnv* env) const override { return facts(env).api; }
    // The chain neither runs environments nor prints methods.
    ovrik::Atom invoke(MethodEnv*, int32_t, ovrik::Atom*) const override { return ovrik::undefinedAtom; }
    void formatMethodName(ovrik::MethodInfo*, ovrik::OutputStream&) const override {}

private:
    struct alignas(8) FakeEnv {
        CodeContext* codeContext;
        bool libraryCode;
        ovrik::ApiMask api;
    };
    static const FakeEnv& facts(const MethodEnv* env) { return *reinterpret_cast<const FakeEnv*>(env); }

    std::deque<FakeEnv> m_envs;
};

class MethodFrameTest : public coretest::HeapTest {
protected:
    static constexpr Gelmo::GCAllocFlags kFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;

    CodeContext* context(CompatibilityFlags* flags)
    {
        return new (gc(), kFlags) CodeContext(nullptr, flags);
    }

    MethodFrameTest() { core.setMethodEnvQueries(&queries); }

    // The environment of a method of a native or a content pool, running in `context`.
    MethodEnv* env(bool nativePool, CodeContext* codeContext, ovrik::ApiMask api = 0)
    {
        return queries.env(nativePool, codeContext, api);
    }

    AvmCore core{gc()};
    FakeEnvQueries queries;
};

TEST_F(MethodFrameTest, TheChainDecidesCodeContextAndCompatibility)
{
    CompatibilityFlags* oldContent = CompatibilityFlags::create(gc(), 0);
    CompatibilityFlags* newContent = CompatibilityFlags::create(gc(), 2);
    CodeContext* builtinContext = context(nullptr);
    CodeContext* movieA = context(oldContent);
    CodeContext* movieB = context(newContent);
    CodeContext* noFlags = context(nullptr);
    CompatibilityFlags* defaults = core.defaultCompatibilityFlags();

    enum Frame { Builtin, ContentA, ContentNoContext, TaggedB, TaggedNoFlags, TaggedNothing, TaggedNothingDxns };
    struct Case {
        const char* name;
        std::vector<Frame> framesOutermostFirst;
        CodeContext* codeContext;
        CompatibilityFlags* flags;
    };
    const Case cases[] = {
        {"no code running", {}, nullptr, defaults},
        {"only built-in code", {Builtin}, builtinContext, defaults},
        {"built-in code called by content", {ContentA, Builtin}, builtinContext, oldContent},
        {"content calls built-in calls content", {ContentA, Builtin, TaggedB}, movieB, newContent},
        {"a frame that names nothing is skipped", {ContentA, TaggedNothing, TaggedNothingDxns}, movieA, oldContent},
        {"content without a code context", {TaggedB, ContentNoContext}, movieB, defaults},
        {"a context without switches", {ContentA, TaggedNoFlags}, noFlags, defaults},
    };
    for (const Case& test : cases) {
        std::vector<MethodFrame> frames(test.framesOutermostFirst.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            switch (test.framesOutermostFirst[i]) {
            case Builtin: frames[i].enter(&core, env(true, builtinContext)); break;
            case ContentA: frames[i].enter(&core, env(false, movieA)); break;
            case ContentNoContext: frames[i].enter(&core, env(false, nullptr)); break;
            case TaggedB: frames[i].enter(&core, movieB); break;
            case TaggedNoFlags: frames[i].enter(&core, noFlags); break;
            case TaggedNothing: frames[i].enter(&core, static_cast<CodeContext*>(nullptr)); break;
            case TaggedNothingDxns: frames[i].enter(&core, static_cast<CodeContext*>(nullptr), nullptr); break;
            }
        }
        EXPECT_EQ(core.currentCodeContext(), test.codeContext) << test.name;
        EXPECT_EQ(core.currentCompatibilityFlags(), test.flags) << test.name;
        for (size_t i = frames.size(); i-- > 0;)
            frames[i].exit(&core);
        EXPECT_EQ(core.currentMethodFrame(), nullptr) << test.name;
    }
}

TEST_F(MethodFrameTest, FramesLinkAndUnlinkAtTheHead)
{
    CodeContext* movie = context(nullptr);
    auto* dxns = reinterpret_cast<ovrik::Namespace*>(uintptr_t(0x4000));
    MethodFrame outer;
    outer.enter(&core, movie, dxns);
    EXPECT_EQ(core.currentMethodFrame(), &outer);
    EXPECT_EQ(outer.taggedCodeContext(), movie);
    EXPECT_EQ(outer.env(), nullptr);
    EXPECT_TRUE(outer.hasDefaultXmlNamespace());
    EXPECT_EQ(outer.defaultXmlNamespace(), dxns);

    MethodEnv* method = env(false, movie);
    MethodFrame inner;
    inner.enter(&core, method);
    EXPECT_EQ(inner.previous(), &outer);
    EXPECT_EQ(inner.env(), method);
    EXPECT_EQ(inner.taggedCodeContext(), nullptr);
    EXPECT_FALSE(inner.hasDefaultXmlNamespace());
    EXPECT_EQ(inner.defaultXmlNamespace(), nullptr);

    inner.exit(&core);
    EXPECT_EQ(core.currentMethodFrame(), &outer);
    outer.exit(&core);
    EXPECT_EQ(core.currentMethodFrame(), nullptr);
}

TEST_F(MethodFrameTest, PublicNamespaceOfTheCallingCodesApiVersion)
{
    core.setApiInfo(660, 3, {""}, {0x7, 0x6, 0x4});
    ovrik::NamespaceTable& namespaces = core.namespaces();
    EXPECT_EQ(core.publicNamespaceForActiveApi(), namespaces.publicNamespace(2));
    EXPECT_EQ(core.findPublicNamespace(), namespaces.publicNamespace(2)) << "no code running";

    MethodFrame content;
    content.enter(&core, env(false, nullptr, 0x1));
    EXPECT_EQ(core.findPublicNamespace(), namespaces.publicNamespace(0));
    MethodFrame builtin;
    builtin.enter(&core, env(true, nullptr, 0x4));
    EXPECT_EQ(core.findPublicNamespace(), namespaces.publicNamespace(0)) << "built-in code does not decide";
    MethodFrame newer;
    newer.enter(&core, env(false, nullptr, 0x2));
    EXPECT_EQ(core.findPublicNamespace(), namespaces.publicNamespace(1));
    newer.exit(&core);
    builtin.exit(&core);
    content.exit(&core);
}

} // namespace
