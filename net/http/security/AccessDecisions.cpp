// The access decisions between contexts and domains, and the security operations of
// the script classes.
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityDecisionCallout.h"
#include "net/http/security/SecurityHost.h"
#include "net/http/security/SecurityUrls_p.h"

#include "player/core/VelloString.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace vello {

using detail::startsWithHttps;

namespace {

const char* urlText(const SecurityContext* context)
{
    return context ? context->getUrl().m_url.c_str() : "";
}

// A text the domain rule can reduce: a known network scheme, or a scheme-less text that
// names a host.
bool reducibleToDomain(const char* text)
{
    for (const char* scheme : {"http://", "https://", "ftp://", "rtmp://"}) {
        if (strncasecmp(text, scheme, std::strlen(scheme)) == 0)
            return true;
    }
    return detail::parsedUrl(text).m_protocol == UrlResolution::kProtocolNetworkPath;
}

} // namespace

// ---- Contexts.

bool SecurityContext::canAccess(const SecurityContext* other, bool report) const
{
    if (other == this)
        return true;
    if (!other)
        return false;
    if (other->m_accessStatus != kNoStoredStatus)
        return other->m_accessStatus == 1;
    const int kind = usesExactDomainMatch() || other->usesExactDomainMatch() ? kExactDomain : kSuperDomain;
    const SecurityDomain* const accessor = getSecurityDomain(kind);
    const SecurityDomain* const target = other->getSecurityDomain(kind);
    if (!accessor || !target)
        return false;
    if (accessor == target)
        return true;

    const auto refuse = [&](int32_t code) {
        if (report && m_table)
            m_table->reportViolation(code, urlText(this), urlText(other));
        return false;
    };
    // Content of SWF 5 and older knows no domains.
    if (m_swfVersion != 0 && m_swfVersion <= 5 && other->m_swfVersion <= 5)
        return true;
    if (isInPlayerUiDomain())
        return true;
    if (other->isInPlayerUiDomain())
        return refuse(SecurityContextTable::kViolationPlayerUi);
    if (other->m_accessibleByAll)
        return true;
    const int32_t accessorType = getSandboxType();
    const int32_t targetType = other->getSandboxType();
    if (accessorType == kSandboxLocalTrusted) {
        if (targetType != kSandboxApplication)
            return true;
        if (m_table && m_table->host().trustedAccessToApplicationSandbox() && m_appAccessGranted)
            return true;
        return refuse(SecurityContextTable::kViolationAccessRefused);
    }
    if (accessorType == kSandboxLocalWithFile && targetType == kSandboxRemote) {
        refuse(SecurityContextTable::kViolationAccessRefused);
        if (report && m_table)
            m_table->reportLocalFileFailure(this, other);
        return false;
    }
    if ((accessorType == kSandboxLocalWithNetwork && targetType == kSandboxLocalWithFile)
        || (accessorType == kSandboxLocalWithFile && targetType == kSandboxLocalWithNetwork))
        return refuse(SecurityContextTable::kViolationAccessRefused);

    // The allow lists: the target's own from SWF 8 on, then its domain's for older content.
    const AllowList* lists[2] = {&other->m_allowList, &target->m_allowList};
    const int32_t listCount = other->m_swfVersion > 7 ? 1 : 2;
    if (!accessor->allowsAccess(target, lists, listCount, report))
        return false;
    // No grant opens local-with-filesystem content to remote content.
    if (accessorType == kSandboxRemote && targetType == kSandboxLocalWithFile) {
        if (report && m_table) {
            m_table->reportViolation(SecurityContextTable::kViolationAccessRefused, urlText(other), urlText(this));
            m_table->reportLocalFileFailure(other, this);
        }
        return false;
    }
    return true;
}

bool SecurityContext::canAccessOld(const SecurityContext* other) const
{
    if (other && !m_strictChecks && !other->m_strictChecks && m_swfVersion <= 8 && other->m_swfVersion <= 8)
        return true;
    return canAccess(other, true);
}

