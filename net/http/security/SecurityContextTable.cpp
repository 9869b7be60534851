#include "net/http/security/SecurityContextTable.h"

#include "net/http/security/SecurityDecisionCallout.h"
#include "net/http/security/SecurityHost.h"
#include "net/http/security/SecurityUrls_p.h"

#include "memory/GC.h"
#include "platform/Clock.h"
#include "platform/HexDigits.h"

#include <pcre.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace vello {

using detail::parsedUrl;
using detail::startsWithHttps;

namespace {

constexpr Gelmo::GCAllocFlags kRecordFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;

bool isLocalUrl(const UrlResolution& url)
{
    return url.m_protocol == UrlResolution::kProtocolFile || url.m_protocol == UrlResolution::kProtocolAppStorage;
}

// A remote side's name in the local-file dialog: letters, digits and the unreserved
// marks as they are, every other byte as %XX.
std::string escapedName(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        const auto byte = static_cast<uint8_t>(*p);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || std::strchr("-._~", byte)) {
            out += char(byte);
        } else {
            out += '%';
            out += platform::hexDigitUpper(byte >> 4);
            out += platform::hexDigitUpper(byte);
        }
    }
    return out;
}

} // namespace

SecurityContextTable::SecurityContextTable(SecurityHost& host)
    : m_host(host)
{
}

SecurityContextTable::~SecurityContextTable()
{
    clear();
    if (m_pImportRegex)
        pcre_free(m_pImportRegex);
}

// ---- Sandbox types.

int32_t SecurityContextTable::computeSandboxType(const UrlResolution& url, int32_t swfVersion, int32_t requestedType)
{
    switch (url.m_protocol) {
    case UrlResolution::kProtocolFile:
        if (!isLocalSecurityEnforced() || isTrustedPath(url))
            return kSandboxLocalTrusted;
        break;
    case UrlResolution::kProtocolAppStorage:
        if (!isLocalSecurityEnforced())
            return kSandboxLocalTrusted;
        break;
    default:
        // Any decision locks the enforcement setting, also one that does not depend on it.
        isLocalSecurityEnforced();
        return url.m_protocol == UrlResolution::kProtocolApp ? kSandboxApplication : kSandboxRemote;
    }
    if (requestedType == kSandboxLocalWithNetwork)
        return kSandboxLocalWithNetwork;
    if (swfVersion < 8 && getLocalSecurityPreference() == kSandboxLocalTrusted)
        return kSandboxLocalTrusted;
    return kSandboxLocalWithFile;
}

// ---- Domains.

DisplayList* SecurityContextTable::effectiveDisplayList(const SecurityDomain* domain) const
{
    if (domain->m_displayList)
        return domain->m_displayList;
    for (const SecurityContext* context : m_contexts) {
        if (!context->m_isUiCopy && !context->m_strictChecks
            && context->getSecurityDomain(SecurityContext::kDomainOfRule) == domain)
            return context->m_displayList;
    }
    return nullptr;
}

bool SecurityContextTable::matchesRequest(const SecurityDomain* domain, const UrlResolution& url, int32_t sandboxType,
                                          bool exact, bool byDisplayList, const DisplayList* displayList) const
{
    if (domain->m_sandboxType != sandboxType || domain->m_exact != exact
        || !domain->matchesUrl(url.m_url.c_str(), exact))
        return false;
    // Under exact rules a secure origin never shares a domain with a plain one.
    if (exact && startsWithHttps(domain->m_url.m_url.c_str()) != startsWithHttps(url.m_url.c_str()))
        return false;
    return !byDisplayList || effectiveDisplayList(domain) == displayList;
}

