// The Object and Function natives (id 101), reached through the native table and called
// through the engine's call service with a pushed action context: toString, watches,
// accessors, call and apply, the listener broadcast and the indexes past the end.
#include "avm1/builtins/ObjectNatives.h"

#include "player/core/CString.h"
#include "player/display/ActionContext.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/tests/NativeCallFixture.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vello {
namespace {

// The id whose dispatcher the test's callees run: it records each call.
constexpr uint32_t kRecordedId = 107;
constexpr uint32_t kObjectId = 101;

struct RecordedCall {
    uint32_t index;
    ScriptObject* self;
    int32_t argc;
};
std::vector<RecordedCall>* g_calls = nullptr;
std::function<void(NativeCallInfo*)>* g_onCall = nullptr;

void recordCall(NativeCallInfo* call)
{
    g_calls->push_back({call->m_index, call->m_player->scriptConversions().toObject(call->m_this), call->m_argc});
    if (*g_onCall)
        (*g_onCall)(call);
}

class ObjectNativesTest : public test::NativeCallFixture {
protected:
    ObjectNativesTest()
    {
        g_calls = &m_calls;
        g_onCall = &m_onCall;
        installObjectNatives();
        replaceDispatcher(kRecordedId, &recordCall);
    }
    ~ObjectNativesTest() override
    {
        g_calls = nullptr;
        g_onCall = nullptr;
    }

    ScriptObject* callee(uint32_t index)
    {
        ScriptAtom function;
        player().newNativeFunction(kRecordedId, index, false, function);
        return function.object();
    }
    // Runs method `index` of id 101 on `self` with `args`; the value.
    ScriptAtom run(uint32_t index, ScriptObject* self, const std::vector<ScriptAtom>& args)
    {
        ScriptAtom function;
        player().newNativeFunction(kObjectId, index, false, function);
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        player().scriptCalls().callMethod(self, nullptr, player().scriptNames().names().m_emptyStringAtom, int32_t(args.size()),
                                          false, function.object(), 0, false);
        function.release();
        return player().stack().pop();
    }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(player(), value, player().version().currentSwfVersion());
        return atom;
    }
    std::string text(const ScriptAtom& value)
    {
        char* const chars = player().scriptConversions().toString(value);
        std::string out = chars ? chars : "";
        freeCString(chars);
        return out;
    }

    std::vector<RecordedCall> m_calls;
    std::function<void(NativeCallInfo*)> m_onCall;
};

TEST_F(ObjectNativesTest, ToStringValueOfAndIndexesPastTheEnd)
{
    ScriptObject* const plain = player().newScriptObject();
    EXPECT_EQ(text(run(4, plain, {})), "[object Object]");
    EXPECT_EQ(text(run(4, callee(0), {})), "[type Function]");
    EXPECT_EQ(run(3, plain, {}).object(), plain);
    EXPECT_TRUE(run(13, plain, {number(1)}).isUndefined());
    EXPECT_EQ(plain->recordCount(), 0);
}

TEST_F(ObjectNativesTest, WatchesAndAccessorsRefuseWhatTheyCannotUse)
{
    ScriptObject* const o = player().newScriptObject();
    EXPECT_EQ(run(0, o, {name("w")}).word(), ScriptAtom::kFalse) << "addWatch with one argument";
    EXPECT_EQ(run(0, o, {name("w"), word(callee(1)), number(5)}).word(), ScriptAtom::kTrue);
    player().scriptLookup().setProperty(o, name("w"), number(3));
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].argc, 4) << "name, old, new, data";
    EXPECT_EQ(run(1, o, {name("w")}).word(), ScriptAtom::kTrue);
    EXPECT_EQ(run(1, o, {}).word(), ScriptAtom::kFalse);

    EXPECT_EQ(run(2, o, {name("p"), number(1), word(callee(2))}).word(), ScriptAtom::kFalse) << "a getter that is no function";
    EXPECT_EQ(o->findMember(name("p")), nullptr);
    EXPECT_EQ(run(2, o, {name("p"), word(callee(2))}).word(), ScriptAtom::kFalse) << "fewer than three arguments";
    EXPECT_EQ(run(2, o, {name("p"), word(callee(2)), word(callee(3))}).word(), ScriptAtom::kTrue);
    EXPECT_EQ(run(5, o, {name("p")}).word(), ScriptAtom::kTrue);
    EXPECT_EQ(run(5, o, {name("q")}).word(), ScriptAtom::kFalse);
}

