#include "net/http/security/SecurityContext.h"

#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityDecisionCallout.h"
#include "net/http/security/SecurityHost.h"

#include <utility>

namespace vello {

const char* sandboxTypeName(int32_t type)
{
    static constexpr const char* kNames[]
        = {"remote", "localWithFile", "localWithNetwork", "localTrusted", "runtime", "application"};
    return type >= kSandboxRemote && type <= kSandboxApplication ? kNames[type] : nullptr;
}

// ---- Allow lists.

void AllowList::append(std::unique_ptr<AllowEntry> entry)
{
    AllowEntry* const added = entry.get();
    if (m_tail)
        m_tail->m_next = std::move(entry);
    else
        m_head = std::move(entry);
    m_tail = added;
}

void AllowList::clear()
{
    // Unlinked one by one, so a long list does not unwind recursively.
    while (m_head)
        m_head = std::move(m_head->m_next);
    m_tail = nullptr;
}

namespace {

std::unique_ptr<AllowEntry> allowEntry(const UrlResolution* url, bool allowInsecure)
{
    auto entry = std::make_unique<AllowEntry>();
    entry->m_any = url == nullptr;
    if (url)
        entry->m_url = *url;
    entry->m_allowInsecure = allowInsecure;
    return entry;
}

} // namespace

// ---- Domains.

SecurityDomain::SecurityDomain(SecurityContextTable& table, const UrlResolution& url, int32_t sandboxType, bool exact)
    : m_sandboxType(sandboxType)
    , m_url(url)
    , m_exact(exact)
    , m_table(&table)
    , m_exactSettings(exact)
{
}

SecurityDomain::~SecurityDomain()
{
    if (m_table)
        m_table->removeDomain(this);
    m_allowList.clear();
    m_ownedObjects.clear();
    m_callout = nullptr;
    m_nameTable = nullptr;
    m_toplevel = nullptr;
    m_domainEnv = nullptr;
    m_displayList = nullptr;
    m_globalObject.clear();
    if (DomainBoundObject* const binding = std::exchange(m_domainBinding, nullptr))
        binding->unbindDomain();
    m_domainObject.clear();
}

ovrik::PlayerToplevel* SecurityDomain::getToplevel()
{
    if (m_toplevel || !m_table)
        return m_toplevel;
    const SecurityContext* const root = m_table->host().security().getRootSecurityContext();
    SecurityDomain* const rootDomain = root ? root->getSecurityDomain(SecurityContext::kDomainOfRule) : nullptr;
    // The root movie's domain has nothing to take from but itself.
    if (!rootDomain || rootDomain == this)
        return nullptr;
    m_toplevel = rootDomain->getToplevel();
    m_domainEnv = rootDomain->m_domainEnv.value();
    return m_toplevel;
}

void SecurityDomain::setToplevel(ovrik::PlayerToplevel* toplevel, ovrik::DomainEnv* domainEnv)
{
    m_toplevel = toplevel;
    m_domainEnv = domainEnv;
}

ScriptNameHashTable* SecurityDomain::getNameTable()
{
    if (!m_nameTable && m_table)
        m_nameTable = m_table->host().makeNameTable(16);
    return m_nameTable;
}

void SecurityDomain::addAllowEntry(const UrlResolution& url, bool allowInsecure)
{
    m_allowList.append(allowEntry(&url, allowInsecure));
}

void SecurityDomain::addOwnedObject(std::unique_ptr<DomainOwnedObject> object)
{
    m_ownedObjects.push_back(std::move(object));
    m_inUse = true;
}

void SecurityDomain::initRuntimeDomain()
{
    m_sandboxType = kSandboxRuntime;
    m_isRuntime = true;
    m_callout = m_table ? m_table->host().makeDecisionCallout(kSandboxRuntime) : nullptr;
}

// ---- Contexts.

SecurityContext::SecurityContext(SecurityContextTable& table, const UrlResolution& url, int32_t swfVersion,
                                 bool strictChecks)
    : m_url(url)
    , m_swfVersion(swfVersion)
    , m_strictChecks(strictChecks)
    , m_sourceContext(this)
    , m_table(&table)
    , m_exactSettings(swfVersion > 7)
{
}

SecurityContext::~SecurityContext()
{
    m_sourceContext = nullptr;
    if (m_table)
        m_table->removeContext(this);
    m_allowList.clear();
    m_playerHandle.clear();
    m_parent = nullptr;
    m_exactDomain = nullptr;
    m_superDomain = nullptr;
    m_loaderValue = nullptr;
    m_displayList = nullptr;
}

const SecurityContext& SecurityContext::originContext() const
{
    const SecurityContext* context = this;
    while (context->m_inheritsParent && context->m_parent)
        context = context->m_parent;
    return *context;
}

const UrlResolution& SecurityContext::getOriginUrl() const
{
    const SecurityContext& origin = originContext();
    return origin.m_useRealUrl ? origin.m_realUrl : origin.m_url;
}

const UrlResolution& SecurityContext::getOwnOrParentUrl() const
{
    return originContext().m_url;
}

bool SecurityContext::isInPlayerUiDomain() const
{
    return m_exactDomain && m_exactDomain->m_isPlayerUi;
}

SecurityDomain* SecurityContext::getSecurityDomain(int kind) const
{
    switch (kind) {
    case kExactDomain:
        return m_exactDomain;
    case kSuperDomain:
        return m_superDomain;
    default:
        return usesExactDomainMatch() ? m_exactDomain : m_superDomain;
    }
}

namespace {

// The domain whose sandbox a context runs in: its domain, or its exact one where a
// context of old content was made without a superdomain (dynamic and import contexts).
SecurityDomain* sandboxDomainOf(const SecurityContext& context)
{
    SecurityDomain* const domain = context.getSecurityDomain(SecurityContext::kDomainOfRule);
    return domain ? domain : context.getSecurityDomain(SecurityContext::kExactDomain);
}

} // namespace

SecurityDecisionCallout* SecurityContext::getDecisionCallout() const
{
    const SecurityDomain* const domain = sandboxDomainOf(*this);
    return domain ? domain->callout() : nullptr;
}

int32_t SecurityContext::getSandboxType() const
{
    const SecurityDomain* const domain = sandboxDomainOf(*this);
    return domain ? domain->sandboxType() : kSandboxRemote;
}

Gelmo::RCObject* SecurityContext::getGlobalObject() const
{
    const SecurityDomain* const domain = sandboxDomainOf(*this);
    return domain ? domain->globalObject() : nullptr;
}

ScriptNameHashTable* SecurityContext::getNameTable()
{
    SecurityDomain* const domain = sandboxDomainOf(*this);
    return domain ? domain->getNameTable() : nullptr;
}

void SecurityContext::setSwfVersion(int32_t version)
{
    if (isInPlayerUiDomain() && version <= 6)
        return;
    m_swfVersion = version;
    m_exactSettings = version > 7;
}

bool SecurityContext::getExactSettings() const
{
    if (m_swfVersion > 7)
        return m_exactSettings;
    const SecurityDomain* const domain = sandboxDomainOf(*this);
    return domain && domain->m_exactSettings;
}

void SecurityContext::setExactSettings(bool value)
{
    if (m_swfVersion > 7) {
        if (!m_exactSettingsLocked)
            m_exactSettings = value;
        return;
    }
    SecurityDomain* const domain = sandboxDomainOf(*this);
    if (domain && !domain->m_exactSettingsLocked)
        domain->m_exactSettings = value;
}

bool SecurityContext::isExactSettingsLocked() const
{
    if (m_swfVersion > 7)
        return m_exactSettingsLocked;
    const SecurityDomain* const domain = sandboxDomainOf(*this);
    return domain && domain->m_exactSettingsLocked;
}

void SecurityContext::lockExactSettings()
{
    if (m_swfVersion > 7) {
        m_exactSettingsLocked = true;
        return;
    }
    if (SecurityDomain* const domain = sandboxDomainOf(*this))
        domain->m_exactSettingsLocked = true;
}

void SecurityContext::addAllowEntry(const UrlResolution& url, bool allowInsecure)
{
    m_allowList.append(allowEntry(&url, allowInsecure));
}

void SecurityContext::addAllowAll(bool allowInsecure)
{
    m_allowList.append(allowEntry(nullptr, allowInsecure));
}

// ---- The URL record's storage domain, which reads the context.

void UrlResolution::getStorageDomain(UrlText& out, SecurityContext* context, bool force) const
{
    if (m_protocol == kProtocolFile) {
        out.assignCString("local");
        return;
    }
    bool exact = force;
    if (!force && context && !context->isInPlayerUiDomain()) {
        context->lockExactSettings();
        exact = context->getExactSettings();
    }
    out.assignCString(urlToDomain(m_url.c_str(), exact).c_str());
}

} // namespace vello