SecurityDomain* SecurityContextTable::findOrCreateDomain(const UrlResolution& url, int32_t sandboxType, bool exact,
                                                         ScriptPlayerHandle* scriptPlayer, bool byDisplayList,
                                                         DisplayList* displayList)
{
    const bool separate = scriptPlayer && m_host.wantsSeparateSecurityDomain(scriptPlayer->movie());
    if (!separate) {
        for (SecurityDomain* domain : m_domains) {
            if (matchesRequest(domain, url, sandboxType, exact, byDisplayList, displayList))
                return domain;
        }
    }
    auto* const domain = new (m_host.gc(), kRecordFlags) SecurityDomain(*this, url, sandboxType, exact);
    if (byDisplayList)
        domain->m_displayList = displayList;
    switch (sandboxType) {
    case kSandboxLocalWithFile:
    case kSandboxLocalWithNetwork:
    case kSandboxLocalTrusted:
        domain->m_callout = new (m_host.gc()) LocalFileSecurityDecisionCallout();
        break;
    case kSandboxRuntime:
    case kSandboxApplication:
        domain->m_callout = m_host.makeDecisionCallout(sandboxType);
        break;
    default:
        break;
    }
    addDomain(domain);
    return domain;
}

SecurityDomain* SecurityContextTable::getRemoteDomainForUrl(const char* text)
{
    const UrlResolution url = parsedUrl(text);
    if (url.m_protocol != UrlResolution::kProtocolHttp && url.m_protocol != UrlResolution::kProtocolFtp)
        return nullptr;
    return findOrCreateDomain(url, kSandboxRemote, true, nullptr, false, nullptr);
}

// ---- Contexts.

SecurityContext* SecurityContextTable::newContext(const UrlResolution& url, int32_t swfVersion, bool strictChecks,
                                                  ScriptPlayerHandle* scriptPlayer, SecurityDomain* exactDomain,
                                                  SecurityDomain* superDomain)
{
    auto* const context = new (m_host.gc(), kRecordFlags) SecurityContext(*this, url, swfVersion, strictChecks);
    context->m_playerHandle = scriptPlayer;
    context->m_exactDomain = exactDomain;
    context->m_superDomain = superDomain;
    return context;
}

SecurityContext* SecurityContextTable::findOrCreateContext(const UrlResolution& url, int32_t swfVersion,
                                                           bool strictChecks, int32_t sandboxType,
                                                           ScriptPlayerHandle* scriptPlayer, bool byDisplayList,
                                                           DisplayList* displayList, bool forceNew)
{
    const bool mayCreate = swfVersion != 0 && sandboxType != 0;
    if (!forceNew) {
        for (SecurityContext* candidate : m_contexts) {
            if (candidate->m_isUiCopy || std::strcmp(candidate->m_url.m_url.c_str(), url.m_url.c_str()) != 0)
                continue;
            if (swfVersion != 0 && swfVersion != candidate->m_swfVersion) {
                if (swfVersion > candidate->m_swfVersion)
                    candidate->m_swfVersion = swfVersion;
                return candidate;
            }
            if (mayCreate && candidate->m_strictChecks != strictChecks)
                return nullptr;
            if (isLocalUrl(url) && sandboxType != 0) {
                const int32_t type = candidate->getSandboxType();
                if ((sandboxType == kSandboxLocalWithFile && type == kSandboxLocalWithNetwork)
                    || (sandboxType == kSandboxLocalWithNetwork && type == kSandboxLocalWithFile))
                    return nullptr;
            }
            if (byDisplayList && candidate->m_displayList != displayList)
                continue;
            return candidate;
        }
    }
    if (!mayCreate)
        return nullptr;
    const int32_t type = computeSandboxType(url, swfVersion, sandboxType);
    SecurityDomain* const exactDomain = findOrCreateDomain(url, type, true, scriptPlayer, byDisplayList, displayList);
    // SWF 7 and later content has no superdomain.
    SecurityDomain* const superDomain
        = swfVersion <= 6 ? findOrCreateDomain(url, type, false, scriptPlayer, byDisplayList, displayList) : nullptr;
    SecurityContext* const context = newContext(url, swfVersion, strictChecks, scriptPlayer, exactDomain, superDomain);
    if (byDisplayList)
        context->m_displayList = displayList;
    addContext(context);
    return context;
}

