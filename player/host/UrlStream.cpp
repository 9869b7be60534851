#include "player/host/UrlStream.h"

#include "player/core/CString.h"
#include "player/display/SObject.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerChecks.h"
#include "player/movie/MovieClipLoader.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"

#include "net/http/ResponseUrl.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/Sampler.h"

#include "platform/RunLoop.h"

#include <cstring>

namespace vello {

namespace {

constexpr int32_t kNotFoundStatus = 404;
// Redirects of this status keep a POST's method and body, so they are not followed.
constexpr int32_t kTemporaryRedirectStatus = 307;
// The player's loads of data objects hear their HTTP status from this SWF version on.
constexpr int32_t kHttpStatusVersion = 7;
// The exact-domain rules of a policy decision.
constexpr int32_t kExactDomains = 1;
constexpr int32_t kSuperDomains = 2;

bool isLocalProtocol(int32_t protocol)
{
    return protocol == UrlResolution::kProtocolFile || protocol == UrlResolution::kProtocolApp
           || protocol == UrlResolution::kProtocolAppStorage;
}

} // namespace

URLStream::URLStream(CorePlayer* player)
    : Gelmo::GCRoot(player->gc())
    , NetworkASync(player->messageManager(), player)
    , m_player(player)
{
}

URLStream::~URLStream()
{
    releaseMovieClipLoader();
    m_responseHeaders.reset();
    m_security.reset();
    releaseResources();
    m_target.release();
}

// ---- Opening.

void URLStream::open(UrlStreamRequest request)
{
    m_requestUrl = request.url;
    m_firstUrl = request.url;
    settleMethod(request.method, request.body, request.bodyLength);
    m_requestHeaderText = request.headers ? request.headers : "";
    m_loaderRecord = std::move(request.loader);
    takeTarget(request.target, request.countedHandle);
    m_kindFlags = request.kindFlags;
    m_callerText = request.callerText ? request.callerText : "";
    m_security = std::move(request.security);
    if (request.cacheSourceUrl)
        m_cacheSourceUrl.assignCString(request.cacheSourceUrl);
    m_loadKind = request.loadKind;
    m_domainEnvironment = request.domainEnvironment;
    m_callerNumber = request.callerNumber;
    m_userAgent = request.userAgent ? request.userAgent : "";
    m_manageCookies = request.manageCookies;
    m_followRedirects = request.followRedirects;
    m_useCache = request.useCache;
    m_cacheResponse = request.cacheResponse;
    m_idleTimeout = request.idleTimeout;
    m_idleTimeoutGiven = request.idleTimeoutGiven;
    m_authenticate = request.authenticate;
    m_synchronous = request.synchronous;
    m_madeOnBackgroundThread = !platform::RunLoop::main().isLoopThread();
    m_reportStatus = request.reportStatus;
    m_platformFlag = request.platformFlag;
}

void URLStream::settleMethod(const char* method, const uint8_t* body, uint32_t length)
{
    const bool lengthGiven = length != 0;
    m_body.clear();
    if (method && stringEqualNoCase(method, "GET")) {
        m_method = "GET";
        return;
    }
    if (body) {
        const size_t size = lengthGiven ? length : std::strlen(reinterpret_cast<const char*>(body));
        m_body.assign(body, body + size);
    }
    if (!method || !*method) {
        m_method = lengthGiven ? "POST" : "GET";
    } else if (stringEqualNoCase(method, "POST")) {
        const bool keepsPost = lengthGiven || (m_player && m_player->version().m_descriptorApiLevel >= kPostWithoutBodyApiLevel);
        m_method = keepsPost ? "POST" : "GET";
    } else {
        m_method = method;
    }
}

void URLStream::takeTarget(const ScriptAtom& target, bool counted)
{
    ScriptObject* const object = target.tag() == ScriptAtom::kObject ? target.object() : nullptr;
    if (!object) {
        m_target.copy(target);
        return;
    }
    if (counted) {
        m_targetHandle = object->getHandle();
        object->incrementRef();
        m_handleCounted = true;
    } else {
        m_targetHandle = new (m_player->gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptObjectHandle(object);
    }
}

ScriptAtom URLStream::targetAtom() const
{
    if (!m_targetHandle)
        return m_target;
    ScriptAtom atom;
    if (ScriptObject* object = m_targetHandle->getScriptObject(true))
        atom.setWord(uintptr_t(object) | ScriptAtom::kObject);
    return atom;
}

// ---- The target.

void URLStream::setTargetPlayer(ScriptPlayer* movie)
{
    if (m_targetPlayer == movie)
        return;
    m_targetPlayer = movie;
    if (movie) {
        // A movie takes one stream at a time: the one it had stops.
        movie->releaseUrlStream();
        movie->setUrlStream(this);
        // Content without a version of its own (an image, a sound) goes by the version of
        // the movie that asked for it.
        const SecurityContext* const requester = m_security ? m_security->m_securityContext : nullptr;
        if (movie->loaderSwfVersion == 0 && requester && requester->swfVersion() > 0)
            movie->loaderSwfVersion = requester->swfVersion();
    }
}

void URLStream::movieGone(ScriptPlayer& movie)
{
    if (m_targetPlayer != &movie)
        return;
    m_targetPlayer = nullptr;
    close();
}

SObject* URLStream::LoadOwner::displayObject()
{
    ScriptPlayer* const movie = m_stream.m_targetPlayer;
    return movie ? static_cast<SObject*>(movie->rootObject) : nullptr;
}

bool URLStream::LoadOwner::keepRunningFor(CorePlayer*, NetworkASync*)
{
    // A counted handle keeps its object alive; a weak one may outlive it.
    if (!m_stream.m_targetHandle || m_stream.m_handleCounted)
        return true;
    return m_stream.m_targetHandle->getScriptObject(true) != nullptr;
}

void URLStream::LoadOwner::cancel()
{
    if (!m_stream.isClosedStream())
        m_stream.close();
}

void URLStream::createTarget()
{
    if (m_targetPlayer || !m_player)
        return;
    ScriptPlayer* const movie = m_player->createStreamTarget(*this);
    if (!movie)
        return;
    setTargetPlayer(movie);
    setTargetUrls();
}

void URLStream::setTargetUrls()
{
    ScriptPlayer& movie = *m_targetPlayer;
    if (m_cacheSourceUrl.buffer()) {
        UrlResolution source;
        source.resolveRelative(m_cacheSourceUrl.c_str(), nullptr, false);
        movie.requestedUrl = source.m_url.c_str();
        movie.firstUrl = source.m_url.c_str();
    } else {
        movie.requestedUrl = m_requestUrl.m_url.c_str();
        movie.firstUrl = m_firstUrl.m_url.c_str();
    }
    movie.url = movie.requestedUrl;
    movie.loadedByStream = true;
    const UrlResolution& root = m_player->loading().m_rootUrl;
    if (std::strcmp(m_firstUrl.m_url.c_str(), root.m_url.c_str()) == 0) {
        movie.baseUrl.clear();
    } else {
        UrlResolution base;
        base.resolveRelative(m_firstUrl.m_url.c_str(), &root, true);
        movie.baseUrl = base.m_url.c_str();
    }
    if (m_security && m_security->m_mode == UrlStreamSecurity::kSameOrigin && movie.scriptObject)
        static_cast<ScriptObject*>(movie.scriptObject)->setSecurityContext(m_security->m_securityContext);
    movie.streamClientId = clientId;
}

bool URLStream::loadsIntoLevelZero() const
{
    if (m_targetPlayer || (m_kindFlags & kTargetKinds))
        return false;
    const ScriptAtom target = targetAtom();
    return MovieLoading::isNumberTarget(target) && MovieLoading::levelOf(target) == 0;
}

// ---- Delivery.

bool URLStream::forwardToPlayer()
{
    if (isClosedStream() || !m_player)
        return false;
    return m_player->onStreamOpened(*this);
}

void URLStream::setLength(int32_t length)
{
    if (isClosedStream())
        return;
    if (m_player)
        m_player->onStreamLength(*this, length);
    if (m_loaderRecord && !loadStarted() && isHttpStatusOk())
        fireLoaderEvent(LoaderEvent::Start);
}

void URLStream::writeData(const uint8_t* bytes, int32_t count)
{
    ovrik::AvmCore* const core = m_player ? m_player->avmCore() : nullptr;
    ovrik::Sampler* const sampler = core ? core->sampler() : nullptr;
    const ovrik::CallStackEntry io(core, sampler ? sampler->internFrameName("[io]") : nullptr);
    if (isClosedStream())
        return;
    if (m_player && !m_player->isQuitting())
        m_player->onStreamData(*this, bytes, count);
    if (m_loaderRecord && (!m_targetPlayer || m_targetPlayer->loadState >= 0))
        fireLoaderEvent(LoaderEvent::Progress);
}

void URLStream::finish()
{
    // The target waits for a policy decision: it completes when the decision resumes it.
    if (m_targetPlayer && m_targetPlayer->decisionWaitMode != 0) {
        m_targetPlayer->endedWhileWaiting = true;
        return;
    }
    if (!isClosedStream() && m_player) {
        if (m_loaderRecord) {
            m_player->onStreamFinished(*this);
            const bool failed = m_httpStatus == kNotFoundStatus || (m_targetPlayer && m_targetPlayer->loadState < 0);
            fireLoaderEvent(failed ? LoaderEvent::Error : LoaderEvent::Complete);
        } else {
            dispatchHttpStatus();
            m_player->onStreamFinished(*this);
        }
    }
    close();
}

void URLStream::abort()
{
    if (!isClosedStream() && m_player) {
        if (m_loaderRecord) {
            m_player->onStreamFailed(*this);
            fireLoaderEvent(LoaderEvent::Error);
        } else {
            dispatchHttpStatus();
            m_player->onStreamFailed(*this);
        }
    }
    close();
}

void URLStream::fail(int32_t code)
{
    m_failureCode = code;
    abort();
}

void URLStream::close()
{
    if (!closed.exchange(true))
        onClosed();
    releaseResources();
}

void URLStream::releaseResources()
{
    if (m_handleCounted && m_targetHandle) {
        if (ScriptObject* object = m_targetHandle->getScriptObject(true))
            Gelmo::RCObject::decrementRefOf(object);
    }
    m_handleCounted = false;
    // The handle is the collector's: once the root goes, nothing keeps it alive.
    m_targetHandle = nullptr;
    m_method.clear();
    m_userAgent.clear();
    m_responseUrl.clear();
    m_responseHeaderText.clear();
    m_security.reset();
    if (ScriptPlayer* const movie = std::exchange(m_targetPlayer, nullptr)) {
        if (movie->urlStream() == this)
            movie->clearUrlStream();
    }
    unregister();
}

void URLStream::setResponseHeaders(const HttpHeaders& headers)
{
    m_responseHeaders = std::make_unique<HttpHeaders>(headers);
    if (m_targetPlayer)
        m_targetPlayer->setResponseHeaders(headers);
}

void URLStream::dispatchHttpStatus()
{
    if (!m_player || m_player->isShuttingDown() || m_player->version().currentSwfVersion() <= kHttpStatusVersion
        || m_loaderRecord || !(m_kindFlags & kDataLoad) || m_requestUrl.m_protocol == UrlResolution::kProtocolFile)
        return;
    createTarget();
    ScriptObject* const object = m_targetPlayer && m_targetPlayer->loadTarget.tag() == ScriptAtom::kObject
                                     ? m_targetPlayer->loadTarget.object()
                                     : nullptr;
    if (!object || (object->type() != MovieLoading::kXmlDocumentType && object->type() != MovieLoading::kLoadVarsType))
        return;
    ScriptAtom status;
    status.setNumber(*m_player, double(m_httpStatus));
    m_player->callMethodByName(object, "onHTTPStatus", &status, 1);
}

// ---- Redirects.

bool URLStream::onRedirect(int32_t status)
{
    if (stringEqualNoCase(m_method.c_str(), "POST") && status != kTemporaryRedirectStatus) {
        m_method = "GET";
        m_body.clear();
        return true;
    }
    if (stringEqualNoCase(m_method.c_str(), "GET") || stringEqualNoCase(m_method.c_str(), "HEAD")) {
        m_body.clear();
        return true;
    }
    return false;
}

bool URLStream::checkRedirect(const char* newUrl)
{
    if (m_player->movieLoading().isSameDomainNetworkUrl(newUrl, m_firstUrl.m_url.c_str(), true)) {
        m_requestUrl.resolveRelative(newUrl, nullptr, false);
        restartRequest(true);
        return true;
    }
    const HttpHeaders customHeaders(m_requestHeaderText.c_str(), HttpHeaders::kAfterFirstLine);
    if (!m_security || !customHeaders.hasHeaders()) {
        abort();
        return false;
    }
    createTarget();
    return askDecision(newUrl, nullptr, 0, true);
}

// ---- The response URL.

bool URLStream::checkResponseUrl(const char* url)
{
    if (isClosedStream())
        return true;
    m_responseUrl = url ? url : "";
    const int32_t mode = m_security ? m_security->m_mode : 0;
    if ((mode == UrlStreamSecurity::kSameOrigin || mode == UrlStreamSecurity::kPolicyDecisionNoScripts)
        && PlayerChecks::isScriptingUrl(m_responseUrl.c_str())) {
        abort();
        return false;
    }
    createTarget();
    if (!m_targetPlayer)
        return true;
    const std::string copy = responseWorkingCopy(m_responseUrl.c_str(), m_targetPlayer->requestedUrl.c_str(),
                                                 m_cacheSourceUrl.buffer());
    SecurityContext* const context = m_security ? m_security->m_securityContext : nullptr;
    if (pathEscapesRoot(copy.c_str(), true)) {
        m_player->filterUrlThroughHost(m_responseUrl.c_str(), context ? context->getUrl().m_url.c_str() : "");
        abort();
        return false;
    }
    UrlResolution response;
    response.resolveRelative(copy.c_str(), nullptr, false);
    m_targetPlayer->url = response.m_url.c_str();
    m_targetPlayer->finalUrl = response.m_url.c_str();
    if (!m_security)
        return true;
    // A context that may not read local files refuses a local answer (the load ends, as
    // every refused response does).
    if (m_player->isLocalFileReadDisabledFor(context) && isLocalProtocol(response.m_protocol)) {
        abort();
        return false;
    }
    switch (mode) {
    case UrlStreamSecurity::kPolicyDecision:
    case UrlStreamSecurity::kPolicyDecisionNoScripts:
        return startPolicyDecision(copy);
    case UrlStreamSecurity::kSameOrigin:
    case UrlStreamSecurity::kSameOriginScriptsAllowed:
        return checkSameOrigin(response);
    default:
        return true;
    }
}

bool URLStream::startPolicyDecision(const std::string& copy)
{
    SecurityContext* const context = m_security->m_securityContext;
    const int32_t rule = context && context->usesExactDomainMatch() ? kExactDomains : kSuperDomains;
    m_targetPlayer->decisionWaitMode = m_security->m_mode;
    return askDecision(copy.c_str(), withoutQuery(copy).c_str(), rule, false);
}

bool URLStream::askDecision(const char* url, const char* hookTarget, int32_t value, bool redirect)
{
    SecurityContext* const context = m_security->m_securityContext;
    const char* const contextUrl = context ? context->getUrl().m_url.c_str() : "";
    const char* const originUrl = context ? context->getOriginUrl().m_url.c_str() : "";
    // The record's order: the context's URL, the target, the context's origin, the target
    // as the host's URL hook hears it.
    auto* const decision = new SecurityCallbackData(*m_player, context, &URLStream::onSecurityDecision, contextUrl, url,
                                                    originUrl, hookTarget, value, redirect, false);
    decision->m_clientId = clientId;
    if (redirect)
        decision->m_headerList = HttpHeaders(m_requestHeaderText.c_str(), HttpHeaders::kAfterFirstLine).getHeaderList();
    if (m_targetPlayer)
        decision->m_playerHandles[0] = m_targetPlayer->getHandle();
    // The decision may come at once, and the record is gone when it has come.
    m_player->checkSecureLoad(*decision);
    return !isClosedStream();
}

bool URLStream::checkSameOrigin(const UrlResolution& response)
{
    SecurityContext* const context = m_security->m_securityContext;
    if (!context)
        return true;
    const int32_t sandbox = context->getSandboxType();
    if (response.m_protocol == UrlResolution::kProtocolFile) {
        int32_t status = 0;
        SecurityContext* const page = m_player->urlRequests().getHostPageContext(status, false);
        const bool remote = sandbox == kSandboxRemote || (page && page->getSandboxType() == kSandboxRemote);
        if (sandbox != kSandboxRuntime && sandbox != kSandboxApplication && remote
            && context != m_player->securityContexts().getPlayerUiContext()
            && m_player->localSecurityEnforcement().m_enforce) {
            m_player->filterUrlThroughHost(m_responseUrl.c_str(), context->getUrl().m_url.c_str());
            abort();
            return false;
        }
    }
    // A remote context may not read what the root movie's own site serves below the root
    // movie's folder.
    const UrlResolution& root = m_player->loading().m_rootUrl;
    const char* const rootHost = root.hostName();
    const char* const contextHost = context->getUrl().hostName();
    if (response.m_protocol == UrlResolution::kProtocolHttp && rootHost && *rootHost
        && stringEqualNoCase(response.hostName() ? response.hostName() : "", rootHost)
        && std::strncmp(response.m_path.c_str(), root.m_path.c_str(), size_t(root.m_path.length())) == 0
        && !stringEqualNoCase(contextHost ? contextHost : "", rootHost)) {
        abort();
        return false;
    }
    m_targetPlayer->redirected = m_player->isRedirected(m_targetPlayer->requestedUrl.c_str(), m_responseUrl.c_str());
    return true;
}

// ---- Decisions and refusals.

void URLStream::onSecurityDecision(SecurityCallbackData& decision, int32_t allowed)
{
    auto& player = static_cast<CorePlayer&>(*decision.m_player);
    ScriptPlayer* const movie = decision.m_playerHandles[0] ? decision.m_playerHandles[0]->movie() : nullptr;
    NetworkASync* const client = player.messageManager().findClient(decision.m_clientId);
    URLStream* const stream = client ? client->asUrlStream() : nullptr;
    const StrictModeManager scope(player, decision.m_context);
    const bool redirect = decision.m_flags[0];
    // A redirect's decision needs only the stream: a script's stream has no movie.
    if (redirect) {
        if (!stream)
            return;
        if (allowed == 1) {
            stream->m_requestUrl.resolveRelative(decision.m_targetUrl.c_str(), nullptr, false);
            stream->restartRequest(true);
        } else {
            stream->restartRequest(false);
            stream->onRedirectRefused(decision.m_targetUrl.c_str(), decision.m_value);
            stream->abort();
        }
        return;
    }
    if (!movie)
        return;
    const bool ended = movie->endedWhileWaiting;
    movie->decisionWaitMode = 0;
    movie->endedWhileWaiting = false;
    if (allowed == 1) {
        if (ended && stream)
            stream->finish();
        return;
    }
    notifyLoadRefused(player, movie, decision.m_context, decision.m_value);
    if (stream) {
        stream->abort();
        return;
    }
    // No stream is left to end the load: the movie ends it as failed.
    movie->streamEnded(false);
}

void URLStream::reportRefused(int32_t value)
{
    if (m_player)
        notifyLoadRefused(*m_player, m_targetPlayer, m_security ? m_security->m_securityContext : nullptr, value);
}

void URLStream::notifyLoadRefused(CorePlayer& player, ScriptPlayer* movie, SecurityContext* /*context*/,
                                  int32_t /*value*/)
{
    if (!movie)
        return;
    if (movie->loaderObject) {
        movie->loaderObject->failSecurityCheck(movie->requestedUrl.c_str(), false);
        return;
    }
    if (movie->loadTarget.tag() != ScriptAtom::kObject)
        return;
    player.movieLoading().tellLoadRefused(movie->loadTarget.object(), movie->getSwfVersion(), nullptr);
}

bool URLStream::checkMultipartPost() const
{
    if (m_body.empty())
        return false;
    std::string contentType;
    if (!HttpHeaders(m_requestHeaderText.c_str(), HttpHeaders::kContentType).getValues("Content-Type", contentType))
        return false;
    return UrlRequests::parseMultipartBody(contentType.c_str(), m_body.data(), m_body.size()) == 1;
}

// ---- The loader record.

void URLStream::setMovieClipLoader(std::unique_ptr<MovieClipLoader> loader)
{
    m_loaderRecord = std::move(loader);
}

void URLStream::releaseMovieClipLoader()
{
    m_loaderRecord.reset();
}

void URLStream::markLoadStarted()
{
    if (m_loaderRecord)
        m_loaderRecord->m_loadStarted = true;
}

bool URLStream::loadStarted() const
{
    return m_loaderRecord && m_loaderRecord->m_loadStarted;
}

void URLStream::markLoadCompleted()
{
    if (m_loaderRecord)
        m_loaderRecord->m_loadCompleted = true;
}

bool URLStream::loadCompleted() const
{
    return m_loaderRecord && m_loaderRecord->m_loadCompleted;
}

ScriptAtom URLStream::loaderForLayer(int32_t level) const
{
    return m_loaderRecord ? m_loaderRecord->clipForLevel(level) : ScriptAtom();
}

ScriptAtom URLStream::loaderForTargetName(const char* name) const
{
    return m_loaderRecord ? m_loaderRecord->clipForTargetName(name) : ScriptAtom();
}

ScriptAtom URLStream::loaderClip() const
{
    const ScriptAtom target = targetAtom();
    if (MovieLoading::isNumberTarget(target))
        return loaderForLayer(MovieLoading::levelOf(target));
    if (MovieLoading::isTextTarget(target)) {
        char* const name = target.toCString();
        const ScriptAtom clip = loaderForTargetName(name ? name : "");
        freeCString(name);
        return clip;
    }
    return target.tag() == ScriptAtom::kObject ? target : ScriptAtom();
}

void URLStream::fireLoaderEvent(LoaderEvent event)
{
    if (!m_targetPlayer || !m_player || m_player->isShuttingDown() || !m_loaderRecord)
        return;
    // Views of the atoms (copies that count nothing): the record and the stream hold them.
    const ScriptAtom clip = loaderClip();
    ScriptAtom args[3] = {clip, ScriptAtom(), ScriptAtom()};
    switch (event) {
    case LoaderEvent::Start:
        m_player->broadcastByName(m_loaderRecord->loader(), "onLoadStart", args, 1);
        markLoadStarted();
        return;
    case LoaderEvent::Complete: {
        // The movie sends the loader's later events ("onLoadInit"); the record it held from
        // an earlier load goes.
        markLoadCompleted();
        m_targetPlayer->movieClipLoader = std::move(m_loaderRecord);
        args[1].setNumber(*m_player, double(m_httpStatus));
        m_player->broadcastByName(m_targetPlayer->movieClipLoader->loader(), "onLoadComplete", args, 2);
        return;
    }
    case LoaderEvent::Progress: {
        const int32_t total = m_targetPlayer->expectedLength < 0 ? 0 : m_targetPlayer->expectedLength;
        args[1].setNumber(*m_player, double(m_targetPlayer->totalBytesReceived));
        args[2].setNumber(*m_player, double(total));
        m_player->broadcastByName(m_loaderRecord->loader(), "onLoadProgress", args, 3);
        return;
    }
    case LoaderEvent::Error:
        if (!loadCompleted()) {
            args[1].setCString(*m_player, loadStarted() ? "LoadNeverCompleted" : "URLNotFound",
                               m_player->version().currentSwfVersion());
            args[2].setNumber(*m_player, double(m_httpStatus));
            m_player->broadcastByName(m_loaderRecord->loader(), "onLoadError", args, 3);
        }
        releaseMovieClipLoader();
        return;
    }
}

} // namespace vello