bool SecurityContext::canAccessRoot() const
{
    return canAccessOld(m_table ? m_table->host().security().getRootSecurityContext() : nullptr);
}

bool SecurityContext::canAccessRootStrict() const
{
    const SecurityContext* const root = m_table ? m_table->host().security().getRootSecurityContext() : nullptr;
    if (root && root->m_strictChecks && !m_strictChecks)
        return false;
    return canAccessOld(root);
}

int32_t SecurityContext::getAccessStatus(SecurityContext* other) const
{
    if (!other)
        return 2;
    if (other->m_accessStatus != kNoStoredStatus)
        return other->m_accessStatus;
    if (!other->m_accessibleByAll)
        return canAccess(other, true) ? 1 : 2;
    if (getSandboxType() == kSandboxLocalWithNetwork && other->getSandboxType() != kSandboxRemote)
        return 5;
    // Content anyone may reach was loaded by nobody: the policy files decide.
    return m_table ? m_table->host().checkPolicyAccess(const_cast<SecurityContext*>(this), other->getUrl()) : 2;
}

// ---- Domains.

bool SecurityDomain::matchesUrl(const char* urlText, bool exact) const
{
    if (!urlText)
        return false;
    const bool uiUrl = std::strcmp(urlText, SecurityContextTable::kPlayerUiUrlPrefix) == 0;
    if (m_isPlayerUi || uiUrl)
        return m_isPlayerUi && uiUrl;
    if (m_callout) {
        const int32_t answer = m_callout->matchUrl(this, urlText, exact);
        if (answer == SecurityDecisionCallout::kNoMatch || answer == SecurityDecisionCallout::kMatch)
            return answer == SecurityDecisionCallout::kMatch;
    }
    if (m_url.m_protocol == UrlResolution::kProtocolFile)
        return detail::parsedUrl(urlText).m_protocol == UrlResolution::kProtocolFile;
    if (!reducibleToDomain(urlText) || !reducibleToDomain(m_url.m_url.c_str()))
        return false;
    return strcasecmp(urlToDomain(m_url.m_url.c_str(), exact).c_str(), urlToDomain(urlText, exact).c_str()) == 0;
}

bool SecurityDomain::allowsAccess(const SecurityDomain* target, const AllowList* const* lists, int32_t listCount,
                                  bool report) const
{
    const auto refuse = [&](int32_t code) {
        if (report && m_table)
            m_table->reportViolation(code, m_url.m_url.c_str(), target ? target->m_url.m_url.c_str() : nullptr);
        return false;
    };
    if (target == this)
        return true;
    if (!target)
        return refuse(SecurityContextTable::kViolationNoTarget);
    if (m_isPlayerUi)
        return true;
    if (target->m_isPlayerUi)
        return refuse(SecurityContextTable::kViolationPlayerUi);

    const int32_t targetAnswer = target->m_callout ? target->m_callout->targetDecision(this, target) : 0;
    const int32_t accessorAnswer = m_callout ? m_callout->accessorDecision(this, target) : 0;
    if (targetAnswer > 1)
        return refuse(SecurityContextTable::kViolationAccessRefused);
    if (accessorAnswer == 1)
        return true;
    if (accessorAnswer > 1)
        return refuse(SecurityContextTable::kViolationAccessRefused);
    if (targetAnswer == 1)
        return true;

    // A secure origin reaches its own host's plain content, never the other way round;
    // a superdomain knows no secure origins.
    const char* const targetUrl = target->m_url.m_url.c_str();
    const bool accessorSecure = m_exact && startsWithHttps(m_url.m_url.c_str());
    const bool targetSecure = m_exact && startsWithHttps(targetUrl);
    if (accessorSecure && matchesUrl(targetUrl, true))
        return true;
    if (accessorSecure == targetSecure && matchesUrl(targetUrl, true))
        return true;

    for (int32_t i = 0; i < listCount; ++i) {
        for (const AllowEntry* entry = lists[i]->first(); entry; entry = entry->m_next.get()) {
            if (m_exact && targetSecure && !accessorSecure && !entry->m_allowInsecure)
                continue;
            if (entry->m_any)
                return true;
            if (m_sandboxType == kSandboxRemote && matchesUrl(entry->m_url.m_url.c_str(), m_exact))
                return true;
        }
    }
    return refuse(SecurityContextTable::kViolationAccessRefused);
}