SecurityContext* SecurityContextTable::getContextForUrl(const UrlResolution& url, int32_t swfVersion,
                                                        int32_t sandboxRequest)
{
    if (isPlayerUiUrl(url))
        return getPlayerUiContext();
    if (SecurityContext* found = findOrCreateContext(url, 0, false, 0, nullptr, false, nullptr, false))
        return found;
    const int32_t request =
        sandboxRequest == kSandboxLocalWithNetwork ? kSandboxLocalWithNetwork : kSandboxLocalWithFile;
    SecurityContext* const made = findOrCreateContext(url, swfVersion ? swfVersion : 5, false, request,
                                                      nullptr, false, nullptr, true);
    made->m_accessibleByAll = true;
    return made;
}

SecurityContext* SecurityContextTable::getContextForUrlWithParent(const UrlResolution& url, int32_t swfVersion,
                                                                  bool strictChecks, int32_t sandboxType,
                                                                  ScriptPlayerHandle* scriptPlayer, bool byDisplayList,
                                                                  DisplayList* displayList, bool forceNew)
{
    if (isPlayerUiUrl(url))
        return getPlayerUiContext();
    return findOrCreateContext(url, swfVersion, strictChecks, sandboxType, scriptPlayer, byDisplayList, displayList,
                               forceNew);
}

SecurityContext* SecurityContextTable::findOrCreateContextForUrl(const UrlResolution& url)
{
    if (isPlayerUiUrl(url))
        return getPlayerUiContext();
    return findOrCreateContext(url, 5, false, kSandboxLocalWithFile, nullptr, false, nullptr, false);
}

SecurityContext* SecurityContextTable::findOrCreateStrictContextForUrl(const UrlResolution& url)
{
    if (isPlayerUiUrl(url))
        return getPlayerUiContext();
    return findOrCreateContext(url, 5, true, kSandboxLocalWithFile, nullptr, false, nullptr, false);
}

SecurityContext* SecurityContextTable::getPlayerUiContext()
{
    if (m_playerUIContext)
        return m_playerUIContext;
    const UrlResolution url = parsedUrl(kPlayerUiUrlPrefix);
    SecurityDomain* const domain = findOrCreateDomain(url, kSandboxRemote, true, nullptr, false, nullptr);
    domain->m_isPlayerUi = true;
    m_playerUIContext = newContext(url, kPlayerUiSwfVersion, false, nullptr, domain, nullptr);
    addContext(m_playerUIContext);
    return m_playerUIContext;
}

bool SecurityContextTable::isPlayerUiUrl(const UrlResolution& url) const
{
    return std::strncmp(url.m_url.c_str(), kPlayerUiUrlPrefix, std::strlen(kPlayerUiUrlPrefix)) == 0;
}

SecurityContext* SecurityContextTable::createDynamicContext(SecurityContext* parent, bool accessibleByAll,
                                                            bool strictChecks, ScriptPlayerHandle* scriptPlayer)
{
    if (!parent)
        return nullptr;
    const std::string text
        = std::string(parent->m_url.m_url.c_str()) + "/[[DYNAMIC]]/" + std::to_string(m_nextDynamicId++);
    SecurityContext* const context = newContext(parsedUrl(text.c_str()), parent->m_swfVersion, strictChecks,
                                                scriptPlayer, parent->m_exactDomain, nullptr);
    context->m_inheritsParent = true;
    context->m_parent = parent;
    context->m_accessibleByAll = accessibleByAll;
    addContext(context);
    return context;
}

real_pcre* SecurityContextTable::importPattern()
{
    if (!m_pImportRegex) {
        const char* error = nullptr;
        int errorOffset = 0;
        m_pImportRegex = pcre_compile("^ ( [A-Za-z0-9]+ : /* ) [^/]+ /", PCRE_EXTENDED, &error, &errorOffset, nullptr);
    }
    return m_pImportRegex;
}

