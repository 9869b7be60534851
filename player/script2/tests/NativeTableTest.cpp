// The native table of the older engine's built-ins: the function objects "ASnative" and
// "ASconstructor" make for (id, index) pairs, the ids the table knows, and the call of a
// dispatcher through the engine's call service (arguments from the value stack, the
// call depth, the value of a new-expression). Calls run as SWF 10 code of a pushed
// action context.
#include "player/display/ActionContext.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/tests/NativeCallFixture.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

// What the recording dispatcher saw of its calls.
struct SeenCalls {
    std::vector<uint32_t> indexes;
    std::vector<int32_t> argcs;
    std::vector<std::vector<ScriptAtom>> arguments;
    std::vector<bool> constructs;
};
SeenCalls* g_seen = nullptr;

// Records the call and answers 42.
void recordingDispatcher(NativeCallInfo* call)
{
    g_seen->indexes.push_back(call->m_index);
    g_seen->argcs.push_back(call->m_argc);
    g_seen->arguments.emplace_back(call->m_argv, call->m_argv + call->m_argc);
    g_seen->constructs.push_back(call->m_construct != 0);
    call->m_result.setInt(42, *call->m_player);
}

// The ids the tests give the recording dispatcher.
constexpr uint32_t kRecordedIds[] = {107, 2150};

class NativeTableTest : public test::NativeCallFixture {
protected:
    NativeTableTest()
    {
        g_seen = &m_seen;
        for (uint32_t id : kRecordedIds)
            replaceDispatcher(id, &recordingDispatcher);
    }
    ~NativeTableTest() override { g_seen = nullptr; }

    ScriptObject* global(const char* member)
    {
        ScriptProperty* const slot = player().scriptGlobals().getSystemObject(true)->findMember(name(member));
        return slot && slot->m_value.tag() == ScriptAtom::kObject ? slot->m_value.object() : nullptr;
    }
    // Calls `function` itself as the engine does: the arguments pushed last first, `argc`
    // slots asked for (the count of `args` unless given); the value the call left.
    ScriptAtom call(ScriptObject* function, const std::vector<ScriptAtom>& args, bool construct = false, int32_t argc = -1)
    {
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        const ScriptAtom noName = player().scriptNames().names().m_emptyStringAtom;
        player().scriptCalls().callMethod(function, nullptr, noName, argc < 0 ? int32_t(args.size()) : argc, construct,
                                          nullptr, 0, false);
        return player().stack().pop();
    }
    ScriptAtom asNative(const std::vector<ScriptAtom>& args) { return call(global("ASnative"), args); }
    ScriptAtom asConstructor(const std::vector<ScriptAtom>& args) { return call(global("ASconstructor"), args); }
    ScriptObject* member(ScriptObject* object, const char* text)
    {
        ScriptProperty* const slot = object->findMember(name(text));
        return slot && slot->m_value.tag() == ScriptAtom::kObject ? slot->m_value.object() : nullptr;
    }

    SeenCalls m_seen;
};

TEST_F(NativeTableTest, ASnativeConvertsBothArgumentsBySaturation)
{
    const struct {
        const char* name;
        std::vector<ScriptAtom> args;
        bool made;
        uint32_t index;
    } cases[] = {
        {"integers", {number(107), number(1)}, true, 1},
        {"texts", {string("107"), string("1")}, true, 1},
        {"fractions cut toward zero", {number(107.9), number(1.99)}, true, 1},
        {"a huge index saturates", {number(107), number(1e12)}, true, 4294967295u},
        {"a negative id is 0, no entry", {number(-5), number(0)}, false, 0},
        {"a huge id saturates past every entry", {number(1e12), number(0)}, false, 0},
        {"NaN is 0", {string("x"), number(0)}, false, 0},
        {"one argument", {number(101)}, false, 0},
        {"three arguments", {number(101), number(9), number(1)}, false, 0},
    };
    for (const auto& c : cases) {
        m_seen = {};
        ScriptAtom function = asNative(c.args);
        ASSERT_EQ(function.tag() == ScriptAtom::kObject, c.made) << c.name;
        if (!c.made) {
            EXPECT_TRUE(function.isUndefined()) << c.name;
            continue;
        }
        EXPECT_TRUE(function.object()->isFunction()) << c.name;
        EXPECT_EQ(member(function.object(), "prototype"), nullptr) << c.name << ": not a constructor";
        const ScriptAtom answer = call(function.object(), {});
        EXPECT_EQ(answer.intValue(), 42) << c.name;
        ASSERT_EQ(m_seen.indexes.size(), 1u) << c.name;
        EXPECT_EQ(m_seen.indexes[0], c.index) << c.name;
        function.release();
    }
}

