#include "vm/exec/ExecCore.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/Domain.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/BaseExecMgr.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/ExecToplevel.h"
#include "vm/exec/ScriptEnv.h"

#include "memory/GC.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

namespace ovrik {
ExecCore::ExecCore(Gelmo::GC* gc)
    : AvmCore(gc)
{
    // The collected objects this class points at live as long as the core.
    GCRoot::set(this, sizeof(ExecCore));
    setBuiltinDomain(Domain::create(this, nullptr));
    setDomainMgr(&m_domainManager);
    m_readContext.avmCore = this;
    m_readContext.gc = gc;
    m_readContext.strings = &strings();
    m_readContext.namespaces = &namespaces();
    m_readContext.types = &m_domainManager;
    m_readContext.console = &console();
}

ExecCore::~ExecCore()
{
    // Compiled modules' cells must not keep reaching this core's environments.
    AbcEnv::releaseModuleCells(this);
}

// The settings a read depends on may change between the core's construction and a
// read (the embedder sets the API versions and the verbose flags after it).
void ExecCore::syncReadContext()
{
    const AvmCoreConfig& settings = config();
    m_readContext.binder = execMgr();
    m_readContext.verboseFlags = settings.verbose;
    m_readContext.keepMethodNames = settings.keepMethodNames;
    m_readContext.internalVectorNames = settings.substituteVectorNames;
    m_readContext.verifyOnly = settings.verifyOnly;
    m_readContext.apiFirstVersion = uint32_t(apiVersions().first());
    m_readContext.apiVersionCount = uint32_t(apiVersions().count());
    m_readContext.currentApiMask = currentApiMask();
}

PoolObject* ExecCore::parseBuiltinAbc(const PoolBindingInfo& binding, Domain* domain)
{
    syncReadContext();
    TARMO_ASSERT(m_readContext.binder);
    PoolObject* pool = ovrik::parseBuiltinAbc(m_readContext, binding, domain);
    addApiVersionsInUse(pool->apiMask());
    return pool;
}

PoolObject* ExecCore::parsePlayerGlobalAbc(const PoolBindingInfo& binding)
{
    return parseBuiltinAbc(binding, Domain::create(this, builtinDomain()));
}

PoolObject* ExecCore::initBuiltinPool(const PoolBindingInfo& binding, int32_t traceLevel)
{
    createTools(traceLevel);
    if (!execMgr())
        BaseExecMgr::create(this);
    PoolObject* pool = parseBuiltinAbc(binding, builtinDomain());
    setBuiltinPool(pool);
    markBuiltinMethods(pool);
    return pool;
}

void ExecCore::markBuiltinMethods(PoolObject* pool)
{
    auto mark = [](MethodInfo* method) {
        if (method)
            method->setFlags(method_flag::kBuiltinPool);
    };
    for (uint32_t id = 0; id < pool->methodCount(); ++id)
        mark(pool->methodAt(id));
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        if (Traits* classType = pool->classTraitsAt(i))
            mark(classType->init());
    }
    for (uint32_t i = 0; i < pool->scriptCount(); ++i) {
        if (Traits* scriptType = pool->scriptTraitsAt(i))
            mark(scriptType->init());
    }
}

ScriptEnv* ExecCore::preparePool(PoolObject* pool, CodeContext* codeContext, Toplevel* toplevel)
{
    DomainEnv* domainEnv = codeContext->domainEnv();
    if (!toplevel)
        toplevel = domainEnv->toplevel();
    TARMO_ASSERT(toplevel);
    if (pool->scriptCount() == 0)
        toplevel->throwVerifyError(errors::kNoEntryPoint);

    AbcEnv* abcEnv = AbcEnv::create(this, pool, codeContext);
    ScriptEnv* entry = nullptr;
    for (uint32_t i = pool->scriptCount(); i-- > 0;) {
        Traits* scriptType = pool->scriptTraitsAt(i);
        ScriptEnv* env = createScriptEnv(abcEnv, scriptType, toplevel);
        domainEnv->addScriptEnv(scriptType->init(), env);
        if (!entry)
            entry = env;
    }
    if (ExecMgr* manager = execMgr())
        manager->abcPrepared(toplevel, abcEnv);
    return entry;
}

Toplevel* ExecCore::createToplevel(AbcEnv* abcEnv)
{
    TARMO_ASSERT(abcEnv && abcEnv->pool() == builtinPool());
    ExecToplevel* toplevel = newToplevel();
    toplevel->setAbcEnv(abcEnv);
    DomainEnv* domainEnv = abcEnv->domainEnv();
    if (!domainEnv->toplevel())
        domainEnv->setToplevel(toplevel);
    ScriptEnv* entry = createBuiltinScriptEnvs(abcEnv, toplevel);
    toplevel->setMainScriptEnv(entry);
    toplevel->setGlobalVTable(entry->scope()->vtable());
    runEntryScript(entry, toplevel);
    return toplevel;
}

ExecToplevel* ExecCore::newToplevel()
{
    return new (gc()) ExecToplevel(this);
}

ScriptEnv* ExecCore::createBuiltinScriptEnvs(AbcEnv* abcEnv, Toplevel* toplevel)
{
    PoolObject* pool = abcEnv->pool();
    DomainEnv* domainEnv = abcEnv->domainEnv();
    const uint32_t entryIndex = pool->scriptCount() - 1;
    auto add = [&](uint32_t index) {
        Traits* scriptType = pool->scriptTraitsAt(index);
        ScriptEnv* env = createScriptEnv(abcEnv, scriptType, toplevel);
        domainEnv->addScriptEnv(scriptType->init(), env);
        return env;
    };
    ScriptEnv* entry = add(entryIndex);
    for (uint32_t i = 0; i < entryIndex; ++i)
        add(i);
    return entry;
}

// The entry script's global object is made here, before any class exists: it has no
// delegate until Function's class object links it to Object's prototype.
void ExecCore::runEntryScript(ScriptEnv* entry, Toplevel* toplevel)
{
    ToplevelVerifyErrors thrower(toplevel);
    VTable* vtable = entry->scope()->vtable();
    resolveSignatures(*vtable->traits(), &thrower);
    ScriptObject* global = ScriptObject::create(gc(), vtable, nullptr);
    entry->setGlobal(global);
    Atom argv[1] = {global->atom()};
    TryFrame frame(this);
    frame.setCatchKind(CatchKind::Rethrows);
    try {
        entry->invokeAtoms(0, argv);
    } catch (const ScriptException&) {
        throwException(frame.restoreForCatch());
    }
    frame.leave();
}

// A script's initialiser runs with an empty scope chain over the script's type, which
// is the type's declaring scope from here on, so that its methods can be verified
// before it runs; its global object is made when one of its definitions is first needed.
ScriptEnv* ExecCore::createScriptEnv(AbcEnv* abcEnv, Traits* scriptType, Toplevel* toplevel)
{
    Gelmo::GC* collector = gc();
    VTable* vtable = ovrik::newVTable(this, scriptType, toplevel->objectIVTable(), toplevel);
    ScopeTypeChain* scopeTypes = ScopeTypeChain::createEmpty(collector, scriptType);
    if (!scriptType->m_declaringScope)
        Gelmo::GC::writeBarrierInfer(&scriptType->m_declaringScope, scopeTypes);
    ScopeChain* scope = ScopeChain::create(collector, vtable, abcEnv, scopeTypes, nullptr, nullptr);
    auto* env = new (collector, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptEnv(scriptType->init(), scope);
    vtable->setInit(env);
    return env;
}

} // namespace ovrik
