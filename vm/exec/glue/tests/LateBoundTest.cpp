// The late-bound operations of compiled code over loaded modules: names found along the
// scope chain and among the domain's scripts, for-in and for-each enumeration along
// prototype chains, type application, delete, descendants, and interface calls through
// the class entries of the gluenames block.
#include "vm/exec/glue/tests/ModuleTestSupport.h"
#include "vm/exec/glue/tests/NamesBodies.h"
#include "vm/exec/glue/tests/gluenames_module.h"

#include "vm/abc/Domain.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/glue/Aot.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace gn = ovrik::gluenames;

class LateBoundTest : public ModuleTest {
protected:
    LateBoundTest()
        : ModuleTest(false)
    {
        countedScriptRuns = 0;
        lastShapeMethod = nullptr;
        const PoolBindingInfo binding{.abcData = gn::abcData,
                                      .abcLength = gn::abcLength,
                                      .module = &gn::moduleEntry,
                                      .methodTable = gn::moduleEntry.info.methodTable,
                                      .methodCount = gn::moduleEntry.info.methodCount};
        AbcBuffer* buffer = new (gc()) AbcBuffer(gn::abcData, gn::abcLength);
        namesPool = parseAbcBlock(context, buffer, nullptr, core.builtinDomain(), &binding, context.currentApiMask);
        prepareScripts();
        core.preparePool(namesPool, new (gc()) CodeContext(domainEnv, nullptr));
        env = scriptEnv(namesPool, gn::sid::script3);

        // The core classes come from the small built-in block; the toplevel keeps those
        // whose prototypes give primitive values their properties.
        const Multiname stringName = publicName("String");
        ScriptObject* base = aotFindDefinition(env, &stringName);
        const std::pair<BuiltinClassId, uint32_t> primitives[] = {{BuiltinClassId::String, gb::slot::String},
                                                                  {BuiltinClassId::Namespace, gb::slot::Namespace},
                                                                  {BuiltinClassId::Number, gb::slot::Number},
                                                                  {BuiltinClassId::Boolean, gb::slot::Boolean}};
        for (const auto& [id, slotId] : primitives)
            toplevel.setBuiltinClass(id, classIn(base, slotId));
        // The null checks raise through the TypeError class; Error stands for it.
        toplevel.setBuiltinClass(BuiltinClassId::TypeError, classIn(base, gb::slot::Error));

        const Multiname shapeName = names("Shape");
        global = aotFindDefinition(env, &shapeName);
        shape = classIn(global, gn::slot::Shape)->createInstance();
        square = classIn(global, gn::slot::Square)->createInstance();
        bag = classIn(global, gn::slot::Bag)->createInstance();
        plain = classIn(global, gn::slot::Plain)->createInstance();
        bagPrototype = classIn(global, gn::slot::Bag)->prototypePtr();
        core.console().setOutputStream(&consoleText);
    }
    ~LateBoundTest() override { core.console().setOutputStream(nullptr); }

    static ClassClosure* classIn(ScriptObject* g, uint32_t slotId)
    {
        return atomPtr<ClassClosure>(getSlotAtom(g, slotId - 1));
    }
    Namespace* ns(const char* uri)
    {
        return core.internNamespace(
            core.newNamespace(core.internStringLatin1(uri), NamespaceKind::Public, core.currentApiMask()));
    }
    Multiname publicName(const char* name) { return Multiname(ns(""), core.internStringLatin1(name)); }
    Multiname names(const char* name) { return Multiname(ns("names"), core.internStringLatin1(name)); }
    Atom str(const char* text) { return reinterpret_cast<Atom>(core.internStringLatin1(text)) | kStringType; }

    std::string label(Atom a)
    {
        const std::pair<Atom, const char*> known[] = {{global->atom(), "global"}, {shape->atom(), "shape"},
                                                      {square->atom(), "square"}, {bag->atom(), "bag"},
                                                      {plain->atom(), "plain"}};
        for (const auto& [atom, text] : known) {
            if (a == atom)
                return text;
        }
        if (ScriptObject* counted = scriptEnv(namesPool, gn::sid::script0)->global(); counted && a == counted->atom())
            return "counted global";
        if (isUndefined(a))
            return "undefined";
        if (isNull(a))
            return a == nullStringAtom ? "null string" : "null";
        if (isBoolean(a))
            return a == trueAtom ? "true" : "false";
        if (isInteger(a))
            return std::to_string(atomGetInt(a));
        if (isString(a))
            return coretest::text(atomPtr<String>(a));
        return "object";
    }

    // The result as `label` prints it, or "TypeError 1009 ..." for an error.
    std::string outcome(const std::function<Atom()>& action)
    {
        try {
            return label(action());
        } catch (const coretest::ScriptError& e) {
            return e.kind + " " + std::to_string(e.id) + (e.arg1.empty() ? "" : " " + e.arg1) +
                   (e.arg2.empty() ? "" : " on " + e.arg2);
        }
    }

    // A for-in loop over `value` as compiled code runs it: "name=value" per property.
    std::string forIn(Atom value)
    {
        std::string text;
        Atom object = value;
        int32_t index = 0;
        while (aotHasNext2(env, object, index, &index, &object)) {
            text += (text.empty() ? "" : " ") + label(aotNextName(env, object, index)) + "=" +
                    label(aotNextValue(env, object, index));
        }
        EXPECT_EQ(object, nullObjectAtom) << "the loop ends on null";
        EXPECT_EQ(index, 0);
        return text;
    }

    PoolObject* namesPool = nullptr;
    ScriptEnv* env = nullptr;
    ScriptObject* global = nullptr;
    ScriptObject* shape = nullptr;
    ScriptObject* square = nullptr;
    ScriptObject* bag = nullptr;
    ScriptObject* plain = nullptr;
    ScriptObject* bagPrototype = nullptr;
    StringOutputStream consoleText;
};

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
