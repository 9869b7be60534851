// The player's older-engine value services: number text, conversions under each SWF
// version's rules, member lookup, calls, the global object and clip properties.
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "player/objects/ScriptStandIns.h"
#include "player/movie/ScriptThread.h"
#include "player/core/StringRep16.h"
#include "player/display/tests/DisplayTestFixture.h"
#include "player/host/CorePlayer.h"
#include "player/display/ActionContext.h"
#include "player/display/ActionList.h"
#include "player/script2/DeferredCalls.h"
#include "player/script2/FunctionHeader.h"
#include "player/host/PlayerCapabilities.h"
#include "player/script2/ScriptFunctionBodies.h"
#include "player/script2/ScriptServices.h"
#include "net/http/security/SecurityScopes.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vello {
namespace {

// What the native functions of a test saw.
struct NativeLog {
    std::vector<std::string> calls;
    std::vector<ScriptObject*> selves;
    std::vector<std::vector<ScriptAtom>> arguments;
    std::vector<bool> constructs;
};
NativeLog* g_log = nullptr;

void recordCall(Script2Host& player, ScriptObject* self, uintptr_t data)
{
    NativeCallInfo* call = player.scriptCalls().nativeCall();
    g_log->calls.push_back("call" + std::to_string(data));
    g_log->selves.push_back(self);
    g_log->arguments.emplace_back(call->m_argv, call->m_argv + call->m_argc);
    g_log->constructs.push_back(call->m_construct);
    call->m_result.setInt(int32_t(data), player);
}

// The context and active movie the last such native function ran under.
SecurityContext* g_seenContext = nullptr;
ScriptPlayer* g_seenMovie = nullptr;

void recordContext(Script2Host& player, ScriptObject*, uintptr_t)
{
    g_seenContext = player.security().currentContext();
    g_seenMovie = player.security().m_activeScriptPlayer;
}

class RecordingDebugger : public PlayerDebugger {
public:
    void noteScriptProblem(int problem) override { problems.push_back(problem); }
    void noteMemberDeleted(ScriptObject*, StringRep16*) override {}
    // Kind, value and the two texts of each message.
    struct Seen {
        int kind;
        int32_t value;
        std::string first;
        std::string second;
    };
    void message(const Message& m) override
    {
        messages.push_back({m.kind, m.value, m.first ? m.first : "", m.second ? m.second : ""});
    }
    std::vector<int> problems;
    std::vector<Seen> messages;
};

// Text fields bound to one variable path, showing a text and two scroll lines.
class OneBoundField : public BoundTextFields {
public:
    bool any() const override { return true; }
    void empty(SObject*, StringRep16*) override {}
    StringRep16* currentText(const char* path) override { return path == boundPath ? text : nullptr; }
    bool scrollLines(const char* path, int32_t& scroll, int32_t& maxScroll) override
    {
        if (path != boundPath)
            return false;
        scroll = 2;
        maxScroll = 6;
        return true;
    }
    std::string boundPath;
    StringRep16* text = nullptr;
};

// A String constructor: the new object carries its first argument.
void constructString(Script2Host& player, ScriptObject* self, uintptr_t)
{
    self->setType(6);
    self->ownNativeRecord()->m_value = player.scriptCalls().nativeCall()->m_argv[0];
}

class ScriptValuesTest : public test::DisplayTest {
protected:
    ScriptValuesTest()
    {
        g_log = &m_log;
        player().security().setCurrentContext(&m_context);
        player().setDebugger(&m_debugger);
        useVersion(10);
    }
    ~ScriptValuesTest() override
    {
        player().setDebugger(nullptr);
        player().security().setCurrentContext(nullptr);
        g_log = nullptr;
    }

    // Root movie and running code of one version.
    void useVersion(int version, int running = -1)
    {
        player().version().setRootSwfVersion(version);
        player().version().setCurrentSwfVersion(running < 0 ? version : running);
    }
    ScriptAtom name(const char* text)
    {
        ScriptAtom atom;
        player().scriptNames().makeName(atom, text);
        return atom;
    }
    ScriptAtom string(const char* text)
    {
        ScriptAtom atom;
        atom.setCString(player(), text, 10);
        return atom;
    }
    ScriptAtom integer(int32_t value)
    {
        ScriptAtom atom;
        atom.setInt(value, player());
        return atom;
    }
    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    ScriptObject* object() { return player().newScriptObject(); }
    ScriptObject* native(uintptr_t data) { return makeNativeFunction(player(), recordCall, data); }
    std::string text(const ScriptAtom& value)
    {
        char* t = player().scriptConversions().toString(value);
        std::string result(t);
        freeCString(t);
        return result;
    }
    // A clip node of the running movie with its script object in that movie's context,
    // named, under `parent` when given.
    SObject* clip(const char* instanceName, SObject* parent = nullptr)
    {
        SObject* node = newNode();
        // Paths name movie clips only.
        node->characterType = int32_t(CharacterType::Sprite);
        if (instanceName)
            node->name = name(instanceName);
        node->setScriptObject(new (gc()) ThreadScriptObject(player(), node));
        node->getScriptObject()->setSecurityContext(&m_context);
        if (parent)
            adopt(parent, node);
        return node;
    }

