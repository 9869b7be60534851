// The player's toplevel over both real libraries: its class and traits tables by
// generated id, construction and calls from native values by signature, the argument
// checks and enumerations, the code that runs now, the movie list and symbol classes,
// and the security errors by reason.
#include "player/core/tests/PlayerCoreFixture.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Multiname.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/ScriptEnv.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace cid = pg::cid;

class PlayerToplevelTest : public PlayerCoreTest {
protected:
    PlayerToplevel* toplevel() { return libraries.toplevel; }

    // The script of the player-global library that defines class `id`.
    ScriptEnv* definingScript(uint32_t id)
    {
        Traits* itraits = core.playerGlobalPool()->classTraitsAt(id)->itraits();
        const Multiname name(itraits->ns(), itraits->name());
        AbcEnv* env = toplevel()->playerGlobalEnv();
        return env->domainEnv()->findScriptEnv(*core.domainMgr(), env, name);
    }
};

// --- Class and traits tables ---

TEST_F(PlayerToplevelTest, TheFirstRequestRunsTheDefiningScriptOnceAndLaterOnesReadTheTable)
{
    ScriptEnv* script = definingScript(cid::Point);
    ASSERT_NE(script, nullptr);
    ASSERT_EQ(script->global(), nullptr) << "no Point has been asked for yet";

    ClassClosure* point = toplevel()->getPlayerClass(cid::Point);
    ASSERT_NE(point, nullptr);
    ScriptObject* global = script->global();
    ASSERT_NE(global, nullptr) << "the first request ran the defining script";
    EXPECT_EQ(point->traits(), core.playerGlobalPool()->classTraitsAt(cid::Point));

    // With no environment to resolve in, only the table can answer.
    AbcEnv* env = toplevel()->playerGlobalEnv();
    toplevel()->setPlayerGlobalEnv(nullptr);
    EXPECT_EQ(toplevel()->getPlayerClass(cid::Point), point);
    EXPECT_EQ(toplevel()->resolvePlayerClass(cid::Point), nullptr) << "resolving needs the environment";
    toplevel()->setPlayerGlobalEnv(env);

    // The by-name form answers the same entry; the script did not run again.
    EXPECT_EQ(toplevel()->resolvePlayerClass("vello.geom", "Point"), point);
    EXPECT_EQ(toplevel()->resolvePlayerClass("vello.geom", "NoSuchClass"), nullptr);
    EXPECT_EQ(script->global(), global);
}

TEST_F(PlayerToplevelTest, TraitsComeFromThePoolWithoutRunningAScript)
{
    ScriptEnv* script = definingScript(cid::Rectangle);
    ASSERT_NE(script, nullptr);
    Traits* rectangle = toplevel()->getPlayerClassTraits(cid::Rectangle);
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle, core.playerGlobalPool()->classTraitsAt(cid::Rectangle)->itraits());
    EXPECT_EQ(script->global(), nullptr);
    EXPECT_EQ(toplevel()->resolvePlayerClassTraits("vello.geom", "Rectangle"), rectangle);
}