SecurityContext* SecurityContextTable::createImportContext(SecurityContext* context, const UrlResolution& libraryUrl,
                                                           bool accessibleByAll, ScriptPlayerHandle* scriptPlayer)
{
    real_pcre* const pattern = importPattern();
    if (!context || !pattern)
        return nullptr;
    // The whole match, then the scheme group: start and end of each.
    int importer[6];
    int library[6];
    const char* const importerUrl = context->m_url.m_url.c_str();
    const char* const libraryText = libraryUrl.m_url.c_str();
    if (pcre_exec(pattern, nullptr, importerUrl, int(std::strlen(importerUrl)), 0, 0, importer, 6) < 2
        || importer[1] <= 4)
        return nullptr;
    if (pcre_exec(pattern, nullptr, libraryText, int(std::strlen(libraryText)), 0, 0, library, 6) < 2
        || library[3] <= 4)
        return nullptr;
    const std::string text
        = std::string(importerUrl, size_t(importer[1])) + "[[IMPORT]]/" + std::string(libraryText + library[3]);
    const UrlResolution url = parsedUrl(text.c_str());
    if (SecurityContext* found = findOrCreateContext(url, 0, true, 0, nullptr, false, nullptr, false))
        return found;
    SecurityContext* const made
        = newContext(url, context->m_swfVersion, true, scriptPlayer, context->m_exactDomain, nullptr);
    made->m_useRealUrl = true;
    made->m_realUrl = libraryUrl;
    made->m_accessibleByAll = accessibleByAll;
    addContext(made);
    return made;
}

SecurityContext* SecurityContextTable::cloneContext(SecurityContext* context, ScriptPlayerHandle* scriptPlayer)
{
    if (!context)
        return nullptr;
    SecurityContext* const copy = newContext(context->m_url, context->m_swfVersion, context->m_strictChecks,
                                             scriptPlayer, context->m_exactDomain, context->m_superDomain);
    copy->m_isUiCopy = true;
    copy->m_sourceContext = context;
    addContext(copy);
    return copy;
}

Gelmo::RCObject** SecurityContextTable::getGlobalObjects(int32_t& count)
{
    size_t found = 0;
    for (const SecurityDomain* domain : m_domains)
        found += domain->m_globalObject ? 1 : 0;
    count = 0;
    if (found == 0)
        return nullptr;
    // The collector refuses a size that does not fit 32 bits (the heap aborts).
    auto* const objects = static_cast<Gelmo::RCObject**>(
        m_host.gc()->alloc(found * sizeof(Gelmo::RCObject*), Gelmo::GCAllocFlags::ContainsPointers));
    for (const SecurityDomain* domain : m_domains) {
        if (domain->m_globalObject)
            objects[count++] = domain->m_globalObject;
    }
    return objects;
}

// ---- The lists.

void SecurityContextTable::addContext(SecurityContext* context)
{
    context->m_listElt = m_contexts.insert(m_contexts.end(), context);
}

void SecurityContextTable::removeContext(SecurityContext* context)
{
    if (context == m_playerUIContext)
        m_playerUIContext = nullptr;
    if (context->m_listElt) {
        m_contexts.erase(*context->m_listElt);
        context->m_listElt.reset();
    }
}

void SecurityContextTable::addDomain(SecurityDomain* domain)
{
    domain->m_listElt = m_domains.insert(m_domains.end(), domain);
}

void SecurityContextTable::removeDomain(SecurityDomain* domain)
{
    if (domain->m_listElt) {
        m_domains.erase(*domain->m_listElt);
        domain->m_listElt.reset();
    }
}

void SecurityContextTable::clear()
{
    // The records live on while something holds them, past the table too: they forget
    // it, so that none reaches back into it when the collector finalises it.
    for (SecurityContext* context : m_contexts) {
        context->m_listElt.reset();
        context->m_table = nullptr;
    }
    for (SecurityDomain* domain : m_domains) {
        domain->m_listElt.reset();
        domain->m_table = nullptr;
    }
    m_contexts.clear();
    m_domains.clear();
    m_playerUIContext = nullptr;
}

void SecurityContextTable::releaseNameTables()
{
    for (SecurityDomain* domain : m_domains) {
        domain->m_nameTable = nullptr;
        domain->m_ownedObjects.clear();
    }
}

void SecurityContextTable::clearToplevels()
{
    for (SecurityDomain* domain : m_domains)
        domain->setToplevel(nullptr, nullptr);
}

void SecurityContextTable::clearDomainObjects()
{
    for (SecurityDomain* domain : m_domains)
        domain->m_domainObject.clear();
}

