// The generated module of the test block gluetest, bound by the execution manager and
// called through the atom invoker the way the core calls methods: a compiled method
// runs its C++ body through its call shim, a native gets its declared defaults through
// its thunk.
#include "vm/core/tests/CoreTestSupport.h"

#include "vm/exec/glue/tests/TestNatives.h"
#include "vm/exec/glue/tests/gluetest_module.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ScopeChain.h"
#include "vm/exec/BaseExecMgr.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/NativeClassEntry.h"
#include "vm/exec/NativeMethodEntry.h"

#include <map>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace gt = ovrik::gluetest;

// Types by their plain name; every class the block names that has no type of its own
// here is a plain object type.
class NamedTypes final : public AbcTypeSystem {
public:
    Traits* findNamedType(PoolObject& pool, uint32_t index, VerifyErrorThrower*) override
    {
        MultinameRecord name;
        pool.parseMultiname(index, name);
        auto it = name.name ? byName.find(coretest::text(name.name)) : byName.end();
        return it == byName.end() ? other : it->second;
    }
    Traits* builtinType(uint8_t byte) const override
    {
        for (const auto& [name, type] : byName) {
            if (uint8_t(type->builtinType()) == byte)
                return type;
        }
        return nullptr;
    }
    Traits* applyTypeParameter(Traits*, Traits*, VerifyErrorThrower*) override { return nullptr; }
    uint8_t builtinTypeOf(const Traits* t) const override
    {
        return !t || t->builtinType() == BuiltinType::None ? 0 : uint8_t(t->builtinType());
    }
    uint8_t kindOf(const Traits* t) const override { return uint8_t(t->kind()); }
    String* printableNameOf(const Traits* t) override { return t->name(); }
    MethodInfo* initialiserOf(const Traits* t) const override { return t->init(); }

    std::map<std::string, Traits*> byName;
    Traits* other = nullptr;
};

class InvokedModuleTest : public coretest::HeapTest {
protected:
    InvokedModuleTest()
    {
        lastNativeCall = {};
        execMgr = BaseExecMgr::create(&core);
        for (uint32_t i = 0; gt::nativeMethods[i].methodId != -1; ++i)
            nativeMethods[gt::nativeMethods[i].methodId] = &gt::nativeMethods[i];
        for (uint32_t i = 0; gt::nativeClasses[i].classId != -1; ++i)
            nativeClasses[gt::nativeClasses[i].classId] = &gt::nativeClasses[i];

        context.gc = gc();
        context.strings = &core.strings();
        context.namespaces = &core.namespaces();
        context.types = &types;
        context.modules = {};
        context.binder = nullptr;
        // The types belong to a first reading, which binds nothing; the methods under
        // test to a second one, bound by the execution manager.
        PoolObject* typesPool = read();
        Traits* object = makeType(typesPool, "Object", BuiltinType::Object, nullptr, sizeof(ScriptObject));
        for (auto [name, builtin] : {std::pair{"int", BuiltinType::Int},
                                     {"uint", BuiltinType::Uint},
                                     {"Number", BuiltinType::Number},
                                     {"Boolean", BuiltinType::Boolean},
                                     {"String", BuiltinType::String},
                                     {"void", BuiltinType::Void}})
            makeType(typesPool, name, builtin, object, sizeof(ScriptObject));
        types.other = makeType(typesPool, "any class", BuiltinType::None, object, sizeof(ScriptObject));
        graphicsTraits = makeType(typesPool, "Graphics", BuiltinType::None, object, sizeof(GraphicsObject));
        dispatcherTraits = makeType(typesPool, "EventDispatcher", BuiltinType::None, object, sizeof(ScriptObject));
        globalTraits = makeType(typesPool, "global", BuiltinType::None, object, sizeof(ScriptObject));
        globalTraits->m_kind = TraitsKind::Script;

        context.binder = execMgr;
        pool = read();
    }

    Traits* makeType(PoolObject* typesPool, const char* name, BuiltinType builtin, Traits* base, size_t nativeSize)
    {
        Traits* t = Traits::newTraits(&core, typesPool, base, uint16_t(nativeSize), uint16_t(nativeSize), nullptr,
                                      TraitsKind::Instance);
        t->m_name = core.internStringLatin1(name);
        t->m_builtinType = builtin;
        t->m_totalSize = uint32_t(nativeSize);
        types.byName[name] = t;
        kept[keptCount++] = t;
        return t;
    }