// ---- The security operations.

namespace {

// A host alone is granted (and its policy file loaded) under "http://".
std::string withScheme(const std::string& text)
{
    return text.find(':') == std::string::npos ? "http://" + text : text;
}

bool allowDomains(SecurityOperationRecord& record, bool insecureOperation)
{
    SecurityContext* const context = record.player->security().executingContext();
    if (!context)
        return false;
    // Content under superdomain rules knows no secure origins, so its grants cover both.
    const bool allowInsecure = insecureOperation || !context->usesExactDomainMatch();
    bool taken = false;
    for (int32_t i = 0; i < record.argc; ++i) {
        const std::string& argument = record.argv[i];
        taken = true;
        if (argument == "*") {
            context->addAllowAll(allowInsecure);
            continue;
        }
        const UrlResolution url = detail::parsedUrl(withScheme(argument).c_str());
        if (context->swfVersion() >= 8) {
            context->addAllowEntry(url, allowInsecure);
            continue;
        }
        context->getSecurityDomain(SecurityContext::kExactDomain)->addAllowEntry(url, allowInsecure);
        if (SecurityDomain* const superDomain = context->getSecurityDomain(SecurityContext::kSuperDomain))
            superDomain->addAllowEntry(url, allowInsecure);
    }
    return taken;
}

bool inPlayerUi(const SecurityOperationRecord& record)
{
    const SecurityContext* const active = record.player->security().currentContext();
    return active && active->isInPlayerUiDomain() && record.argc >= 1;
}

std::string escapedUrl(const std::string& text)
{
    std::string prefix;
    for (const char* scheme : {"https:", "http:"}) {
        if (strncasecmp(text.c_str(), scheme, std::strlen(scheme)) == 0) {
            prefix = text.substr(0, std::strlen(scheme));
            break;
        }
    }
    VelloString escaped;
    escaped.appendEscaped(text.c_str() + prefix.size(), 6, false, false);
    return prefix + escaped.c_str();
}

} // namespace

void runSecurityOperation(SecurityOperationRecord& record)
{
    record.result = std::monostate();
    if (!record.player)
        return;
    switch (record.operation) {
    case SecurityOperationRecord::kAllowDomain:
    case SecurityOperationRecord::kAllowInsecureDomain:
        record.result = allowDomains(record, record.operation == SecurityOperationRecord::kAllowInsecureDomain);
        break;
    case SecurityOperationRecord::kLoadPolicyFile: {
        if (record.argc < 1 || record.argv[0].empty()) {
            record.result = false;
            break;
        }
        record.player->loadPolicyFile(withScheme(record.argv[0]).c_str(), record.player->security().executingContext());
        record.result = true;
        break;
    }
    case SecurityOperationRecord::kSettingsPanel: {
        if (!inPlayerUi(record))
            break;
        const bool hasText = record.argc >= 2 && record.argv[1] != "null" && record.argv[1] != "undefined";
        record.result = record.player->openSettingsPanel(std::strtod(record.argv[0].c_str(), nullptr),
                                                         hasText ? record.argv[1].c_str() : nullptr);
        break;
    }
    case SecurityOperationRecord::kEscapeUrl:
        if (inPlayerUi(record))
            record.result = escapedUrl(record.argv[0]);
        break;
    case SecurityOperationRecord::kSandboxType: {
        const SecurityContext* const active = record.player->security().currentContext();
        if (const char* name = active ? active->getSandboxTypeName() : nullptr)
            record.result = std::string(name);
        break;
    }
    default:
        break;
    }
}

} // namespace vello
