// Accessor properties of the older engine: what addProperty takes and refuses, reads
// and writes through the engine's property access calling the getter and setter, a
// second accessor of a name, a class's native accessors on its prototype, the call
// accessor and the primitive value of a wrapper.
#include "player/display/tests/DisplayTestFixture.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

// The calls the accessors of a test saw: the native data, the receiver and the
// arguments.
struct Call {
    uintptr_t data;
    ScriptObject* self;
    std::vector<ScriptAtom> arguments;
};
std::vector<Call>* g_calls = nullptr;

// Answers its native data.
void recordCall(Script2Host& player, ScriptObject* self, uintptr_t data)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    g_calls->push_back({data, self, std::vector<ScriptAtom>(call->m_argv, call->m_argv + call->m_argc)});
    call->m_result.setInt(int32_t(data), player);
}

class AccessorPropertiesTest : public test::DisplayTest {
protected:
    AccessorPropertiesTest()
    {
        g_calls = &m_calls;
        player().security().setCurrentContext(&m_context);
        player().version().setRootSwfVersion(10);
        player().version().setCurrentSwfVersion(10);
    }
    ~AccessorPropertiesTest() override
    {
        player().security().setCurrentContext(nullptr);
        g_calls = nullptr;
    }

    ScriptAtom name(const char* text)
    {
        ScriptAtom atom;
        player().scriptNames().makeName(atom, text);
        return atom;
    }
    ScriptAtom integer(int32_t value)
    {
        ScriptAtom atom;
        atom.setInt(value, player());
        return atom;
    }
    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    static ScriptAtom null()
    {
        ScriptAtom atom;
        atom.setNull();
        return atom;
    }
    ScriptAtom function(uintptr_t data) { return word(makeNativeFunction(player(), recordCall, data)); }
    ScriptObject* object() { return player().newScriptObject(); }
    // The value a read of `name` gives.
    ScriptAtom read(ScriptObject* target, const char* member)
    {
        ScriptAtom out;
        EXPECT_TRUE(player().scriptLookup().getProperty(target, name(member), out, 0, nullptr)) << member;
        return out;
    }
    ScriptWatch* entryOf(ScriptObject* target, const char* member)
    {
        ScriptWatchHashTable* const table = target->nativeRecord() ? target->accessorTable(false) : nullptr;
        return table ? table->find(name(member), false) : nullptr;
    }

    std::vector<Call> m_calls;
    test::TestSecurityContexts m_contexts{player()};
    // The running movie's context: remote content of SWF 10.
    SecurityContext& m_context = *m_contexts.forUrl("http://movie.example/movie.swf", 10);
};

TEST_F(AccessorPropertiesTest, AnAccessorTakesAFunctionGetterAndAFunctionOrNullSetterAndRunsThemOnReadsAndWrites)
{
    enum class Value { kFunction, kNull, kUndefined, kPlainObject, kInteger };
    struct Case {
        const char* name;
        const char* member;
        Value getter;
        Value setter;
        bool added;
    };
    const Case cases[] = {
        {"a getter and a setter", "p", Value::kFunction, Value::kFunction, true},
        {"a null setter: read-only", "p", Value::kFunction, Value::kNull, true},
        {"a getter that is an object but no function", "p", Value::kPlainObject, Value::kFunction, false},
        {"a getter that is a number", "p", Value::kInteger, Value::kFunction, false},
        {"an undefined setter", "p", Value::kFunction, Value::kUndefined, false},
        {"a setter that is no function", "p", Value::kFunction, Value::kPlainObject, false},
        {"an empty name", "", Value::kFunction, Value::kFunction, false},
    };
    constexpr uintptr_t kGetter = 1;
    constexpr uintptr_t kSetter = 2;
    // Not enumerated: a read-only member (0x4) would refuse the write before its setter.
    constexpr uint16_t kExtraFlags = 0x1;
    for (const Case& c : cases) {
        const auto value = [&](Value kind, uintptr_t data) {
            switch (kind) {
            case Value::kFunction:
                return function(data);
            case Value::kNull:
                return null();
            case Value::kUndefined:
                return ScriptAtom();
            case Value::kPlainObject:
                return word(object());
            case Value::kInteger:
                return integer(7);
            }
            return ScriptAtom();
        };
        ScriptObject* const target = object();
        m_calls.clear();
        EXPECT_EQ(target->addProperty(name(c.member), value(c.getter, kGetter), value(c.setter, kSetter), kExtraFlags), c.added)
            << c.name;
        if (!c.added) {
            EXPECT_EQ(target->recordCount(), 0) << c.name;
            EXPECT_EQ(target->nativeRecord(), player().scriptNames().sharedNativeRecord()) << c.name;
            EXPECT_EQ(target->objectFlags() & ScriptObject::kHasAccessors, 0) << c.name;
            continue;
        }
        EXPECT_NE(target->objectFlags() & ScriptObject::kHasAccessors, 0) << c.name;
        const ScriptProperty* const member = target->findMember(name(c.member));
        ASSERT_NE(member, nullptr) << c.name;
        EXPECT_EQ(member->getFlags() & (ScriptProperty::kWatched | kExtraFlags), ScriptProperty::kWatched | kExtraFlags)
            << c.name;

        EXPECT_EQ(read(target, c.member).intValue(), int32_t(kGetter)) << c.name;
        player().scriptLookup().setProperty(target, name(c.member), integer(42));
        const bool readOnly = c.setter == Value::kNull;
        ASSERT_EQ(m_calls.size(), readOnly ? 1u : 2u) << c.name;
        for (const Call& call : m_calls)
            EXPECT_EQ(call.self, target) << c.name;
        if (!readOnly) {
            EXPECT_EQ(m_calls[1].data, kSetter) << c.name;
            ASSERT_EQ(m_calls[1].arguments.size(), 1u) << c.name;
            EXPECT_EQ(m_calls[1].arguments[0].intValue(), 42) << c.name;
        }
        // The own member takes the value as well; reads still go to the getter.
        EXPECT_EQ(member->m_value.intValue(), 42) << c.name;
        EXPECT_EQ(player().stack().count(), 0u) << c.name;
    }
}

