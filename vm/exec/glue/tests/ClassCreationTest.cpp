// Classes created by the scripts of the test blocks as compiled code creates them: types
// set up once and reused, the scripts of implemented interfaces run first, native class
// factories, class initialisers, prototypes, the base checks, definitions found by name
// (and their scripts run once), and the activations of a class's methods.
#include "vm/exec/glue/tests/ModuleTestSupport.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/exec/glue/tests/TestNatives.h"

#include "vm/abc/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/glue/ClassCreation.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class ClassCreationTest : public ModuleTest {
protected:
    ClassCreationTest()
        : ModuleTest(false)
    {
        classInitialisersRun.clear();
        prepareScripts();
    }

    Namespace* ns(const char* uri)
    {
        return core.internNamespace(
            core.newNamespace(core.internStringLatin1(uri), NamespaceKind::Public, core.currentApiMask()));
    }
    // Looks a definition up from the code of gluetest's entry script.
    ScriptObject* find(const Multiname& name) { return aotFindDefinition(scriptEnv(pool, gt::sid::gluetest_trace), &name); }
    ScriptObject* find(const char* uri, const char* name) { return find(Multiname(ns(uri), core.internStringLatin1(name))); }
    static ClassClosure* classIn(ScriptObject* global, uint32_t slotId)
    {
        return atomPtr<ClassClosure>(getSlotAtom(global, slotId - 1));
    }
    ScriptObject* globalOf(PoolObject* p, uint32_t script) { return scriptEnv(p, script)->global(); }

    // "ReferenceError 1065 ..." for an action that throws, "" otherwise.
    static std::string errorOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const coretest::ScriptError& e) {
            return e.kind + " " + std::to_string(e.id) + (e.arg1.empty() ? "" : " " + e.arg1);
        }
        return "";
    }
};

TEST_F(ClassCreationTest, AClassMadeAgainReusesItsTypesAndRunsItsInitialiserAgain)
{
    ClassClosure* first = classIn(find("brisola", "S_23"), gg::slot::S_23);
    Traits* ctraits = gamePool->classTraitsAt(gg::cid::S_23);
    EXPECT_EQ(gg::cells::S_23_class, ctraits);
    EXPECT_EQ(gg::cells::S_23_instance, ctraits->itraits());
    EXPECT_EQ(ctraits->itraits()->m_classEntry, gg::moduleEntry.info.classEntries[gg::cid::S_23]);
    ASSERT_NE(ctraits->m_declaringScope, nullptr);
    EXPECT_EQ(classInitialisersRun, std::vector<ScriptObject*>{first});

    // Again, the way the script made it: the same scopes and base (MovieClip, the last).
    const ScopeTypeChain* classChain = ctraits->m_declaringScope;
    const ScopeTypeChain* instanceChain = ctraits->itraits()->m_declaringScope;
    const ScopeChain* scope = first->vtable()->init()->scope();
    std::vector<Atom> values;
    for (uint32_t i = 0; i < gg::cells::S_23_scopesCount; ++i)
        values.push_back(scope->scope(int32_t(i)));
    ClassClosure* second = aotNewClass(scriptEnv(gamePool, gg::sid::gluegame_S_23), &gg::cells::S_23_class,
                                       &gg::cells::S_23_instance, gg::cells::S_23_scopes, gg::cells::S_23_scopesCount,
                                       values.data(), uintptr_t(atomPtr<ClassClosure>(values.back())), gg::cid::S_23);
    EXPECT_NE(second, first);
    EXPECT_NE(second->ivtable(), first->ivtable());
    EXPECT_EQ(second->ivtable()->traits(), first->ivtable()->traits());
    EXPECT_EQ(ctraits->m_declaringScope, classChain) << "the types are set up once";
    EXPECT_EQ(ctraits->itraits()->m_declaringScope, instanceChain);
    EXPECT_EQ(classInitialisersRun, (std::vector<ScriptObject*>{first, second}));
}

TEST_F(ClassCreationTest, TheScriptOfAnImplementedInterfaceRunsFirst)
{
    // Stream's bases come from another script; only its interface is in vello.display.
    ASSERT_EQ(globalOf(pool, gt::sid::gluetest_Graphics), nullptr);
    classIn(find("vello.utils", "Stream"), gt::slot::Stream);
    ScriptObject* display = globalOf(pool, gt::sid::gluetest_Graphics);
    ASSERT_NE(display, nullptr);
    EXPECT_NE(classIn(display, gt::slot::IBitmapDrawable), nullptr);
}