TEST_F(NativeTableTest, ConstructorFormLinksPrototypeAndFunctionClass)
{
    ScriptObject* const functionClass = global("Function");
    ScriptObject* const objectClass = global("Object");
    ASSERT_TRUE(functionClass && objectClass);
    ScriptAtom constructor = asConstructor({number(107), number(2)});
    ASSERT_EQ(constructor.tag(), ScriptAtom::kObject);
    ScriptObject* const made = constructor.object();
    ScriptObject* const prototype = member(made, "prototype");
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->findMember(name("prototype")), nullptr);
    EXPECT_EQ(member(prototype, "constructor"), made) << "the prototype points back";
    EXPECT_EQ(prototype->findMember(name("constructor"))->getFlags() & 3, 3);
    EXPECT_EQ(made->findMember(name("prototype"))->getFlags() & 3, 3);
    EXPECT_EQ(member(prototype, "__proto__"), member(objectClass, "prototype")) << "an instance of Object";
    EXPECT_EQ(prototype->findMember(name("__proto__"))->getFlags() & 128, 0) << "shown";
    EXPECT_EQ(member(made, "__proto__"), member(functionClass, "prototype")) << "an instance of Function";
    EXPECT_EQ(made->findMember(name("__proto__"))->getFlags() & 128, 128) << "hidden";
    ScriptAtom plain = asNative({number(107), number(2)});
    ASSERT_EQ(plain.tag(), ScriptAtom::kObject);
    EXPECT_EQ(member(plain.object(), "prototype"), nullptr);
    EXPECT_EQ(member(plain.object(), "__proto__"), member(functionClass, "prototype"));
    // The globals' own constructors are the table's, in constructor form.
    for (ScriptObject* placed : {objectClass, functionClass}) {
        EXPECT_TRUE(placed->isFunction());
        EXPECT_EQ(member(member(placed, "prototype"), "constructor"), placed);
        EXPECT_EQ(member(placed, "__proto__"), member(functionClass, "prototype"));
    }
    constructor.release();
    plain.release();
}

TEST_F(NativeTableTest, EveryIdOfTheTableGivesAFunctionAndTheTwoTextRendererIdsShareOne)
{
    for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i) {
        const uint32_t id = NativeDispatchTable::entry(i).id;
        ScriptAtom function;
        player().newNativeFunction(id, 0, false, function);
        ASSERT_EQ(function.tag(), ScriptAtom::kObject) << id;
        EXPECT_TRUE(function.object()->isFunction()) << id;
        EXPECT_EQ(function.object()->nativeRecord()->m_dispatcher, NativeDispatchTable::dispatcher(i)) << id;
        function.release();
    }
    ScriptAtom untouched = number(3.5);
    player().newNativeFunction(7, 0, false, untouched);
    EXPECT_EQ(untouched.tag(), ScriptAtom::kNumber) << "no entry: the result stays as it was";
    untouched.release();

    // (2150, 3) and (2151, 3) run one dispatcher with the same index.
    for (uint32_t id : {2150u, 2151u}) {
        ScriptAtom function = asNative({number(id), number(3)});
        ASSERT_EQ(function.tag(), ScriptAtom::kObject) << id;
        EXPECT_EQ(call(function.object(), {}).intValue(), 42) << id;
        function.release();
    }
    EXPECT_EQ(m_seen.indexes, (std::vector<uint32_t>{3, 3}));
}

