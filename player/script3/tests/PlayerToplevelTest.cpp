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

#include "player/movie/ScriptPlayer.h"
#include "player/script3/TextEngineErrors.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "render/software/Geometry.h"

#include "memory/RuntimeClocks.h"

#include <cmath>
#include <functional>
#include <iterator>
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
    const Atom aPoint = point->createInstance(point->ivtable(), point->prototypePtr())->atom();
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

// --- Argument checks, casts and enumerations ---

TEST_F(PlayerToplevelTest, ChecksPassGoodArgumentsAndRaiseTheirErrorsForBadOnes)
{
    int here = 0;
    EXPECT_EQ(thrownBy([&] { toplevel()->checkNull(&here, "target"); }), nullptr);
    EXPECT_EQ(thrownBy([&] { toplevel()->checkArgumentCount(2, 2); }), nullptr);
    EXPECT_EQ(thrownBy([&] { toplevel()->checkNonNegative(0.0, "index"); }), nullptr);
    struct Case {
        const char* what;
        std::function<void()> check;
        const char* errorClass;
        int32_t id;
        const char* message;
    };
    const Case cases[] = {
        {"null", [&] { toplevel()->checkNull(nullptr, "target"); }, "TypeError", 2007,
         "Error #2007: Parameter target must be non-null."},
        {"too few", [&] { toplevel()->checkArgumentCount(0, 1); }, "ArgumentError", 2001,
         "Error #2001: Too few arguments were specified; got 0, 1 expected."},
        {"negative", [&] { toplevel()->checkNonNegative(-1.5, "index"); }, "RangeError", 2027,
         "Error #2027: Parameter index must be a non-negative number; got -1.5."},
    };
    for (const Case& c : cases) {
        ExceptionRecord* thrown = thrownBy(c.check);
        ASSERT_NE(thrown, nullptr) << c.what;
        EXPECT_EQ(classOf(thrown->atom()), c.errorClass) << c.what;
        EXPECT_EQ(idOf(thrown->atom()), c.id) << c.what;
        EXPECT_EQ(messageOf(thrown->atom()), c.message) << c.what;
    }
}

TEST_F(PlayerToplevelTest, CheckedCastsRaiseWrongTypeWithZeroAndTheTypeName)
{
    ClassClosure* point = toplevel()->getPlayerClass(cid::Point);
    ClassClosure* sprite = toplevel()->getPlayerClass(cid::Sprite);
    ScriptObject* aPoint = point->createInstance(point->ivtable(), point->prototypePtr());
    ScriptObject* aSprite = sprite->createInstance(sprite->ivtable(), sprite->prototypePtr());
    toplevel()->setPublicProperty(aPoint, str("x"), core.doubleToAtom(3.7));
    toplevel()->setPublicProperty(aPoint, str("y"), core.doubleToAtom(-2.2));
    int32_t x = 0;
    int32_t y = 0;
    toplevel()->pointToIntegers(aPoint->atom(), x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -2);
    EXPECT_EQ(toplevel()->toDisplayObject(aSprite->atom()), aSprite);

    struct Case {
        const char* what;
        std::function<void()> cast;
        const char* message;
    };
    const Case cases[] = {
        {"point", [&] { toplevel()->pointToIntegers(aSprite->atom(), x, y); },
         "Error #2005: Parameter 0 is of the incorrect type. Should be type Point."},
        {"display object", [&] { toplevel()->toDisplayObject(aPoint->atom()); },
         "Error #2005: Parameter 0 is of the incorrect type. Should be type DisplayObject."},
        {"array", [&] {
             float out[2];
             toplevel()->readNumberArray(aPoint->atom(), out, 2);
         },
         "Error #2005: Parameter 0 is of the incorrect type. Should be type Array."},
    };
    for (const Case& c : cases) {
        ExceptionRecord* thrown = thrownBy(c.cast);
        ASSERT_NE(thrown, nullptr) << c.what;
        EXPECT_EQ(classOf(thrown->atom()), "ArgumentError") << c.what;
        EXPECT_EQ(idOf(thrown->atom()), 2005) << c.what;
        EXPECT_EQ(messageOf(thrown->atom()), c.message) << c.what;
    }
    EXPECT_EQ(toplevel()->asArray(aPoint->atom()), nullptr);
}

