// A domain environment: an application domain's definitions as one toplevel runs them,
// with the chain of its base environments, the environments of its scripts and the
// memory its compiled code reads and writes directly (domain memory).
//
// An environment starts with its own 1,024 bytes of zeroed scratch memory as its domain
// memory; attaching a byte array (a GlobalMemoryProvider) replaces it until the array
// is detached. The chain of base environments holds the environment itself first, then
// its base's chain, so the chain of the root environment is itself alone.
//
// The script environments are kept by the initialiser of their script: the domain's
// script lookup (the domain manager) turns a name into an initialiser, and the chain of
// environments into the script environment made for it.
#pragma once

#include "vm/core/GlobalMemoryProvider.h"
#include "vm/core/PointerTable.h"

#include "memory/GCObject.h"
#include "memory/List.h"

#include <cstdint>

namespace ovrik {

class AbcEnv;
class AvmCore;
class Domain;
class MethodInfo;
class Multiname;
class PoolObject;
class ScriptEnv;
class ScriptObject;
class Toplevel;

// What the lookups of definitions answer when two namespaces of a name's set find
// different definitions: the word -1 in place of a pointer.
inline constexpr uintptr_t kAmbiguous = ~uintptr_t(0);
template <class T>
T* ambiguous()
{
    return reinterpret_cast<T*>(kAmbiguous);
}
inline bool isAmbiguous(const void* definition)
{
    return reinterpret_cast<uintptr_t>(definition) == kAmbiguous;
}

// The domain's lookup of the script that defines a name.
class ScriptLookup {
public:
    // The initialiser of the script that defines `name` for code of `abcEnv`'s pool;
    // null when none, the ambiguity mark when two namespaces of a set find different
    // scripts.
    virtual MethodInfo* findScriptFor(AbcEnv* abcEnv, const Multiname& name) = 0;

protected:
    ~ScriptLookup() = default;
};

class DomainEnv : public Gelmo::GCFinalizedObject, public GlobalMemorySubscriber {
public:
    // The size of the scratch memory every environment starts with.
    static constexpr uint32_t kScratchMemorySize = GlobalMemoryProvider::kMinimumSize;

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
    // The domain of the base environment, null for the root.
    Domain* parentDomain() const { return m_baseCount > 1 ? baseAt(1)->domain() : nullptr; }

    // The environment's toplevel, else the first one up its base environments.
    Toplevel* toplevel() const;
    void setToplevel(Toplevel* toplevel) { m_toplevel = toplevel; }

    // --- Script environments ---

    // Records the environment made for the script whose initialiser is `scriptInit`.
    void addScriptEnv(MethodInfo* scriptInit, ScriptEnv* env);
    // The environment this environment recorded for the initialiser; null when none.
    ScriptEnv* scriptEnvOf(const MethodInfo* scriptInit) const;
    uint32_t scriptEnvCount() const { return m_scriptEnvs.length(); }
    // The environment of the script that defines `name` for code of `abcEnv`, through
    // `lookup` and then the chain; null when none, the ambiguity mark when the lookup
    // finds the name ambiguous.
    ScriptEnv* findScriptEnv(ScriptLookup& lookup, AbcEnv* abcEnv, const Multiname& name) const;

    // --- Domain memory ---

    // The memory the domain's compiled code uses.
    uint8_t* globalMemoryBase() const { return m_globalMemoryBase; }
    uint32_t globalMemorySize() const { return m_globalMemorySize; }
    bool usesScratchMemory() const { return m_globalMemoryBase == m_scratchMemory; }
    // The object whose memory is attached; null while the scratch memory is in use.
    ScriptObject* domainMemory() const { return m_domainMemoryObject; }

    // The setter of the domain's memory. An object without memory (null included)
    // detaches the attached one and goes back to the scratch memory: true. An object
    // with memory is subscribed to first; when it refuses (shorter than 1,024 bytes)
    // nothing changes and the answer is false; otherwise the previous object is
    // detached and the new one kept: true.
    bool setDomainMemory(ScriptObject* object);
    // The same setter, by the name the application domain's natives call it.
    bool setGlobalMemory(ScriptObject* object) { return setDomainMemory(object); }
    // Told by the attached provider where its memory now is.
    void setGlobalMemory(uint8_t* base, uint32_t size) override;

private:
    DomainEnv(AvmCore* core, Domain* domain, DomainEnv* base, uint32_t baseCount);

    DomainEnv** chain() { return reinterpret_cast<DomainEnv**>(this + 1); }
    DomainEnv* const* chain() const { return reinterpret_cast<DomainEnv* const*>(this + 1); }
    void detachDomainMemory();

    AvmCore* m_core;
    Domain* m_domain;
    Toplevel* m_toplevel = nullptr;
    // The script environments, kept alive by the list; the table, outside the collected
    // heap, finds an environment by its initialiser.
    Gelmo::List<ScriptEnv*> m_scriptEnvs;
    PointerTable m_scriptEnvByInit;
    uint8_t* m_scratchMemory = nullptr;
    uint8_t* m_globalMemoryBase = nullptr;
    uint32_t m_globalMemorySize = 0;
    // The attached object holds a counted reference, so its memory lives while in use.
    ScriptObject* m_domainMemoryObject = nullptr;
    GlobalMemoryProvider* m_domainMemoryProvider = nullptr;
    uint32_t m_baseCount;
    // The chain of base environments follows.
};

} // namespace ovrik
