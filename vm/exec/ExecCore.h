// A core that reads blocks and runs their code: the virtual machine core together with
// the block reader's services, the domain manager and the execution manager.
//
// The core proper sits below the reader and the execution side and cannot name them;
// this class joins them, and the player's core derives from it. It owns the context the
// reader works in (kept in step with the core's settings before every read), the
// domain manager that is the reader's type system and every domain's lookup, and the
// built-in domain, the root of every domain chain.
#pragma once

#include "vm/abc/AbcReadContext.h"
#include "vm/abc/DomainManager.h"
#include "vm/core/AvmCore.h"

#include <cstdint>

namespace ovrik {

class AbcEnv;
class CodeContext;
class Domain;
class ExecToplevel;
class PoolObject;
class ScriptEnv;
class Toplevel;
class Traits;
struct PoolBindingInfo;

class ExecCore : public AvmCore {
public:
    explicit ExecCore(Gelmo::GC* gc);
    ~ExecCore() override;

    AbcReadContext& readContext() { return m_readContext; }
    DomainManager& domainManager() { return m_domainManager; }

    // Reads a start-up block with its binding record into `domain`, without a toplevel
    // (a defect is an AbcVerifyError), and tells the debugger, when there is one, of
    // the new pool.
    PoolObject* parseBuiltinAbc(const PoolBindingInfo& binding, Domain* domain);

    // Reads the player-global block with the binding record its caller passes (the
    // player's library sits above this layer) into a new domain based on the built-in
    // domain, as `parseBuiltinAbc` does, for the core's API-version setting. The
    // domain is the pool's.
    PoolObject* parsePlayerGlobalAbc(const PoolBindingInfo& binding);

    // Start-up: makes the tools (debugger and profiler, through the factories) and the
    // execution manager, reads the built-in block into the built-in domain, keeps it as
    // the built-in pool and marks every method and initialiser of it as the built-in
    // pool's.
    PoolObject* initBuiltinPool(const PoolBindingInfo& binding, int32_t traceLevel);

    // Makes `pool` runnable in the code context's domain environment: its AbcEnv and the
    // environment of each script (the last script first), recorded with the domain
    // environment, and then tells the execution manager (which verifies the pool in
    // verify-all mode); answers the last (entry) script's environment. The scripts run
    // in `toplevel`, by default the domain environment's. A pool without a script
    // raises VerifyError 1047 through the toplevel.
    ScriptEnv* preparePool(PoolObject* pool, CodeContext* codeContext, Toplevel* toplevel = nullptr);

    // A new toplevel over `abcEnv`, an environment of the built-in pool: an environment
    // for each built-in script (the entry script first, then the others in block order)
    // recorded with the domain environment, which takes the toplevel when it has none;
    // then the entry script alone runs on its new global object. An error it raises
    // leaves the method-frame chain as it found it and propagates.
    Toplevel* createToplevel(AbcEnv* abcEnv) override;

protected:
    // The toplevel object createToplevel fills in; a core with its own toplevel class
    // makes it here.
    virtual ExecToplevel* newToplevel();

private:
    void syncReadContext();
    void markBuiltinMethods(PoolObject* pool);
    ScriptEnv* createScriptEnv(AbcEnv* abcEnv, Traits* scriptType, Toplevel* toplevel);
    ScriptEnv* createBuiltinScriptEnvs(AbcEnv* abcEnv, Toplevel* toplevel);
    void runEntryScript(ScriptEnv* entry, Toplevel* toplevel);

    AbcReadContext m_readContext;
    DomainManager m_domainManager{this};
};

} // namespace ovrik