    NativeLog m_log;
    test::TestSecurityContexts m_contexts{player()};
    // The running movie's context: remote content of SWF 10.
    SecurityContext& m_context = *m_contexts.forUrl("http://home.example/main.swf", 10);
    RecordingDebugger m_debugger;
};

// Character records of one test, released before its movie goes.
struct TestCharacters {
    TestCharacters() = default;
    TestCharacters(const TestCharacters&) = delete;
    TestCharacters& operator=(const TestCharacters&) = delete;
    ~TestCharacters()
    {
        for (SCharacter* record : records)
            destroyCharacter(record);
    }
    SCharacter* make(uint16_t id, ScriptPlayer* movie)
    {
        records.push_back(allocCharacter(id, movie));
        return records.back();
    }
    std::vector<SCharacter*> records;
};

TEST_F(ScriptValuesTest, NumberTextKeepsFifteenDigitsAndItsSwitchPoints)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {0.00001234, "0.00001234"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1e+15"},
        {4096.5, "4096.5"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {2147483648.5, "2147483648.5"},
        {-1.5, "-1.5"},
        {4294967296.0, "4294967296"},
        {1e14 + 0.5, "100000000000001"},
        {1e14 - 0.01, "100000000000000"},
        {9.999999999999999e20, "1e+21"},
        {-9.999999999999999e20, "-1e+21"},
        {0.000009999999999999999, "0.00001"},
        {5e-324, "4.94065645841247e-324"},
        {1.7976931348623157e308, "1.79769313486231e+308"},
        {-0.0, "0"},
        {-2147483648.0, "-2147483648"},
        {NAN, "NaN"},
        {-INFINITY, "-Infinity"},
    };
    for (const auto& c : cases) {
        char* t = ScriptConversions::numberToString(c.value);
        EXPECT_STREQ(t, c.text) << c.value;
        freeCString(t);
    }
}

TEST_F(ScriptValuesTest, TextToNumberFollowsTheVersionOfTheRunningCode)
{
    const double nan = NAN;
    const struct {
        const char* text;
        double v4, v5, v6, v7;
    } cases[] = {
        {"0", 0, 0, 0, 0},
        {"", 0, nan, nan, nan},
        {"2", 2, 2, 2, 2},
        {"abc", 0, nan, nan, nan},
        {"12abc", 12, nan, nan, nan},
        {"0x1A", 0, nan, 26, 26},
        {"0x-1A", 0, nan, -26, -26},
        {"0xFFFFFFFF", 0, nan, -1, -1},
        {"010", 10, 10, 8, 8},
        {"-010", -10, -10, -8, -8},
        {" 010", 10, 10, 10, 10},
        {"09", 9, 9, 9, 9},
        {"1e3", 1000, 1000, 1000, 1000},
        {" 0x1A", 0, nan, nan, nan},
        {"-0x1A", 0, nan, nan, nan},
    };
    for (const auto& c : cases) {
        const double expected[] = {c.v4, c.v5, c.v6, c.v7};
        for (int version = 4; version <= 7; ++version) {
            useVersion(version);
            const double got = player().scriptConversions().toNumber(string(c.text));
            const double want = expected[version - 4];
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << '"' << c.text << "\" v" << version << " gave " << got;
            else
                EXPECT_EQ(got, want) << '"' << c.text << "\" v" << version;
        }
    }
}

TEST_F(ScriptValuesTest, SpecialValuesConvertByVersion)
{
    ScriptAtom undefined;
    ScriptAtom null;
    null.setNull();
    ScriptAtom yes;
    yes.setBoolean(true);
    for (int version = 4; version <= 7; ++version) {
        useVersion(version);
        const bool rules7 = version >= 7;
        EXPECT_EQ(text(undefined), rules7 ? "undefined" : "") << version;
        EXPECT_EQ(text(null), "null");
        EXPECT_EQ(text(yes), version == 4 ? "1" : "true");
        for (const ScriptAtom& value : {undefined, null}) {
            EXPECT_EQ(std::isnan(player().scriptConversions().toNumber(value)), rules7) << version;
            EXPECT_TRUE(std::isnan(player().scriptConversions().toNumber(value, true))) << "strict NaN, v" << version;
        }
        EXPECT_EQ(player().scriptConversions().toNumber(yes), 1);
        EXPECT_FALSE(player().scriptConversions().toBoolean(undefined));
        EXPECT_FALSE(player().scriptConversions().toBoolean(null));
        EXPECT_EQ(player().scriptConversions().toBoolean(string("0")), rules7) << version;
        EXPECT_FALSE(player().scriptConversions().toBoolean(string("")));
        EXPECT_TRUE(player().scriptConversions().toBoolean(string("2")));
        EXPECT_EQ(player().scriptConversions().toBoolean(string("abc")), rules7);
    }
    useVersion(10);
    ScriptAtom nanAtom;
    nanAtom.setNumber(player(), NAN);
    EXPECT_FALSE(player().scriptConversions().toBoolean(nanAtom));
    EXPECT_TRUE(player().scriptConversions().toBoolean(word(object())));
}

TEST_F(ScriptValuesTest, ObjectsConvertThroughTheirOwnMethods)
{
    // A Date prints through toString even for the default hint; others use valueOf.
    for (uint8_t type : {uint8_t(8), uint8_t(0)}) {
        m_log.calls.clear();
        ScriptObject* value = object();
        value->setType(type);
        value->setMember(name("toString"), word(native(1)));
        value->setMember(name("valueOf"), word(native(2)));
        ScriptAtom primitive;
        EXPECT_TRUE(player().scriptConversions().toPrimitive(word(value), primitive, ScriptConversions::kHintDefault));
        ASSERT_EQ(m_log.calls.size(), 1u);
        EXPECT_EQ(m_log.calls[0], type == 8 ? "call1" : "call2");
        EXPECT_EQ(m_log.selves.back(), value);
    }

    // toString answering a number: the object's default text; a function without one.
    ScriptObject* numberText = object();
    numberText->setMember(name("toString"), word(native(5)));
    EXPECT_EQ(text(word(numberText)), "[type Object]");
    EXPECT_EQ(text(word(native(3))), "[type Function]");
    EXPECT_EQ(text(word(object())), "[type Object]");

    // valueOf answering an object: the default number, no second try.
    ScriptObject* selfish = object();
    ScriptObject* other = object();
    selfish->setMember(name("valueOf"), word(native(0)));
    m_log.calls.clear();
    ScriptAtom holder = word(other);
    selfish->setMember(name("valueOf"), word(makeNativeFunction(player(), [](Script2Host& p, ScriptObject*, uintptr_t) {
        p.scriptCalls().nativeCall()->m_result = p.scriptCalls().nativeCall()->m_this;
    }, 0)));
    EXPECT_TRUE(std::isnan(player().scriptConversions().toNumber(word(selfish))));
    (void)holder;
    EXPECT_EQ(player().stack().count(), 0u);
}

TEST_F(ScriptValuesTest, NamesOfValuesAreTheInternedKeys)
{
    ScriptAtom key;
    player().scriptConversions().toName(key, integer(42));
    EXPECT_EQ(key, name("42"));
    ScriptAtom yes;
    yes.setBoolean(true);
    player().scriptConversions().toName(key, yes);
    EXPECT_EQ(key, name("true"));
    player().scriptConversions().toName(key, string("abc"));
    EXPECT_EQ(key, name("abc"));
    ScriptAtom undefined;
    useVersion(6);
    player().scriptConversions().toName(key, undefined);
    EXPECT_EQ(key, player().scriptNames().names().m_emptyStringAtom);
    useVersion(7);
    player().scriptConversions().toName(key, undefined);
    EXPECT_EQ(key, name("undefined"));
    ScriptAtom number;
    number.setNumber(player(), 1.5);
    player().scriptConversions().toName(key, number);
    EXPECT_EQ(key, name("1.5"));

    StringRep16* rep = nullptr;
    player().scriptConversions().toStringRep(rep, integer(7));
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->length(), 1);
    EXPECT_EQ(rep->buffer()[0], u'7');
}

TEST_F(ScriptValuesTest, LookupWalksPrototypesGettersAndResolve)
{
    ScriptObject* base = object();
    ScriptObject* derived = object();
    derived->setMember(player().scriptNames().names().m_nameProto, word(base));
    base->setMember(name("inherited"), integer(3));
    ScriptAtom out;
    ScriptAtom owner;
    EXPECT_TRUE(player().scriptLookup().getProperty(derived, name("inherited"), out, ScriptLookup::kLookupOwner, &owner));
    EXPECT_EQ(out.intValue(), 3);
    EXPECT_EQ(owner.object(), base);

    // A getter runs with the receiver; a busy one gives the stored value.
    derived->setMember(name("g"), integer(9))->setFlags(ScriptProperty::kWatched);
    auto* getter = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptWatch();
    getter->m_getter = word(native(4));
    derived->accessorTable(true)->add(name("g"), uintptr_t(getter), true);
    EXPECT_TRUE(player().scriptLookup().getProperty(derived, name("g"), out, 0, nullptr));
    EXPECT_EQ(out.intValue(), 4);
    EXPECT_EQ(m_log.selves.back(), derived);
    getter->m_busy = 1;
    EXPECT_TRUE(player().scriptLookup().getProperty(derived, name("g"), out, 0, nullptr));
    EXPECT_EQ(out.intValue(), 9);

    // "__resolve" receives the missing name.
    base->setMember(player().scriptNames().names().m_nameResolve, word(native(6)));
    base->setObjectFlags(base->objectFlags() | ScriptObject::kHasResolve);
    m_log.arguments.clear();
    EXPECT_FALSE(player().scriptLookup().getProperty(derived, name("missing"), out, 0, nullptr));
    EXPECT_TRUE(player().scriptLookup().getProperty(derived, name("missing"), out, ScriptLookup::kLookupResolve, nullptr));
    EXPECT_EQ(out.intValue(), 6);
    ASSERT_EQ(m_log.arguments.size(), 1u);
    ASSERT_EQ(m_log.arguments[0].size(), 1u);
    EXPECT_EQ(m_log.arguments[0][0], name("missing"));
    EXPECT_EQ(player().stack().count(), 0u);
}

TEST_F(ScriptValuesTest, ALoopingPrototypeChainAbortsScripts)
{
    ScriptObject* a = object();
    ScriptObject* b = object();
    a->setMember(player().scriptNames().names().m_nameProto, word(b));
    b->setMember(player().scriptNames().names().m_nameProto, word(a));
    ScriptAtom out;
    EXPECT_FALSE(player().scriptLookup().getProperty(a, name("nowhere"), out, 0, nullptr));
    EXPECT_TRUE(player().scriptRun().m_recursionLimitHit);
    EXPECT_EQ(m_debugger.problems, std::vector<int>{3});
    // Aborted scripts call nothing more.
    EXPECT_FALSE(player().scriptCalls().callMethod(a, nullptr, name("x"), 0, false, nullptr, 0, false));
    EXPECT_EQ(player().stack().count(), 0u);
}

