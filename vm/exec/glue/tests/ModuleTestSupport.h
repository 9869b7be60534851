// The generated modules of the test blocks loaded as the player loads its own: the
// built-in block gluebase first, then gluetest with its native tables, into the core's
// built-in domain; gluegame is read through its stub on demand. The scripts of the first
// two can be prepared to run in a domain environment of the running program's toplevel.
#pragma once

#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "testsupport/CoreTestSupport.h"

#include "vm/exec/glue/tests/gluebase_module.h"
#include "vm/exec/glue/tests/gluegame_module.h"
#include "vm/exec/glue/tests/gluetest_module.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/MethodBinder.h"
#include "vm/abc/NativeClassEntry.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ScopeChain.h"
#include "vm/exec/BaseExecMgr.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/ExecToplevel.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/NativeMethodEntry.h"
#include "vm/exec/ScriptEnv.h"
#include "testsupport/ScriptErrorToplevel.h"

#include <map>
#include <utility>
#include <vector>

namespace ovrik::test {

namespace gb = ovrik::gluebase;
namespace gt = ovrik::gluetest;
namespace gg = ovrik::gluegame;

// The execution manager as the reader sees it: remembers how each method was bound.
class RecordingBinder : public MethodBinder {
public:
    void bindMethod(MethodInfo& method, const MethodEntry* entry) override
    {
        bound[{method.pool(), method.methodId()}] = entry ? *entry : MethodEntry{};
    }
    void signatureResolved(MethodInfo&, const MethodSignature&) override {}

    std::map<std::pair<const PoolObject*, int32_t>, MethodEntry> bound;
};

// The modules' static storage that run time fills once per process: the type cells of
// every class. Each test's core makes its own types, so a test starts with them empty.
// The environment cells need no clearing: a new core's first environment of a module
// takes its cell over.
inline void clearModuleCells()
{
#define TARMO_CLEAR_CELLS(module, name) module::cells::name##_class = module::cells::name##_instance = nullptr;
    TARMO_CLEAR_CELLS(gb, Object)
    TARMO_CLEAR_CELLS(gb, Class)
    TARMO_CLEAR_CELLS(gb, Function)
    TARMO_CLEAR_CELLS(gb, Namespace)
    TARMO_CLEAR_CELLS(gb, Boolean)
    TARMO_CLEAR_CELLS(gb, Number)
    gb::cells::int_class = gb::cells::int_instance = nullptr;
    TARMO_CLEAR_CELLS(gb, uint)
    TARMO_CLEAR_CELLS(gb, String)
    TARMO_CLEAR_CELLS(gb, Array)
    TARMO_CLEAR_CELLS(gb, MethodClosure)
    TARMO_CLEAR_CELLS(gb, Math)
    TARMO_CLEAR_CELLS(gb, Error)
    TARMO_CLEAR_CELLS(gb, RegExp)
    TARMO_CLEAR_CELLS(gb, Date)
    TARMO_CLEAR_CELLS(gb, XML)
    TARMO_CLEAR_CELLS(gb, XMLList)
    TARMO_CLEAR_CELLS(gb, QName)
    TARMO_CLEAR_CELLS(gb, Vector)
    TARMO_CLEAR_CELLS(gb, Vector_object)
    TARMO_CLEAR_CELLS(gb, Vector_int)
    TARMO_CLEAR_CELLS(gb, Vector_uint)
    TARMO_CLEAR_CELLS(gb, Vector_double)
    TARMO_CLEAR_CELLS(gb, IDataInput)
    TARMO_CLEAR_CELLS(gb, IDataOutput)
    TARMO_CLEAR_CELLS(gt, IEventDispatcher)
    TARMO_CLEAR_CELLS(gt, EventDispatcher)
    TARMO_CLEAR_CELLS(gt, Graphics)
    TARMO_CLEAR_CELLS(gt, DisplayObject)
    TARMO_CLEAR_CELLS(gt, Sprite)
    TARMO_CLEAR_CELLS(gt, MovieClip)
    TARMO_CLEAR_CELLS(gt, IBitmapDrawable)
    TARMO_CLEAR_CELLS(gt, Stream)
    TARMO_CLEAR_CELLS(gg, S_23)
    TARMO_CLEAR_CELLS(gg, MainTimeline)
#undef TARMO_CLEAR_CELLS
}

class ModuleTest : public coretest::HeapTest {
protected:
    static constexpr int32_t kApiVersionCount = 1;

