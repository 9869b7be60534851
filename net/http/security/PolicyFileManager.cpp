#include "net/http/security/PolicyFileManager.h"

#include "net/http/security/PolicyFileSocket.h"
#include "net/http/security/SecurityHost.h"
#include "net/http/security/SecurityScopes.h"

#include "net/http/HttpHeaders.h"
#include "net/http/UrlResolution.h"
#include "net/http/UrlText.h"

#include "player/core/CString.h"

#include "memory/RuntimeClocks.h"

#include <string>
#include <vector>

namespace vello {

namespace {

bool equalNoCase(const std::string& a, const std::string& b)
{
    return stringEqualNoCase(a.c_str(), b.c_str());
}

std::string withoutDefaultPort(const char* url)
{
    UrlText stripped;
    stripDefaultPort(url ? url : "", stripped);
    return stripped.c_str();
}

// Differences of the millisecond clock, modulo 2^31.
uint32_t elapsedSince(uint32_t start)
{
    return (Gelmo::timerMilliseconds() - start) & 0x7FFFFFFFu;
}

bool isPolicyContentType(const std::string& type)
{
    return equalNoCase(type, "text/x-cross-domain-policy") || equalNoCase(type, "text/cross-domain-policy");
}

bool isAcceptableContentType(const std::string& type)
{
    return skipPrefixNoCase(type.c_str(), "text/") || equalNoCase(type, "application/xml") ||
           equalNoCase(type, "application/xhtml+xml");
}

// The last path segment, with its "/", is "/crossdomain.xml".
bool hasPolicyFileName(const std::string& url)
{
    const std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    return slash != std::string::npos && equalNoCase(path.substr(slash), "/crossdomain.xml");
}

bool isMasterUrl(const std::string& url)
{
    return makePolicyUrl(url.c_str(), 0) == url;
}

} // namespace

PolicyFileManager::PolicyFileManager(SecurityHost& player)
    : m_pCorePlayer(player)
{
}

PolicyFileManager::~PolicyFileManager()
{
    shutdown();
}

void PolicyFileManager::log(int32_t level, PolicyMessage id, std::initializer_list<const char*> arguments)
{
    if (!m_pCorePlayer.wantsPolicyFileLog(level))
        return;
    std::string line = policyMessageKey(static_cast<int32_t>(id));
    for (const char* argument : arguments) {
        line += ' ';
        line += argument ? argument : "";
    }
    m_pCorePlayer.logPolicyFileEvent(level, line.c_str());
}

// ---- The list.

void PolicyFileManager::addPolicy(PolicyFile* file)
{
    file->m_next = m_pFirstPolicy;
    m_pFirstPolicy = file;
}

void PolicyFileManager::removePolicy(PolicyFile* file)
{
    for (PolicyFile** link = &m_pFirstPolicy; *link; link = &(*link)->m_next) {
        if (*link == file) {
            *link = file->m_next;
            break;
        }
    }
    std::unique_ptr<PolicyFile> destroyed(file);
}

PolicyFile* PolicyFileManager::findByUrl(const std::string& url) const
{
    for (PolicyFile* file = m_pFirstPolicy; file; file = file->m_next) {
        if (equalNoCase(file->m_url, url) || equalNoCase(file->m_finalUrl, url))
            return file;
    }
    return nullptr;
}

PolicyFile* PolicyFileManager::newHttpFile(SecurityDomain* domain, const char* url, bool required)
{
    auto* const file = std::make_unique<PolicyFile>(*this, domain, url, required).release();
    addPolicy(file);
    return file;
}

PolicyFile* PolicyFileManager::newSocketFile(SecurityDomain* domain, const std::string& url,
                                             const std::string& host, int32_t port,
                                             const platform::SocketAddress& address, bool required)
{
    auto* const file =
        std::make_unique<PolicyFile>(*this, domain, url.c_str(), host.c_str(), port, address, required).release();
    addPolicy(file);
    return file;
}

void PolicyFileManager::purgeFailed()
{
    if (m_walkDepth > 0)
        return;
    for (PolicyFile* file = m_pFirstPolicy; file;) {
        PolicyFile* const next = file->m_next;
        if (file->m_state == PolicyFileState::NotFound && elapsedSince(file->m_failTime) >= kRetryDelayMilliseconds)
            removePolicy(file);
        file = next;
    }
}

void PolicyFileManager::shutdown()
{
    while (m_pFirstPolicy)
        removePolicy(m_pFirstPolicy);
    while (m_pFirstSocketRequest)
        m_pFirstSocketRequest = std::move(m_pFirstSocketRequest->m_next);
    m_sockets.clear();
    m_netConnectionsOutstanding = 0;
}

// ---- Deciding requests.

void PolicyFileManager::waitOn(PolicyFile* file, SecurityCallbackData* request)
{
    if (request->m_checkOnly) {
        if (request->m_resultWord)
            *request->m_resultWord = 3;
        return;
    }
    file->addWaiting(request);
}

void PolicyFileManager::processWaiting(PolicyFile* file)
{
    // Taken off first: a request decided again never queues on the file it leaves.
    std::vector<SecurityCallbackData*> requests;
    while (SecurityCallbackData* const request = file->takeWaiting())
        requests.push_back(request);
    for (SecurityCallbackData* const request : requests)
        checkRequest(request);
}

void PolicyFileManager::decideWithoutGrant(SecurityCallbackData* request, bool refusedByFile)
{
    const std::string target = request->m_targetUrl;
    const std::string requester = request->m_requesterUrl;
    const bool quiet = request->m_quiet;
    if (refusedByFile) {
        if (!quiet)
            log(kPolicyLogError, PolicyMessage::DeniedNoPolicy, {target.c_str(), requester.c_str()});
        request->complete(0);
        return;
    }
    // No file applied at all: the player's stored settings answer.
    if (m_pCorePlayer.resolveWithoutPolicy(*request) == 0 && !quiet)
        log(kPolicyLogError, PolicyMessage::DeniedNoPolicy, {target.c_str(), requester.c_str()});
}

void PolicyFileManager::decideSocketWithoutGrant(SecurityCallbackData* request, const std::string& host,
                                                 const std::string& requesterDomain, bool refusedByFile)
{
    if (!request->m_peerAddress.isValid()) {
        log(kPolicyLogError, PolicyMessage::SocketUnavailable,
            {request->m_targetUrl.c_str(), request->m_requesterUrl.c_str()});
        request->complete(0);
        return;
    }
    if (request->m_port >= 1024 && requesterDomain == host) {
        log(kPolicyLogError, PolicyMessage::SameHostSocket, {request->m_hookUrl.c_str()});
        request->complete(0);
        return;
    }
    decideWithoutGrant(request, refusedByFile);
}

void PolicyFileManager::checkRequest(SecurityCallbackData* request)
{
    if (m_pCorePlayer.isShuttingDown()) {
        request->complete(0);
        return;
    }
    // Reasons are logged on the first pass only.
    const bool logReasons = request->m_logReasons;
    request->m_logReasons = false;
    const std::string& target = request->m_targetUrl;
    const std::string& requester = request->m_requesterUrl;
    if (hasNonAsciiBeforeQuery(target.c_str())) {
        log(kPolicyLogError, PolicyMessage::NonAsciiTargetUrl, {target.c_str()});
        request->complete(0);
        return;
    }
    if (request->m_wantsData && logReasons && !request->m_quiet)
        log(kPolicyLogOk, PolicyMessage::ReasonData, {target.c_str(), requester.c_str()});
    if (request->m_wantsHeaders) {
        if (!request->m_headerList || request->m_headerList->name.empty()) {
            request->complete(0);
            return;
        }
        if (logReasons && !request->m_quiet)
            log(kPolicyLogOk, PolicyMessage::ReasonHeaders, {target.c_str(), requester.c_str()});
    }
    purgeFailed();

    const SecurityContext* const context = request->m_context;
    const std::string requesterDomain = context && context->getSandboxType() == kSandboxLocalWithNetwork
                                            ? std::string("*")
                                            : urlToDomain(requester.c_str(), true);
    const bool insecure = !skipPrefixNoCase(requester.c_str(), "https:");
    std::string host;
    int32_t port = 0;
    const bool socket = parseSocketUrl(target.c_str(), host, port);
    // A socket host shares the domain record of its HTTP files.
    SecurityDomain* const domain = m_pCorePlayer.securityContexts().getRemoteDomainForUrl(
        socket ? ("http://" + host + "/").c_str() : target.c_str());
    if (!domain) {
        request->complete(0);
        return;
    }
    HostPolicyState& hostState = domain->policyState();
    std::string defaultUrl;
    if (!socket) {
        defaultUrl = makePolicyUrl(target.c_str(), 0);
    } else {
        request->m_port = port;
        if (!request->m_peerAddress.isValid() && hostState.m_socketAddress.isValid()) {
            request->m_peerAddress = hostState.m_socketAddress.withPort(static_cast<uint16_t>(port));
            request->m_addressState = kRequestAddressFromDomain;
        }
        // The socket code named a peer: its master file is tried again.
        if (logReasons && request->m_addressState == kRequestAddressGiven && m_walkDepth == 0) {
            for (PolicyFile* file = m_pFirstPolicy; file;) {
                PolicyFile* const next = file->m_next;
                if (file->m_isSocket && file->m_host == host && !file->m_addressBound &&
                    file->m_state == PolicyFileState::NotFound)
                    removePolicy(file);
                file = next;
            }
        }
        PolicyFile* const master = findOrCreateSocketMaster(host.c_str(), request->m_peerAddress);
        if (!master) {
            request->complete(0);
            return;
        }
        if (isPendingState(master->m_state)) {
            waitOn(master, request);
            return;
        }
        defaultUrl = makePolicyUrl(target.c_str(), 2);
        createRequestedSocketPolicies(host.c_str(), request->m_peerAddress, master);
    }

    bool defaultSeen = false;
    bool refused = false;
    bool dataGranted = !request->m_wantsData;
    bool headersGranted = !request->m_wantsHeaders;
    PolicyFile* pending = nullptr;
    for (PolicyFile* file = m_pFirstPolicy; file; file = file->m_next) {
        // Two peer addresses of one host: their ports do not count.
        if (socket && file->m_isSocket && file->m_addressBound &&
            !file->m_address.equalsIgnoringPort(request->m_peerAddress))
            continue;
        if (equalNoCase(file->m_url, defaultUrl) || equalNoCase(file->m_finalUrl, defaultUrl))
            defaultSeen = true;
        if (!file->appliesTo(target.c_str()))
            continue;
        if (isPendingState(file->m_state)) {
            pending = file;
            continue;
        }
        if (file->m_state != PolicyFileState::Valid)
            continue;
        bool granted = false;
        if (socket && file->m_isSocket) {
            granted = file->allows(kPolicyAccessEntry, requesterDomain.c_str(), insecure, nullptr, port);
        } else {
            // One file may grant the data and another the headers.
            if (!dataGranted)
                dataGranted = file->allows(kPolicyAccessEntry, requesterDomain.c_str(), insecure, nullptr, 0);
            if (!headersGranted)
                headersGranted = file->allows(kPolicyHeaderEntry, requesterDomain.c_str(), insecure,
                                              request->m_headerList.get(), 0);
            granted = dataGranted && headersGranted;
        }
        if (granted) {
            if (!request->m_quiet)
                log(kPolicyLogOk, PolicyMessage::AllowedByPolicy,
                    {target.c_str(), requester.c_str(), file->m_finalUrl.c_str()});
            request->complete(1);
            return;
        }
        refused = true;
    }

    if (request->m_checkOnly) {
        if (!pending && defaultSeen) {
            if (!request->m_quiet)
                log(kPolicyLogError, PolicyMessage::DeniedNoPolicy, {target.c_str(), requester.c_str()});
            request->complete(0);
        } else if (request->m_resultWord) {
            *request->m_resultWord = 3;
        }
        return;
    }
    if (pending) {
        waitOn(pending, request);
        return;
    }
    if (!defaultSeen) {
        if (!socket && hostState.m_httpMetaPolicy != kMetaPolicyNone) {
            waitOn(newHttpFile(domain, defaultUrl.c_str(), false), request);
            return;
        }
        if (socket && hostState.m_socketMetaPolicy == kMetaPolicyAll) {
            waitOn(newSocketFile(domain, target, host, port, request->m_peerAddress, false), request);
            return;
        }
    }
    if (socket)
        decideSocketWithoutGrant(request, host, requesterDomain, refused);
    else
        decideWithoutGrant(request, refused);
}

void PolicyFileManager::finishPolicy(PolicyFile* file)
{
    if (file->m_state == PolicyFileState::Valid && !file->m_isSocket && file->m_domain) {
        HostPolicyState& state = file->m_domain->policyState();
        const bool policyType = isPolicyContentType(file->m_contentType);
        const char* const domainUrl = file->m_domain->url().m_url.c_str();
        if (state.m_httpMetaSource == kMetaSourceNotSet) {
            if (policyType) {
                state.m_httpMetaPolicy = kMetaPolicyByContentType;
                state.m_httpMetaSource = kMetaSourceContentType;
                log(kPolicyLogWarning, PolicyMessage::MetaPolicyImplicit, {domainUrl, file->m_finalUrl.c_str()});
            } else {
                state.m_httpMetaPolicy = kMetaPolicyMasterOnly;
                state.m_httpMetaSource = kMetaSourceDefault;
                log(kPolicyLogWarning, PolicyMessage::MetaPolicyDefault, {domainUrl});
            }
        }
        bool accepted = false;
        switch (state.m_httpMetaPolicy) {
        case kMetaPolicyAll:
            accepted = true;
            break;
        case kMetaPolicyByContentType:
            accepted = policyType;
            break;
        case kMetaPolicyByFtpFilename:
            accepted = hasPolicyFileName(file->m_finalUrl);
            break;
        case kMetaPolicyMasterOnly:
            accepted = file->m_isMaster;
            break;
        default:
            break;
        }
        if (accepted) {
            log(kPolicyLogOk, PolicyMessage::GoodPolicyFile, {file->m_finalUrl.c_str()});
        } else {
            file->m_state = PolicyFileState::Rejected;
            if (file->m_isMaster && state.m_httpMetaPolicy == kMetaPolicyNone &&
                state.m_httpMetaSource == kMetaSourceSiteControl) {
                // The master file took itself back.
                if (file->hasEntries())
                    log(kPolicyLogError, PolicyMessage::MasterSelfInvalidated, {file->m_finalUrl.c_str()});
            } else {
                log(kPolicyLogError, PolicyMessage::MetaPolicyReject,
                    {file->m_finalUrl.c_str(), metaPolicyName(state.m_httpMetaPolicy)});
            }
        }
    }
    processWaiting(file);
    PolicyList<PolicyDependent> dependents = file->takeDependents();
    for (const PolicyDependent* dependent = dependents.first(); dependent; dependent = dependent->m_next.get()) {
        dependent->m_file->m_state = PolicyFileState::Valid;
        finishPolicy(dependent->m_file);
    }
}

// ---- Loading.

void PolicyFileManager::service()
{
    if (m_pCorePlayer.isShuttingDown())
        return;
    sweepSockets();
    ++m_walkDepth;
    for (PolicyFile* file = m_pFirstPolicy; file; file = file->m_next) {
        switch (file->m_state) {
        case PolicyFileState::New:
            file->m_state = PolicyFileState::Loading;
            startLoad(file);
            break;
        case PolicyFileState::Loading:
            if (file->m_isSocket && file->m_timed && file->m_socket &&
                elapsedSince(file->m_startTime) >= kSocketTimeoutMilliseconds) {
                file->m_timedOut = true;
                log(kPolicyLogWarning, PolicyMessage::SocketTimeout, {file->m_finalUrl.c_str()});
                file->m_socket->onData(true, nullptr, 0);
            }
            break;
        case PolicyFileState::SocketRead:
            file->m_state = PolicyFileState::Valid;
            processWaiting(file);
            break;
        default:
            break;
        }
    }
    --m_walkDepth;
}

void PolicyFileManager::startLoad(PolicyFile* file)
{
    if (!file->m_isSocket) {
        m_pCorePlayer.loadPolicyFileUrl(file->m_url.c_str());
        return;
    }
    if (m_netConnectionsOutstanding >= kMaxPolicySockets) {
        file->m_state = PolicyFileState::New;
        return;
    }
    auto socket = std::make_unique<PolicyFileSocket>(*this, *file);
    PolicyFileSocket* const raw = socket.get();
    socket->setTransport(m_pCorePlayer.makePolicySocketTransport(*raw));
    file->m_socket = raw;
    ++m_netConnectionsOutstanding;
    if (file->m_timed)
        file->m_startTime = Gelmo::timerMilliseconds();
    m_sockets.push_back(std::move(socket));
    raw->start();
}

void PolicyFileManager::sweepSockets()
{
    std::erase_if(m_sockets, [](const std::unique_ptr<PolicyFileSocket>& socket) { return socket->isReleased(); });
}

void PolicyFileManager::httpLoadComplete(const char* requestedUrl, const char* finalUrl, bool success,
                                         const char* text, const HttpHeaders* headers)
{
    if (m_pCorePlayer.isShuttingDown())
        return;
    const std::string requested = withoutDefaultPort(requestedUrl);
    const std::string final = withoutDefaultPort(finalUrl && *finalUrl ? finalUrl : requestedUrl);
    PolicyFile* file = nullptr;
    for (PolicyFile* candidate = m_pFirstPolicy; candidate && !file; candidate = candidate->m_next) {
        if (!candidate->m_isSocket && candidate->m_state == PolicyFileState::Loading &&
            equalNoCase(candidate->m_url, requested))
            file = candidate;
    }
    if (!file)
        return;
    if (!success) {
        if (file->hasWaiting())
            log(file->m_required ? kPolicyLogError : kPolicyLogWarning, PolicyMessage::NoPolicyFile,
                {requested.c_str()});
        file->m_state = PolicyFileState::NotFound;
        file->m_failTime = Gelmo::timerMilliseconds();
        finishPolicy(file);
        return;
    }
    const std::string oldDirectory = file->m_directory;
    file->m_finalUrl = final;
    file->setUrl(final.c_str());
    const bool nonAscii = hasNonAsciiBeforeQuery(final.c_str());
    const bool leftDomain = !m_pCorePlayer.sameDomain(final.c_str(), requested.c_str());
    const bool directoryChanged = oldDirectory != file->m_directory;
    bool duplicate = false;
    for (const PolicyFile* other = m_pFirstPolicy; other && !duplicate; other = other->m_next) {
        duplicate = other != file && other->m_state != PolicyFileState::Duplicate &&
                    (equalNoCase(other->m_url, file->m_url) || equalNoCase(other->m_url, final) ||
                     (!other->m_finalUrl.empty() &&
                      (equalNoCase(other->m_finalUrl, file->m_url) || equalNoCase(other->m_finalUrl, final))));
    }
    bool noneThisResponse = false;
    const bool typeAcceptable = readHttpHeaders(file, headers, noneThisResponse);
    if (!leftDomain && directoryChanged)
        log(kPolicyLogWarning, PolicyMessage::Redirect, {requested.c_str(), final.c_str()});
    if (nonAscii) {
        log(kPolicyLogError, PolicyMessage::NonAsciiPolicyUrl, {final.c_str()});
        file->m_state = PolicyFileState::Rejected;
    } else if (leftDomain) {
        log(kPolicyLogError, PolicyMessage::CrossDomainRedirect, {requested.c_str(), final.c_str()});
        file->m_state = PolicyFileState::Rejected;
    } else if (duplicate) {
        file->m_state = PolicyFileState::Duplicate;
    } else if (noneThisResponse) {
        log(kPolicyLogError, PolicyMessage::NoneThisResponse, {final.c_str()});
        file->m_state = PolicyFileState::Rejected;
    } else if (!typeAcceptable) {
        if (file->m_contentType.empty())
            log(kPolicyLogError, PolicyMessage::NoPolicyFileType, {final.c_str()});
        else
            log(kPolicyLogError, PolicyMessage::BadPolicyFileType, {final.c_str(), file->m_contentType.c_str()});
        file->m_state = PolicyFileState::Rejected;
    } else if (!file->parse(text ? text : "")) {
        log(kPolicyLogError, PolicyMessage::BadPolicyFile, {final.c_str()});
        file->m_state = PolicyFileState::Rejected;
    } else {
        file->m_state = PolicyFileState::Valid;
    }
    // A file beside the master waits until the master has said which files count.
    HostPolicyState* const state = file->m_domain ? &file->m_domain->policyState() : nullptr;
    if (file->m_state == PolicyFileState::Valid && state && !isMasterUrl(requested) && !isMasterUrl(final) &&
        state->m_httpMetaSource == kMetaSourceNotSet) {
        PolicyFile* master = state->m_masterPolicy;
        if (!master)
            master = newHttpFile(file->m_domain, makePolicyUrl(final.c_str(), 0).c_str(), false);
        if (isPendingState(master->m_state)) {
            file->m_state = PolicyFileState::Loading;
            master->addDependent(file);
            return;
        }
    }
    finishPolicy(file);
}

bool PolicyFileManager::readHttpHeaders(PolicyFile* file, const HttpHeaders* headers, bool& noneThisResponse)
{
    noneThisResponse = false;
    const int32_t scheme = file->schemeKind();
    if (scheme != kPolicySchemeHttp && scheme != kPolicySchemeHttps)
        return true;
    if (!headers || !headers->hasHeaders()) {
        if (!m_bHeaderAbsenceLogged) {
            m_bHeaderAbsenceLogged = true;
            log(kPolicyLogWarning, PolicyMessage::NoHeaders, {});
        }
        if (file->m_domain) {
            file->m_domain->policyState().m_httpMetaPolicy = kMetaPolicyAll;
            file->m_domain->policyState().m_httpMetaSource = kMetaSourceNoHeaders;
        }
        return true;
    }
    std::string type;
    headers->getValues("Content-Type", type);
    file->m_contentType = type.substr(0, type.find(';'));
    std::string metaPolicy;
    if (headers->getValues("X-Permitted-Cross-Domain-Policies", metaPolicy) ||
        headers->getValues("Permitted-Cross-Domain-Policies", metaPolicy))
        file->applyMetaPolicyHeader(metaPolicy.c_str(), noneThisResponse);
    return isAcceptableContentType(file->m_contentType);
}

// ---- Sockets.

void PolicyFileManager::socketConnected(PolicyFile* file)
{
    if (file->m_state != PolicyFileState::Loading || file->m_addressBound || !file->m_socket ||
        !file->m_socket->transport())
        return;
    file->m_address = file->m_socket->transport()->peerAddress();
    file->m_addressBound = file->m_address.isValid();
    for (SecurityCallbackData* request = file->firstWaiting(); request; request = request->m_nextWaiting) {
        request->m_peerAddress = file->m_address.withPort(static_cast<uint16_t>(request->m_port));
        request->m_addressState = kRequestAddressFromPolicySocket;
    }
    if (file->m_domain) {
        // A changed address forgets what the old server said.
        HostPolicyState& state = file->m_domain->policyState();
        if (!(state.m_socketAddress == file->m_address)) {
            state.m_socketAddress = file->m_address;
            state.m_socketMetaPolicy = 0;
            state.m_socketMetaSource = kMetaSourceNotSet;
        }
    }
    for (const PolicyFile* other = m_pFirstPolicy; other; other = other->m_next) {
        if (other != file && other->m_isSocket && other->m_host == file->m_host && other->m_port == file->m_port &&
            other->m_addressBound && other->m_address.equalsIgnoringPort(file->m_address)) {
            file->m_state = PolicyFileState::Duplicate;
            break;
        }
    }
}

void PolicyFileManager::socketPolicyDone(PolicyFile* file, bool success, const char* text)
{
    if (m_pCorePlayer.isShuttingDown())
        return;
    if (file->m_state == PolicyFileState::Duplicate) {
        processWaiting(file);
        --m_netConnectionsOutstanding;
        return;
    }
    const int32_t failureLevel = file->m_required ? kPolicyLogError : kPolicyLogWarning;
    HostPolicyState* const state = file->m_domain ? &file->m_domain->policyState() : nullptr;
    if (!success) {
        if (file->m_timedOut) {
            file->m_state = PolicyFileState::NotFound;
            file->m_failTime = Gelmo::timerMilliseconds();
        } else if (file->m_socketError == 0) {
            file->m_state = PolicyFileState::NotFound;
            file->m_failTime = Gelmo::timerMilliseconds();
            if (file->m_required)
                log(kPolicyLogError, PolicyMessage::NoPolicyFile, {file->m_url.c_str()});
        } else if (file->m_socketError == 1) {
            log(kPolicyLogError, PolicyMessage::TooBig, {file->m_url.c_str()});
            file->m_state = PolicyFileState::Rejected;
        } else {
            if (file->m_socketError == 2)
                log(failureLevel, PolicyMessage::BadPolicyFile, {file->m_url.c_str()});
            file->m_state = PolicyFileState::Rejected;
        }
    } else {
        const bool parsed = file->parse(text ? text : "");
        if (state && state->m_socketMetaSource == kMetaSourceNotSet) {
            state->m_socketMetaPolicy = kMetaPolicyAll;
            state->m_socketMetaSource = kMetaSourceDefault;
        }
        if (file->m_isMaster && state && state->m_socketMetaPolicy == kMetaPolicyNone) {
            file->m_state = PolicyFileState::Rejected;
            if (file->hasAccessEntries())
                log(kPolicyLogError, PolicyMessage::MasterSelfInvalidated, {file->m_finalUrl.c_str()});
        } else if (!parsed) {
            file->m_state = PolicyFileState::Rejected;
            log(failureLevel, PolicyMessage::BadPolicyFile, {file->m_finalUrl.c_str()});
        } else {
            file->m_state = PolicyFileState::Valid;
            log(kPolicyLogOk, PolicyMessage::GoodPolicyFile, {file->m_finalUrl.c_str()});
        }
    }
    if (state && state->m_socketMetaSource == kMetaSourceNotSet) {
        state->m_socketMetaPolicy = kMetaPolicyAll;
        state->m_socketMetaSource = kMetaSourceDefault;
    }
    --m_netConnectionsOutstanding;
    if (file->m_state == PolicyFileState::Valid)
        file->m_state = PolicyFileState::SocketRead;
    else
        processWaiting(file);
}

PolicyFile* PolicyFileManager::findOrCreateSocketMaster(const char* host, const platform::SocketAddress& address)
{
    for (PolicyFile* file = m_pFirstPolicy; file; file = file->m_next) {
        if (file->m_isSocket && file->m_host == host && file->m_port == kMasterSocketPort &&
            file->m_state != PolicyFileState::Duplicate &&
            (!file->m_addressBound || file->m_address.equalsIgnoringPort(address)))
            return file;
    }
    SecurityDomain* const domain =
        m_pCorePlayer.securityContexts().getRemoteDomainForUrl(("http://" + std::string(host) + "/").c_str());
    if (!domain)
        return nullptr;
    bool required = false;
    for (const SocketPolicyRequest* request = m_pFirstSocketRequest.get(); request; request = request->m_next.get())
        required = required || (request->m_host == host && request->m_port == kMasterSocketPort);
    const platform::SocketAddress masterAddress =
        address.isValid() ? address.withPort(static_cast<uint16_t>(kMasterSocketPort)) : address;
    return newSocketFile(domain, makePolicyUrl(("xmlsocket://" + std::string(host) + ":1").c_str(), 1), host,
                         kMasterSocketPort, masterAddress, required);
}

void PolicyFileManager::createRequestedSocketPolicies(const char* host, const platform::SocketAddress& address,
                                                      PolicyFile* master)
{
    for (const SocketPolicyRequest* request = m_pFirstSocketRequest.get(); request; request = request->m_next.get()) {
        if (request->m_host != host)
            continue;
        bool exists = false;
        for (const PolicyFile* file = m_pFirstPolicy; file && !exists; file = file->m_next) {
            exists = file->m_isSocket && file->m_host == host && file->m_port == request->m_port &&
                     file->m_addressBound == address.isValid() &&
                     (!address.isValid() || file->m_address.equalsIgnoringPort(address));
        }
        if (exists)
            continue;
        SecurityDomain* const domain = master ? master->m_domain : nullptr;
        PolicyFile* const file = newSocketFile(domain, request->m_url, request->m_host, request->m_port,
                                               address.withPort(static_cast<uint16_t>(request->m_port)), true);
        const int32_t metaPolicy = domain ? domain->policyState().m_socketMetaPolicy : 0;
        if (!master || metaPolicy != kMetaPolicyAll) {
            log(kPolicyLogError, PolicyMessage::MetaPolicyReject, {request->m_url.c_str(), metaPolicyName(metaPolicy)});
            file->m_state = PolicyFileState::Rejected;
        }
    }
}

// ---- Explicit loads.

bool PolicyFileManager::loadPolicyFile(const char* url, SecurityContext* context)
{
    std::string host;
    int32_t port = 0;
    if (!parseSocketUrl(url, host, port)) {
        loadHttpPolicyFile(url, context);
        return true;
    }
    for (const SocketPolicyRequest* request = m_pFirstSocketRequest.get(); request; request = request->m_next.get()) {
        if (equalNoCase(request->m_host, host))
            return true;
    }
    auto request = std::make_unique<SocketPolicyRequest>();
    request->m_url = "xmlsocket://" + host + ":" + std::to_string(port);
    request->m_host = host;
    request->m_port = port;
    request->m_next = std::move(m_pFirstSocketRequest);
    m_pFirstSocketRequest = std::move(request);
    return true;
}

void PolicyFileManager::loadHttpPolicyFile(const char* url, SecurityContext* context)
{
    const std::string text = withoutDefaultPort(url);
    if (findByUrl(text))
        return;
    const char* const start = text.c_str();
    if (!skipPrefixNoCase(start, "http://") && !skipPrefixNoCase(start, "https://") &&
        !skipPrefixNoCase(start, "ftp://") && !skipPrefixNoCase(start, "rtmp://"))
        return;
    if (!m_pCorePlayer.filterUrlScheme(start, context))
        return;
    if (SecurityDomain* const domain = m_pCorePlayer.securityContexts().getRemoteDomainForUrl(start))
        newHttpFile(domain, start, true);
}

} // namespace vello