void SecurityContextTable::clearGlobalObjects()
{
    for (SecurityDomain* domain : m_domains) {
        if (!domain->m_isPlayerUi)
            domain->m_globalObject.clear();
    }
}

void SecurityContextTable::forgetDisplayList(const DisplayList* displayList)
{
    for (SecurityDomain* domain : m_domains) {
        if (domain->m_displayList == displayList)
            domain->m_displayList = nullptr;
    }
}

// ---- Reports and the local-security settings.

void SecurityContextTable::reportViolation(int32_t code, const char* url, const char* otherUrl)
{
    if (m_host.security().securityWarnings())
        m_host.sendSecurityViolation(code, url, otherUrl);
}

void SecurityContextTable::reportLocalFileFailure(const SecurityContext* context, const SecurityContext* other)
{
    if (!context)
        return;
    const char* name = "<unknown>";
    bool otherIsLocal = false;
    if (other) {
        const UrlResolution& origin = other->getOriginUrl();
        otherIsLocal = other->getSandboxType() != kSandboxRemote;
        const char* const host = origin.hostName();
        name = otherIsLocal ? origin.m_path.c_str() : (host ? host : "");
    }
    handleLocalFileFailure(context->getOriginUrl().m_url.c_str(), name, otherIsLocal, context->m_swfVersion,
                           other ? other->m_swfVersion : context->m_swfVersion);
}

void SecurityContextTable::handleLocalFileFailure(const char* url, const char* otherName, bool otherIsLocal,
                                                  int32_t versionA, int32_t versionB)
{
    if (m_localFileFailState != 0 || !m_host.security().localSecurityDialogs())
        return;
    if (versionA <= 7 && versionB <= 7) {
        if (getLocalSecurityPreference() == 2) {
            m_localFileFailState = 2;
            return;
        }
    } else if (!m_host.isAuthoringInstalled()) {
        return;
    }
    if (!m_host.hasHostUserInterface())
        return;
    UrlText path;
    if (!fileUrlToPlatformPath(nullptr, url, &path, false, true))
        path.assignCString(url);
    std::string name = otherName ? otherName : "";
    if (name != "<unknown>") {
        if (otherIsLocal) {
            UrlText local;
            if (fileUrlToPlatformPath(nullptr, name.c_str(), &local, false, true))
                name = local.c_str();
        } else {
            name = escapedName(name.c_str());
        }
    }
    m_localFileFailState = 1;
    m_host.pauseForDialog(true);
    const int32_t answer = m_host.showLocalSecurityDialog(path.c_str(), name.c_str(), otherIsLocal);
    m_host.pauseForDialog(false);
    if (answer == 2)
        openLocalSecuritySettings(path.c_str());
    m_localFileFailState = 2;
}

void SecurityContextTable::openLocalSecuritySettings(const char* path)
{
    m_host.storeSetting("localSecPath", path);
    m_host.storeSetting("localSecPathTime", std::to_string(platform::wallClockMicroseconds() / 1000).c_str());
    const char* const base = m_host.settingsBaseUrl();
    std::string address = std::string(base ? base : "") + "/go/settmgr_locsecy_" + m_host.languageCode()
        + (m_host.isAuthoringInstalled() ? "_author" : "_user");
    m_host.openUrlInNewWindow(address.c_str());
}

bool SecurityContextTable::isTrustedPath(const UrlResolution& url)
{
    return !m_host.isShuttingDown() && m_host.isTrustedLocalPath(url.m_url.c_str());
}

int32_t SecurityContextTable::getLocalSecurityPreference()
{
    return m_host.localSecurityPreference();
}

void SecurityContextTable::setLocalSecurityEnforcement(bool enforce)
{
    LocalSecurityEnforcement& record = m_host.localSecurityEnforcement();
    record.m_set = true;
    if (!record.m_locked)
        record.m_enforce = enforce;
}

bool SecurityContextTable::isLocalSecurityEnforced()
{
    LocalSecurityEnforcement& record = m_host.localSecurityEnforcement();
    record.m_set = true;
    record.m_locked = true;
    return record.m_enforce;
}

} // namespace vello