TEST_F(ScriptValuesTest, ClipsAnswerTheirOwnNames)
{
    ScriptPlayer movie;
    movie.swfVersion = 6;
    SObject* root = clip(nullptr);
    SObject* child = clip("Ball", root);
    ScriptObject* rootObject = root->getScriptObject();
    ScriptAtom out;

    // A child's name in another case: SWF 6 matches, SWF 7 does not.
    useVersion(6);
    EXPECT_TRUE(player().scriptLookup().getProperty(rootObject, name("ball"), out, 0, nullptr));
    EXPECT_EQ(out.object(), child->getScriptObject());
    useVersion(7);
    EXPECT_FALSE(player().scriptLookup().getPropertyStrict(rootObject, name("ball"), out, 0, nullptr));
    EXPECT_TRUE(player().scriptLookup().getPropertyStrict(rootObject, name("Ball"), out, 0, nullptr));

    // "_parent" and "_root" of the child, no "_level7" without its movie.
    EXPECT_TRUE(player().scriptLookup().getMember(child->getScriptObject(), name("_parent"), out, 0, nullptr));
    EXPECT_EQ(out.object(), rootObject);
    EXPECT_TRUE(player().scriptLookup().getMember(child->getScriptObject(), name("_root"), out, 0, nullptr));
    EXPECT_EQ(out.object(), rootObject);
    EXPECT_FALSE(player().scriptLookup().getMember(rootObject, name("_level7"), out, 0, nullptr));

    // "_global" from SWF 5 code is an ordinary member; from SWF 6 the global object.
    child->getScriptObject()->setMember(name("_global"), integer(5));
    useVersion(5);
    EXPECT_TRUE(player().scriptLookup().getProperty(child->getScriptObject(), name("_global"), out, 0, nullptr));
    EXPECT_FALSE(player().scriptLookup().getProperty(object(), name("_global"), out, 0, nullptr));
    useVersion(6);
    child->getScriptObject()->deleteMember(name("_global"));
    EXPECT_TRUE(player().scriptLookup().getProperty(child->getScriptObject(), name("_global"), out, 0, nullptr));
    EXPECT_EQ(out.object(), player().scriptGlobals().getSystemObject(false));
}

TEST_F(ScriptValuesTest, VariablesResolveSlashTargetsAndDottedNames)
{
    auto* timeline = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread();
    SObject* root = clip(nullptr);
    SObject* a = clip("a", root);
    SObject* b = clip("b", a);
    timeline->rootObject = root;
    a->getScriptObject()->setMember(name("b"), integer(12));
    ScriptAtom out;
    EXPECT_TRUE(player().scriptLookup().getVariable(timeline, name("a/b"), out, nullptr, 0));
    EXPECT_EQ(out.object(), b->getScriptObject()) << "a slash path names a clip";
    EXPECT_TRUE(player().scriptLookup().getVariable(timeline, name("a.b"), out, nullptr, 0));
    EXPECT_EQ(out.intValue(), 12) << "a dotted name reads the member through the scope chain";
    root->getScriptObject()->setMember(name("v"), string("text"));
    char* value = player().scriptLookup().getVariableStringByName(timeline, "v");
    ASSERT_TRUE(value);
    EXPECT_STREQ(value, "text");
    freeCString(value);
    EXPECT_EQ(player().scriptLookup().getVariableStringByName(timeline, "absent"), nullptr);
    timeline->rootObject = nullptr;
}

TEST_F(ScriptValuesTest, CallsKeepTheStackBalanced)
{
    ActionScriptStack& stack = player().stack();
    ScriptObject* receiver = object();
    stack.push(integer(1));
    stack.push(integer(2));
    EXPECT_FALSE(player().scriptCalls().callMethod(receiver, nullptr, name("missing"), 2, false, nullptr, 0, false));
    ASSERT_EQ(stack.count(), 1u);
    EXPECT_TRUE(stack.pop().isUndefined());

    // An empty name calls the object itself, with no receiver.
    ScriptObject* function = native(7);
    stack.push(integer(10));
    stack.push(integer(20));
    player().scriptCalls().callMethod(function, nullptr, player().scriptNames().names().m_emptyStringAtom, 2, false, nullptr, 0, false);
    EXPECT_EQ(stack.pop().intValue(), 7);
    EXPECT_EQ(m_log.selves.back(), nullptr);
    ASSERT_EQ(m_log.arguments.back().size(), 2u);
    EXPECT_EQ(m_log.arguments.back()[0].intValue(), 20) << "the first argument is on top";

    // A construct pushes the new "this", not the native result.
    ScriptObject* classObject = native(8);
    ScriptObject* prototype = object();
    classObject->setMember(player().scriptNames().names().m_namePrototype, word(prototype));
    player().scriptCalls().callMethod(classObject, nullptr, player().scriptNames().names().m_emptyStringAtom, 0, true, nullptr, 0, false);
    ScriptAtom made = stack.pop();
    ASSERT_EQ(made.kind(), ScriptAtom::kObject);
    EXPECT_EQ(made.object()->getPrototype(), prototype);
    EXPECT_EQ(stack.count(), 0u);
}

TEST_F(ScriptValuesTest, DeepCallsAbortAndDeferredCallsAreBounded)
{
    ActionScriptStack& stack = player().stack();
    player().scriptRun().actionContextDepth = player().scriptRun().m_maxActionDepth;
    player().scriptCalls().callMethod(native(1), nullptr, player().scriptNames().names().m_emptyStringAtom, 0, false, nullptr, 0, false);
    EXPECT_TRUE(stack.pop().isUndefined());
    EXPECT_TRUE(m_log.calls.empty());
    EXPECT_EQ(m_debugger.problems, std::vector<int>{1});
    player().scriptRun().actionContextDepth = 0;
    player().scriptRun().m_recursionLimitHit = false;

    ScriptServices& services = player().scriptGlobals().scriptServices();
    services.deferCalls = true;
    for (int i = 0; i < TimerState::kMaxDeferredCalls + 1; ++i) {
        stack.push(integer(i));
        player().scriptCalls().callMethod(native(1), nullptr, player().scriptNames().names().m_emptyStringAtom, 1, false, nullptr, 0, false);
        EXPECT_TRUE(stack.pop().isUndefined());
    }
    EXPECT_EQ(player().timers().m_doLaterNodes.size(), TimerState::kMaxDeferredCalls);
    EXPECT_EQ(stack.count(), 0u);
    EXPECT_TRUE(m_log.calls.empty());
    EXPECT_EQ(static_cast<DoCallFunctionNode*>(player().timers().m_doLaterNodes.get(0))->args[0].intValue(), 0);

    // Replayed oldest first once the host stops deferring; a cancelled one is dropped.
    replayDeferredCalls(player());
    EXPECT_EQ(player().timers().m_doLaterNodes.size(), TimerState::kMaxDeferredCalls) << "nothing runs while deferring";
    player().playerTimers().clearDeferredCalls();
    ScriptObject* const receiver = object();
    receiver->setMember(name("m"), word(native(5)));
    stack.push(integer(11));
    player().scriptCalls().callMethod(receiver, nullptr, name("m"), 1, false, nullptr, 0, false);
    stack.pop();
    stack.push(integer(12));
    player().scriptCalls().callMethod(native(6), nullptr, player().scriptNames().names().m_emptyStringAtom, 1, false, nullptr, 0, false);
    stack.pop();
    stack.push(integer(13));
    player().scriptCalls().callMethod(native(7), nullptr, player().scriptNames().names().m_emptyStringAtom, 1, false, nullptr, 0, false);
    stack.pop();
    static_cast<DoLaterNode*>(player().timers().m_doLaterNodes.get(2))->cancelled = true;
    services.deferCalls = false;
    replayDeferredCalls(player());
    EXPECT_EQ(player().timers().m_doLaterNodes.size(), 0);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"call5", "call6"}));
    ASSERT_EQ(m_log.selves.size(), 2u);
    EXPECT_EQ(m_log.selves[0], receiver);
    EXPECT_EQ(m_log.arguments[0][0].intValue(), 11);
    EXPECT_EQ(m_log.arguments[1][0].intValue(), 12);
    EXPECT_EQ(stack.count(), 0u);
}

