// Functions, activations, catch scopes and object literals made as compiled code makes
// them, in the running method of Sprite.collect, whose activation has a compiled
// initialiser and whose closures are `each` and `peek`.
#include "vm/exec/glue/tests/ModuleTestSupport.h"

#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/glue/FunctionCreation.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <algorithm>
#include <functional>
#include <string>

namespace ovrik::test {
namespace {

class FunctionCreationTest : public ModuleTest {
protected:
    FunctionCreationTest()
        : ModuleTest(false)
    {
        gt::cells::Sprite_collect_each = gt::cells::Sprite_collect_peek = 0;
        prepareScripts();
        // Running vello.display's script creates Sprite, whose methods get their
        // environments where compiled code finds them.
        const Multiname sprite(ns("vello.display"), core.internStringLatin1("Sprite"));
        aotFindDefinition(scriptEnv(pool, gt::sid::gluetest_trace), &sprite);
        collect = abcEnv()->methodEnvAt(gt::mid::Sprite_collect);
    }

    Namespace* ns(const char* uri)
    {
        return core.internNamespace(
            core.newNamespace(core.internStringLatin1(uri), NamespaceKind::Public, core.currentApiMask()));
    }
    AbcEnv* abcEnv() { return scriptEnv(pool, gt::sid::gluetest_Graphics)->scope()->abcEnv(); }
    Atom name(const char* text) { return stringAtom(core.internStringLatin1(text)); }

    // "VerifyError 1107" for an action that throws, "" otherwise.
    static std::string errorOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const coretest::ScriptError& e) {
            return e.kind + " " + std::to_string(e.id);
        }
        return "";
    }

    MethodEnv* collect = nullptr;
};

TEST_F(FunctionCreationTest, AFunctionSetsItsTypesUpOnceAndClosesOverItsScopes)
{
    ASSERT_NE(collect, nullptr);
    Traits** const scopeCells[] = {&gt::activationTraits[gt::mid::Sprite_collect]};
    Traits* functionType = core.builtinTypes()->type(BuiltinType::Function);
    struct Closure {
        const char* name;
        uint32_t methodId;
        uintptr_t* cell;
        uint32_t withCount;
    };
    const Closure closures[] = {
        {"each", gt::mid::Sprite_collect_each, &gt::cells::Sprite_collect_each, 0},
        {"peek, the activation a with scope", gt::mid::Sprite_collect_peek, &gt::cells::Sprite_collect_peek, 1},
    };
    for (const Closure& c : closures) {
        ScriptObject* activations[] = {aotNewActivation(collect), aotNewActivation(collect)};
        FunctionObject* functions[2] = {};
        for (int i = 0; i < 2; ++i) {
            const Atom scopeValues[] = {activations[i]->atom()};
            functions[i] = aotNewFunction(collect, c.cell, scopeCells, 1, c.withCount, scopeValues, c.methodId);
            keep(functions[i]);
        }

        // The types are set up by the first function alone.
        MethodInfo* method = pool->methodAt(c.methodId);
        ASSERT_EQ(*c.cell & 1, 1u) << c.name;
        EXPECT_EQ(*c.cell, method->declarer()) << c.name;
        const auto* chain = reinterpret_cast<const ScopeTypeChain*>(*c.cell & ~uintptr_t(1));
        const int32_t outer = collect->scope()->scopeTraits()->size();
        EXPECT_EQ(chain->traits(), functionType) << c.name;
        ASSERT_EQ(chain->size(), outer + 1) << c.name;
        EXPECT_EQ(chain->scopeTraits(outer), gt::activationTraits[gt::mid::Sprite_collect]) << c.name;
        EXPECT_EQ(chain->isWithScope(outer), c.withCount == 1) << c.name;

        // Each function has its environment in a chain of its own values; compiled code
        // finds the first one's.
        EXPECT_NE(functions[0], functions[1]) << c.name;
        for (int i = 0; i < 2; ++i) {
            MethodEnv* env = functions[i]->getCallMethodEnv();
            EXPECT_EQ(env->method(), method) << c.name;
            EXPECT_EQ(env->functionObject(), functions[i]) << c.name;
            EXPECT_EQ(env->scope()->scope(outer), activations[i]->atom()) << c.name << " " << i;
            EXPECT_EQ(env->scope()->scope(0), collect->scope()->scope(0)) << c.name << " " << i;
        }
        EXPECT_EQ(abcEnv()->methodEnvAt(c.methodId), functions[0]->getCallMethodEnv()) << c.name;

        // Its prototype names it as constructor, hidden.
        ScriptObject* prototype = functions[0]->prototypePtr();
        ASSERT_NE(prototype, nullptr) << c.name;
        EXPECT_EQ(prototype->getAtomProperty(name("constructor")), functions[0]->atom()) << c.name;
        EXPECT_FALSE(prototype->getAtomPropertyIsEnumerable(name("constructor"))) << c.name;
        EXPECT_EQ(coretest::text(functions[0]->objectDescription()),
                  "[object Function-" + std::to_string(c.methodId) + "]")
            << c.name;
    }
}

