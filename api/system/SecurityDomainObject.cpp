#include "api/system/SecurityDomainObject.h"

#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

// The domain whose rules the running code's SWF version selects; null when the code
// carries no security context.
vello::SecurityDomain* runningDomain(const ScriptObject* object)
{
    // Every toplevel of the player's classes is the player's.
    auto* const toplevel = static_cast<PlayerToplevel*>(object->vtable()->toplevel());
    const vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    return context ? context->getSecurityDomain(vello::SecurityContext::kDomainOfRule) : nullptr;
}

} // namespace

SecurityDomainObject* SecurityDomainClass::get_currentDomain()
{
    vello::SecurityDomain* const domain = runningDomain(this);
    if (!domain)
        return nullptr;
    if (Gelmo::RCObject* const made = domain->domainObject())
        return static_cast<SecurityDomainObject*>(static_cast<ScriptObject*>(made));
    domain->setDomainObjectConstructionAllowed(true);
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    return static_cast<SecurityDomainObject*>(toplevel->constructObject(this, ""));
}

ScriptObject* SecurityDomainClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    vello::SecurityDomain* const domain = runningDomain(this);
    if (domain && !domain->domainObjectConstructionAllowed())
        ErrorClass::throwError(vtable()->toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                               ivtable->traits()->name());
    auto* const made = new (gc(), ivtable) SecurityDomainObject(ivtable, prototype);
    if (domain) {
        domain->setDomainObjectConstructionAllowed(false);
        domain->setDomainObject(made, made);
        made->m_domain = domain;
    }
    return made;
}

SecurityDomainObject::~SecurityDomainObject()
{
    if (m_domain && m_domain->domainObject() == static_cast<Gelmo::RCObject*>(this))
        m_domain->setDomainObject(nullptr, nullptr);
    m_domain = nullptr;
}

} // namespace ovrik