const EnumEntry kAlignments[] = {{"left", 1}, {"right", 2}, {"center", 2}, {nullptr, 0}};

TEST_F(PlayerToplevelTest, EnumerationsMatchExactlyAndNameTheParameterOtherwise)
{
    EXPECT_EQ(toplevel()->enumValueFromString(kAlignments, "align", str("right")), 2);
    EXPECT_EQ(text(toplevel()->enumStringFromValue(kAlignments, "align", 2)), "right") << "the first entry wins";
    struct Case {
        const char* what;
        std::function<void()> convert;
        int32_t id;
        const char* message;
    };
    const Case cases[] = {
        {"null text", [&] { toplevel()->enumValueFromString(kAlignments, "align", nullptr); }, 2007,
         "Error #2007: Parameter align must be non-null."},
        {"other case", [&] { toplevel()->enumValueFromString(kAlignments, "align", str("Left")); }, 2008,
         "Error #2008: Parameter align must be one of the accepted values."},
        {"no value", [&] { toplevel()->enumStringFromValue(kAlignments, "align", 9); }, 2008,
         "Error #2008: Parameter align must be one of the accepted values."},
        {"blend mode", [&] { toplevel()->blendModeFromString(str("Normal")); }, 2008,
         "Error #2008: Parameter blendMode must be one of the accepted values."},
        {"null blend mode", [&] { toplevel()->blendModeFromString(nullptr); }, 2008,
         "Error #2008: Parameter blendMode must be one of the accepted values."},
    };
    for (const Case& c : cases) {
        ExceptionRecord* thrown = thrownBy(c.convert);
        ASSERT_NE(thrown, nullptr) << c.what;
        EXPECT_EQ(idOf(thrown->atom()), c.id) << c.what;
        EXPECT_EQ(messageOf(thrown->atom()), c.message) << c.what;
    }
}

TEST_F(PlayerToplevelTest, BlendModesAreTheSixteenNamesInOrder)
{
    const char* const names[] = {"opaque", "normal",   "layer", "multiply", "screen",  "lighten",
                                 "darken", "difference", "add", "subtract", "invert",  "alpha",
                                 "erase",  "overlay",  "hardlight", "shader"};
    static_assert(std::size(names) == PlayerToplevel::kBlendModeCount);
    for (int32_t mode = 0; mode < PlayerToplevel::kBlendModeCount; ++mode)
        EXPECT_EQ(toplevel()->blendModeFromString(str(names[mode])), mode) << names[mode];
}