TEST_F(ScriptValuesTest, ASuperWrapperCallsTheConstructorAboveWhatItStandsFor)
{
    ActionScriptStack& stack = player().stack();
    const ScriptAtom empty = player().scriptNames().names().m_emptyStringAtom;
    ScriptObject* const prototype = object();
    prototype->setMember(player().scriptNames().names().m_nameConstructorSlot, word(native(31)));
    ScriptObject* const instance = object();
    instance->setMember(player().scriptNames().names().m_nameProto, word(prototype));
    ScriptObject* const wrapper = object();
    wrapper->setSuperLink(word(instance));
    stack.push(integer(4));
    EXPECT_FALSE(player().scriptCalls().callMethod(wrapper, nullptr, empty, 1, false, nullptr, 0, false));
    ASSERT_EQ(m_log.calls, std::vector<std::string>{"call31"});
    EXPECT_EQ(m_log.selves.back(), instance) << "the native sees the end of the super chain";
    EXPECT_TRUE(m_log.constructs.back()) << "a super constructor call constructs";
    EXPECT_EQ(m_log.arguments.back()[0].intValue(), 4);
    EXPECT_EQ(stack.pop().intValue(), 31);

    // A wrapper over an object whose prototype has no constructor calls nothing.
    ScriptObject* const lone = object();
    lone->setSuperLink(word(object()));
    stack.push(integer(5));
    EXPECT_FALSE(player().scriptCalls().callMethod(lone, nullptr, empty, 1, false, nullptr, 0, false));
    EXPECT_EQ(m_log.calls.size(), 1u);
    ASSERT_EQ(stack.count(), 1u);
    EXPECT_TRUE(stack.pop().isUndefined());
}

// A wrapper one link deep reads two prototype steps above the object it stands for; a
// chain longer than the prototypes above finds nothing.
TEST_F(ScriptValuesTest, ASuperWrapperReadsAboveTheObjectItStandsFor)
{
    const ScriptAtom proto = player().scriptNames().names().m_nameProto;
    ScriptObject* const upper = object();
    upper->setMember(name("m"), integer(2));
    ScriptObject* const lower = object();
    lower->setMember(name("m"), integer(1));
    lower->setMember(proto, word(upper));
    ScriptObject* const instance = object();
    instance->setMember(name("m"), integer(0));
    instance->setMember(proto, word(lower));
    ScriptObject* const wrapper = object();
    wrapper->setSuperLink(word(instance));
    ScriptObject* const outer = object();
    outer->setMember(name("m"), integer(9));
    outer->setSuperLink(word(wrapper));

    ScriptAtom out;
    ASSERT_TRUE(player().scriptLookup().getProperty(instance, name("m"), out, 0, nullptr));
    EXPECT_EQ(out.intValue(), 0);
    ASSERT_TRUE(player().scriptLookup().getProperty(wrapper, name("m"), out, 0, nullptr));
    EXPECT_EQ(out.intValue(), 2);
    EXPECT_FALSE(player().scriptLookup().getProperty(outer, name("m"), out, 0, nullptr)) << "three steps above the instance";
}

TEST_F(ScriptValuesTest, CallsGiveBackTheReferencesTheyTake)
{
    ActionScriptStack& stack = player().stack();
    ScriptAtom receiverHeld;
    receiverHeld.assignObject(object());
    ScriptObject* const receiver = receiverHeld.object();
    receiver->setMember(name("m"), word(native(5)));
    const uint32_t receiverCount = receiver->refCount();
    player().scriptCalls().callMethod(receiver, nullptr, name("m"), 0, false, nullptr, 0, false);
    stack.pop();
    EXPECT_EQ(receiver->refCount(), receiverCount) << "a native call keeps nothing of its receiver";

    // A deferred call holds its argument until its node goes.
    ScriptAtom argumentHeld;
    argumentHeld.assignObject(object());
    ScriptObject* const argument = argumentHeld.object();
    const uint32_t argumentCount = argument->refCount();
    player().scriptGlobals().scriptServices().deferCalls = true;
    stack.push(argumentHeld);
    player().scriptCalls().callMethod(receiver, nullptr, name("m"), 1, false, nullptr, 0, false);
    stack.pop();
    EXPECT_EQ(argument->refCount(), argumentCount + 1);
    player().playerTimers().clearDeferredCalls();
    EXPECT_EQ(argument->refCount(), argumentCount);

    // Replayed while scripts are aborted, it leaves the stack and the counts alone.
    stack.push(argumentHeld);
    player().scriptCalls().callMethod(receiver, nullptr, name("m"), 1, false, nullptr, 0, false);
    stack.pop();
    player().scriptGlobals().scriptServices().deferCalls = false;
    player().scriptRun().m_recursionLimitHit = true;
    replayDeferredCalls(player());
    player().scriptRun().m_recursionLimitHit = false;
    EXPECT_EQ(stack.count(), 0u);
    EXPECT_EQ(player().timers().m_doLaterNodes.size(), 0);
    EXPECT_EQ(argument->refCount(), argumentCount);
    EXPECT_EQ(receiver->refCount(), receiverCount);
    argumentHeld.release();
    receiverHeld.release();
}

TEST_F(ScriptValuesTest, CallsRunUnderTheFunctionsContextAndRetryForBuiltIns)
{
    ActionScriptStack& stack = player().stack();
    ScriptPlayer movie;
    movie.swfVersion = 5;
    SecurityContext& own = *m_contexts.forUrl("http://home.example/old.swf", 5, 1, movie.getHandle());
    ScriptObject* const function = makeNativeFunction(player(), recordContext, 0);
    function->setSecurityContext(&own);
    player().scriptCalls().callMethod(function, nullptr, player().scriptNames().names().m_emptyStringAtom, 0, false, nullptr, 0, false);
    stack.pop();
    EXPECT_EQ(g_seenContext, &own);
    EXPECT_EQ(g_seenMovie, &movie);
    EXPECT_EQ(player().security().currentContext(), &m_context) << "the caller's context comes back";
    EXPECT_EQ(player().security().m_activeScriptPlayer, nullptr);

    // A method that the active movie's rules hide (a member for SWF 7 code, read by SWF 6
    // code under a SWF 6 movie) is looked for again with no movie active, under the root
    // movie's rules, when the receiver's context is one anyone may reach (made for a URL
    // nobody loaded); it counts only as a built-in (a copied context's).
    ScriptPlayer olderMovie;
    olderMovie.swfVersion = 6;
    useVersion(8, 6);
    constexpr uint16_t kFromSeven = 0x400;
    UrlResolution unloaded;
    unloaded.setUrl("http://home.example/unloaded.swf", UrlResolution::kUtf8Mode, false);
    SecurityContext& retrying = *player().securityContexts().getContextForUrl(unloaded, 8);
    ASSERT_TRUE(retrying.isAccessibleByAll());
    SecurityContext& builtIns = *player().securityContexts().cloneContext(&m_context, nullptr);
    ScriptObject* const builtIn = native(21);
    builtIn->setSecurityContext(&builtIns);
    ScriptObject* const ordinary = native(22);
    ordinary->setSecurityContext(&m_context);
    ScriptObject* const receiver = object();
    receiver->setSecurityContext(&retrying);
    receiver->setMember(name("run"), word(builtIn), kFromSeven);
    receiver->setMember(name("go"), word(ordinary), kFromSeven);
    ScriptObject* const steady = object();
    steady->setMember(name("run"), word(builtIn), kFromSeven);
    struct Case {
        ScriptObject* receiver;
        const char* method;
        bool called;
    };
    for (const Case& c : {Case{receiver, "run", true}, Case{receiver, "go", false}, Case{steady, "run", false}}) {
        const size_t calls = m_log.calls.size();
        player().security().m_activeScriptPlayer = &olderMovie;
        player().scriptCalls().callMethod(c.receiver, nullptr, name(c.method), 0, false, nullptr, 0, false);
        EXPECT_EQ(m_log.calls.size(), calls + (c.called ? 1 : 0)) << c.method;
        EXPECT_EQ(stack.pop().isUndefined(), !c.called) << c.method;
        EXPECT_EQ(player().security().m_activeScriptPlayer, &olderMovie) << c.method;
    }
    player().security().m_activeScriptPlayer = nullptr;
}

