// The player's origin rules: the domain a URL reduces to, the same-domain test, whether a
// movie may script the page that hosts it, the decision of a load request and the
// consent asked when no policy file grants, and the resolution of request URLs.

#include "player/core/CString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/host/UrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/script2/ScriptPaths.h"

#include "net/http/security/PolicyFileManager.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityDecisionCallout.h"
#include "net/http/security/SecurityScopes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace vello {

namespace {

constexpr const char* kSocketPrefix = "xmlsocket://";
// The outbound scripting table, indexed by 6 * movie + 2 * page + mode.
constexpr std::string_view kScriptingTable = "DDNYDDNNNYNYNdNYXX";
constexpr int32_t kScriptAlways = 1;
constexpr int32_t kScriptNever = 2;
constexpr int32_t kScriptSameDomain = 3;
// The status of a host page that is not known.
constexpr int32_t kPageUnknown = 1;
// A decision still waiting (a policy file or the user).
constexpr int32_t kDecisionPending = 3;
// The request kind of superdomain rules, the only one consent may grant.
constexpr int32_t kSuperDomainKind = 2;

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A socket URL: an optional "xmlsocket://", a host name or numeric address, ':' and a
// decimal port.
bool isSocketUrl(const char* url)
{
    const char* at = skipPrefixNoCase(url, kSocketPrefix);
    if (!at)
        at = url;
    const char* const host = at;
    while (*at && (std::isalnum(static_cast<unsigned char>(*at)) || *at == '-' || *at == '.'))
        ++at;
    if (at == host || *at != ':')
        return false;
    const char* const port = ++at;
    while (*at >= '0' && *at <= '9')
        ++at;
    return at != port && (*at == '\0' || (*at == '/' && at[1] == '\0'));
}

// The host of a URL record for the failure reports: the corrected host of network and
// ftp URLs, the plain one otherwise.
std::string reportHost(const UrlResolution& url)
{
    const bool network = url.m_protocol == UrlResolution::kProtocolHttp || url.m_protocol == UrlResolution::kProtocolFtp;
    return (network ? url.m_correctHost : url.m_host).c_str();
}

int32_t scriptingIndex(int32_t sandbox, bool page)
{
    switch (sandbox) {
    case kSandboxLocalWithFile:
        return 0;
    case kSandboxLocalWithNetwork:
        return page ? -1 : 1;
    case kSandboxLocalTrusted:
        return page ? 1 : -1;
    case kSandboxRemote:
        return 2;
    default:
        return -1;
    }
}

// The scheme a consent prompt names for the caller: its own when it is made of letters,
// '+' and '-', else "http:".
std::string promptScheme(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon != std::string::npos && colon > 0
        && std::all_of(url.begin(), url.begin() + std::ptrdiff_t(colon),
                       [](char c) { return isAsciiLetter(c) || c == '+' || c == '-'; }))
        return url.substr(0, colon + 1);
    return "http:";
}

void completeNow(SecurityCallbackData& request, int32_t* result)
{
    request.m_completion = [](SecurityCallbackData& record, int32_t decided) {
        if (record.m_resultWord)
            *record.m_resultWord = decided;
    };
    request.m_resultWord = result;
}

// The queued request a decision of the drain carries (null for other decisions).
URLRequest* queuedRequestOf(const SecurityCallbackData& decision)
{
    return decision.m_completion == &MovieLoading::completeDataLoadDecision ? static_cast<URLRequest*>(decision.m_related)
                                                                             : nullptr;
}

} // namespace

// ---- Domains.

void UrlRequests::urlToDomain(std::string& url, bool exact)
{
    url = vello::urlToDomain(url.c_str(), exact);
}

bool UrlRequests::sameDomain(const char* url, const char* other, bool exact)
{
    if (!url || !other)
        return false;
    std::string first = url;
    std::string second = other;
    urlToDomain(first, exact);
    urlToDomain(second, exact);
    return stringEqualNoCase(first.c_str(), second.c_str());
}

// ---- The host page.

SecurityContext* UrlRequests::getHostPageContext(int32_t& status, bool second)
{
    std::string url;
    status = m_player.hostPageUrl(second, url);
    if (status != 0 || url.empty())
        return nullptr;
    UrlResolution parsed;
    parsed.setUrl(url.c_str(), UrlResolution::kUtf8Mode, false);
    return m_player.securityContexts().getContextForUrl(parsed, m_player.m_version.rootSwfVersion());
}