TEST_F(FunctionCreationTest, AFunctionRunsOnTheGlobalForNoReceiverAndConstructsPlainObjects)
{
    ScriptObject* activation = aotNewActivation(collect);
    Traits** const scopeCells[] = {&gt::activationTraits[gt::mid::Sprite_collect]};
    const Atom scopeValues[] = {activation->atom()};
    FunctionObject* peek = aotNewFunction(collect, &gt::cells::Sprite_collect_peek, scopeCells, 1, 0, scopeValues,
                                          gt::mid::Sprite_collect_peek);
    keep(peek);
    const Atom global = collect->scope()->scope(0);
    ScriptObject* other = toplevel.objectClass()->createInstance();
    struct Call {
        const char* what;
        Atom receiver;
        Atom runsOn;
    };
    const Call calls[] = {
        {"undefined", undefinedAtom, global},
        {"null", nullObjectAtom, global},
        {"an object", other->atom(), other->atom()},
    };
    for (const Call& c : calls) {
        Atom argv[1] = {c.receiver};
        EXPECT_EQ(peek->call(0, argv), c.runsOn) << c.what;
    }

    // `new peek()`: the body answers the new object, made of Object with peek's
    // prototype as its delegate.
    Atom argv[1] = {undefinedAtom};
    const Atom made = peek->construct(0, argv);
    ASSERT_TRUE(isObject(made));
    EXPECT_EQ(atomPtr<ScriptObject>(made)->getDelegate(), peek->prototypePtr());
    EXPECT_EQ(atomPtr<ScriptObject>(made)->vtable(), toplevel.objectIVTable());
}

TEST_F(FunctionCreationTest, AnActivationRunsItsCompiledInitialiser)
{
    ScriptObject* activation = aotNewActivation(collect);
    EXPECT_EQ(activation->traits(), gt::activationTraits[gt::mid::Sprite_collect]);
    EXPECT_EQ(activation->getDelegate(), nullptr);
    EXPECT_EQ(getSlotAtom(activation, gt::slot::Sprite_collect_seen - 1), makeIntAtom(1)) << "the initialiser ran";
    MethodEnv* init = activation->vtable()->init();
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(abcEnv()->methodEnvAt(gt::mid::Sprite_collect_activationInit), init);

    // Every activation is a new object of the one table.
    ScriptObject* again = aotNewActivation(collect);
    EXPECT_NE(again, activation);
    EXPECT_EQ(again->vtable(), activation->vtable());

    MethodEnv* measure = abcEnv()->methodEnvAt(gt::mid::Sprite_measure);
    ASSERT_NE(measure, nullptr);
    EXPECT_EQ(errorOf([&] { aotNewActivation(measure); }), "VerifyError 1107") << "a method with no activation";
}

TEST_F(FunctionCreationTest, CatchScopes)
{
    ScriptObject* forObject = aotNewCatchScope(collect, core.builtinTypes()->type(BuiltinType::Object));
    EXPECT_EQ(forObject->vtable(), toplevel.objectIVTable());
    EXPECT_EQ(forObject->getDelegate(), toplevel.objectClass()->prototypePtr());
    EXPECT_EQ(forObject->nextNameIndex(0), 0) << "an empty Object";

    // A catch type of the untyped variable e: a type index 0 anywhere in the block.
    const uint8_t* typeField = std::find(pool->blockStart() + 4, pool->blockEnd(), uint8_t(0));
    ASSERT_NE(typeField, pool->blockEnd());
    ToplevelVerifyErrors thrower(&toplevel);
    Traits* catchType = newCatchTraits(&thrower, &core, pool, typeField, core.internStringLatin1("e"),
                                               core.findPublicNamespace());
    keep(catchType);
    ScriptObject* scope = aotNewCatchScope(collect, catchType);
    EXPECT_EQ(scope->traits(), catchType);
    EXPECT_EQ(scope->getDelegate(), nullptr);
    EXPECT_TRUE(scope->vtable()->isLinked());
    storeSlotAtom(scope, 0, makeIntAtom(7));
    EXPECT_EQ(getSlotAtom(scope, 0), makeIntAtom(7));
    EXPECT_NE(aotNewCatchScope(collect, catchType)->vtable(), scope->vtable()) << "a table per scope";
}

TEST_F(FunctionCreationTest, AnObjectLiteralStoresItsLastPairFirst)
{
    // Names as compiled code has them: Strings not interned yet.
    const Atom x = stringAtom(core.newStringLatin1("x"));
    const Atom y = stringAtom(core.newStringLatin1("y"));
    const Atom pairs[] = {x, makeIntAtom(1), y, makeIntAtom(3), x, makeIntAtom(2)};
    ScriptObject* object = collect->newObject(&pairs[std::size(pairs) - 1], 3);
    EXPECT_EQ(object->vtable(), toplevel.objectIVTable());
    EXPECT_EQ(object->getDelegate(), toplevel.objectClass()->prototypePtr());
    EXPECT_EQ(object->getAtomProperty(name("x")), makeIntAtom(1)) << "the first pair's value stays";
    EXPECT_EQ(object->getAtomProperty(name("y")), makeIntAtom(3));
    EXPECT_TRUE(object->getAtomPropertyIsEnumerable(name("x")));

    ScriptObject* empty = collect->newObject(&pairs[0], 0);
    EXPECT_EQ(empty->nextNameIndex(0), 0);
}

} // namespace
} // namespace ovrik::test