TEST_F(AccessorPropertiesTest, AccessorsOnAPrototypeRunForItsObjectsAndASecondOneReplacesBothFunctions)
{
    ScriptObject* const prototype = object();
    ScriptObject* const instance = object();
    instance->setMember(player().scriptNames().names().m_nameProto, word(prototype));
    ASSERT_TRUE(prototype->addProperty(name("v"), function(1), function(2), 0));
    ScriptWatch* const entry = entryOf(prototype, "v");
    ASSERT_NE(entry, nullptr);

    ASSERT_TRUE(prototype->addProperty(name("v"), function(3), function(4), 0));
    EXPECT_EQ(entryOf(prototype, "v"), entry) << "the same entry";
    EXPECT_EQ(read(instance, "v").intValue(), 3);
    player().scriptLookup().setProperty(instance, name("v"), integer(5));
    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(m_calls[1].data, 4u);
    EXPECT_EQ(m_calls[1].self, instance);
    EXPECT_EQ(instance->findMember(name("v")), nullptr) << "the setter took the write";

    // A plain member takes a write as it is.
    player().scriptLookup().setProperty(instance, name("plain"), integer(6));
    EXPECT_EQ(read(instance, "plain").intValue(), 6);
    EXPECT_EQ(m_calls.size(), 2u);
}

TEST_F(AccessorPropertiesTest, NativePropertiesFillAPrototypeOnceWithTwoSelectorsAName)
{
    ScriptObject* const instance = object();
    EXPECT_FALSE(instance->addNativeProperties("a\0b\0", recordCall, 10)) << "no prototype";

    // The prototype belongs to another movie than the code that installs its accessors.
    SecurityContext& prototypeContext = *m_contexts.forUrl("http://movie.example/old.swf", 8);
    ScriptPlayer activeMovie;
    player().security().m_activeScriptPlayer = &activeMovie;
    ScriptObject* const prototype = object();
    prototype->setSecurityContext(&prototypeContext);
    instance->setMember(player().scriptNames().names().m_nameProto, word(prototype));
    ASSERT_TRUE(instance->addNativeProperties("a\0b\0", recordCall, 10));
    EXPECT_EQ(player().security().m_activeScriptPlayer, &activeMovie) << "the active movie comes back";
    EXPECT_EQ(player().security().currentContext(), &m_context);
    EXPECT_NE(prototype->objectFlags() & ScriptObject::kAccessorsInstalled, 0);

    struct Case {
        const char* member;
        uintptr_t getter;
        uintptr_t setter;
    };
    for (const Case& c : {Case{"a", 10, 11}, Case{"b", 12, 13}}) {
        ScriptWatch* const entry = entryOf(prototype, c.member);
        ASSERT_NE(entry, nullptr) << c.member;
        EXPECT_EQ(entry->m_getter.object()->securityContext(), &prototypeContext) << c.member;
        m_calls.clear();
        EXPECT_EQ(read(instance, c.member).intValue(), int32_t(c.getter)) << c.member;
        player().scriptLookup().setProperty(instance, name(c.member), integer(1));
        ASSERT_EQ(m_calls.size(), 2u) << c.member;
        EXPECT_EQ(m_calls[1].data, c.setter) << c.member;
    }

    const int32_t records = prototype->recordCount();
    EXPECT_FALSE(instance->addNativeProperties("c\0", recordCall, 20)) << "filled before";
    EXPECT_EQ(prototype->recordCount(), records);
    EXPECT_EQ(entryOf(prototype, "c"), nullptr);
    player().security().m_activeScriptPlayer = nullptr;
}

TEST_F(AccessorPropertiesTest, ACallsObjectGetsTheAccessorTheCallPathPrepared)
{
    ScriptObject* const unprepared = object();
    EXPECT_FALSE(unprepared->addCallAccessor());
    EXPECT_EQ(unprepared->recordCount(), 0);

    player().scriptNames().prepareCallAccessor(name("callee"), function(7), null());
    ScriptObject* const call = object();
    ASSERT_TRUE(call->addCallAccessor());
    EXPECT_EQ(read(call, "callee").intValue(), 7);
    player().scriptNames().prepareCallAccessor(ScriptAtom(), ScriptAtom(), ScriptAtom());
}

TEST_F(AccessorPropertiesTest, AWrappersPrimitiveValueGetsAPrivateRecordOnItsFirstChange)
{
    ScriptObject* const wrapper = object();
    ScriptObject* const other = object();
    ScriptObjectNativeRecord* const shared = player().scriptNames().sharedNativeRecord();
    wrapper->setPrimitiveValue(ScriptAtom());
    EXPECT_EQ(wrapper->nativeRecord(), shared) << "undefined is what it holds";

    wrapper->setPrimitiveValue(integer(3));
    ScriptObjectNativeRecord* const own = wrapper->nativeRecord();
    ASSERT_NE(own, shared);
    EXPECT_EQ(own->m_value.intValue(), 3);
    EXPECT_EQ(own->m_serializationIndex, -1);
    EXPECT_EQ(other->nativeRecord(), shared);
    wrapper->setPrimitiveValue(integer(4));
    EXPECT_EQ(wrapper->nativeRecord(), own);
    EXPECT_EQ(own->m_value.intValue(), 4);
}

} // namespace
} // namespace vello