TEST_F(PlayerToplevelTest, InstanceTestsFollowTheClassAndItsSubclasses)
{
    ClassClosure* sprite = toplevel()->getPlayerClass(cid::Sprite);
    ClassClosure* point = toplevel()->getPlayerClass(cid::Point);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(point, nullptr);
    const Atom aSprite = sprite->createInstance(sprite->ivtable(), sprite->prototypePtr())->atom();
    const Atom aPoint = point->createInstance()->atom();
    struct Case {
        const char* what;
        Atom value;
        uint32_t id;
        bool expected;
    };
    const Case cases[] = {
        {"a sprite is a display object", aSprite, cid::DisplayObject, true},
        {"a sprite is an event dispatcher", aSprite, cid::EventDispatcher, true},
        {"a sprite is no bitmap", aSprite, cid::Bitmap, false},
        {"a point is a point", aPoint, cid::Point, true},
        {"a point is no rectangle", aPoint, cid::Rectangle, false},
        {"null is nothing", nullObjectAtom, cid::Point, false},
        {"a number is no point", makeIntAtom(3), cid::Point, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toplevel()->isInstanceOfPlayerClass(c.value, c.id), c.expected) << c.what;
    EXPECT_TRUE(toplevel()->isPoint(aPoint));
    EXPECT_TRUE(toplevel()->isDisplayObject(aSprite));
    EXPECT_FALSE(toplevel()->isRectangle(aPoint));
    EXPECT_FALSE(toplevel()->isBitmap(aSprite));
}

// --- Construction by signature ---

// The arguments the recording constructor was called with, as they arrived.
std::vector<Atom>& recordedArguments()
{
    static std::vector<Atom> arguments;
    return arguments;
}
int& recordedCalls()
{
    static int calls = 0;
    return calls;
}

Atom recordingConstructor(MethodEnv*, int32_t argc, Atom* argv)
{
    ++recordedCalls();
    recordedArguments().assign(argv + 1, argv + 1 + argc);
    return undefinedAtom;
}

class ConstructionTest : public PlayerToplevelTest {
protected:
    ConstructionTest()
    {
        // A class of the library whose constructor, once the class is made, records what
        // it is given.
        recording = toplevel()->getPlayerClass(cid::IllegalOperationError);
        MethodInfo* constructor = recording->ivtable()->init()->method();
        constructor->setEntryPoints(constructor->entry(), &recordingConstructor);
        recordedArguments().clear();
        recordedCalls() = 0;
    }

    ClassClosure* recording = nullptr;
};

// What one argument became.
std::string describe(Atom a)
{
    if (isInteger(a))
        return "int " + std::to_string(atomGetInt(a));
    if (isDouble(a))
        return "Number " + std::to_string(AvmCore::toNumber(a));
    if (a == trueAtom)
        return "true";
    if (a == falseAtom)
        return "false";
    if (a == nullStringAtom)
        return "null string";
    if (a == nullObjectAtom)
        return "null object";
    if (isString(a))
        return "String " + coretest::text(atomPtr<String>(a));
    if (isObject(a))
        return "object";
    return "other";
}

TEST_F(ConstructionTest, EachLetterMakesItsAtom)
{
    struct Case {
        const char* what;
        std::function<ScriptObject*(PlayerToplevel*, ClassClosure*)> construct;
        const char* expected;
    };
    String* text = str("words");
    ScriptObject* object = toplevel()->objectClass()->createInstance();
    const Case cases[] = {
        {"i 2^28-1", [](auto* t, auto* c) { return t->constructObject(c, "i", (1 << 28) - 1); }, "int 268435455"},
        {"i -2^28", [](auto* t, auto* c) { return t->constructObject(c, "i", -(1 << 28)); }, "int -268435456"},
        {"i 2^28", [](auto* t, auto* c) { return t->constructObject(c, "i", 1 << 28); }, "Number 268435456.000000"},
        {"u 2^28-1", [](auto* t, auto* c) { return t->constructObject(c, "u", (1u << 28) - 1); }, "int 268435455"},
        {"u 2^28", [](auto* t, auto* c) { return t->constructObject(c, "u", 1u << 28); }, "Number 268435456.000000"},
        {"n 3.0", [](auto* t, auto* c) { return t->constructObject(c, "n", 3.0); }, "int 3"},
        {"n 2^31", [](auto* t, auto* c) { return t->constructObject(c, "n", 2147483648.0); },
         "Number 2147483648.000000"},
        {"n 0.5", [](auto* t, auto* c) { return t->constructObject(c, "n", 0.5); }, "Number 0.500000"},
        {"b 2", [](auto* t, auto* c) { return t->constructObject(c, "b", 2); }, "true"},
        {"b 0", [](auto* t, auto* c) { return t->constructObject(c, "b", 0); }, "false"},
        {"s text", [](auto* t, auto* c) { return t->constructObject(c, "s", "caf\xc3\xa9"); }, "String caf\xc3\xa9"},
        {"s null", [](auto* t, auto* c) { return t->constructObject(c, "s", static_cast<const char*>(nullptr)); },
         "null string"},
        {"S String", [text](auto* t, auto* c) { return t->constructObject(c, "S", text); }, "String words"},
        {"S null", [](auto* t, auto* c) { return t->constructObject(c, "S", static_cast<String*>(nullptr)); },
         "null string"},
        {"a atom", [](auto* t, auto* c) { return t->constructObject(c, "a", makeIntAtom(-7)); }, "int -7"},
        {"o object", [object](auto* t, auto* c) { return t->constructObject(c, "o", object); }, "object"},
        {"o null", [](auto* t, auto* c) { return t->constructObject(c, "o", static_cast<ScriptObject*>(nullptr)); },
         "null object"},
    };
    for (const Case& c : cases) {
        recordedArguments().clear();
        ScriptObject* made = c.construct(toplevel(), recording);
        EXPECT_NE(made, nullptr) << c.what;
        ASSERT_EQ(recordedArguments().size(), 1u) << c.what;
        EXPECT_EQ(describe(recordedArguments()[0]), c.expected) << c.what;
    }
}

TEST_F(ConstructionTest, ArgumentsArriveInSignatureOrderAndAnEmptySignatureGivesNone)
{
    ASSERT_NE(toplevel()->constructObject(recording, "inS", 4, 2.5, str("x")), nullptr);
    ASSERT_EQ(recordedArguments().size(), 3u);
    EXPECT_EQ(describe(recordedArguments()[0]), "int 4");
    EXPECT_EQ(describe(recordedArguments()[1]), "Number 2.500000");
    EXPECT_EQ(describe(recordedArguments()[2]), "String x");

    ASSERT_NE(toplevel()->constructObject(recording, ""), nullptr);
    EXPECT_TRUE(recordedArguments().empty());
    EXPECT_EQ(recordedCalls(), 2);
}

TEST_F(ConstructionTest, ALetterOutsideTheTableConstructsNothing)
{
    // The values before the unknown letter are read; nothing after it is.
    EXPECT_EQ(toplevel()->constructObject(recording, "d", 1.5), nullptr);
    EXPECT_EQ(toplevel()->constructObject(recording, "ix", 1), nullptr);
    EXPECT_EQ(toplevel()->constructObject(recording, "n?", 2.0), nullptr);
    EXPECT_EQ(core.constructNative(toplevel(), recording, "Sd", str("a"), 1.0), nullptr);
    EXPECT_FALSE(core.constructingNatively());
    EXPECT_EQ(recordedCalls(), 0);
}

TEST_F(ConstructionTest, ANullClassRaisesNotAConstructor)
{
    for (bool native : {false, true}) {
        ExceptionRecord* thrown = thrownBy([&] {
            if (native)
                core.constructNative(toplevel(), nullptr, "i", 1);
            else
                toplevel()->constructObject(nullptr, "i", 1);
        });
        ASSERT_NE(thrown, nullptr) << native;
        EXPECT_EQ(classOf(thrown->atom()), "TypeError") << native;
        EXPECT_EQ(idOf(thrown->atom()), 1007) << native;
        EXPECT_FALSE(core.constructingNatively()) << native;
    }
}

} // namespace
} // namespace ovrik::test