bool UrlRequests::canScriptHostPage(const SecurityContext* movie, int32_t relaxed)
{
    if (!movie)
        return false;
    if (movie->isInPlayerUiDomain())
        return true;
    if (m_player.security().allowNetworkingMode() != 0)
        return false;
    const int32_t mode = m_player.security().m_scriptAccess == 0 ? kScriptSameDomain : m_player.security().m_scriptAccess;
    if (mode == kScriptNever)
        return false;
    const int32_t movieType = movie->getSandboxType();
    if (movieType == kSandboxLocalTrusted)
        return true;
    SecurityContextTable& table = m_player.securityContexts();
    const std::string movieUrl = movie->getOriginUrl().m_url.c_str();
    int32_t status = 0;
    SecurityContext* const page = getHostPageContext(status, false);
    if (status == kPageUnknown) {
        if (relaxed == 1 || movieType != kSandboxLocalWithFile)
            return true;
        table.handleLocalFileFailure(movieUrl.c_str(), "<unknown>", false, movie->swfVersion(), movie->swfVersion());
        return false;
    }
    if (status != 0 || !page)
        return false;
    const int32_t pageType = page->getSandboxType();
    const std::string pageUrl = page->getOriginUrl().m_url.c_str();
    if (std::strcmp(movie->getUrl().m_url.c_str(), page->getUrl().m_url.c_str()) == 0) {
        if (relaxed != 0)
            return true;
        return movieType != kSandboxLocalWithFile && movieType != kSandboxLocalWithNetwork;
    }
    if (movieType == kSandboxRemote && pageType == kSandboxRemote) {
        if (mode == kScriptAlways)
            return true;
        if (!PlayerChecks::isNetworkUrl(movieUrl.c_str()) || !PlayerChecks::isNetworkUrl(pageUrl.c_str()))
            return false;
        if (startsWithNoCase(pageUrl.c_str(), "https:") && !startsWithNoCase(movieUrl.c_str(), "https:"))
            return false;
        return sameDomain(movieUrl.c_str(), pageUrl.c_str(), true);
    }
    if (relaxed == 1)
        return mode == kScriptAlways || (mode == kScriptSameDomain && movieType == pageType);
    const int32_t movieIndex = scriptingIndex(movieType, false);
    const int32_t pageIndex = scriptingIndex(pageType, true);
    if (movieIndex < 0 || pageIndex < 0 || (mode != kScriptAlways && mode != kScriptSameDomain))
        return false;
    const char cell = kScriptingTable[size_t(6 * movieIndex + 2 * pageIndex + (mode == kScriptAlways ? 1 : 0))];
    const int32_t version = movie->swfVersion();
    if (cell == 'd') {
        table.handleLocalFileFailure(pageUrl.c_str(), reportHost(movie->getOriginUrl()).c_str(), false, version,
                                     version);
    } else if (cell == 'D') {
        if (pageType != kSandboxRemote)
            table.handleLocalFileFailure(movieUrl.c_str(), pageUrl.c_str(), true, version, version);
        else
            table.handleLocalFileFailure(movieUrl.c_str(), reportHost(page->getOriginUrl()).c_str(), false, version,
                                         version);
    }
    return cell == 'Y';
}

// ---- Load decisions.

void UrlRequests::checkSecureLoad(SecurityCallbackData& request)
{
    SecurityContext* const caller = request.m_context;
    if (caller && caller->isInPlayerUiDomain())
        return request.complete(1);
    if (SecurityDecisionCallout* const callout = caller ? caller->getDecisionCallout() : nullptr) {
        const int32_t decided = callout->checkSecureLoad(caller, request.m_targetUrl.c_str());
        if (decided != SecurityDecisionCallout::kNoOpinion)
            return request.complete(decided == SecurityDecisionCallout::kAllow ? 1 : 0);
    }
    const int32_t sandbox = caller ? caller->getSandboxType() : kSandboxRemote;
    if (sandbox == kSandboxLocalWithFile || sandbox == kSandboxLocalTrusted)
        return request.complete(1);

    if (request.m_targetUrl.find(':') == std::string::npos) {
        request.m_targetUrl = resolveUrlTextAgainstOrigin(request.m_targetUrl.c_str(), caller);
        if (request.m_targetUrl.find(':') == std::string::npos)
            return request.complete(1);
    }
    const char* const url = request.m_targetUrl.c_str();
    UrlResolution parsed;
    parsed.resolveRelative(url, nullptr, false);
    const bool network = PlayerChecks::isNetworkUrl(url);
    const bool socket = !network && isSocketUrl(url);
    const bool file = parsed.m_protocol == UrlResolution::kProtocolFile;
    if (!network && !socket && !(sandbox == kSandboxLocalWithNetwork && file))
        return request.complete(0);
    if (sandbox == kSandboxLocalWithNetwork) {
        if (file && !socket)
            return request.complete(1);
        return handToPolicyFiles(request);
    }
    // Kind 1 asks for exact domains, kind 2 for superdomains (content before SWF 7).
    const bool exact = request.m_value == 1;
    const char* const callerUrl = request.m_requesterUrl.c_str();
    if (exact && startsWithNoCase(url, "https:") && !startsWithNoCase(callerUrl, "https:"))
        return handToPolicyFiles(request);
    if (network && sameDomain(callerUrl, url, exact))
        return request.complete(1);
    handToPolicyFiles(request);
}