TEST_F(ScriptValuesTest, AMethodNotFoundIsReadOnceMoreWithWarningsOn)
{
    // Code of one domain calls a method of an object of another domain it may not reach:
    // the quiet reads report nothing, the last read reports the refusal, whatever the
    // setting was before the call; a method simply missing reports nothing.
    SecurityContext& foreign = *m_contexts.forUrl("http://other.example/game.swf", 10);
    ScriptObject* const stranger = object();
    stranger->setSecurityContext(&foreign);
    stranger->setMember(name("run"), word(native(1)));
    ScriptObject* const neighbour = object();
    // What one read with warnings on reports.
    size_t oneRead = 0;
    {
        const ScopedSecurityWarnings warnings(player(), true);
        ScriptAtom ignored;
        EXPECT_FALSE(player().scriptLookup().getProperty(stranger, name("run"), ignored, 0, nullptr));
        oneRead = m_debugger.messages.size();
    }
    ASSERT_GT(oneRead, 0u);
    struct Case {
        ScriptObject* receiver;
        bool warningsBefore;
        size_t reports;
    };
    for (const Case& c : {Case{stranger, false, oneRead}, Case{stranger, true, oneRead}, Case{neighbour, false, 0}}) {
        m_debugger.messages.clear();
        player().security().setSecurityWarnings(c.warningsBefore);
        EXPECT_FALSE(player().scriptCalls().callMethod(c.receiver, nullptr, name("run"), 0, false, nullptr, 0, false));
        ASSERT_EQ(player().stack().count(), 1u);
        EXPECT_TRUE(player().stack().pop().isUndefined());
        EXPECT_EQ(player().security().securityWarnings(), c.warningsBefore) << "the setting comes back";
        ASSERT_EQ(m_debugger.messages.size(), c.reports);
        for (const RecordingDebugger::Seen& seen : m_debugger.messages) {
            EXPECT_EQ(seen.kind, 3);
            EXPECT_EQ(seen.value, SecurityContextTable::kViolationAccessRefused);
            EXPECT_EQ(seen.first, "http://home.example/main.swf");
            EXPECT_EQ(seen.second, "http://other.example/game.swf");
        }
    }
    EXPECT_TRUE(m_log.calls.empty()) << "the refused method is never called";

    // Outside a call a refusal is reported only while warnings are on (off at first).
    player().security().setSecurityWarnings(false);
    for (bool on : {false, true}) {
        m_debugger.messages.clear();
        const ScopedSecurityWarnings warnings(player(), on);
        EXPECT_FALSE(player().canAccessObject(stranger, 1));
        EXPECT_EQ(m_debugger.messages.size(), on ? 1u : 0u);
    }
    EXPECT_FALSE(player().security().securityWarnings());
}

TEST_F(ScriptValuesTest, AnObjectBelongsToTheMovieThatMadeItAndOneWithNoContextIsRefused)
{
    // The running movie's code (its context the fixture's) meets objects made every way
    // the player makes them: each carries the context of the movie it belongs to, and
    // one made while no movie's code ran carries none and is refused, not trusted.
    SecurityContext& foreign = *m_contexts.forUrl("http://other.example/game.swf", 10);
    ScriptPlayer otherMovie;
    otherMovie.swfVersion = 8;
    otherMovie.securityContext = &foreign;
    TestCharacters characters;
    SObject* const root = clip(nullptr);
    SObject* const child = newNode();
    child->name = name("Ball");
    child->character = characters.make(1, &otherMovie);
    adopt(root, child);

    ScriptObject* const global = player().scriptGlobals().getSystemObject(true);
    ASSERT_NE(global, nullptr);
    SecurityContext* const builtIns = global->securityContext();
    ASSERT_NE(builtIns, nullptr);
    ScriptAtom system;
    ASSERT_TRUE(player().scriptLookup().getMember(global, name("System"), system, 0, nullptr));
    ScriptWatch* const getter = system.object()->accessorTable(false)->find(name("privateBytes"), false);
    ASSERT_NE(getter, nullptr);

    const auto madeByNoMovie = [&] {
        player().security().setCurrentContext(nullptr);
        ScriptObject* const made = object();
        player().security().setCurrentContext(&m_context);
        return made;
    };
    const auto foundByStrictLookup = [&] {
        ScriptAtom out;
        EXPECT_TRUE(player().scriptLookup().getPropertyStrict(root->getScriptObject(), name("Ball"), out, 0, nullptr));
        return child->getScriptObject();
    };
    ScriptObject* const foreignObject = object();
    foreignObject->setSecurityContext(&foreign);
    // A refusal between two contexts is reported by each test that makes it; an object
    // without a context is no content to report.
    const struct {
        const char* what;
        ScriptObject* object;
        SecurityContext* context;
        bool reached;
        size_t reports;
    } cases[] = {
        {"a plain object the running code made", object(), &m_context, true, 0},
        {"an array the running code made", player().scriptGlobals().newArrayObject(2), &m_context, true, 0},
        {"an object made while no movie's code ran", madeByNoMovie(), nullptr, false, 0},
        {"the built-in getter of System.privateBytes", getter->m_getter.object(), builtIns, true, 0},
        {"a child of another movie found by strict lookup", foundByStrictLookup(), &foreign, false, 2},
        {"an object of another movie", foreignObject, &foreign, false, 2},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.object, nullptr) << c.what;
        EXPECT_EQ(c.object->securityContext(), c.context) << c.what;
        m_debugger.messages.clear();
        const ScopedSecurityWarnings warnings(player(), true);
        EXPECT_EQ(player().canAccessObject(c.object, 1), c.reached) << c.what;
        ScriptAtom held;
        held.setObject(c.object);
        EXPECT_EQ(held.isUndefined(), !c.reached) << c.what << ": only a reachable object is held";
        EXPECT_EQ(m_debugger.messages.size(), c.reports) << c.what << ": each refusal is reported";
        for (const RecordingDebugger::Seen& seen : m_debugger.messages) {
            EXPECT_EQ(seen.value, SecurityContextTable::kViolationAccessRefused) << c.what;
            EXPECT_EQ(seen.first, "http://home.example/main.swf") << c.what;
        }
    }
    system.release();
}

TEST_F(ScriptValuesTest, ABoundTextVariableReadsAndWrapsThroughItsBox)
{
    OneBoundField field;
    field.boundPath = "_level0/a:v";
    field.text = string("typed").stringRep();
    player().setBoundTextFields(&field);
    SObject* const a = clip("a");
    a->targetPathCache[0] = duplicateCString("/a");
    a->targetPathCache[1] = duplicateCString("_level0.a");
    ScriptObject* const clipObject = a->getScriptObject();
    const ScriptAtom variable = name("_level0/a:v");
    ScriptAtom held = string("old");
    held.boxForVariable(player(), variable);
    clipObject->setMember(name("v"), held);
    held.release();
    clipObject->setMember(name("w"), string("plain"));
    ScriptObject* const notAClip = object();
    notAClip->setMember(name("v"), string("kept"));

    // A read takes what the field shows now and keeps the binding; a member no field is
    // bound to, or a member of an object that is no clip, keeps its value.
    ScriptAtom out;
    ASSERT_TRUE(player().scriptLookup().getProperty(clipObject, name("v"), out, 0, nullptr));
    EXPECT_EQ(text(out), "typed");
    EXPECT_EQ(out.boxedValue(), variable);
    EXPECT_EQ(clipObject->findMember(name("v"))->m_value.boxedValue(), variable);
    ScriptAtom other;
    ASSERT_TRUE(player().scriptLookup().getProperty(clipObject, name("w"), other, 0, nullptr));
    EXPECT_EQ(text(other), "plain");
    ASSERT_TRUE(player().scriptLookup().getProperty(notAClip, name("v"), other, 0, nullptr));
    EXPECT_EQ(text(other), "kept");

    // The wrapper of the bound value stays bound: it is boxed for the same variable,
    // carries its name, and answers the field's scroll lines counted from 1.
    player().scriptGlobals().getSystemObject(true)->setMember(name("String"), word(makeNativeFunction(player(), constructString, 0)));
    ScriptAtom wrapped;
    ASSERT_TRUE(player().scriptConversions().wrapPrimitive(out, wrapped));
    EXPECT_EQ(wrapped.boxedValue(), variable);
    ASSERT_EQ(wrapped.kind(), ScriptAtom::kObject);
    ScriptObject* const wrapper = static_cast<ScriptObject*>(wrapped.untaggedPointer());
    EXPECT_EQ(wrapper->boundVariable(), variable);
    EXPECT_EQ(text(wrapped), "typed");
    ScriptObject* const converted = player().scriptConversions().toObject(out);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->boundVariable(), variable);
    struct Case {
        const char* member;
        int32_t line;
    };
    for (const Case& c : {Case{"scroll", 3}, Case{"maxscroll", 7}}) {
        ScriptAtom line;
        ASSERT_TRUE(player().scriptLookup().getProperty(wrapper, name(c.member), line, 0, nullptr)) << c.member;
        EXPECT_EQ(line.intValue(), c.line) << c.member;
    }

    // A wrapper of a free value, or of one whose field is gone, has no scroll lines.
    ScriptAtom loose;
    ASSERT_TRUE(player().scriptConversions().wrapPrimitive(string("free"), loose));
    EXPECT_EQ(loose.tag(), ScriptAtom::kObject);
    EXPECT_TRUE(loose.object()->boundVariable().isUndefined());
    ScriptAtom line;
    EXPECT_FALSE(player().scriptLookup().getProperty(loose.object(), name("scroll"), line, 0, nullptr));
    field.boundPath = "_level0/b:v";
    EXPECT_FALSE(player().scriptLookup().getProperty(wrapper, name("scroll"), line, 0, nullptr));
    EXPECT_EQ(player().stack().count(), 0u);
    loose.release();
    wrapped.release();
    out.release();
    player().setBoundTextFields(nullptr);
}