TEST_F(ClassCreationTest, ClassObjectsComeFromTheirFactoriesWithLinkedPrototypes)
{
    ScriptObject* display = find("vello.display", "Graphics");
    ScriptObject* events = globalOf(pool, gt::sid::gluetest_IEventDispatcher);
    auto* graphics = dynamic_cast<GraphicsClass*>(classIn(display, gt::slot::Graphics));
    ASSERT_NE(graphics, nullptr) << "the native class row's factory made it";
    EXPECT_EQ(graphics->m_generation, 7u);

    ClassClosure* dispatcher = classIn(events, gt::slot::EventDispatcher);
    ClassClosure* displayObject = classIn(display, gt::slot::DisplayObject);
    ScriptObject* prototype = displayObject->prototypePtr();
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->getDelegate(), dispatcher->prototypePtr()) << "its base's prototype";
    const Atom constructor = stringAtom(core.constants().constructor);
    EXPECT_EQ(prototype->getAtomProperty(constructor), displayObject->atom());
    EXPECT_FALSE(prototype->getAtomPropertyIsEnumerable(constructor));
    EXPECT_EQ(displayObject->getDelegate(), toplevel.classClass()->prototypePtr());
    // Instance methods see the class just past its own scopes.
    const ScopeChain* instanceScope = displayObject->ivtable()->init()->scope();
    EXPECT_EQ(instanceScope->scope(instanceScope->capacity() - 1), displayObject->atom());
}

TEST_F(ClassCreationTest, AClassNeedsItsOwnBase)
{
    ScriptObject* display = find("vello.display", "Graphics");
    ClassClosure* graphics = classIn(display, gt::slot::Graphics);
    Traits* sprite = pool->classTraitsAt(gt::cid::Sprite);
    MethodEnv* env = scriptEnv(pool, gt::sid::gluetest_Graphics);
    EXPECT_EQ(errorOf([&] { env->newClass(sprite, nullptr, env->scope(), nullptr); }), "TypeError 1009");
    EXPECT_EQ(errorOf([&] { env->newClass(sprite, graphics, env->scope(), nullptr); }), "VerifyError 1108");
}

TEST_F(ClassCreationTest, FindingADefinitionRunsItsScriptOnce)
{
    ScriptObject* game = find("brisola", "S_23");
    EXPECT_EQ(game, globalOf(gamePool, gg::sid::gluegame_S_23));
    EXPECT_EQ(find("brisola", "S_23"), game);
    EXPECT_EQ(classInitialisersRun.size(), 1u) << "the script ran once";

    NamespaceSet* both = NamespaceSet::create(gc(), 2);
    both->setNamespaceAt(0, ns("vello.events"));
    both->setNamespaceAt(1, ns("vello.display"));
    const Multiname ambiguous(both, core.internStringLatin1("tint"));
    EXPECT_EQ(errorOf([&] { find(ambiguous); }), "ReferenceError 1008 {vello.events, vello.display}::tint");
    EXPECT_EQ(errorOf([&] { find("vello.display", "Nothing"); }), "ReferenceError 1065 vello.display::Nothing");
}

TEST_F(ClassCreationTest, AnActivationGetsItsCompiledInitialiserAndItsDeclaringScope)
{
    find("vello.display", "Sprite");
    MethodInfo* collect = pool->methodAt(gt::mid::Sprite_collect);
    Traits* activation = gt::activationTraits[gt::mid::Sprite_collect];
    ASSERT_NE(activation, nullptr);
    MethodInfo* init = activation->init();
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->methodId(), int32_t(gt::mid::Sprite_collect_activationInit));
    EXPECT_EQ(init->declaringTraits(), activation);
    EXPECT_EQ(init->implementationWord(kImplementationWord),
              reinterpret_cast<const void*>(gt::methodTable[gt::mid::Sprite_collect_activationInit]));
    ASSERT_NE(activation->m_declaringScope, nullptr);
    EXPECT_EQ(collect->activation(), reinterpret_cast<uintptr_t>(activation->m_declaringScope) | 1);

    // The declaring type's chain is copied for the activation, unless it already is the
    // activation's.
    Traits* sprite = instanceTraits(gt::cid::Sprite);
    struct Case {
        const char* what;
        ScopeTypeChain* declaring;
        bool shared;
    };
    const Case cases[] = {
        {"a chain of the class", ScopeTypeChain::createEmpty(gc(), sprite), false},
        {"a chain of the activation", ScopeTypeChain::createEmpty(gc(), activation), true},
    };
    for (const Case& c : cases) {
        activation->m_declaringScope = nullptr;
        collect->setActivation(reinterpret_cast<uintptr_t>(activation));
        sprite->m_declaringScope = c.declaring;
        prepareActivation(*sprite, collect);
        ASSERT_NE(activation->m_declaringScope, nullptr) << c.what;
        EXPECT_EQ(activation->m_declaringScope->traits(), activation) << c.what;
        EXPECT_EQ(activation->m_declaringScope == c.declaring, c.shared) << c.what;
        EXPECT_EQ(collect->activation(), reinterpret_cast<uintptr_t>(activation->m_declaringScope) | 1) << c.what;
        EXPECT_EQ(activation->init(), init) << c.what << ": the initialiser is made once";
    }
}

} // namespace
} // namespace ovrik::test
