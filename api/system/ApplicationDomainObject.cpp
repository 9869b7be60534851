#include "api/system/ApplicationDomainObject.h"

#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/abc/Domain.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

// The domain environment of the player's classes, which a domain without a parent sits on.
DomainEnv* playerClassesEnv(PlayerToplevel* toplevel)
{
    CodeContext* base = toplevel->getBaseDomain();
    return base ? base->domainEnv() : nullptr;
}

} // namespace

// --- The class ---

ApplicationDomainObject* ApplicationDomainClass::newHandle()
{
    return static_cast<ApplicationDomainObject*>(createInstance(ivtable(), prototypePtr()));
}

ApplicationDomainObject* ApplicationDomainClass::get_currentDomain()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    vello::SecurityContext* context = toplevel->getCurrentSecurityContext();
    DomainEnv* domainEnv = toplevel->getCurrentDomainEnv();
    return createForDomainEnv(context, domainEnv);
}

ApplicationDomainObject* ApplicationDomainClass::createForDomainEnv(vello::SecurityContext* context,
                                                                    DomainEnv* domainEnv)
{
    ApplicationDomainObject* made = newHandle();
    made->m_domainEnv = domainEnv;
    made->m_toplevel = PlayerToplevel::of(this);
    made->m_securityDomain = context ? context->getSecurityDomain(0) : nullptr;
    made->m_securityContext = context;
    return made;
}

ApplicationDomainObject* ApplicationDomainClass::createForMovie(vello::ScriptPlayer* movie)
{
    ApplicationDomainObject* made = newHandle();
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    made->m_toplevel = toplevel;
    vello::SecurityContext* context = movie ? movie->securityContext : nullptr;
    made->m_securityDomain = context ? context->getSecurityDomain(0) : nullptr;
    made->makeDomain(playerClassesEnv(toplevel));
    return made;
}

// --- The instance ---

void ApplicationDomainObject::makeDomain(DomainEnv* baseEnv)
{
    Domain* domain = Domain::create(core(), baseEnv ? baseEnv->domain() : nullptr);
    m_domainEnv = DomainEnv::create(core(), domain, baseEnv);
    m_securityContext = nullptr;
}

void ApplicationDomainObject::ctor(ApplicationDomainObject* parent)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    if (parent) {
        m_toplevel = parent->toplevel();
        vello::SecurityContext* running = toplevel->getCurrentSecurityContext();
        m_securityDomain = running ? running->getSecurityDomain(0) : nullptr;
        makeDomain(parent->domainEnv());
        return;
    }
    // The players' movies share one toplevel per security domain, and so does a domain
    // made by script: it sits on the player's classes as a loaded movie's domain does.
    vello::ScriptPlayer* movie = toplevel->getCurrentScriptPlayer();
    m_toplevel = toplevel;
    vello::SecurityContext* context = movie ? movie->securityContext : nullptr;
    m_securityDomain = context ? context->getSecurityDomain(0) : nullptr;
    makeDomain(playerClassesEnv(toplevel));
}

ApplicationDomainObject* ApplicationDomainObject::get_parentDomain()
{
    PlayerToplevel* toplevel = m_toplevel.value();
    if (!toplevel)
        return nullptr;
    // The running code's own domain is treated as having no visible parent.
    if (m_domainEnv.value() == toplevel->getCurrentDomainEnv())
        return nullptr;
    DomainEnv* parent = m_domainEnv.value() ? m_domainEnv.value()->base() : nullptr;
    // The top domain is never handed out.
    if (!parent || !parent->base())
        return nullptr;
    auto* cls = static_cast<ApplicationDomainClass*>(toplevel->getPlayerClass(playerglobal::cid::ApplicationDomain));
    ApplicationDomainObject* made = cls->newHandle();
    made->m_domainEnv = parent;
    made->m_toplevel = toplevel;
    made->m_securityContext = m_securityContext;
    return made;
}

bool ApplicationDomainObject::passesDomainGuard(const char* api)
{
    PlayerToplevel* toplevel = m_toplevel.value();
    if (!toplevel)
        return false;
    vello::SecurityContext* running = toplevel->getCurrentSecurityContext();
    if (!running || !m_securityContext)
        return false;
    if (!running->canAccess(m_securityContext, true)) {
        AvmCore* core = toplevel->core();
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kSandboxObjectAccessDenied,
                               core->newStringUTF8(api), core->newStringUTF8(running->getUrl().m_url.c_str()),
                               core->newStringUTF8(m_securityContext->getUrl().m_url.c_str()));
    }
    return true;
}

Atom ApplicationDomainObject::getDefinition(String* name)
{
    if (!passesDomainGuard("getDefinition"))
        return nullObjectAtom;
    PlayerToplevel* toplevel = m_toplevel.value();
    toplevel->checkNull(name, "definitionName");
    return toplevel->resolveDefinitionByName(m_domainEnv.value(), name);
}

bool ApplicationDomainObject::hasDefinition(String* name)
{
    if (!m_toplevel.value() || !name)
        return false;
    PlayerToplevel* toplevel = m_toplevel.value();
    vello::SecurityContext* running = toplevel->getCurrentSecurityContext();
    if (!running || !m_securityContext || !running->canAccess(m_securityContext, true))
        return false;
    return toplevel->hasDefinitionByName(m_domainEnv.value(), name);
}

ByteArrayObject* ApplicationDomainObject::get_domainMemory()
{
    if (!passesDomainGuard("globalMemory") || !m_domainEnv.value())
        return nullptr;
    return static_cast<ByteArrayObject*>(m_domainEnv.value()->domainMemory());
}

void ApplicationDomainObject::set_domainMemory(ByteArrayObject* value)
{
    if (!passesDomainGuard("globalMemory") || !m_domainEnv.value())
        return;
    if (!m_domainEnv.value()->setGlobalMemory(value))
        ErrorClass::throwError(m_toplevel.value()->errorClass(), errors::kEndOfFile);
}

} // namespace ovrik
