// The native half of vello.system.ApplicationDomain: the script's handle of an
// application domain (its definitions live in the machine's Domain and DomainEnv), with
// the toplevel its code runs in and the security context that owns it. A domain made by
// script has no security context until content is loaded into it, so until then its
// definition and memory members answer null or false and its memory setter does
// nothing. Every read of `currentDomain` makes a new handle.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {
class ScriptPlayer;
class SecurityContext;
class SecurityDomain;
} // namespace vello

namespace ovrik {

class ApplicationDomainObject;
class ByteArrayObject;
class DomainEnv;
class PlayerToplevel;
class String;

class ApplicationDomainClass : public ClassClosure {
public:
    static constexpr uint32_t kMinDomainMemoryLength = 1024;

    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A new handle of the running code's domain. SecurityError NoSecurityContext when no
    // movie's code runs.
    ApplicationDomainObject* get_currentDomain();
    uint32_t get_MIN_DOMAIN_MEMORY_LENGTH() const { return kMinDomainMemoryLength; }

    // A handle of `domainEnv` run by this class's toplevel, owned by `context`.
    ApplicationDomainObject* createForDomainEnv(vello::SecurityContext* context, DomainEnv* domainEnv);
    // A new domain for `movie` on the player's classes, as `new ApplicationDomain()`
    // makes one.
    ApplicationDomainObject* createForMovie(vello::ScriptPlayer* movie);

    // A handle with every field clear.
    ApplicationDomainObject* newHandle();
};

class ApplicationDomainObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    // --- Natives ---

    // The constructor's part: a new domain whose parent is `parent`'s domain, or the
    // player's classes' domain without a parent.
    void ctor(ApplicationDomainObject* parent);
    // Null for the running code's own domain, for a domain without a parent and for one
    // whose parent is the top domain (never handed out).
    ApplicationDomainObject* get_parentDomain();
    // SecurityError SandboxObjectAccessDenied when the running code may not reach the
    // domain; TypeError NullArgument naming "definitionName"; then the definition
    // lookup's errors (ReferenceError for a name the domain does not define).
    Atom getDefinition(String* name);
    // Every failure answers false.
    bool hasDefinition(String* name);
    // The byte array attached as the domain's memory, null when none.
    ByteArrayObject* get_domainMemory();
    // Null (or an object without memory) goes back to the built-in 1,024 bytes; a byte
    // array shorter than that raises Error EndOfFile.
    void set_domainMemory(ByteArrayObject* value);

    // --- For the player and the Loader ---

    DomainEnv* domainEnv() const { return m_domainEnv.value(); }
    PlayerToplevel* toplevel() const { return m_toplevel.value(); }
    vello::SecurityContext* securityContext() const { return m_securityContext; }
    vello::SecurityDomain* securityDomain() const { return m_securityDomain; }
    void setSecurityContext(vello::SecurityContext* context) { m_securityContext = context; }
    void setToplevel(PlayerToplevel* toplevel) { m_toplevel = toplevel; }

private:
    friend class ApplicationDomainClass;

    // A new domain under `baseEnv`'s, its environment based on `baseEnv`.
    void makeDomain(DomainEnv* baseEnv);
    // The guard of the definition and memory members: false when the toplevel, the
    // running code's security context or the domain's is missing; SecurityError
    // SandboxObjectAccessDenied naming `api` when access is refused.
    bool passesDomainGuard(const char* api);

    Gelmo::WriteBarrier<DomainEnv> m_domainEnv;
    Gelmo::WriteBarrier<PlayerToplevel> m_toplevel;
    // Records outside the collected heap, owned by the player.
    vello::SecurityContext* m_securityContext = nullptr;
    vello::SecurityDomain* m_securityDomain = nullptr;
};

inline ScriptObject* ApplicationDomainClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ApplicationDomainObject(ivtable, prototype);
}

} // namespace ovrik