TEST_F(ObjectNativesTest, RegisterClassTakesAFunctionOrNullAndNeedsTheTable)
{
    ScriptObject* const o = player().newScriptObject();
    ScriptObject* const ballClass = callee(9);
    const ScriptAtom null = ScriptAtom::fromWord(ScriptAtom::kNull);
    const struct {
        const char* what;
        std::vector<ScriptAtom> args;
        uintptr_t result;
        ScriptObject* registered;
    } cases[] = {
        {"null before any registration: no table", {text("Ball"), null}, ScriptAtom::kFalse, nullptr},
        {"one argument", {text("Ball")}, ScriptAtom::kFalse, nullptr},
        {"a plain object", {text("Ball"), word(player().newScriptObject())}, ScriptAtom::kFalse, nullptr},
        {"a number", {text("Ball"), number(3)}, ScriptAtom::kFalse, nullptr},
        {"a function", {text("Ball"), word(ballClass)}, ScriptAtom::kTrue, ballClass},
        {"undefined removes it", {text("Ball"), ScriptAtom()}, ScriptAtom::kTrue, nullptr},
        {"again", {text("Ball"), word(ballClass)}, ScriptAtom::kTrue, ballClass},
        {"null removes it", {text("Ball"), null}, ScriptAtom::kTrue, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(8, o, c.args).word(), c.result) << c.what;
        EXPECT_EQ(player().scriptGlobals().registeredClass("Ball"), c.registered) << c.what;
    }
    EXPECT_STREQ(ballClass->registeredName(), "Ball") << "the class knows the name it was registered under";
}

TEST_F(ObjectNativesTest, CallAndApplyPickTheirReceiverAndArguments)
{
    ScriptObject* const function = callee(7);
    ScriptObject* const receiver = player().newScriptObject();
    ScriptObject* const global = player().scriptGlobals().getSystemObject(true);
    const struct {
        const char* what;
        uint32_t index;
        std::vector<ScriptAtom> args;
        ScriptObject* self;
        int32_t argc;
    } cases[] = {
        {"call with no receiver", 10, {}, global, 0},
        {"call with a receiver and two arguments", 10, {word(receiver), number(1), number(2)}, receiver, 2},
        {"apply with a non-object", 11, {word(receiver), ScriptAtom::fromWord(ScriptAtom::kNull)}, receiver, 0},
    };
    for (const auto& c : cases) {
        m_calls.clear();
        run(c.index, function, c.args);
        ASSERT_EQ(m_calls.size(), 1u) << c.what;
        EXPECT_EQ(m_calls[0].self, c.self) << c.what;
        EXPECT_EQ(m_calls[0].argc, c.argc) << c.what;
    }
    m_calls.clear();
    run(10, player().newScriptObject(), {word(receiver)});
    EXPECT_TRUE(m_calls.empty()) << "only functions are called";
}

TEST_F(ObjectNativesTest, AListenerThatRemovesItselfSkipsItsSuccessorOnlyBelowSeven)
{
    const struct {
        int version;
        size_t calls;
    } cases[] = {{7, 2}, {6, 1}};
    for (const auto& c : cases) {
        player().version().setCurrentSwfVersion(c.version);
        m_code->swfVersion = uint8_t(c.version);
        ScriptObject* const broadcaster = player().newScriptObject();
        ScriptAtom array;
        array.setNewArray(player());
        ScriptObject* const listeners = array.object();
        broadcaster->setMember(name("_listeners"), array);
        for (int i = 0; i < 2; ++i) {
            ScriptObject* const listener = player().newScriptObject();
            listener->setMember(name("onTick"), word(callee(uint32_t(20 + i))));
            listeners->push(word(listener), 0);
        }
        // The first listener takes itself off the list.
        m_onCall = [&](NativeCallInfo* call) {
            if (call->m_index == 20)
                listeners->shiftElements(-1);
        };
        m_calls.clear();
        EXPECT_EQ(run(12, broadcaster, {name("onTick"), number(1)}).word(), ScriptAtom::kTrue) << "SWF " << c.version;
        EXPECT_EQ(m_calls.size(), c.calls) << "SWF " << c.version;
        m_onCall = nullptr;
        array.release();
    }
    EXPECT_TRUE(run(12, player().newScriptObject(), {name("onTick")}).isUndefined()) << "no _listeners";
}

} // namespace
} // namespace vello
