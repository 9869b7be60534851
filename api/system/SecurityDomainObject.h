// The native half of vello.system.SecurityDomain: one script object per sandbox domain,
// made by the player on the first read of `currentDomain` and kept by the domain (a
// counted link), so every caller of one domain reads the same object. Script cannot
// construct one: only the read sets the domain's construction byte. The object holds a
// plain pointer to its domain; the domain unbinds it when it goes.
#pragma once

#include "net/http/security/SecurityContext.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

namespace ovrik {

class SecurityDomainObject;

class SecurityDomainClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    // The object of the running code's domain, made on first request; null when the code
    // carries no security context. SecurityError NoSecurityContext with no script frame.
    SecurityDomainObject* get_currentDomain();

    // Without the domain's construction byte ArgumentError CantInstantiate naming the
    // class; with it the byte is cleared and the new object bound to the domain both ways.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SecurityDomainObject : public ScriptObject, public vello::DomainBoundObject {
public:
    using ScriptObject::ScriptObject;
    // Clears the domain's link to this object when still bound.
    ~SecurityDomainObject() override;

    // The domain this object stands for; null when made without a security context or
    // after the domain went.
    vello::SecurityDomain* domain() const { return m_domain; }
    void unbindDomain() override { m_domain = nullptr; }

private:
    friend class SecurityDomainClass;
    vello::SecurityDomain* m_domain = nullptr;
};

} // namespace ovrik
