// The late-bound operations of compiled code over loaded modules: names found along the
// scope chain and among the domain's scripts, for-in and for-each enumeration along
// prototype chains, type application, delete, descendants, and interface calls through
// the class entries of the gluenames block.
#include "vm/exec/glue/tests/LateBoundFixture.h"

#include "vm/core/NamespaceSet.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

using LateBoundTest = LateBoundFixture;

// --- Names ---

TEST_F(LateBoundTest, FindPropertySearchesTheScopesThenTheScriptsOfTheDomain)
{
    bagPrototype->setAtomProperty(str("fromPrototype"), makeIntAtom(1));
    Multiname attribute = publicName("nothere");
    attribute.setAttr(true);
    NamespaceSet* both = NamespaceSet::create(gc(), 2);
    both->setNamespaceAt(0, ns("names.left"));
    both->setNamespaceAt(1, ns("names.right"));
    const Multiname shared(both, core.internStringLatin1("shared"));
    Traits* globalTraits = global->traits();
    // Outer chains: the global object, then a scope of Shape's type or a with-scope.
    const auto outerOf = [&](ScriptObject* second, int32_t withCount) {
        Traits* types[] = {globalTraits, second->traits()};
        ScopeChain* chain = ScopeChain::create(
            gc(), global->vtable(), env->scope()->abcEnv(),
            ScopeTypeChain::createWithScopes(gc(), globalTraits, nullptr, types, withCount, nullptr, nullptr), nullptr,
            nullptr);
        chain->setScope(0, global->atom());
        chain->setScope(1, second->atom());
        return chain;
    };
    ScopeChain* typedOuter = outerOf(shape, 0);
    ScopeChain* withOuter = outerOf(bag, 1);

    struct Case {
        const char* what;
        std::vector<Atom> local;
        int32_t firstWith;  // -1 for none
        const ScopeChain* outer;
        Multiname name;
        bool strict;
        const char* expected;
    };
    const Case cases[] = {
        {"findpropstrict of an undefined name", {global->atom()}, -1, nullptr, publicName("nothere"), true,
         "ReferenceError 1065 nothere"},
        {"findproperty of an undefined name", {global->atom()}, -1, nullptr, publicName("nothere"), false, "global"},
        {"findproperty of an attribute name not found", {global->atom()}, -1, nullptr, attribute, false, "undefined"},
        {"a name two scripts define", {global->atom()}, -1, nullptr, shared, true,
         "ReferenceError 1008 {names.left, names.right}::shared"},
        {"a with-scope whose prototype has the name", {global->atom(), bag->atom()}, 1, nullptr,
         publicName("fromPrototype"), true, "bag"},
        {"a local scope whose type declares the name", {global->atom(), shape->atom(), plain->atom()}, -1, nullptr,
         publicName("width"), true, "shape"},
        {"an outer scope whose type declares the name", {plain->atom()}, -1, typedOuter, publicName("describe"), true,
         "shape"},
        {"an outer with-scope whose prototype has the name", {plain->atom()}, -1, withOuter,
         publicName("fromPrototype"), true, "bag"},
        {"a definition of the domain", {global->atom()}, -1, nullptr, names("top"), true, "global"},
        {"a definition of a script not run yet", {global->atom()}, -1, nullptr,
         Multiname(ns("names.counted"), core.internStringLatin1("runs")), true, "counted global"},
    };
    for (const Case& c : cases) {
        const Atom* base = c.local.data();
        const Atom* withBase = c.firstWith < 0 ? nullptr : base + c.firstWith;
        EXPECT_EQ(outcome([&] {
                      return env->findProperty(c.outer, base, int32_t(c.local.size()), &c.name, c.strict, withBase);
                  }),
                  c.expected)
            << c.what;
    }
    EXPECT_EQ(countedScriptRuns, 1);
    EXPECT_EQ(outcome([&] { return env->findGlobalProperty(global->atom(), &cases[9].name); }), "counted global");
    EXPECT_EQ(countedScriptRuns, 1) << "a script's initialiser runs once";
}