// A function record as a movie stores it: name, parameters (with registers in the
// second form), the code size and three bytes of code.
std::vector<uint8_t> functionRecord(bool second, uint8_t registers, uint16_t flags,
                                    const std::vector<std::pair<uint8_t, std::string>>& parameters)
{
    std::vector<uint8_t> out = {'f', 0, uint8_t(parameters.size()), 0};
    if (second) {
        out.push_back(registers);
        out.push_back(uint8_t(flags));
        out.push_back(uint8_t(flags >> 8));
    }
    for (const auto& [reg, parameterName] : parameters) {
        if (second)
            out.push_back(reg);
        out.insert(out.end(), parameterName.begin(), parameterName.end());
        out.push_back(0);
    }
    out.insert(out.end(), {3, 0, 0x96, 0x01, 0x00});
    return out;
}

TEST_F(ScriptValuesTest, AFunctionBodyIsQueuedWithItsActivationAndRegisters)
{
    ActionScriptStack& stack = player().stack();
    ScriptObject* const receiver = object();
    ScriptObject* const global = player().scriptGlobals().getSystemObject(true);
    auto local = [&](ScriptObject* activation, const char* key) -> const ScriptProperty* {
        return activation->findMember(name(key));
    };

    // Second form, four registers: "this" and the globals preloaded into 1 and 2, the
    // register parameter into 3, the other into the activation; the third argument is
    // only in `arguments`.
    {
        const std::vector<uint8_t> record = functionRecord(
            true, 4, FunctionHeader::kPreloadThis | FunctionHeader::kPreloadGlobal, {{3, "a"}, {0, "b"}});
        ScriptBodyFunction* const function =
            ScriptBodyFunction::create(player(), nullptr, record.data(), record.size(), true, nullptr);
        function->setSecurityContext(&m_context);
        stack.push(integer(30));
        stack.push(integer(20));
        stack.push(integer(10));
        EXPECT_TRUE(player().scriptCalls().callMethod(receiver, nullptr, name("f"), 3, false, function, 0, false));
        EXPECT_EQ(stack.count(), 0u) << "a called body pushes nothing";
        ActionContext* const context = player().scriptRun().actionContext();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->callState, ActionContext::kCalled);
        const auto* registers = static_cast<const ScriptAtom*>(context->buffer1);
        ASSERT_EQ(context->registerCount, 4u);
        EXPECT_EQ(registers[1].object(), receiver);
        EXPECT_EQ(registers[2].object(), global);
        EXPECT_EQ(registers[3].intValue(), 10);
        ScriptObject* const activation = context->activation.value();
        ASSERT_NE(activation, nullptr);
        EXPECT_EQ(local(activation, "a"), nullptr) << "a register parameter is no local";
        ASSERT_NE(local(activation, "b"), nullptr);
        EXPECT_EQ(local(activation, "b")->m_value.intValue(), 20);
        ASSERT_NE(local(activation, "arguments"), nullptr);
        ScriptObject* const arguments = local(activation, "arguments")->m_value.object();
        EXPECT_EQ(arguments->getLength(), 3u);
        ScriptAtom third;
        arguments->getElementAt(2, third);
        EXPECT_EQ(third.intValue(), 30);
        ActionRecord* const queued = context->actionList->head.value();
        ASSERT_NE(queued, nullptr);
        EXPECT_EQ(queued->actions, record.data() + record.size() - 3);
        EXPECT_EQ(queued->length, 3);
        player().popActionContext();
    }

    // One register: "this" has no register to go to. First form: missing arguments are
    // undefined locals. A construct pushes "this".
    {
        const std::vector<uint8_t> record = functionRecord(true, 1, FunctionHeader::kPreloadThis, {});
        ScriptBodyFunction* const function =
            ScriptBodyFunction::create(player(), nullptr, record.data(), record.size(), true, nullptr);
        EXPECT_TRUE(player().scriptCalls().callMethod(receiver, nullptr, name("f"), 0, false, function, 0, false));
        EXPECT_TRUE(static_cast<const ScriptAtom*>(player().scriptRun().actionContext()->buffer1)[0].isUndefined());
        player().popActionContext();

        const std::vector<uint8_t> first = functionRecord(false, 0, 0, {{0, "a"}, {0, "b"}});
        ScriptBodyFunction* const older =
            ScriptBodyFunction::create(player(), nullptr, first.data(), first.size(), false, nullptr);
        stack.push(integer(5));
        EXPECT_TRUE(player().scriptCalls().callMethod(older, nullptr, player().scriptNames().names().m_emptyStringAtom, 1, true, nullptr, 0, false));
        ActionContext* const context = player().scriptRun().actionContext();
        EXPECT_EQ(context->callState, ActionContext::kConstructed);
        ScriptObject* const activation = context->activation.value();
        EXPECT_EQ(local(activation, "a")->m_value.intValue(), 5);
        ASSERT_NE(local(activation, "b"), nullptr);
        EXPECT_TRUE(local(activation, "b")->m_value.isUndefined());
        ASSERT_EQ(stack.count(), 1u);
        EXPECT_EQ(stack.pop().kind(), ScriptAtom::kObject);
        player().popActionContext();
    }

    // A header that runs past its record is not callable.
    const std::vector<uint8_t> record = functionRecord(true, 2, 0, {{1, "a"}});
    ScriptBodyFunction* const cut =
        ScriptBodyFunction::create(player(), nullptr, record.data(), record.size() - 4, true, nullptr);
    stack.push(integer(1));
    EXPECT_FALSE(player().scriptCalls().callMethod(receiver, nullptr, name("f"), 1, false, cut, 0, false));
    EXPECT_EQ(player().scriptRun().actionContext(), nullptr);
    ASSERT_EQ(stack.count(), 1u);
    EXPECT_TRUE(stack.pop().isUndefined());
}

TEST_F(ScriptValuesTest, BroadcastsWithAnOpenPanelReachOnlyThePlayerInterface)
{
    ScriptObject* listener = object();
    listener->setMember(name("broadcastMessage"), word(makeNativeFunction(player(), [](Script2Host& p, ScriptObject*, uintptr_t) {
        p.scriptCalls().nativeCall()->m_result.setBoolean(true);
    }, 0)));
    listener->setSecurityContext(&m_context);
    ScriptAtom arg = integer(3);
    EXPECT_TRUE(player().scriptCalls().broadcastByName(listener, "onResize", &arg, 1, true));
    player().scriptGlobals().scriptServices().settingsPanelWord = 1;
    EXPECT_FALSE(player().scriptCalls().broadcastByName(listener, "onResize", &arg, 1, true));
    // The player's own code (no movie's) reaches its interface's objects.
    listener->setSecurityContext(player().securityContexts().getPlayerUiContext());
    player().security().setCurrentContext(nullptr);
    EXPECT_TRUE(player().scriptCalls().broadcastByName(listener, "onResize", &arg, 1, true));
    player().security().setCurrentContext(&m_context);
    listener->setSecurityContext(&m_context);
    player().scriptGlobals().scriptServices().settingsPanelWord = 0;
    EXPECT_EQ(player().stack().count(), 0u);
}

