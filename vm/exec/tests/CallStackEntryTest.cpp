#include "ExecTestSupport.h"

#include "vm/core/CallStackEntry.h"

#include <optional>

namespace {

using exectest::ErrorPathTest;
using ovrik::CallStackEntry;
using ovrik::MethodEnv;
using ovrik::MethodInfo;

using CallStackEntryTest = ErrorPathTest;

TEST_F(CallStackEntryTest, ANullLabelLeavesTheCallStackAlone)
{
    CallStackEntry outer(&core, core.internStringLatin1("[io]"));
    {
        CallStackEntry unlabelled(&core, static_cast<ovrik::String*>(nullptr));
        EXPECT_FALSE(unlabelled.isLinked());
        EXPECT_EQ(unlabelled.depth(), 0);
        EXPECT_EQ(unlabelled.outer(), nullptr);
        EXPECT_EQ(core.callStackTop(), &outer);
    }
    EXPECT_EQ(core.callStackTop(), &outer);
}

TEST_F(CallStackEntryTest, DepthCountsTheLinkedEntries)
{
    auto* method = new (gc()) MethodInfo();
    auto* env = new (gc()) MethodEnv();
    env->m_method = method;
    {
        CallStackEntry first(&core, core.internStringLatin1("[enter-frame]"));
        EXPECT_EQ(first.depth(), 1);
        EXPECT_EQ(first.outer(), nullptr);
        {
            CallStackEntry second(&core, env, env->method());
            EXPECT_EQ(second.depth(), 2);
            EXPECT_EQ(second.outer(), &first);
            EXPECT_EQ(second.env(), env);
            EXPECT_EQ(second.method(), method);
            EXPECT_EQ(second.label(), nullptr);
            EXPECT_EQ(core.callStackTop(), &second);
        }
        EXPECT_EQ(core.callStackTop(), &first);
    }
    EXPECT_EQ(core.callStackTop(), nullptr);
}

TEST_F(CallStackEntryTest, AnEntryACatchHasCutOffPopsNothing)
{
    CallStackEntry outer(&core, core.internStringLatin1("[io]"));
    ovrik::TryFrame frame(&core);
    std::optional<CallStackEntry> inside;
    inside.emplace(&core, core.internStringLatin1("[render]"));
    try {
        core.throwAtom(ovrik::undefinedAtom);
    } catch (const ovrik::ScriptException&) {
        frame.restoreForCatch();
    }
    EXPECT_EQ(core.callStackTop(), &outer);
    // The handler's own entry is on top when the cut-off entry goes.
    CallStackEntry handler(&core, core.internStringLatin1("[handler]"));
    EXPECT_EQ(handler.outer(), &outer);
    inside.reset();
    EXPECT_EQ(core.callStackTop(), &handler);
}

} // namespace
