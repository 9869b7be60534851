// The generated modules of the test blocks loaded as the player loads its own: the
// built-in block gluebase first, then gluetest with its native tables, then gluegame
// through its stub; the reader makes their types in a test domain and the execution
// manager binds their methods. Then methods run through the atom invoker: a compiled
// method through its call shim, a native through its thunk with its declared defaults.
#include "vm/exec/glue/tests/ModuleTestSupport.h"
#include "vm/exec/glue/tests/TestNatives.h"

#include "vm/abc/AbcEnv.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/Multiname.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"

#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

class LoadedModuleTest : public ModuleTest {
protected:
    LoadedModuleTest()
        : ModuleTest(false)
    {
        lastNativeCall = {};
    }
};

TEST_F(LoadedModuleTest, ReadingStoresTheTypesInTheModulesStaticTables)
{
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->module(), &gt::moduleEntry);
    for (uint32_t k = 0; k < gt::scriptCount; ++k)
        EXPECT_EQ(gt::scriptTraits[k], pool->scriptTraitsAt(k)) << "script " << k;
    EXPECT_NE(gt::activationTraits[gt::mid::Sprite_collect], nullptr);
    EXPECT_EQ(gt::activationTraits[gt::mid::Sprite_measure], nullptr);
    for (uint32_t k = 0; k < gb::scriptCount; ++k)
        EXPECT_EQ(gb::scriptTraits[k], basePool->scriptTraitsAt(k)) << "built-in script " << k;
}

