// ExternalInterface of the older engine through the native table (id 14) under the
// fixture's action context: the text routines by SWF version, the answers of a player
// without a container, registration (a second callback of a name takes the first's
// place), a container calling a registered function, and the callbacks that go with the
// timeline that registered them.
#include "avm1/builtins/tests/BuiltinCallFixture.h"

#include "avm1/builtins/ExternalInterfaceNatives.h"

#include "player/host/CorePlayer.h"
#include "player/host/PlayerServices.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kFamily = 14;

std::vector<std::string>* g_requests = nullptr;

// The test's callback: records its argument and answers with a text.
void recordRequest(Script2Host& player, ScriptObject*, uintptr_t)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    if (!call)
        return;
    char* const text = call->m_argc > 0 ? player.scriptConversions().toString(call->m_argv[0]) : nullptr;
    g_requests->push_back(text ? text : "");
    freeCString(text);
    call->m_result.setCString(player, "<string>ok</string>", 10);
}

class ExternalInterfaceNativesTest : public test::BuiltinCallFixture {
protected:
    ExternalInterfaceNativesTest()
    {
        installExternalInterfaceNatives();
        g_requests = &requests;
    }
    ~ExternalInterfaceNativesTest() override { g_requests = nullptr; }

    ScriptAtom function()
    {
        ScriptAtom atom;
        atom.setObject(makeNativeFunction(player(), &recordRequest, 0));
        return atom;
    }
    ScriptAtom addCallback(const char* name, const ScriptAtom& target, ScriptThread* timeline = nullptr)
    {
        return run(kFamily, 2, ScriptAtom(), {text(name), target}, 10, false, timeline);
    }
    ExternalInterfaceState& state() { return player().services().externalInterface(player()); }

    std::vector<std::string> requests;
};

TEST_F(ExternalInterfaceNativesTest, TextRoutinesByVersion)
{
    struct Case {
        uint32_t index;
        const char* input;
        int version;
        const char* expected; // null: the result is null
    };
    const Case cases[] = {
        {5, "a\"b&c'd<e>f", 10, "a&quot;b&amp;c&apos;d&lt;e&gt;f"},
        {5, "", 8, nullptr},
        {5, "", 9, ""},
        {6, "&amp;lt;", 10, "&lt;"},   // one pass
        {6, "&nbsp;&LT;&", 10, "&nbsp;&LT;&"}, // unknown and miscased references stay
        {6, "&quot;&apos;&gt;", 10, "\"'>"},
        {6, "", 8, nullptr},
        {7, "say \"hi\"\n\r\\", 10, "say \\\"hi\\\"\\n\\r\\"}, // backslashes stay
        {7, "", 9, ""},
    };
    for (const Case& c : cases) {
        const ScriptAtom result = run(kFamily, c.index, ScriptAtom(), {text(c.input, c.version)}, c.version);
        if (!c.expected) {
            EXPECT_TRUE(result.isNull()) << c.index << " " << c.input;
        } else {
            EXPECT_EQ(text(result), c.expected) << c.index << " " << c.input;
        }
    }
    // Without an argument the text is empty.
    EXPECT_TRUE(run(kFamily, 5, ScriptAtom(), {}, 8).isNull());
    EXPECT_EQ(text(run(kFamily, 5, ScriptAtom(), {}, 9)), "");
}

TEST_F(ExternalInterfaceNativesTest, NoContainerAnswersNothing)
{
    EXPECT_EQ(run(kFamily, 100, ScriptAtom(), {}).word(), uintptr_t(ScriptAtom::kFalse));
    EXPECT_TRUE(run(kFamily, 1, ScriptAtom(), {}).isNull());
    EXPECT_TRUE(run(kFamily, 3, ScriptAtom(), {text("1+1")}).isNull());
    EXPECT_TRUE(run(kFamily, 4, ScriptAtom(), {text("<invoke/>")}).isNull());
    EXPECT_TRUE(run(kFamily, 0, ScriptAtom(), {}).isUndefined());
    EXPECT_TRUE(state().m_supportScriptSent);
}

TEST_F(ExternalInterfaceNativesTest, RegistrationAndACallFromTheContainer)
{
    // Refusals: no function, an empty name, too few arguments.
    EXPECT_EQ(addCallback("f", text("not a function")).word(), uintptr_t(ScriptAtom::kFalse));
    EXPECT_EQ(addCallback("", function()).word(), uintptr_t(ScriptAtom::kFalse));
    EXPECT_EQ(run(kFamily, 2, ScriptAtom(), {text("f")}).word(), uintptr_t(ScriptAtom::kFalse));
    EXPECT_EQ(state().lookup("f"), nullptr);

    // A second callback of a name takes the first one's place; the first is kept aside.
    ASSERT_EQ(addCallback("f", function()).word(), uintptr_t(ScriptAtom::kTrue));
    ExternalCallback* const first = state().lookup("f");
    ASSERT_TRUE(first);
    ASSERT_EQ(addCallback("f", function()).word(), uintptr_t(ScriptAtom::kTrue));
    ExternalCallback* const second = state().lookup("f");
    EXPECT_NE(second, first);
    EXPECT_EQ(state().m_replaced.get(), first);
    EXPECT_EQ(state().m_callbacks.get(), second);

    // The container calls it: the function hears the request, the answer comes back.
    const std::optional<std::string> answer = second->invoke("<invoke name=\"f\"/>", nullptr);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "<string>ok</string>");
    EXPECT_EQ(requests, std::vector<std::string>{"<invoke name=\"f\"/>"});
}

TEST_F(ExternalInterfaceNativesTest, ADestroyedTimelineTakesExactlyItsCallbacks)
{
    std::unique_ptr<ScriptPlayer> going(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                            ScriptPlayer(&player()));
    std::unique_ptr<ScriptPlayer> staying(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                              ScriptPlayer(&player()));
    going->swfVersion = staying->swfVersion = 10;
    ASSERT_EQ(addCallback("a", function(), going.get()).word(), uintptr_t(ScriptAtom::kTrue));
    ASSERT_EQ(addCallback("b", function(), staying.get()).word(), uintptr_t(ScriptAtom::kTrue));
    ASSERT_EQ(addCallback("c", function(), going.get()).word(), uintptr_t(ScriptAtom::kTrue));
    ASSERT_EQ(addCallback("d", function()).word(), uintptr_t(ScriptAtom::kTrue));
    going.reset();
    EXPECT_EQ(state().lookup("a"), nullptr);
    EXPECT_EQ(state().lookup("c"), nullptr);
    ASSERT_NE(state().lookup("b"), nullptr);
    EXPECT_EQ(state().lookup("b")->ownerTimeline(), staying.get());
    EXPECT_NE(state().lookup("d"), nullptr);
}

} // namespace
} // namespace vello
