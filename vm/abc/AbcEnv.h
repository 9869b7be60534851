// The environment of one pool in one domain: the pool, its domain environment and the
// code context it was made with, and one method-environment slot per method id, which
// compiled code reads to call a method of the pool directly.
//
// The first environment made for the pool of a compiled module is recorded in the
// module's environment cell, where compiled code finds it, and fills the module's
// static name records from the pool. Both are kept while that environment's core lives:
// a later environment of the same pool leaves them alone, and the cell keeps its
// environment (and so the pool) alive. Once that core is gone, the first environment a
// later core makes for the module takes them over. The module's static state has room
// for one pool: an environment of a second pool bound to the module while the first
// lives leaves them alone too, and logs an error line on the console.
//
// The slot array also covers the compiled activation initialisers, which the module
// registers under ids past the pool's method count: the array is sized by the module's
// full method count, not only by the block's.
#pragma once

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class CodeContext;
class DomainEnv;
class MethodEnv;
class PoolObject;

class AbcEnv : public Gelmo::GCFinalizedObject {
public:
    // Makes the environment of `pool` for code that runs in `codeContext` (whose
    // domain environment it takes).
    static AbcEnv* create(AvmCore* core, PoolObject* pool, CodeContext* codeContext);

    // An environment without slots, for the object model's tests.
    AbcEnv() = default;
    // Inline, so that every user of the type has its type information: the core's
    // frame walks read environments without linking the pool's code.
    ~AbcEnv() override { m_invocationCounts = nullptr; }

    PoolObject* pool() const { return m_pool; }
    DomainEnv* domainEnv() const { return m_domainEnv; }
    CodeContext* codeContext() const { return m_codeContext; }
    AvmCore* core() const { return m_core; }

    // One count per method id, counted by the method-entry hook; null without a
    // debugger.
    uint64_t* invocationCounts() const { return m_invocationCounts; }

    // The method-environment slots, by method id.
    uint32_t methodEnvCount() const { return m_methodEnvCount; }
    MethodEnv* methodEnvAt(uint32_t slot) const;
    void setMethodEnv(uint32_t slot, MethodEnv* env);
    MethodEnv** methodEnvs() { return reinterpret_cast<MethodEnv**>(this + 1); }
    MethodEnv* const* methodEnvs() const { return reinterpret_cast<MethodEnv* const*>(this + 1); }

    // The number of slots an environment of `pool` has: one per method id of the block
    // (at least one), and up to the highest id the pool's module registers an
    // activation initialiser under.
    static uint32_t methodEnvCountFor(const PoolObject* pool);

    // Empties the module cells (and drops their roots) that environments of `core`
    // recorded, so the next core in the process finds them empty; called as the core
    // goes away.
    static void releaseModuleCells(const AvmCore* core);

    // Fields in declaration order; the slots follow the object.
    PoolObject* m_pool = nullptr;
    DomainEnv* m_domainEnv = nullptr;
    CodeContext* m_codeContext = nullptr;
    uint64_t* m_invocationCounts = nullptr;
    AvmCore* m_core = nullptr;
    // The compiled module's lazy values as its code runs in this environment, when this
    // is not the environment of the module's cell (whose values are the module's static
    // storage): a block of the collector the execution side makes on the first read,
    // kept alive by this object.
    void* m_lazyValues = nullptr;
    uint32_t m_methodEnvCount = 0;

private:
    AbcEnv(AvmCore* core, PoolObject* pool, CodeContext* codeContext, uint32_t methodEnvCount);

    void recordInModule();
};

} // namespace ovrik
