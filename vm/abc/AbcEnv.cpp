#include "vm/abc/AbcEnv.h"

#include "vm/abc/AbcReadContext.h"
#include "vm/abc/MethodBinder.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CodeContext.h"
#include "vm/core/Multiname.h"
#include "vm/core/PrintWriter.h"

#include "memory/GC.h"
#include "memory/GCRoot.h"
#include "platform/Assert.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>

namespace ovrik {
namespace {

// The roots of the modules' environment cells, by cell, with the module of each. A cell
// is static storage the collector does not scan; its root keeps the recorded environment
// alive for as long as compiled code may read it. A root outliving its collector is
// unlinked by the collector and stays inert: the environment it kept is gone with its
// core.
struct CellRoot {
    std::unique_ptr<Gelmo::GCRoot> root;
    // Only a module with a Vector specialisation table, whose rows are static storage
    // of the executable.
    const AotModuleInfo* vectorModule = nullptr;
};

std::map<AbcEnv**, CellRoot>& cellRoots()
{
    static std::map<AbcEnv**, CellRoot> roots;
    return roots;
}

} // namespace

uint32_t AbcEnv::methodEnvCountFor(const PoolObject* pool)
{
    uint32_t count = std::max(pool->methodCount(), 1u);
    const AotModuleEntry* module = pool->module();
    if (!module || !module->info.methodSlotInfo)
        return count;
    for (uint32_t i = 0; i < module->info.methodSlotInfoCount; ++i) {
        const intptr_t slot = module->info.methodSlotInfo[i].envSlot;
        if (slot >= 0)
            count = std::max(count, uint32_t(slot) + 1);
    }
    return count;
}

AbcEnv* AbcEnv::create(AvmCore* core, PoolObject* pool, CodeContext* codeContext)
{
    const uint32_t count = methodEnvCountFor(pool);
    void* memory = core->gc()->allocExtra(sizeof(AbcEnv), size_t(count) * sizeof(MethodEnv*),
                                          Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers |
                                              Gelmo::GCAllocFlags::Finalize);
    AbcEnv* env = ::new (memory) AbcEnv(core, pool, codeContext, count);
    env->recordInModule();
    if (pool->module() && pool->core().binder)
        pool->core().binder->moduleEnvironmentMade(*env);
    return env;
}

AbcEnv::AbcEnv(AvmCore* core, PoolObject* pool, CodeContext* codeContext, uint32_t methodEnvCount)
    : m_pool(pool)
    , m_domainEnv(codeContext ? codeContext->domainEnv() : nullptr)
    , m_codeContext(codeContext)
    , m_core(core)
    , m_methodEnvCount(methodEnvCount)
{
    if (core->debugger()) {
        const size_t methods = std::max(pool->methodCount(), 1u);
        m_invocationCounts = static_cast<uint64_t*>(core->gc()->alloc(methods * sizeof(uint64_t), Gelmo::GCAllocFlags::Zero));
    }
}

MethodEnv* AbcEnv::methodEnvAt(uint32_t slot) const
{
    TARMO_ASSERT(slot < m_methodEnvCount);
    return methodEnvs()[slot];
}

void AbcEnv::setMethodEnv(uint32_t slot, MethodEnv* env)
{
    TARMO_ASSERT(slot < m_methodEnvCount);
    methodEnvs()[slot] = env;
}

// The first environment of a compiled module's pool becomes the module's: compiled
// code reaches its callees' environments through the cell, and its static name records
// are decoded from this pool once. A later core's pool takes the module over when the
// recorded environment's core is gone. The module's static state has room for one pool:
// a second live pool of the module is reported and runs with the first one's.
void AbcEnv::recordInModule()
{
    const AotModuleEntry* module = m_pool->module();
    if (!module || !module->info.environmentCell)
        return;
    AbcEnv** cell = module->info.environmentCell;
    auto& roots = cellRoots();
    const auto found = roots.find(cell);
    const Gelmo::GCRoot* root = found != roots.end() ? found->second.root.get() : nullptr;
    // A cell filled without a root of ours is left as it is.
    const bool recordedLives = *cell && (!root || root->isRegistered());
    if (recordedLives) {
        if (root && (*cell)->m_pool != m_pool) {
            PrintWriter& console = m_core->console();
            console.writeCString("error: compiled module bound to a second live pool; it keeps the first's environment\n");
        }
        return;
    }
    *cell = this;
    const AotModuleInfo* vectorModule = module->info.vectorSpecialisations ? &module->info : nullptr;
    roots[cell] = {std::make_unique<Gelmo::GCRoot>(m_core->gc(), cell, sizeof(AbcEnv*)), vectorModule};
    // The Vector rows an earlier core filled name its types: type application in this
    // core fills them again.
    installVectorSpecialisations(module->info);

    Multiname* const* records = module->info.staticMultinames;
    const uint32_t* indices = module->info.staticMultinameIndices;
    for (size_t i = 0; records && records[i]; ++i) {
        // The module and its block are generated together: every index names a
        // multiname of the block.
        TARMO_ASSERT(indices && indices[i] != 0 && indices[i] < m_pool->multinameCount());
        m_pool->makeMultiname(indices[i], *records[i]);
    }
}

void AbcEnv::releaseModuleCells(const AvmCore* core)
{
    auto& roots = cellRoots();
    for (auto it = roots.begin(); it != roots.end();) {
        AbcEnv** cell = it->first;
        // A root its collector unlinked kept an environment that is gone already.
        const bool ours = !it->second.root->isRegistered() || (*cell && (*cell)->m_core == core);
        if (!ours) {
            ++it;
            continue;
        }
        *cell = nullptr;
        if (const AotModuleInfo* module = it->second.vectorModule)
            uninstallVectorSpecialisations(*module);
        it = roots.erase(it);
    }
}

} // namespace ovrik
