// A domain environment: an application domain's definitions as one toplevel runs them,
// with the chain of its base environments and the memory its compiled code reads and
// writes directly (domain memory).
//
// An environment starts with its own 1,024 bytes of zeroed scratch memory as its domain
// memory; attaching a byte array replaces it until the array is detached. The chain of
// base environments holds the environment itself first, then its base's chain, so the
// chain of the root environment is itself alone.
#pragma once

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class Domain;
class HeapHashtable;
class Toplevel;

class DomainEnv : public Gelmo::GCFinalizedObject {
public:
    // The size of the scratch memory every environment starts with.
    static constexpr uint32_t kScratchMemorySize = 1024;

    // A new environment over `domain` whose base environment is `base` (null for the
    // root); it has no toplevel yet and uses its scratch memory.
    static DomainEnv* create(AvmCore* core, Domain* domain, DomainEnv* base);
    ~DomainEnv() override;

    AvmCore* core() const { return m_core; }
    Domain* domain() const { return m_domain; }

    // The environments of the chain: this one at 0, then its base's chain.
    uint32_t baseCount() const { return m_baseCount; }
    DomainEnv* baseAt(uint32_t index) const;
    DomainEnv* base() const { return m_baseCount > 1 ? baseAt(1) : nullptr; }

    // The environment's toplevel, else the first one up its base environments.
    Toplevel* toplevel() const;
    void setToplevel(Toplevel* toplevel) { m_toplevel = toplevel; }

    // The script environments of the names the domain's scripts define.
    HeapHashtable* scriptEnvMap() const { return m_scriptEnvMap; }

    // The memory the domain's compiled code uses.
    uint8_t* globalMemoryBase() const { return m_globalMemoryBase; }
    uint32_t globalMemorySize() const { return m_globalMemorySize; }
    bool usesScratchMemory() const { return m_globalMemoryBase == m_scratchMemory; }

private:
    DomainEnv(AvmCore* core, Domain* domain, DomainEnv* base, uint32_t baseCount);

    DomainEnv** chain() { return reinterpret_cast<DomainEnv**>(this + 1); }
    DomainEnv* const* chain() const { return reinterpret_cast<DomainEnv* const*>(this + 1); }

    AvmCore* m_core;
    Domain* m_domain;
    Toplevel* m_toplevel = nullptr;
    HeapHashtable* m_scriptEnvMap = nullptr;
    uint8_t* m_scratchMemory = nullptr;
    uint8_t* m_globalMemoryBase = nullptr;
    uint32_t m_globalMemorySize = 0;
    uint32_t m_baseCount;
    // The chain of base environments follows.
};

} // namespace ovrik