TEST_F(ScriptValuesTest, TheGlobalObjectHidesItsBuiltIns)
{
    ScriptObject* global = player().scriptGlobals().getSystemObject(true);
    ASSERT_TRUE(global);
    EXPECT_EQ(player().scriptGlobals().getSystemObject(true), global);
    EXPECT_EQ(player().scriptGlobals().getSystemObject(false), global);
    for (int32_t i = 0; i < global->recordCount(); ++i) {
        if (global->records()[i].name()) {
            EXPECT_TRUE(global->records()[i].getFlags() & 1) << i;
        }
    }
    EXPECT_EQ(global->findMember(player().scriptNames().names().m_nameGlobal), nullptr);
    for (const char* builtIn : {"Object", "Function", "NaN", "Infinity", "Date", "System", "NetConnection", "SharedObject", "ASnative"})
        EXPECT_TRUE(global->findMember(name(builtIn))) << builtIn;

    ScriptAtom system;
    ASSERT_TRUE(player().scriptLookup().getProperty(global, name("System"), system, 0, nullptr));
    ScriptAtom capabilities;
    ASSERT_TRUE(player().scriptLookup().getProperty(system.object(), name("capabilities"), capabilities, 0, nullptr));
    ScriptObject* caps = capabilities.object();
    EXPECT_EQ(caps->findMember(name("Query")), nullptr);
    ScriptAtom value;
    ASSERT_TRUE(player().scriptLookup().getProperty(caps, name("playerType"), value, 0, nullptr));
    EXPECT_EQ(text(value), "Desktop");
    ASSERT_TRUE(player().scriptLookup().getProperty(caps, name("version"), value, 0, nullptr));
    EXPECT_EQ(text(value), PlayerVersion::kVersionText);
    ASSERT_TRUE(player().scriptLookup().getProperty(caps, name("screenResolutionX"), value, 0, nullptr));
    EXPECT_EQ(player().scriptConversions().toNumber(value), 800);
    // "System.privateBytes" answers the heap's pages in use, read when asked.
    ASSERT_TRUE(player().scriptLookup().getProperty(system.object(), name("privateBytes"), value, 0, nullptr));
    EXPECT_EQ(player().scriptConversions().toNumber(value), double(gc()->heap()->pagesInUse() * Gelmo::GCHeap::kBlockSize));
    EXPECT_GT(player().scriptConversions().toNumber(value), 0);

    // Classes made by the player: instances find their prototype.
    ScriptObject* array = player().scriptGlobals().newArrayObject(4);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->type(), ScriptObject::kTypeArray);
    ScriptAtom date;
    ASSERT_TRUE(player().scriptLookup().getProperty(global, name("Date"), date, 0, nullptr));
    ScriptObject* instance = object();
    player().scriptGlobals().setObjectClassByName(instance, "Date", false);
    ScriptAtom datePrototype;
    ASSERT_TRUE(player().scriptLookup().getProperty(date.object(), name("prototype"), datePrototype, 0, nullptr));
    EXPECT_EQ(instance->getPrototype(), datePrototype.object());
    player().scriptGlobals().setObjectClassByName(instance, "NoSuchClass", false);
    EXPECT_EQ(instance->getPrototype(), datePrototype.object());

    // The built-ins belong to a copy of the context they were made under, which is in
    // force again afterwards; the movie they were made by is gone.
    const SecurityContext* const builtIns = global->securityContext();
    ASSERT_TRUE(builtIns);
    EXPECT_TRUE(builtIns->isUiCopy());
    EXPECT_FALSE(builtIns->isAccessibleByAll());
    EXPECT_EQ(builtIns->sourceContext(), &m_context);
    EXPECT_EQ(builtIns->getSecurityDomain(SecurityContext::kDomainOfRule), m_context.getSecurityDomain(SecurityContext::kDomainOfRule));
    EXPECT_EQ(m_context.getGlobalObject(), global) << "the domain holds its global object";
    EXPECT_EQ(builtIns->getScriptPlayer(), nullptr);
    for (ScriptObject* made : {global->findMember(name("Object"))->m_value.object(), caps})
        EXPECT_EQ(made->securityContext(), builtIns);
    EXPECT_EQ(player().security().currentContext(), &m_context);

    // Without a security context there is no global object.
    player().security().setCurrentContext(nullptr);
    EXPECT_EQ(player().scriptGlobals().getSystemObject(true), nullptr);
}

TEST_F(ScriptValuesTest, TheCapabilitiesObjectTakesTheRecordInItsOrder)
{
    CapabilitiesRecord record;
    record.version = "V";
    record.playerType = "Desktop";
    record.maxLevelIDC = "5.1";
    record.screenDPI = 72;
    ScriptObject* target = object();
    player().fillCapabilitiesObject(record, target);
    const char* order[] = {"serverString", "version", "hasAudio", "hasStreamingAudio", "hasStreamingVideo",
        "hasEmbeddedVideo", "hasMP3", "hasAudioEncoder", "hasVideoEncoder", "hasAccessibility", "hasPrinting",
        "hasScreenPlayback", "hasScreenBroadcast", "isDebugger", "playerType", "avHardwareDisable",
        "localFileReadDisable", "windowlessDisable", "hasTLS", "maxLevelIDC", "isEmbeddedInPeltra", "screenDPI"};
    ASSERT_EQ(target->recordCount(), int32_t(std::size(order)));
    for (int32_t i = 0; i < target->recordCount(); ++i)
        EXPECT_EQ(target->records()[i].getNameAtom(), name(order[i])) << i;
}

TEST_F(ScriptValuesTest, PlacedClipsAreConstructedWithTheirClass)
{
    ScriptPlayer movie;
    movie.swfVersion = 8;
    ScriptObject* global = player().scriptGlobals().getSystemObject(true);
    global->setMember(name("Button"), word(native(11)));
    TestCharacters characters;
    SCharacter* button = characters.make(1, &movie);
    SCharacter* sprite = characters.make(2, &movie);
    sprite->exportName = "Ball";

    auto* timeline = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread();
    const auto place = [&](SCharacter* character, int32_t type, const char* instanceName) {
        SObject* node = clip(instanceName);
        node->character = character;
        node->characterType = type;
        timeline->rootObject = node;
        player().constructClip(timeline);
        return node->getScriptObject();
    };
    ScriptObject* named = place(button, 2, "b1");
    ASSERT_EQ(m_log.selves.size(), 1u);
    EXPECT_EQ(m_log.selves[0], named);
    EXPECT_FALSE(timeline->firedClipEvents & ScriptThread::kEventConstruct) << "the class is the constructor";
    // Without a class the clip takes its initialisation object's enumerable members;
    // built-in properties go to the player's clip property writer instead.
    ScriptObject* const init = object();
    init->setMember(name("speed"), integer(3));
    init->setMember(name("_X"), integer(40));
    init->setMember(name("hidden"), integer(1), 1);
    timeline->initObject = init;
    // Actions already queued stay: construct-time actions that queue nothing discard none.
    player().m_actionLists[2].reset(new (gc()) ActionList());
    player().actions()->queueAction(player(), nullptr, 0, nullptr, ActionRecord::kActionBlock, &m_context, nullptr, 0);
    ScriptObject* const unnamed = place(button, 2, nullptr);
    EXPECT_EQ(m_log.selves.size(), 1u) << "an unnamed button gets no class";
    EXPECT_FALSE(player().actions()->isEmpty());
    player().m_actionLists[2].reset();
    EXPECT_TRUE(timeline->firedClipEvents & ScriptThread::kEventConstruct) << "its own actions construct it";
    EXPECT_EQ(timeline->initObject.value(), nullptr);
    ASSERT_TRUE(unnamed->findMember(name("speed")));
    EXPECT_EQ(unnamed->findMember(name("speed"))->m_value.intValue(), 3);
    EXPECT_EQ(unnamed->findMember(name("_X")), nullptr);
    ScriptAtom x;
    ASSERT_TRUE(player().getClipPropertyByIndex(unnamed, 0, x));
    EXPECT_EQ(player().scriptConversions().toNumber(x), 40) << "_X positions the clip";
    EXPECT_EQ(unnamed->findMember(name("hidden")), nullptr);
    timeline->firedClipEvents = 0;

    // A registered class runs on the existing object, with no MovieClip default.
    ScriptObject* ballClass = native(12);
    player().scriptGlobals().registerClass("Ball", ballClass);
    ScriptObject* ball = place(sprite, 6, "ball1");
    ASSERT_EQ(m_log.selves.size(), 2u);
    EXPECT_EQ(m_log.selves[1], ball);
    ScriptProperty* constructor = ball->findMember(player().scriptNames().names().m_nameConstructorSlot);
    ASSERT_TRUE(constructor);
    EXPECT_EQ(constructor->m_value.object(), ballClass);
    EXPECT_EQ(ball->getPrototype(), nullptr) << "no MovieClip default";
    EXPECT_EQ(player().stack().count(), 0u);
    EXPECT_FALSE(timeline->firedClipEvents & ScriptThread::kEventConstruct);

    // A clip whose constructor runs with its timeline gets its construct-time actions
    // first; one those actions destroy is not constructed.
    SObject* const shown = clip("ball2");
    auto* const own = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread();
    shown->timeline = own;
    own->rootObject = shown;
    ScriptObject* const values = object();
    values->setMember(name("lives"), integer(2));
    own->initObject = values;
    player().scriptCalls().callFunction(shown->getScriptObject(), shown, player().scriptNames().names().m_emptyStringAtom, 0, true, ballClass, 0, true);
    player().stack().pop();
    EXPECT_TRUE(own->firedClipEvents & ScriptThread::kEventConstruct);
    EXPECT_TRUE(shown->getScriptObject()->findMember(name("lives"))) << "the constructed clip takes its values";
    EXPECT_EQ(m_log.selves.size(), 3u);
    ScriptThreadLifeHandle::of(own)->timeline = nullptr;
    own->firedClipEvents = 0;
    player().stack().push(integer(1));
    EXPECT_FALSE(player().scriptCalls().callMethod(shown->getScriptObject(), shown, player().scriptNames().names().m_emptyStringAtom, 1, true, ballClass, 0, true));
    EXPECT_EQ(m_log.selves.size(), 3u) << "a clip destroyed by its actions is not constructed";
    ASSERT_EQ(player().stack().count(), 1u);
    EXPECT_TRUE(player().stack().pop().isUndefined());
    ScriptThreadLifeHandle::of(own)->timeline = own;
    shown->timeline = nullptr;

    // A clip no script has touched yet gets the object scripts will see, and its class
    // runs on it.
    SObject* const untouched = newNode();
    untouched->character = sprite;
    untouched->characterType = 6;
    timeline->rootObject = untouched;
    player().constructClip(timeline);
    ASSERT_TRUE(untouched->getScriptObject());
    ASSERT_EQ(m_log.selves.size(), 4u);
    EXPECT_EQ(m_log.selves[3], untouched->getScriptObject());
    EXPECT_EQ(player().stack().count(), 0u);
    timeline->rootObject = nullptr;
}