    PoolObject* read()
    {
        const PoolBindingInfo binding{.abcData = gt::abcData,
                                      .abcLength = gt::abcLength,
                                      .nativeMethods = nativeMethods,
                                      .nativeClasses = nativeClasses,
                                      .nativeMethodCount = gt::methodCount,
                                      .nativeClassCount = gt::classCount,
                                      .module = &gt::moduleEntry,
                                      .methodTable = gt::methodTable,
                                      .methodCount = gt::methodSlotCount};
        AbcBuffer* buffer = new (gc()) AbcBuffer(gt::abcData, gt::abcLength);
        return parseAbcBlock(context, buffer, &readErrors, nullptr, &binding, context.currentApiMask);
    }

    // The environment of method `id`, bound to `type` and run on a scope of that type
    // (whose VTable extends `base` when one is given).
    MethodEnv* envOf(uint32_t id, Traits* type, VTable* base = nullptr)
    {
        ToplevelVerifyErrors thrower(&toplevel);
        MethodInfo* method = pool->methodAt(id);
        method->bindToTraits(type);
        method->resolveTypes(&thrower);
        VTable* vtable = core.newVTable(type, base, &toplevel);
        ScopeChain* scope = ScopeChain::create(gc(), vtable, nullptr, ScopeTypeChain::createEmpty(gc(), type), nullptr,
                                               nullptr);
        MethodEnv* env = MethodEnv::create(gc(), method, scope);
        kept[keptCount++] = env;
        return env;
    }

    ovrik::AvmCore core{gc()};
    coretest::FakeToplevel toplevel{&core};
    NamedTypes types;
    BaseExecMgr* execMgr = nullptr;
    AbcReadContext context;
    AbcVerifyErrorThrower readErrors;
    const NativeMethodEntry* nativeMethods[gt::methodCount] = {};
    const NativeClassEntry* nativeClasses[gt::classCount] = {};
    PoolObject* pool = nullptr;
    Traits* graphicsTraits = nullptr;
    Traits* dispatcherTraits = nullptr;
    Traits* globalTraits = nullptr;
    // Collected objects the fixture holds live in its own words, which are a root.
    const void* kept[32] = {};
    uint32_t keptCount = 0;
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

TEST_F(InvokedModuleTest, CompiledMethodRunsItsBodyThroughTheAtomInvoker)
{
    MethodEnv* env = envOf(gt::mid::area, globalTraits);
    ScriptObject* global = ScriptObject::create(gc(), core.newVTable(globalTraits, nullptr, &toplevel), nullptr);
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

TEST_F(InvokedModuleTest, NativeReceivesItsDefaultsThroughTheAtomInvoker)
{
    MethodEnv* env = envOf(gt::mid::Graphics_lineStyle, graphicsTraits);
    VTable* vtable = core.newVTable(graphicsTraits, nullptr, &toplevel);
    GraphicsObject* graphics = new (gc(), vtable) GraphicsObject(vtable, nullptr);
    kept[keptCount++] = graphics;

    Atom argv[] = {graphics->atom()};
    EXPECT_EQ(env->invokeAtoms(0, argv), undefinedAtom);
    EXPECT_EQ(lastNativeCall.name, "lineStyle");
    EXPECT_EQ(lastNativeCall.args,
              (std::vector<std::string>{"NaN", "0", "1", "false", "\"normal\"", "null", "null", "3"}));

    // Supplied arguments are coerced to their declared types first.
    Atom some[] = {graphics->atom(), makeIntAtom(2), makeIntAtom(255)};
    env->invokeAtoms(2, some);
    EXPECT_EQ(lastNativeCall.args,
              (std::vector<std::string>{"2", "255", "1", "false", "\"normal\"", "null", "null", "3"}));
}

TEST_F(InvokedModuleTest, GeneratedConstructorRunsTheBaseClassConstructor)
{
    ToplevelVerifyErrors thrower(&toplevel);
    graphicsTraits->resolveSignatures(&thrower);
    dispatcherTraits->resolveSignatures(&thrower);
    // The base class's VTable, its constructor a hand-written body that records its call.
    MethodEnv* baseInit = envOf(gt::mid::EventDispatcher_iinit, dispatcherTraits);
    VTable* base = core.newVTable(dispatcherTraits, nullptr, &toplevel);
    base->setInit(baseInit);
    // Graphics's constructor is generated: its slot defaults, then the base's constructor.
    MethodEnv* init = envOf(gt::mid::Graphics_iinit, graphicsTraits, base);
    VTable* vtable = core.newVTable(graphicsTraits, base, &toplevel);
    ScriptObject* object = new (gc(), vtable) GraphicsObject(vtable, nullptr);
    kept[keptCount++] = object;

    Atom argv[] = {object->atom()};
    EXPECT_EQ(init->invokeAtoms(0, argv), undefinedAtom);
    EXPECT_EQ(lastNativeCall.name, "EventDispatcher()");
}

} // namespace
} // namespace ovrik::test