TEST_F(LateBoundTest, TheGlobalStepAndTheChainTestWalkPrototypes)
{
    bagPrototype->setAtomProperty(str("fromPrototype"), makeIntAtom(1));
    toplevel.stringClass()->prototypePtr()->setAtomProperty(str("onStrings"), makeIntAtom(2));
    const Multiname fromPrototype = publicName("fromPrototype");
    const Multiname onStrings = publicName("onStrings");
    const Multiname width = publicName("width");
    struct Case {
        const char* what;
        std::function<Atom()> action;
        const char* expected;
    };
    const Case cases[] = {
        {"a global whose prototype has the name", [&] { return env->findGlobalProperty(bag->atom(), &fromPrototype); },
         "bag"},
        {"a global without it", [&] { return env->findGlobalProperty(shape->atom(), &fromPrototype); }, "null"},
        {"a string global", [&] { return env->findGlobalProperty(str("s"), &onStrings); }, "s"},
        {"a null global", [&] { return env->findGlobalProperty(nullObjectAtom, &fromPrototype); }, "TypeError 1009"},
        {"a declared name", [&] { return env->hasPropertyInChain(shape->atom(), &width); }, "shape"},
        {"a prototype's name", [&] { return env->hasPropertyInChain(bag->atom(), &fromPrototype); }, "bag"},
        {"a string's prototype", [&] { return env->hasPropertyInChain(str("s"), &onStrings); }, "s"},
        {"not found", [&] { return env->hasPropertyInChain(plain->atom(), &fromPrototype); }, "null"},
        {"undefined", [&] { return env->hasPropertyInChain(undefinedAtom, &width); }, "TypeError 1010"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.action), c.expected) << c.what;
}

// --- Enumeration ---