TEST_F(PlayerToplevelTest, NumberArraysFillPastTheirLengthWithZeros)
{
    ScriptObject* array = toplevel()->constructObject(toplevel()->arrayClass(), "nna", 1.5, -2.0, strAtom("4"));
    ASSERT_NE(array, nullptr);
    float out[5] = {9, 9, 9, 9, 9};
    toplevel()->readNumberArray(array->atom(), out, 5);
    const float expected[5] = {1.5f, -2.0f, 4.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

TEST_F(PlayerToplevelTest, RectanglesBecomeEdgesRoundedToTheNearestEven)
{
    ClassClosure* rectangle = toplevel()->getPlayerClass(cid::Rectangle);
    ScriptObject* r = rectangle->createInstance(rectangle->ivtable(), rectangle->prototypePtr());
    toplevel()->setPublicProperty(r, str("x"), core.doubleToAtom(0.5));
    toplevel()->setPublicProperty(r, str("y"), core.doubleToAtom(1.5));
    toplevel()->setPublicProperty(r, str("width"), core.doubleToAtom(2.0));
    toplevel()->setPublicProperty(r, str("height"), core.doubleToAtom(1.2));
    render::SRECT edges;
    toplevel()->rectangleToRect(r->atom(), edges);
    EXPECT_EQ(edges.xmin, 0);
    EXPECT_EQ(edges.xmax, 2) << "2.5 goes to the even neighbour";
    EXPECT_EQ(edges.ymin, 2);
    EXPECT_EQ(edges.ymax, 3);

    // An edge that is no number in range converts as ToInt32 does, never past the int.
    toplevel()->setPublicProperty(r, str("width"), core.doubleToAtom(std::nan("")));
    toplevel()->setPublicProperty(r, str("height"), core.doubleToAtom(4294967296.0 + 7.0));
    toplevel()->rectangleToRect(r->atom(), edges);
    EXPECT_EQ(edges.xmax, 0) << "NaN";
    EXPECT_EQ(edges.ymax, 8) << "1.5 + 2^32 + 7 rounds to the even 2^32 + 8, which wraps to 8";

    ExceptionRecord* thrown = thrownBy([&] { toplevel()->rectangleToRect(strAtom("box"), edges); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(idOf(thrown->atom()), 1034);
}

TEST_F(PlayerToplevelTest, XmlValuesGiveTheirMarkupAndOtherValuesTheirString)
{
    ScriptObject* xml = toplevel()->constructObject(toplevel()->xmlClass(), "s", "<a>x</a>");
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(text(core.atomToString(xml->atom())), "x") << "the ordinary string of simple content";
    EXPECT_EQ(text(toplevel()->xmlAwareToString(xml->atom())), "<a>x</a>");
    EXPECT_EQ(text(toplevel()->xmlAwareToString(makeIntAtom(5))), "5");
}

// --- Calls ---

TEST_F(PlayerToplevelTest, OnlyMethodsAreCalledByName)
{
    ClassClosure* clip = toplevel()->getPlayerClass(cid::MovieClip);
    ScriptObject* aClip = clip->createInstance(clip->ivtable(), clip->prototypePtr());
    core.standInCalls().clear();

    // A getter (whose native would record a call) and a variable answer null untouched.
    EXPECT_EQ(toplevel()->callPublicMethod(aClip->atom(), str("x"), ""), nullObjectAtom);
    EXPECT_TRUE(core.standInCalls().empty());
    ClassClosure* pointClass = toplevel()->getPlayerClass(cid::Point);
    ScriptObject* point = pointClass->createInstance(pointClass->ivtable(), pointClass->prototypePtr());
    toplevel()->setPublicProperty(point, str("x"), makeIntAtom(4));
    EXPECT_EQ(toplevel()->callPublicMethod(point->atom(), str("x"), "i", 1), nullObjectAtom);
    EXPECT_EQ(toplevel()->getPublicProperty(point->atom(), str("x")), makeIntAtom(4));

    // A method runs with the converted arguments; an unknown letter calls nothing.
    EXPECT_EQ(toplevel()->callPublicMethod(point->atom(), str("offset"), "d", 3.0), nullObjectAtom);
    EXPECT_EQ(AvmCore::toNumber(toplevel()->getPublicProperty(point->atom(), str("x"))), 4.0);
    toplevel()->callPublicMethod(point->atom(), str("offset"), "iu", 3, 2u);
    EXPECT_EQ(AvmCore::toNumber(toplevel()->getPublicProperty(point->atom(), str("x"))), 7.0);
    EXPECT_EQ(AvmCore::toNumber(toplevel()->getPublicProperty(point->atom(), str("y"))), 2.0);
}

// --- The code that runs now ---

TEST_F(PlayerToplevelTest, WithoutRunningCodeTheCurrentContextIsRefused)
{
    const std::function<void()> asks[] = {
        [&] { toplevel()->getCurrentSecurityContext(); },
        [&] { toplevel()->getCurrentScriptPlayer(); },
        [&] { toplevel()->getCurrentDomainEnv(); },
        [&] { toplevel()->isCallerTrusted(); },
    };
    for (size_t i = 0; i < std::size(asks); ++i) {
        ExceptionRecord* thrown = thrownBy(asks[i]);
        ASSERT_NE(thrown, nullptr) << i;
        EXPECT_EQ(classOf(thrown->atom()), "SecurityError") << i;
        EXPECT_EQ(idOf(thrown->atom()), 2000) << i;
    }
}

TEST_F(PlayerToplevelTest, RunningCodeNamesItsContextMovieAndDomain)
{
    auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptPlayer(&player);
    vello::test::TestSecurityContexts contexts(player);
    // Sandbox types 3, 4 and 5 are trusted.
    const bool trusted[] = {false, false, false, true, true, true};
    for (int type = 0; type < 6; ++type) {
        vello::SecurityContext* const context = contexts.make(type, 10, "movie", movie->getHandle());
        auto* codeContext = new (gc()) PlayerCodeContext(libraries.libraryEnv, toplevel(), context);
        bool answer = !trusted[type];
        ExceptionRecord* failure = core.callInFrame(codeContext, [&] {
            EXPECT_EQ(toplevel()->getCurrentSecurityContext(), context);
            EXPECT_EQ(toplevel()->getCurrentScriptPlayer(), movie);
            EXPECT_EQ(toplevel()->getCurrentDomainEnv(), libraries.libraryEnv);
            answer = toplevel()->isCallerTrusted();
        });
        EXPECT_EQ(failure, nullptr) << type;
        EXPECT_EQ(answer, trusted[type]) << type;
    }
}

TEST_F(PlayerToplevelTest, TheOwnerMovieIsHeldWeaklyAndThePoolAndStartAreKept)
{
    EXPECT_EQ(toplevel()->getPlayerPool(), core.playerGlobalPool());
    EXPECT_LE(toplevel()->startTime(), Gelmo::timerMilliseconds64());
    EXPECT_EQ(toplevel()->getOwnerScriptPlayer(), nullptr);
    auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptPlayer(&player);
    toplevel()->setOwnerScriptPlayer(movie);
    EXPECT_EQ(toplevel()->getOwnerScriptPlayer(), movie);
    movie->~ScriptPlayer();
    Gelmo::GCAllocBase::free(movie);
    EXPECT_EQ(toplevel()->getOwnerScriptPlayer(), nullptr) << "a freed movie reads as none";
}

// --- The movie list ---

TEST_F(PlayerToplevelTest, TheMovieListKeepsEachMovieOnceAndGrowsByHalfPast128)
{
    // Movies made here go before the player they name. Only this test's vector (which the
    // collector does not scan) holds them, so no collection runs while they live.
    struct Movies {
        explicit Movies(Gelmo::GC* collector) : collector(collector) { collector->disableCollection(); }
        ~Movies()
        {
            for (vello::ScriptPlayer* movie : list) {
                movie->~ScriptPlayer();
                Gelmo::GCAllocBase::free(movie);
            }
            collector->enableCollection();
        }
        Gelmo::GC* collector;
        std::vector<vello::ScriptPlayer*> list;
    } movies{gc()};
    for (int i = 0; i < 129; ++i)
        movies.list.push_back(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                  vello::ScriptPlayer(&player));
    EXPECT_EQ(toplevel()->scriptPlayerCapacity(), 128u);
    EXPECT_TRUE(toplevel()->addScriptPlayer(movies.list[0]));
    EXPECT_FALSE(toplevel()->addScriptPlayer(movies.list[0])) << "a listed movie is not listed again";
    EXPECT_EQ(toplevel()->scriptPlayerCount(), 1u);
    for (int i = 1; i < 128; ++i)
        ASSERT_TRUE(toplevel()->addScriptPlayer(movies.list[size_t(i)])) << i;
    EXPECT_EQ(toplevel()->scriptPlayerCapacity(), 128u);
    EXPECT_TRUE(toplevel()->addScriptPlayer(movies.list[128]));
    EXPECT_EQ(toplevel()->scriptPlayerCapacity(), 192u);
    EXPECT_EQ(toplevel()->scriptPlayerCount(), 129u);

    EXPECT_TRUE(toplevel()->removeScriptPlayer(movies.list[1]));
    EXPECT_FALSE(toplevel()->removeScriptPlayer(movies.list[1]));
    EXPECT_EQ(toplevel()->scriptPlayerCount(), 128u);
    EXPECT_EQ(toplevel()->scriptPlayerAt(0), movies.list[0]);
    EXPECT_EQ(toplevel()->scriptPlayerAt(1), movies.list[2]) << "later movies move down";
    EXPECT_EQ(toplevel()->scriptPlayerAt(127), movies.list[128]);
}

// --- The player's error classes ---

TEST_F(PlayerToplevelTest, ThePlayersErrorsAreNamedAfterTheirClassesAndCaughtAsErrors)
{
    struct Case {
        uint32_t id;
        const char* name;
    };
    const Case cases[] = {
        {cid::IllegalOperationError, "IllegalOperationError"},
        {cid::StackOverflowError, "StackOverflowError"},
        {cid::ScriptTimeoutError, "ScriptTimeoutError"},
        {cid::InvalidSWFError, "InvalidSWFError"},
    };
    Traits* error = toplevel()->errorClass()->ivtable()->traits();
    for (const Case& c : cases) {
        ClassClosure* cls = toplevel()->getPlayerClass(c.id);
        ASSERT_NE(cls, nullptr) << c.name;
        ScriptObject* made = toplevel()->constructObject(cls, "");
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(messageOf(made->atom()), "") << c.name;
        EXPECT_EQ(idOf(made->atom()), 0) << c.name;
        EXPECT_EQ(text(core.atomToString(toplevel()->getPublicProperty(made->atom(), str("name"))))
                  , c.name) << c.name;
        EXPECT_EQ(text(core.atomToString(made->atom())), c.name) << "toString is Error's";
        // What a catch typed with the class, or with Error, tests.
        EXPECT_TRUE(AvmCore::istype(made->atom(), cls->ivtable()->traits())) << c.name;
        EXPECT_TRUE(AvmCore::istype(made->atom(), error)) << c.name;
    }
    ScriptObject* invalid = toplevel()->constructObject(toplevel()->getPlayerClass(cid::InvalidSWFError), "Si",
                                                        str("m"), 2136);
    EXPECT_EQ(idOf(invalid->atom()), 2136);
    EXPECT_EQ(text(core.atomToString(invalid->atom())), "InvalidSWFError: m");
}

// --- Text engine errors ---

TEST_F(PlayerToplevelTest, TextEngineCodesRaiseOutOfMemoryOrLayoutFailedByTheirKindAlone)
{
    player.attachAvmCore(&core);
    auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptPlayer(&player);
    vello::test::TestSecurityContexts contexts(player);
    vello::SecurityContext* const context = contexts.make(0, 10, "movie", movie->getHandle());
    auto* codeContext = new (gc()) PlayerCodeContext(libraries.libraryEnv, toplevel(), context);
    struct Case {
        uint32_t code;
        int32_t id;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, nullptr},
        {0x1200, 0, nullptr},
        {0x18D0601, 1000, "Error #1000: The system is out of memory."},
        {0xF60607, 2161, "Error #2161: An internal error occured while laying out the text."},
        {0x2360504, 2161, "Error #2161: An internal error occured while laying out the text."},
    };
    for (const Case& c : cases) {
        ExceptionRecord* thrown = core.callInFrame(codeContext, [&] { cts::throwTextEngineError(c.code, player); });
        if (c.id == 0) {
            EXPECT_EQ(thrown, nullptr) << std::hex << c.code;
            continue;
        }
        ASSERT_NE(thrown, nullptr) << std::hex << c.code;
        EXPECT_EQ(classOf(thrown->atom()), "Error") << std::hex << c.code;
        EXPECT_EQ(idOf(thrown->atom()), c.id) << std::hex << c.code;
        EXPECT_EQ(messageOf(thrown->atom()), c.message) << std::hex << c.code;
    }
    player.attachAvmCore(nullptr);
}

// --- Security errors by reason ---

TEST_F(PlayerToplevelTest, ReasonCodesRaiseTheirSecurityErrorsWithTheirArguments)
{
    const char* const api = "navigateToURL";
    const char* const caller = "http://a.test/caller.swf";
    const char* const target = "https://b.test:8080/page";
    struct Case {
        int32_t code;
        int32_t id;
        const char* message;
    };
    const Case cases[] = {
        {2, 2193, "Security sandbox violation: navigateToURL: http://a.test/caller.swf cannot access "
                  "https://b.test:8080/page."},
        {3, 2122, "Security sandbox violation: navigateToURL: http://a.test/caller.swf cannot access "
                  "https://b.test:8080/page. A policy file is required, but the checkPolicyFile flag was not set "
                  "when this media was loaded."},
        {4, 2123, "Security sandbox violation: navigateToURL: http://a.test/caller.swf cannot access "
                  "https://b.test:8080/page. No policy files granted access."},
        {5, 2148, "SWF file http://a.test/caller.swf cannot access local resource https://b.test:8080/page. Only "
                  "local-with-filesystem and trusted local SWF files may access local resources."},
        {6, 2028, "Local-with-filesystem SWF file http://a.test/caller.swf cannot access Internet URL "
                  "https://b.test:8080/page."},
        {7, 2147, "Forbidden protocol in URL https://b.test:8080/page."},
        {8, 2146, "Security sandbox violation: http://a.test/caller.swf cannot call navigateToURL because the "
                  "HTML/container parameter allowNetworking has the value internal."},
        {9, 2156, "Port 8080 may not be accessed using protocol https. Calling SWF was http://a.test/caller.swf."},
        {10, 2169, "The method navigateToURL may not be used for browser scripting.  The URL "
                   "https://b.test:8080/page requested by http://a.test/caller.swf is being ignored.  If you intend "
                   "to call browser script, use navigateToURL instead."},
        {11, 2176, "Certain actions, such as those that display a pop-up window, may only be invoked upon user "
                   "interaction, for example by a mouse click or button press."},
    };
    player.security().m_networkingMode = 1;
    for (const Case& c : cases) {
        ExceptionRecord* thrown =
            thrownBy([&] { toplevel()->throwSecurityErrorForReason(c.code, api, caller, target); });
        ASSERT_NE(thrown, nullptr) << c.code;
        EXPECT_EQ(classOf(thrown->atom()), "SecurityError") << c.code;
        EXPECT_EQ(idOf(thrown->atom()), c.id) << c.code;
        EXPECT_EQ(messageOf(thrown->atom()), "Error #" + std::to_string(c.id) + ": " + c.message) << c.code;
    }
    for (int32_t allowed : {0, 1, 12, -1})
        EXPECT_EQ(thrownBy([&] { toplevel()->throwSecurityErrorForReason(allowed, api, caller, target); }), nullptr)
            << allowed;
}

TEST_F(PlayerToplevelTest, PortRefusalsNameTheProtocolByPrefixAndNullTextsAreEmpty)
{
    struct Case {
        const char* target;
        const char* message;
    };
    const Case cases[] = {
        {"HTTP://b.test/", "Port 80 may not be accessed using protocol http. Calling SWF was ."},
        {"https://b.test/", "Port 443 may not be accessed using protocol https. Calling SWF was ."},
        {"Ftp://b.test:21/", "Port 21 may not be accessed using protocol ftp. Calling SWF was ."},
        // The URL record reads no port of this scheme: its default is named.
        {"rtmp://b.test:1935/", "Port 80 may not be accessed using protocol <unknown>. Calling SWF was ."},
    };
    for (const Case& c : cases) {
        ExceptionRecord* thrown = thrownBy([&] { toplevel()->throwSecurityErrorForReason(9, nullptr, nullptr, c.target); });
        ASSERT_NE(thrown, nullptr) << c.target;
        EXPECT_EQ(messageOf(thrown->atom()), std::string("Error #2156: ") + c.message) << c.target;
    }
}

} // namespace
} // namespace ovrik::test