TEST_F(LoadedModuleTest, CompiledMethodRunsItsBodyThroughTheAtomInvoker)
{
    VTable* globalVTable = vtableOf(pool->scriptTraitsAt(gt::sid::gluetest_trace));
    MethodEnv* env = envOf(gt::mid::area, globalVTable);
    ScriptObject* global = ScriptObject::create(gc(), globalVTable, nullptr);
    struct Case {
        const char* what;
        std::vector<Atom> args;
        std::vector<std::string> recorded;
        double result;
    };
    const Case cases[] = {
        {"with the optional argument left out", {allocDoubleAtom(gc(), 2.5)}, {"2.5", "2"}, 5},
        {"with every argument", {makeIntAtom(3), makeIntAtom(4)}, {"3", "4"}, 12},
    };
    for (const Case& c : cases) {
        std::vector<Atom> argv = {global->atom()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Atom result = env->invokeAtoms(int32_t(c.args.size()), argv.data());
        EXPECT_EQ(lastNativeCall.name, "area") << c.what;
        EXPECT_EQ(lastNativeCall.args, c.recorded) << c.what;
        ASSERT_TRUE(isNumber(result)) << c.what;
        EXPECT_EQ(atomNumber(result), c.result) << c.what;
    }
}

TEST_F(LoadedModuleTest, NativeReceivesItsDefaultsThroughTheAtomInvoker)
{
    MethodEnv* env = envOf(gt::mid::Graphics_lineStyle, vtableOf(instanceTraits(gt::cid::Graphics)));
    GraphicsObject* graphics = newObject<GraphicsObject>();

    Atom none[] = {graphics->atom()};
    EXPECT_EQ(env->invokeAtoms(0, none), undefinedAtom);
    EXPECT_EQ(lastNativeCall.name, "lineStyle");
    EXPECT_EQ(lastNativeCall.args,
              (std::vector<std::string>{"NaN", "0", "1", "false", "\"normal\"", "null", "null", "3"}));

    // Supplied arguments are coerced to their declared types first.
    Atom some[] = {graphics->atom(), makeIntAtom(2), makeIntAtom(255)};
    env->invokeAtoms(2, some);
    EXPECT_EQ(lastNativeCall.args,
              (std::vector<std::string>{"2", "255", "1", "false", "\"normal\"", "null", "null", "3"}));
}

TEST_F(LoadedModuleTest, GeneratedConstructorRunsTheBaseClassConstructor)
{
    // EventDispatcher's constructor is a hand-written body that records its call;
    // Sprite's is generated (no slots to store), and runs its base's.
    VTable* dispatcher = vtableOf(instanceTraits(gt::cid::EventDispatcher));
    dispatcher->setInit(envOf(gt::mid::EventDispatcher_iinit, dispatcher));
    VTable* display = vtableOf(instanceTraits(gt::cid::DisplayObject), dispatcher);
    display->setInit(envOf(gt::mid::DisplayObject_iinit, display));
    VTable* sprite = vtableOf(instanceTraits(gt::cid::Sprite), display);
    MethodEnv* init = envOf(gt::mid::Sprite_iinit, sprite);
    // Sprite's type is sized by its native class row.
    ScriptObject* object = new (gc(), sprite) SpriteObject(sprite, nullptr);

    Atom argv[] = {object->atom()};
    EXPECT_EQ(init->invokeAtoms(0, argv), undefinedAtom);
    EXPECT_EQ(lastNativeCall.name, "EventDispatcher()") << "through DisplayObject's generated constructor";
}

TEST_F(LoadedModuleTest, CreatedClassesCarryTheirClassEntriesIntoTheirVTables)
{
    prepareScripts();
    // Stream's script makes the event dispatcher's and, for its interface, the display
    // classes' script run first.
    const Multiname stream(core.internNamespace(core.newNamespace(core.internStringLatin1("vello.utils"),
                                                                  NamespaceKind::Public, core.currentApiMask())),
                           core.internStringLatin1("Stream"));
    aotFindDefinition(scriptEnv(pool, gt::sid::gluetest_trace), &stream);
    struct Case {
        const char* what;
        uint32_t classIndex;
        AotClassEntry entry;
    };
    const Case cases[] = {
        {"a class implementing the listener methods", gt::cid::EventDispatcher,
         gt::moduleEntry.info.classEntries[gt::cid::EventDispatcher]},
        {"a class implementing the data interfaces", gt::cid::Stream, gt::moduleEntry.info.classEntries[gt::cid::Stream]},
        {"a class implementing no interface method", gt::cid::Graphics, nullptr},
        {"an interface", gt::cid::IEventDispatcher, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(instanceTraits(c.classIndex)->m_classEntry, c.entry) << c.what;

    // What a compiled interface call does: ask the receiver's VTable.
    ScriptObject* events = scriptEnv(pool, gt::sid::gluetest_IEventDispatcher)->global();
    auto* dispatcher = atomPtr<ClassClosure>(getSlotAtom(events, gt::slot::EventDispatcher - 1));
    AotClassEntry entry = dispatcher->ivtable()->classEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(gt::ifn::IEventDispatcher_addEventListener), 6);
    EXPECT_EQ(entry(34), -1);
    EXPECT_EQ(entry(40), -1);
}

TEST_F(LoadedModuleTest, AModuleEnvironmentForgetsLazyValuesOfAnotherCollector)
{
    const AotModuleInfo& info = gt::moduleEntry.info;
    const auto computed = [&](uint32_t index) { return info.lazyEvalPointers[index] == &info.lazyEvalValues[index]; };
    {
        // An earlier core computed a value in its own collector.
        Gelmo::GC earlier(Gelmo::GCHeap::instance(), 3);
        lazyValuesOf(&earlier, info).compute(envOf(gt::mid::area), gt::str::dent);
        ASSERT_TRUE(computed(gt::str::dent));

        AbcEnv::create(&core, pool, nullptr);
        EXPECT_FALSE(computed(gt::str::dent)) << "compiled code would read the other collector's object";
    }
    // Compiled code of the environment the module's cell records, this core's.
    MethodEnv* env = envOf(gt::mid::area);
    env->m_scope = ScopeChain::create(gc(), nullptr, *info.environmentCell, ScopeTypeChain::createEmpty(gc(), nullptr),
                                      nullptr, nullptr);
    const uintptr_t dent = readLazyValue(env, info, gt::str::dent);
    EXPECT_EQ(coretest::text(reinterpret_cast<String*>(dent)), "dent");
    EXPECT_TRUE(computed(gt::str::dent));
    EXPECT_EQ(lazyValuesOf(gc(), info).valueWords()[gt::str::dent], dent) << "this collector's table holds it";
    releaseLazyValues(info);
}

TEST_F(LoadedModuleTest, ADefinitionValueIsTheGlobalOfTheScriptFoundByItsPoolName)
{
    prepareScripts();
    const AotModuleInfo& info = gt::moduleEntry.info;
    MethodEnv* env = scriptEnv(pool, gt::sid::gluetest_trace);
    struct Case {
        uint32_t value;
        const char* name;
        ScriptEnv* script;
    };
    const Case cases[] = {{gt::def::Math, "Math", scriptEnv(basePool, gb::sid::gluebase)},
                          {gt::def::Sprite, "Sprite", scriptEnv(pool, gt::sid::gluetest_Graphics)}};
    for (const Case& c : cases) {
        const uintptr_t first = readLazyValue(env, info, c.value);
        EXPECT_EQ(first, reinterpret_cast<uintptr_t>(c.script->global())) << c.name;
        EXPECT_NE(first, 0u) << c.name;
        EXPECT_EQ(readLazyValue(env, info, c.value), first) << c.name;
    }
    releaseLazyValues(info);
}

TEST_F(LoadedModuleTest, TheGameModulesFirstEnvironmentFillsItsNameRecords)
{
    std::vector<uint8_t> stub(4, 0);
    stub.insert(stub.end(), gg::moduleEntry.digest, gg::moduleEntry.digest + kAotDigestSize);
    PoolObject* game = readThroughStub(stub);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->module(), &gg::moduleEntry);
    EXPECT_EQ(gg::scriptTraits[gg::sid::gluegame_MainTimeline], game->scriptTraitsAt(gg::sid::gluegame_MainTimeline));

    AbcEnv* first = AbcEnv::create(&core, game, nullptr);
    EXPECT_EQ(gg::environmentCell, first);
    EXPECT_GE(first->methodEnvCount(), gg::methodSlotCount);
    Multiname* const* records = gg::moduleEntry.info.staticMultinames;
    const std::pair<uint32_t, const char*> named[] = {
        {gg::mn::cepillo, "cepillo"}, {gg::mn::text, "text"}, {gg::mn::gotoAndPlay, "gotoAndPlay"}};
    for (const auto& [id, expected] : named) {
        const Multiname* name = records[id];
        EXPECT_EQ(coretest::text(name->getName()), expected);
        EXPECT_TRUE(name->isNsset()) << expected;
        EXPECT_FALSE(name->isRuntimeName()) << expected;
    }

    // The name computed at run time (this["dent" + n]): no name of its own, searched for
    // in the same open namespaces as the game's other late-bound names.
    const Multiname* computed = records[gg::mn::runtimeName];
    EXPECT_TRUE(computed->isRuntimeName());
    EXPECT_FALSE(computed->isRuntimeNamespace());
    EXPECT_FALSE(computed->isAttr());
    EXPECT_EQ(computed->getName(), nullptr);
    ASSERT_TRUE(computed->isNsset());
    EXPECT_EQ(computed->getNsset(), records[gg::mn::cepillo]->getNsset());
    struct Member {
        NamespaceKind kind;
        const char* uri;
    };
    const Member open[] = {{NamespaceKind::Public, "brisola"}, {NamespaceKind::PackageInternal, "brisola"},
                           {NamespaceKind::Public, ""}};
    const NamespaceSet* set = computed->getNsset();
    ASSERT_EQ(set->count(), std::size(open));
    for (uint32_t i = 0; i < std::size(open); ++i) {
        EXPECT_EQ(set->namespaceAt(i)->getKind(), open[i].kind) << "member " << i;
        EXPECT_EQ(coretest::text(set->namespaceAt(i)->getURI()), open[i].uri) << "member " << i;
    }
    AbcEnv* second = AbcEnv::create(&core, game, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(gg::environmentCell, first) << "a later environment leaves the cell alone";
}

// Compiled code of one block calls a method of a block it builds on through the
// environment that block's first ABC environment keeps under the method's id.
TEST_F(LoadedModuleTest, AnotherBlocksMethodIsFoundThroughItsModulesEnvironment)
{
    const AotModuleInfo& info = gg::moduleEntry.info;
    AotModuleInfo withoutCell;
    EXPECT_EQ(aotModuleCalleeEnv(withoutCell, 0), nullptr) << "a module without a cell";
    gg::environmentCell = nullptr;
    EXPECT_EQ(aotModuleCalleeEnv(info, 0), nullptr) << "no environment of the block yet";

    std::vector<uint8_t> stub(4, 0);
    stub.insert(stub.end(), gg::moduleEntry.digest, gg::moduleEntry.digest + kAotDigestSize);
    PoolObject* game = readThroughStub(stub);
    ASSERT_NE(game, nullptr);
    AbcEnv* first = AbcEnv::create(&core, game, nullptr);
    ASSERT_EQ(gg::environmentCell, first);
    EXPECT_EQ(aotModuleCalleeEnv(info, 1), nullptr) << "no class holding the method is made";
    MethodEnv method;
    first->setMethodEnv(1, &method);
    EXPECT_EQ(aotModuleCalleeEnv(info, 1), &method);
    EXPECT_EQ(aotModuleCalleeEnv(info, first->methodEnvCount()), nullptr) << "an id past the block's";
    first->setMethodEnv(1, nullptr);
}

} // namespace
} // namespace ovrik::test