TEST_F(LateBoundTest, ForInWalksOwnPropertiesThenThePrototypes)
{
    bag->setAtomProperty(str("own"), makeIntAtom(1));
    bagPrototype->setAtomProperty(str("inherited"), makeIntAtom(2));
    toplevel.namespaceClass()->prototypePtr()->setAtomProperty(str("onNamespaces"), makeIntAtom(3));
    toplevel.stringClass()->prototypePtr()->setAtomProperty(str("onStrings"), makeIntAtom(4));
    const Atom space = reinterpret_cast<Atom>(ns("urn:x")) | kNamespaceType;
    struct Case {
        const char* what;
        Atom value;
        const char* expected;
    };
    const Case cases[] = {
        {"null", nullObjectAtom, ""},
        {"undefined", undefinedAtom, ""},
        {"an object with a prototype", bag->atom(), "own=1 inherited=2"},
        {"a Namespace", space, "uri=urn:x prefix=undefined onNamespaces=3"},
        {"a string", str("abc"), "onStrings=4"},
        {"an object with none of its own", plain->atom(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forIn(c.value), c.expected) << c.what;
}

TEST_F(LateBoundTest, NamesAndValuesOutsideALoop)
{
    struct Case {
        const char* what;
        std::function<Atom()> action;
        const char* expected;
    };
    const Case cases[] = {
        {"nextname at index 0", [&] { return aotNextName(env, bag->atom(), 0); }, "null string"},
        {"nextvalue at index 0", [&] { return aotNextValue(env, bag->atom(), 0); }, "undefined"},
        {"nextname on null", [&] { return aotNextName(env, nullObjectAtom, 1); }, "TypeError 1009"},
        {"nextvalue on undefined", [&] { return aotNextValue(env, undefinedAtom, 1); }, "TypeError 1010"},
        {"a Namespace's third name", [&] { return aotNextName(env, reinterpret_cast<Atom>(ns("")) | kNamespaceType, 3); },
         "null string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.action), c.expected) << c.what;

    Atom object = bag->atom();
    int32_t index = -1;
    EXPECT_EQ(env->hasnext2(&object, &index), 0);
    EXPECT_EQ(object, bag->atom()) << "a negative index changes nothing";
    EXPECT_EQ(index, -1);
}

// --- Type application, delete, descendants ---

TEST_F(LateBoundTest, TypeApplicationDeleteAndDescendantsOnTheWrongValues)
{
    const Atom shapeClass = classIn(global, gn::slot::Shape)->atom();
    const Multiname width = publicName("width");
    const Multiname describe = publicName("describe");
    const Multiname own = publicName("own");
    toplevel.setProperty(shape->atom(), &width, makeIntAtom(3), shape->vtable());
    bag->setAtomProperty(str("own"), makeIntAtom(1));
    struct Case {
        const char* what;
        std::function<Atom()> action;
        const char* expected;
    };
    const Case cases[] = {
        {"applytype on 5", [&] { return aotApplyTypeAtom(env, makeIntAtom(5), nullObjectAtom); }, "TypeError 1127"},
        {"applytype on null", [&] { return aotApplyTypeAtom(env, nullObjectAtom, nullObjectAtom); }, "TypeError 1127"},
        {"applytype on a class that is not Vector", [&] { return aotApplyTypeAtom(env, shapeClass, shapeClass); },
         "TypeError 1127"},
        {"delete of a declared method", [&] { return env->deleteProperty(shape->atom(), &describe); }, "false"},
        {"delete of a declared slot", [&] { return env->deleteProperty(shape->atom(), &width); }, "false"},
        {"delete of a dynamic property", [&] { return env->deleteProperty(bag->atom(), &own); }, "true"},
        {"delete on a string", [&] { return env->deleteProperty(str("s"), &own); },
         "ReferenceError 1120 own on String"},
        {"delete on null", [&] { return env->deleteProperty(nullObjectAtom, &own); }, "TypeError 1009"},
        {"descendants of a String", [&] { return env->getDescendants(str("s"), &own); }, "TypeError 1016 String"},
        {"descendants of null", [&] { return env->getDescendants(nullObjectAtom, &own); }, "TypeError 1009"},
        {"descendants of undefined", [&] { return env->getDescendants(undefinedAtom, &own); }, "TypeError 1010"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.action), c.expected) << c.what;
    EXPECT_EQ(label(toplevel.getProperty(shape->atom(), &width, shape->vtable())), "3") << "the slot stays";
    EXPECT_FALSE(bag->hasAtomProperty(str("own")));
}

// The Vector class as it will answer type application: with the class the test names.
Atom g_specialised = nullObjectAtom;
class SpecialisingClass final : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    Atom applyTypeArgs(int32_t, Atom*) override { return g_specialised; }
};

TEST_F(LateBoundTest, TypeApplicationOnVectorFillsItsSpecialisationRowOnce)
{
    ClassClosure* vector = classIn(baseGlobal, gb::slot::Vector);
    toplevel.setBuiltinClass(BuiltinClassId::Vector, vector);
    auto* factory = new (gc(), vector->vtable()) SpecialisingClass(vector->vtable());
    keep(factory);
    const auto instanceType = [&](uint32_t slotId) { return classIn(baseGlobal, slotId)->ivtable()->traits(); };
    // The block's generated rows, installed empty by the loader.
    AotVectorSpecialisation* rows = gn::vectorSpecialisations;
    const auto installed = installedVectorSpecialisations();
    EXPECT_NE(std::find(installed.begin(), installed.end(), &gn::moduleEntry.info), installed.end());
    EXPECT_EQ(rows[gn::vec::int_].elementCell, &gb::cells::int_instance);
    EXPECT_EQ(rows[gn::vec::any].elementCell, nullptr);
    EXPECT_EQ(rows[gn::vec::Number].elementCell, &gb::cells::Number_instance);
    for (uint32_t i = 0; i < gn::vectorRowCount; ++i)
        EXPECT_EQ(rows[i].specialised, nullptr) << i;

    const Atom intClass = classIn(baseGlobal, gb::slot::int_)->atom();
    g_specialised = classIn(baseGlobal, gb::slot::Vector_int)->atom();
    EXPECT_EQ(aotApplyType(env, factory->atom(), intClass), atomPtr<ScriptObject>(g_specialised));
    EXPECT_EQ(rows[gn::vec::int_].specialised, instanceType(gb::slot::Vector_int)) << "Vector.<int>";
    EXPECT_EQ(rows[gn::vec::any].specialised, nullptr);
    EXPECT_EQ(rows[gn::vec::Number].specialised, nullptr);

    g_specialised = classIn(baseGlobal, gb::slot::Vector_uint)->atom();
    EXPECT_EQ(aotApplyTypeAtom(env, factory->atom(), intClass), g_specialised);
    EXPECT_EQ(rows[gn::vec::int_].specialised, instanceType(gb::slot::Vector_int)) << "a row is filled once";

    g_specialised = classIn(baseGlobal, gb::slot::Vector_object)->atom();
    aotApplyTypeAtom(env, factory->atom(), nullObjectAtom);
    EXPECT_EQ(rows[gn::vec::any].specialised, instanceType(gb::slot::Vector_object)) << "Vector.<*>";
    EXPECT_EQ(rows[gn::vec::Number].specialised, nullptr);
}

// --- Interface calls ---

int32_t g_entryCalls = 0;
int32_t recordingEntry(uint32_t)
{
    ++g_entryCalls;
    return -1;
}

TEST_F(LateBoundTest, InterfaceCallsEndInTheImplementingEnvironment)
{
    MethodInfo* area = namesPool->methodAt(gn::mid::Shape_area);
    struct Case {
        const char* what;
        ScriptObject* receiver;
    };
    for (const Case& c : {Case{"the implementing class", shape}, Case{"a subclass inheriting it", square}}) {
        lastShapeMethod = nullptr;
        const ArgWord result = aotCallInterface(env, c.receiver, gn::ifn::IShape_area, wordOfInt(2));
        EXPECT_EQ(doubleOfWord(result), 5.0) << c.what;
        ASSERT_NE(lastShapeMethod, nullptr) << c.what;
        EXPECT_EQ(lastShapeMethod, c.receiver->vtable()->methodEnv(gn::disp::Shape_area - 1)) << c.what;
        EXPECT_EQ(lastShapeMethod->method(), area) << c.what;
        EXPECT_EQ(intOfWord(aotCallInterface(env, c.receiver, gn::ifn::IShape_get_sides)), 4) << c.what;
    }

    // The class that implements nothing has no entry.
    EXPECT_EQ(gn::moduleEntry.info.classEntries[gn::cid::Plain], nullptr);
    EXPECT_EQ(plain->traits()->m_classEntry, nullptr);
    EXPECT_EQ(plain->vtable()->classEntry(), nullptr);

    // A table made for a type copies its class entry.
    Traits* recordingType = plainTraits(sizeof(ScriptObject));
    recordingType->m_classEntry = &recordingEntry;
    VTable* recording = newVTable(&core, recordingType, nullptr, &toplevel);
    ScriptObject* answersMinusOne = ScriptObject::create(gc(), recording, nullptr);
    keep(answersMinusOne);
    struct ErrorCase {
        const char* what;
        ScriptObject* receiver;
        const char* expected;
        int32_t entryCalls;
    };
    const ErrorCase errors[] = {
        {"a null receiver", nullptr, "TypeError 1009", 0},
        {"an entry answering -1", answersMinusOne, "TypeError 1006 value", 1},
        {"a class without an entry", plain, "TypeError 1006 value", 0},
    };
    for (const ErrorCase& c : errors) {
        g_entryCalls = 0;
        EXPECT_EQ(outcome([&] {
                      aotCallInterface(env, c.receiver, gn::ifn::IShape_area, wordOfInt(1));
                      return undefinedAtom;
                  }),
                  c.expected)
            << c.what;
        EXPECT_EQ(g_entryCalls, c.entryCalls) << c.what;
    }
}

// --- A module's static state ---

TEST_F(LateBoundTest, OnePoolOfAModuleKeepsItsStaticStateAndASecondLivePoolIsReported)
{
    AbcEnv* first = gn::environmentCell;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pool(), namesPool) << "this core's pool took the cell over";
    AbcEnv::create(&core, namesPool, nullptr);
    EXPECT_EQ(gn::environmentCell, first);
    EXPECT_EQ(consoleText.view(), "") << "a second environment of one pool";

    const PoolBindingInfo binding{.abcData = gn::abcData,
                                  .abcLength = gn::abcLength,
                                  .module = &gn::moduleEntry,
                                  .methodTable = gn::moduleEntry.info.methodTable,
                                  .methodCount = gn::moduleEntry.info.methodCount};
    Domain* other = Domain::create(&core, core.builtinDomain());
    AbcBuffer* buffer = new (gc()) AbcBuffer(gn::abcData, gn::abcLength);
    PoolObject* second = parseAbcBlock(context, buffer, nullptr, other, &binding, context.currentApiMask);
    ASSERT_NE(second, nullptr);
    AbcEnv::create(&core, second, nullptr);
    EXPECT_EQ(gn::environmentCell, first);
    EXPECT_EQ(consoleText.view(),
              "error: compiled module bound to a second live pool; it keeps the first's environment\n");
}

} // namespace
} // namespace ovrik::test