void UrlRequests::handToPolicyFiles(SecurityCallbackData& request)
{
    // The policy files decide what the rules above did not; without the manager (a player
    // being made or gone) nothing grants.
    if (PolicyFileManager* const policyFiles = m_player.policyFileManager())
        return policyFiles->checkRequest(&request);
    request.complete(0);
}

int32_t UrlRequests::checkSecureLoadNow(SecurityContext* other)
{
    SecurityContext* const caller = m_player.security().currentContext();
    auto* const request = new SecurityCallbackData(
        m_player, caller, nullptr, caller ? caller->getUrl().m_url.c_str() : "",
        other ? other->getUrl().m_url.c_str() : "", other ? other->getOriginUrl().m_url.c_str() : "",
        other ? other->getUrl().m_url.c_str() : "", caller && caller->usesExactDomainMatch() ? 1 : kSuperDomainKind,
        true, false);
    int32_t result = kDecisionPending;
    completeNow(*request, &result);
    checkSecureLoad(*request);
    if (result == kDecisionPending) {
        // The record stays with whoever decides later; it must not write here then.
        request->m_resultWord = nullptr;
        request->m_completion = nullptr;
        return 0;
    }
    return result;
}

bool UrlRequests::decideConsent(SecurityCallbackData& request)
{
    if (m_player.isShuttingDown()) {
        // It will never complete: it goes with the request it carries.
        delete &request;
        return false;
    }
    SecurityContext* const caller = request.m_context;
    const char* const callerUrl = request.m_requesterUrl.c_str();
    const char* const targetUrl = request.m_targetUrl.c_str();
    if (!caller || caller->getSandboxType() == kSandboxLocalWithNetwork || request.m_value != kSuperDomainKind
        || !request.m_flags[0] || !sameDomain(callerUrl, targetUrl, false)) {
        request.complete(0);
        return false;
    }
    const CoreGlobals* const globals = m_player.globals();
    const int32_t global = globals ? globals->crossDomainConsent : 0;
    if (global == kConsentDeny || global == kConsentAllow) {
        request.complete(global == kConsentAllow ? 1 : 0);
        return global == kConsentAllow;
    }
    SecurityDomain* const domain = caller->getSecurityDomain(SecurityContext::kDomainOfRule);
    const int32_t stored = domain ? domain->consentSetting() : kConsentDeny;
    switch (stored) {
    case kConsentAllow:
        request.complete(1);
        return true;
    case kConsentDeny:
        request.complete(0);
        return false;
    case kConsentWaiting:
        m_pendingConsents.push_back({domain, &request});
        return true;
    case kConsentAsk: {
        m_pendingConsents.push_back({domain, &request});
        std::string callerText = callerUrl;
        std::string targetText = targetUrl;
        urlToDomain(callerText, true);
        urlToDomain(targetText, true);
        if (startsWithNoCase(targetUrl, "https:") && !startsWithNoCase(callerUrl, "https:")) {
            targetText = "https:" + targetText;
            callerText = promptScheme(callerUrl) + callerText;
        }
        m_player.promptForConsent(callerText.c_str(), targetText.c_str());
        return true;
    }
    default:
        return true;
    }
}

size_t UrlRequests::pendingConsentCount(const SecurityDomain* domain) const
{
    return size_t(std::count_if(m_pendingConsents.begin(), m_pendingConsents.end(),
                                [domain](const PendingConsent& pending) { return pending.domain == domain; }));
}

void UrlRequests::dropPendingConsents()
{
    // Their completions never run: the player that would act on them ends.
    for (const PendingConsent& pending : std::exchange(m_pendingConsents, {}))
        delete pending.request;
}

// ---- Dying timelines.

void UrlRequests::forgetPendingRequests(DisplayTimeline* timeline)
{
    if (!timeline)
        return;
    dropRequests([timeline](const URLRequest& request) {
        ScriptObject* const object =
            request.targetHandle() ? request.targetHandle()->getScriptObject(true) : request.targetObject();
        SObject* const clip = object ? object->getDisplayObject() : nullptr;
        return clip && clip == timelineNode(static_cast<ScriptThread*>(timeline));
    });
}

