#include "net/http/security/SecurityHost.h"

#include "net/http/security/PolicyFileManager.h"
#include "net/http/security/PolicyFileSocket.h"
#include "net/http/security/SecurityScopes.h"

#include "player/core/CString.h"
#include "player/core/XmlTokenizer.h"

#include <string>

namespace vello {

SecurityHost::SecurityHost(Gelmo::GC* gc)
    : TextHeap(gc)
    , m_securityRoot(gc, &m_security, sizeof m_security)
    , m_securityContexts(*this)
{
}

// The table forgets what it lists first: contexts the collector finalises later find no
// table to unlink from.
SecurityHost::~SecurityHost() = default;

namespace {

// A check whose answer the manager writes into the result word: 1 allowed, 2 refused,
// 3 not decided.
void storeCheckResult(SecurityCallbackData& request, int32_t result)
{
    if (request.m_resultWord)
        *request.m_resultWord = result == 1 ? 1 : 2;
}

bool isNetworkScheme(const char* url)
{
    return skipPrefixNoCase(url, "http://") || skipPrefixNoCase(url, "https://") || skipPrefixNoCase(url, "ftp://") ||
           skipPrefixNoCase(url, "rtmp://");
}

} // namespace

int32_t SecurityHost::checkPolicyAccess(SecurityContext* context, const UrlResolution& url)
{
    constexpr int32_t kUndecided = 3;
    PolicyFileManager* const manager = policyFileManager();
    if (!manager)
        return 2;
    int32_t result = 2;
    const char* const requester = context ? context->getUrl().m_url.c_str() : "";
    auto* const request = new SecurityCallbackData(*this, context, storeCheckResult, requester,
                                                   url.m_url.c_str(), url.m_url.c_str(), "", 0, false, false);
    request->m_wantsData = true;
    request->m_quiet = true;
    request->m_checkOnly = true;
    request->m_resultWord = &result;
    manager->checkRequest(request);
    // Left undecided, the record is neither queued nor answered: it is ours again.
    if (result == kUndecided)
        delete request;
    return result;
}

bool SecurityHost::loadPolicyFile(const char* url, SecurityContext* context)
{
    PolicyFileManager* const manager = policyFileManager();
    return !manager || manager->loadPolicyFile(url, context);
}

bool SecurityHost::sameDomain(const char* finalUrl, const char* requestedUrl)
{
    if (!isNetworkScheme(finalUrl) || !isNetworkScheme(requestedUrl))
        return false;
    return stringEqualNoCase(urlToDomain(finalUrl, true).c_str(), urlToDomain(requestedUrl, true).c_str());
}

int32_t SecurityHost::resolveWithoutPolicy(SecurityCallbackData& request)
{
    request.complete(0);
    return 0;
}

std::unique_ptr<PolicySocketTransport> SecurityHost::makePolicySocketTransport(PolicyFileSocket&)
{
    return nullptr;
}

const char* SecurityHost::entityTable()
{
    return kPlayerEntityTable;
}

} // namespace vello