TEST_F(ScriptValuesTest, ClipPropertiesByIndex)
{
    ScriptPlayer movie;
    movie.swfVersion = 8;
    movie.framesLoaded = 2;
    TestCharacters characters;
    SCharacter* sprite = characters.make(1, &movie);
    auto* timeline = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread();
    timeline->numFrames = 5;
    timeline->curFrame = 1;
    SObject* node = clip("n");
    node->character = sprite;
    node->timeline = timeline;
    ScriptObject* clipObject = node->getScriptObject();
    ScriptAtom out = integer(1);
    for (int index : {22, -1}) {
        out = integer(1);
        EXPECT_FALSE(player().getClipPropertyByIndex(clipObject, index, out));
        EXPECT_TRUE(out.isUndefined());
    }
    ASSERT_TRUE(player().getClipPropertyByIndex(clipObject, 4, out));
    EXPECT_EQ(player().scriptConversions().toNumber(out), 2);
    ASSERT_TRUE(player().getClipPropertyByIndex(clipObject, 12, out));
    EXPECT_EQ(player().scriptConversions().toNumber(out), 5) << "a sprite of a loading movie has all its frames";
    player().stage().m_quality = 1;
    ASSERT_TRUE(player().getClipPropertyByIndex(clipObject, 19, out));
    EXPECT_EQ(text(out), "MEDIUM");
    ASSERT_TRUE(player().getClipPropertyByIndex(clipObject, 16, out));
    EXPECT_EQ(player().scriptConversions().toNumber(out), 0);
    ASSERT_TRUE(player().getClipPropertyByIndex(clipObject, 13, out));
    EXPECT_EQ(text(out), "n");
    ScriptAtom viaName;
    EXPECT_TRUE(player().scriptLookup().getProperty(clipObject, name("_totalframes"), viaName, 0, nullptr));
    EXPECT_EQ(player().scriptConversions().toNumber(viaName), 5);
    EXPECT_FALSE(player().getClipPropertyByIndex(object(), 0, out)) << "no display node";

    // A movie that hides its URL shows code it does not let in only the site root of an
    // http(s) URL, and of any other nothing.
    SecurityContext& remote = *m_contexts.forUrl("http://elsewhere.example/movie.swf", 8);
    movie.securityContext = &remote;
    struct UrlCase {
        const char* url;
        bool hidden;
        SecurityContext* running;
        const char* shown;
    };
    const UrlCase urls[] = {
        {"http://example.com:8080/games/a.swf?x=1", false, &m_context, "http://example.com:8080/games/a.swf?x=1"},
        {"http://example.com:8080/games/a.swf?x=1", true, &m_context, "http://example.com:8080/"},
        {"http://example.com:8080/games/a.swf?x=1", true, &remote, "http://example.com:8080/games/a.swf?x=1"},
        {"ftp://example.com/a.swf", true, &m_context, ""},
        {"file:///tmp/a.swf#start", true, &m_context, ""},
    };
    for (const UrlCase& c : urls) {
        movie.url = c.url;
        movie.urlInaccessible = c.hidden;
        player().security().setCurrentContext(c.running);
        ASSERT_TRUE(player().getClipPropertyByIndex(clipObject, 15, out));
        EXPECT_EQ(text(out), c.shown) << c.url;
    }
    player().security().setCurrentContext(&m_context);

    // A clip being unloaded answers no frames and no drop target; the rest stays.
    clipObject->setUnloadState(2);
    for (int index : {4, 5, 12, 14}) {
        out = integer(1);
        EXPECT_TRUE(player().getClipPropertyByIndex(clipObject, index, out)) << index;
        EXPECT_TRUE(out.isUndefined()) << index;
    }
    ASSERT_TRUE(player().getClipPropertyByIndex(clipObject, 13, out));
    EXPECT_EQ(text(out), "n");
    clipObject->setUnloadState(0);
}

TEST_F(ScriptValuesTest, NodeBooleansReadTheNodesMemberUnderItsMoviesRules)
{
    ScriptPlayer movie;
    TestCharacters characters;
    SCharacter* character = characters.make(1, &movie);
    SObject* node = clip("b");
    node->character = character;
    ScriptObject* object = node->getScriptObject();
    for (int version : {6, 7}) {
        movie.swfVersion = version;
        useVersion(version);
        object->deleteMember(name("tabEnabled"));
        object->deleteMember(name("enabled"));
        EXPECT_TRUE(node->getBooleanProperty("enabled", true));
        EXPECT_FALSE(node->getBooleanProperty("useHandCursor", false));
        object->setMember(name("enabled"), integer(0));
        EXPECT_FALSE(node->getBooleanProperty("enabled", true));
        object->setMember(name("tabEnabled"), string("0"));
        EXPECT_EQ(node->getBooleanProperty("tabEnabled", false), version == 7) << version;
    }
}

TEST_F(ScriptValuesTest, ANodesMemberByNameIsReadUnderItsMoviesCaseRule)
{
    ScriptPlayer movie;
    TestCharacters characters;
    SObject* node = clip("m");
    node->character = characters.make(1, &movie);
    node->getScriptObject()->setMember(name("Speed"), integer(3));
    for (int version : {6, 7}) {
        movie.swfVersion = version;
        useVersion(version);
        ScriptAtom out = integer(1);
        ScriptPlayer* const active = player().security().m_activeScriptPlayer;
        node->getScriptPropertyByName(out, "speed");
        if (version == 6)
            EXPECT_EQ(out.word(), integer(3).word());
        else
            EXPECT_TRUE(out.isUndefined());
        EXPECT_EQ(player().security().m_activeScriptPlayer, active) << "the active movie comes back";
    }

    // No movie, or no object: undefined.
    ScriptAtom out = integer(1);
    SObject* loose = clip("loose");
    loose->getScriptPropertyByName(out, "Speed");
    EXPECT_TRUE(out.isUndefined());
    out = integer(1);
    SObject* bare = newNode();
    bare->character = node->character;
    bare->getScriptPropertyByName(out, "Speed");
    EXPECT_TRUE(out.isUndefined());
}

} // namespace
} // namespace vello