void UrlRequests::cancelRequestsForMovie(ScriptPlayer* movie)
{
    if (!movie)
        return;
    SObject* const root = timelineNode(movie);
    const bool level = levelMovie(movie->depth) == movie;
    const int32_t version = m_player.m_version.currentSwfVersion();
    dropRequests([&](const URLRequest& request) {
        ScriptObject* const object =
            request.targetHandle() ? request.targetHandle()->getScriptObject(true) : request.targetObject();
        if (object)
            return root && object->getDisplayObject() == root;
        if (!request.hasTarget)
            return false;
        if (const int64_t number = ScriptPaths::levelNumber(request.target.c_str(), version >= 7); number >= 0)
            return level && number == movie->depth;
        return m_player.scriptPaths().findTargetThread(nullptr, request.target.c_str(), request.securityContext())
               == static_cast<ScriptThread*>(movie);
    });
}

void UrlRequests::dropRequests(const std::function<bool(const URLRequest&)>& names)
{
    for (URLRequest** list : {&m_requestHead, &m_requestCursor}) {
        URLRequest* previous = nullptr;
        for (URLRequest* queued = *list; queued;) {
            URLRequest* const next = queued->next;
            if (names(*queued)) {
                (previous ? previous->next : *list) = next;
                if (m_requestTail == queued)
                    m_requestTail = previous;
                delete queued;
            } else {
                previous = queued;
            }
            queued = next;
        }
    }
    for (auto pending = m_pendingConsents.begin(); pending != m_pendingConsents.end();) {
        const URLRequest* const related = queuedRequestOf(*pending->request);
        if (related && names(*related)) {
            delete pending->request;
            pending = m_pendingConsents.erase(pending);
        } else {
            ++pending;
        }
    }
}

// ---- Request URLs.

UrlResolution UrlRequests::resolveUrlAgainstOrigin(const char* url, const SecurityContext* caller)
{
    const char* const text = url ? url : "";
    UrlResolution resolved;
    const auto substitution = m_player.urlMappings().m_urlSubstitutions.find(text);
    if (substitution != m_player.urlMappings().m_urlSubstitutions.end()) {
        resolved.setUrl(substitution->second.c_str(), UrlResolution::kUtf8Mode, false);
        return resolved;
    }
    const UrlResolution& root = m_player.loading().m_rootUrl;
    UrlResolution base;
    if (caller && !m_player.urlMappings().m_ownBaseMode) {
        base.assign(caller->getOriginUrl());
    } else if (const char* baseText = m_player.urlMappings().m_baseUrlText; baseText && *baseText) {
        if (std::strcmp(baseText, ".") == 0)
            base.assign(root);
        else
            base.resolveRelative(baseText, &root, false);
    } else {
        base.assign(root);
    }
    resolved.resolveRelative(text, &base, false);
    return resolved;
}

std::string UrlRequests::resolveUrlTextAgainstOrigin(const char* url, const SecurityContext* caller)
{
    return resolveUrlAgainstOrigin(url, caller).m_url.c_str();
}

ScriptPlayer* UrlRequests::findMovieByUrl(const char* url, const SecurityContext* caller)
{
    const UrlResolution resolved = resolveUrlAgainstOrigin(url, caller);
    for (ScriptPlayer* movie = m_player.loading().m_movieList; movie; movie = movie->nextMovie) {
        if (stringEqualNoCase(movie->url.c_str(), resolved.m_url.c_str()))
            return movie;
    }
    return nullptr;
}

// ---- What the policy files ask of the player.

bool CorePlayer::sameDomain(const char* finalUrl, const char* requestedUrl)
{
    return movieLoading().isSameDomainNetworkUrl(finalUrl, requestedUrl, true);
}

int32_t CorePlayer::resolveWithoutPolicy(SecurityCallbackData& request)
{
    return urlRequests().resolveWithoutPolicy(request) ? 1 : 0;
}

bool CorePlayer::filterUrlScheme(const char* url, SecurityContext* context)
{
    return urlRequests().filterUrlScheme(url, context, kAccessData, false) == kUrlAllowed;
}

void CorePlayer::loadPolicyFileUrl(const char* url)
{
    // The player's own user interface asks for the file; its bytes come back through the
    // policy-file loader of the stream.
    URLRequest request(*this);
    request.url = url ? url : "";
    request.setSecurityContext(securityContexts().getPlayerUiContext());
    urlRequests().submitUrlRequest(request, URLStream::kPolicyFile, nullptr, true, 0, 0);
}

} // namespace vello
