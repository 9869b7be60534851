// The generated modules of the test blocks loaded as the player loads its own: the
// built-in block gluebase first, then gluetest with its native tables, in a test domain
// in which the reader makes their types; gluegame is read through its stub on demand.
#pragma once

#include "vm/abc/tests/TestDomain.h"
#include "vm/core/tests/CoreTestSupport.h"

#include "vm/exec/glue/tests/gluebase_module.h"
#include "vm/exec/glue/tests/gluegame_module.h"
#include "vm/exec/glue/tests/gluetest_module.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/MethodBinder.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/ScopeChain.h"
#include "vm/exec/BaseExecMgr.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/NativeClassEntry.h"
#include "vm/exec/NativeMethodEntry.h"

#include <map>
#include <utility>
#include <vector>

namespace ovrik::test {

namespace gb = ovrik::gluebase;
namespace gt = ovrik::gluetest;
namespace gg = ovrik::gluegame;

// The by-id arrays of a block's native tables, as its loader makes them.
struct NativeArrays {
    NativeArrays(const NativeMethodEntry* methodRows, uint32_t methodSlots, const NativeClassEntry* classRows,
                 uint32_t classSlots)
        : methods(methodSlots, nullptr)
        , classes(classSlots, nullptr)
    {
        for (const NativeMethodEntry* row = methodRows; row->methodId != -1; ++row)
            methods.at(size_t(row->methodId)) = row;
        for (const NativeClassEntry* row = classRows; row->classId != -1; ++row)
            classes.at(size_t(row->classId)) = row;
    }

    PoolBindingInfo bindingOf(const AotModuleEntry& module) const
    {
        return {.abcData = module.info.abcData,
                .abcLength = module.info.abcLength,
                .nativeMethods = methods.data(),
                .nativeClasses = classes.data(),
                .nativeMethodCount = uint32_t(methods.size()),
                .nativeClassCount = uint32_t(classes.size()),
                .module = &module,
                .methodTable = module.info.methodTable,
                .methodCount = module.info.methodCount};
    }

    std::vector<const NativeMethodEntry*> methods;
    std::vector<const NativeClassEntry*> classes;
};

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

class ModuleTest : public coretest::HeapTest {
protected:
    static constexpr int32_t kApiVersionCount = 14;

    // With `recordBindings` the reader binds methods through a recorder instead of the
    // execution manager.
    explicit ModuleTest(bool recordBindings)
    {
        std::vector<ApiMask> compatibility;
        for (int32_t k = 0; k < kApiVersionCount; ++k)
            compatibility.push_back((ApiMask(2) << k) - 1);
        core.setApiInfo(660, kApiVersionCount, {}, std::move(compatibility));
        execMgr = BaseExecMgr::create(&core);
        context.avmCore = &core;
        context.gc = gc();
        context.strings = &core.strings();
        context.namespaces = &core.namespaces();
        context.binder = recordBindings ? static_cast<MethodBinder*>(&recorder) : execMgr;
        context.types = &domain;
        context.console = &core.console();
        context.apiVersionCount = kApiVersionCount;
        context.currentApiMask = 1u << (kApiVersionCount - 1);
        context.modules = {};

        basePool = parseBuiltinAbc(context, baseNatives.bindingOf(gb::moduleEntry), nullptr);
        const PoolBindingInfo binding = testNatives.bindingOf(gt::moduleEntry);
        AbcBuffer* buffer = new (gc()) AbcBuffer(gt::abcData, gt::abcLength);
        pool = parseAbcBlock(context, buffer, nullptr, nullptr, &binding, context.currentApiMask);
        // The game's block comes through its stub: its module is the only one of the table.
        context.modules = aotModuleTable;
    }

    // The game's pool, read through a 24-byte stub of `bytes`.
    PoolObject* readThroughStub(const std::vector<uint8_t>& bytes)
    {
        stubBytes = bytes;
        AbcBuffer* buffer = new (gc()) AbcBuffer(stubBytes.data(), stubBytes.size());
        return parseAbcBlock(context, buffer, nullptr, nullptr, nullptr, context.currentApiMask);
    }

    Traits* instanceTraits(uint32_t classIndex) { return pool->classTraitsAt(classIndex)->itraits(); }

    // The VTable of a resolved type.
    VTable* vtableOf(Traits* type, VTable* base = nullptr)
    {
        ToplevelVerifyErrors thrower(&toplevel);
        type->resolveSignatures(&thrower);
        return core.newVTable(type, base, &toplevel);
    }

    // A type without trait records whose objects are `nativeSize` bytes, plus `slotBytes`.
    Traits* plainTraits(size_t nativeSize, uint32_t slotBytes = 0)
    {
        Traits* traits = Traits::newTraits(&core, nullptr, nullptr, uint16_t(nativeSize), uint16_t(nativeSize), nullptr,
                                           TraitsKind::Singleton);
        traits->m_totalSize = uint32_t(nativeSize) + slotBytes;
        keep(traits);
        return traits;
    }

    // A native object of class T, whose own type only gives its size.
    template <class T>
    T* newObject()
    {
        VTable* vtable = core.newVTable(plainTraits(sizeof(T)), nullptr, &toplevel);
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

    // The environment of method `id`, which the reader bound to its type, run on a scope
    // of `vtable`.
    MethodEnv* envOf(uint32_t id, VTable* vtable)
    {
        ToplevelVerifyErrors thrower(&toplevel);
        pool->methodAt(id)->resolveTypes(&thrower);
        ScopeChain* scope = ScopeChain::create(gc(), vtable, nullptr,
                                               ScopeTypeChain::createEmpty(gc(), vtable->traits()), nullptr, nullptr);
        MethodEnv* env = MethodEnv::create(gc(), pool->methodAt(id), scope);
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

    ovrik::AvmCore core{gc()};
    coretest::FakeToplevel toplevel{&core};
    TestDomain domain{&core};
    RecordingBinder recorder;
    BaseExecMgr* execMgr = nullptr;
    AbcReadContext context;
    NativeArrays baseNatives{gb::nativeMethods, gb::methodCount, gb::nativeClasses, gb::classCount};
    NativeArrays testNatives{gt::nativeMethods, gt::methodCount, gt::nativeClasses, gt::classCount};
    std::vector<uint8_t> stubBytes;
    PoolObject* basePool = nullptr;
    PoolObject* pool = nullptr;
    const void* kept[128] = {};
    size_t keptCount = 0;
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

} // namespace ovrik::test