    // With `recordBindings` the reader binds methods through a recorder instead of the
    // execution manager.
    explicit ModuleTest(bool recordBindings)
    {
        clearModuleCells();
        // One API version: the blocks' names, the void type's included, are all of it.
        core.setApiInfo(660, kApiVersionCount, {}, {ApiMask(1)});
        execMgr = BaseExecMgr::create(&core);
        context.avmCore = &core;
        context.gc = gc();
        context.strings = &core.strings();
        context.namespaces = &core.namespaces();
        context.binder = recordBindings ? static_cast<MethodBinder*>(&recorder) : execMgr;
        context.types = &core.domainManager();
        context.console = &core.console();
        // The domain matches names by namespace, versions included: the blocks are read
        // for the core's API version.
        context.apiFirstVersion = uint32_t(core.apiVersions().first());
        context.apiVersionCount = kApiVersionCount;
        context.currentApiMask = core.currentApiMask();
        context.modules = {};

        basePool = parseBuiltinAbc(context, gb::bindingInfo(), core.builtinDomain());
        AbcBuffer* buffer = new (gc()) AbcBuffer(gt::abcData, gt::abcLength);
        pool = parseAbcBlock(context, buffer, nullptr, core.builtinDomain(), &gt::bindingInfo(),
                             context.currentApiMask);
        // The game's block comes through its stub: its module is the only one of the table.
        context.modules = aotModuleTable;
    }

    // The game's pool, read through a 24-byte stub of `bytes`.
    PoolObject* readThroughStub(const std::vector<uint8_t>& bytes)
    {
        stubBytes = bytes;
        AbcBuffer* buffer = new (gc()) AbcBuffer(stubBytes.data(), stubBytes.size());
        return parseAbcBlock(context, buffer, nullptr, core.builtinDomain(), nullptr, context.currentApiMask);
    }

    // Prepares the scripts of gluebase, gluetest and, read through its stub, gluegame in
    // a domain environment of the toplevel; none has run yet.
    void prepareScripts()
    {
        std::vector<uint8_t> stub(4, 0);
        stub.insert(stub.end(), gg::moduleEntry.digest, gg::moduleEntry.digest + kAotDigestSize);
        gamePool = readThroughStub(stub);
        domainEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
        domainEnv->setToplevel(&toplevel);
        CodeContext* codeContext = new (gc()) CodeContext(domainEnv, nullptr);
        core.preparePool(basePool, codeContext);
        core.preparePool(pool, codeContext);
        core.preparePool(gamePool, codeContext);
    }
    // The environment of script `index` of `p`, once prepared.
    ScriptEnv* scriptEnv(PoolObject* p, uint32_t index) { return domainEnv->scriptEnvOf(p->scriptTraitsAt(index)->init()); }

    Traits* instanceTraits(uint32_t classIndex) { return pool->classTraitsAt(classIndex)->itraits(); }

    // The VTable of a resolved type.
    VTable* vtableOf(Traits* type, VTable* base = nullptr)
    {
        ToplevelVerifyErrors thrower(&toplevel);
        resolveSignatures(*type, &thrower);
        return newVTable(&core, type, base, &toplevel);
    }

    // A type without trait records whose objects are `nativeSize` bytes, plus `slotBytes`.
    Traits* plainTraits(size_t nativeSize, uint32_t slotBytes = 0)
    {
        Traits* traits = newTraits(&core, nullptr, nullptr, uint16_t(nativeSize), uint16_t(nativeSize), nullptr,
                                           TraitsKind::Singleton);
        traits->m_totalSize = uint32_t(nativeSize) + slotBytes;
        keep(traits);
        return traits;
    }

    // A native object of class T, whose own type only gives its size.
    template <class T>
    T* newObject()
    {
        VTable* vtable = newVTable(&core, plainTraits(sizeof(T)), nullptr, &toplevel);
        T* object = new (gc(), vtable) T(vtable, nullptr);
        keep(object);
        return object;
    }

    // An environment of method `id` of the test block with no scope: enough for thunks
    // and call shims.
    MethodEnv* envOf(uint32_t id)
    {
        auto* env = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) MethodEnv();
        env->m_method = pool->methodAt(id);
        keep(env);
        return env;
    }

    // The environment of method `id` (or of `method`), which the reader bound to its type,
    // run on a scope of `vtable`.
    MethodEnv* envOf(uint32_t id, VTable* vtable) { return envOf(pool->methodAt(id), vtable); }
    MethodEnv* envOf(MethodInfo* method, VTable* vtable)
    {
        ToplevelVerifyErrors thrower(&toplevel);
        method->resolveTypes(&thrower);
        ScopeChain* scope = ScopeChain::create(gc(), vtable, nullptr,
                                               ScopeTypeChain::createEmpty(gc(), vtable->traits()), nullptr, nullptr);
        MethodEnv* env = MethodEnv::create(gc(), method, scope);
        keep(env);
        return env;
    }

    String* string(const char* s) { return core.strings().newStringLatin1(s); }

    // Keeps `p` alive: the fixture's words are a root of the collector.
    void keep(const void* p)
    {
        ASSERT_LT(keptCount, std::size(kept));
        kept[keptCount++] = p;
    }

    ExecCore core{gc()};
    ScriptErrorToplevel toplevel{&core};
    RecordingBinder recorder;
    BaseExecMgr* execMgr = nullptr;
    AbcReadContext context;
    std::vector<uint8_t> stubBytes;
    PoolObject* basePool = nullptr;
    PoolObject* pool = nullptr;
    PoolObject* gamePool = nullptr;
    DomainEnv* domainEnv = nullptr;
    const void* kept[128] = {};
    size_t keptCount = 0;
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

} // namespace ovrik::test