TEST_F(NativeTableTest, ACallTakesTheStackValuesThereAreFirstArgumentFirst)
{
    ScriptAtom function = asNative({number(107), number(5)});
    ASSERT_EQ(function.tag(), ScriptAtom::kObject);
    // Five slots asked for, two values on the stack.
    call(function.object(), {number(1), number(2)}, false, 5);
    ASSERT_EQ(m_seen.argcs, std::vector<int32_t>{2});
    ASSERT_EQ(m_seen.arguments[0].size(), 2u);
    EXPECT_EQ(player().scriptConversions().toNumber(m_seen.arguments[0][0]), 1);
    EXPECT_EQ(player().scriptConversions().toNumber(m_seen.arguments[0][1]), 2);
    EXPECT_EQ(player().stack().count(), 0u) << "the value was taken";
    function.release();
}

TEST_F(NativeTableTest, ANewExpressionYieldsTheMadeObjectWhateverTheResult)
{
    ScriptAtom constructor = asConstructor({number(107), number(0)});
    ASSERT_EQ(constructor.tag(), ScriptAtom::kObject);
    ScriptAtom made = call(constructor.object(), {}, true);
    ASSERT_EQ(m_seen.constructs, std::vector<bool>{true});
    ASSERT_EQ(made.tag(), ScriptAtom::kObject) << "not the 42 the dispatcher answered";
    EXPECT_EQ(member(made.object(), "__proto__"), member(constructor.object(), "prototype"));
    made.release();
    EXPECT_EQ(call(constructor.object(), {}).intValue(), 42) << "called without new: the result";
    constructor.release();
}

TEST_F(NativeTableTest, ACallThatReachesTheDepthLimitAbortsTheScript)
{
    ScriptAtom function = asNative({number(107), number(0)});
    ASSERT_EQ(function.tag(), ScriptAtom::kObject);
    ScriptRunState& run = player().scriptRun();
    run.m_actionDepth = uint16_t(run.m_maxActionDepth - 2);
    EXPECT_EQ(call(function.object(), {}).intValue(), 42) << "one below the limit runs";
    EXPECT_EQ(run.m_actionDepth, run.m_maxActionDepth - 2) << "and the depth comes back";
    EXPECT_FALSE(run.m_recursionLimitHit);
    run.m_actionDepth = uint16_t(run.m_maxActionDepth - 1);
    EXPECT_TRUE(call(function.object(), {}).isUndefined());
    EXPECT_EQ(m_seen.indexes.size(), 1u) << "the dispatcher did not run";
    EXPECT_TRUE(run.m_recursionLimitHit);
    run.m_recursionLimitHit = false;
    run.m_actionDepth = 0;
    function.release();
}

TEST_F(NativeTableTest, TheFamiliesOfTheServicesAnswerThroughTheTable)
{
    const auto text = [&](const ScriptAtom& value) {
        char* const t = player().scriptConversions().toString(value);
        std::string result = t ? t : "";
        freeCString(t);
        return result;
    };
    const struct {
        const char* name;
        uint32_t id;
        uint32_t index;
        const char* answer;  // null: undefined; "(object)": a new object
    } cases[] = {
        {"the security rules' sandbox type", 12, 5, "remote"},
        {"the security rules' unknown operation", 12, 99, nullptr},
        {"the player settings do nothing", 2107, 0, nullptr},
        {"Object called as a function", 101, 9, "(object)"},
        {"an unknown method of Object", 101, 77, nullptr},
    };
    for (const auto& c : cases) {
        ScriptAtom function;
        player().newNativeFunction(c.id, c.index, false, function);
        ASSERT_EQ(function.tag(), ScriptAtom::kObject) << c.name;
        ScriptAtom answer = call(function.object(), {});
        if (c.answer && std::string(c.answer) == "(object)")
            EXPECT_EQ(answer.tag(), ScriptAtom::kObject) << c.name;
        else if (c.answer)
            EXPECT_EQ(text(answer), c.answer) << c.name;
        else
            EXPECT_TRUE(answer.isUndefined()) << c.name;
        answer.release();
        function.release();
    }
}

} // namespace
} // namespace vello
