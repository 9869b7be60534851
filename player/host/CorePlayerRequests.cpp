// The queue of the older engine's URL requests: posting with its replacement rules, the
// drain once per frame (script links, refusals, the asynchronous decision of variable
// loads, loads into clips and levels, navigation), the run of one request, and the
// URL-encoded variables and domain globals that loads set.

#include "player/core/CString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/movie/MovieClipLoader.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/script2/ScriptPaths.h"
#include "player/script3/UrlVariables.h"
#include "player/textfields/RichEdit.h"

#include "net/http/HttpHeaders.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityScopes.h"

#include <cstring>
#include <string>
#include <utility>

namespace vello {

namespace {

constexpr const char* kScriptLinkPrefix = "asfunction:";
// The version from which a new request for the same target object replaces the queued one.
constexpr int32_t kReplaceByObjectVersion = 7;
// The version from which a new request for the same target name replaces the queued one.
constexpr int32_t kReplaceByNameVersion = 8;
// The SWF version whose encoding the refusal's text takes.
constexpr int32_t kRefusalTextVersion = 7;
// Below this version request URLs resolve on their own, whatever the base text.
constexpr int32_t kBaseUrlVersion = 6;

bool isObjectRequestKind(uint32_t flags)
{
    return flags == URLRequest::kLoaderRequest || flags == URLRequest::kLoadVarsRequest
           || flags == URLRequest::kXmlRequest;
}

int32_t dataOrContentKind(uint32_t flags)
{
    return (flags & URLRequest::kDataKinds) ? kAccessData : kAccessContent;
}

// A local-file text for navigation: no query or fragment, the scheme in lower case, each
// run of path separators after it one '/'.
std::string normalizeFileUrlText(const std::string& url)
{
    std::string text = url.substr(0, url.find_first_of("?#"));
    size_t start = 0;
    if (startsWithNoCase(text.c_str(), "file://")) {
        for (size_t i = 0; i < 7; ++i)
            text[i] = char(std::tolower(static_cast<unsigned char>(text[i])));
        start = 7;
    }
    std::string out = text.substr(0, start);
    for (size_t i = start; i < text.size(); ++i) {
        const bool separator = text[i] == '/' || text[i] == '\\';
        if (separator && !out.empty() && out.size() > start && (out.back() == '/' || out.back() == '\\'))
            continue;
        out += text[i];
    }
    return out;
}

} // namespace

// ---- The record.

URLRequest::URLRequest(CorePlayer& player)
    : Gelmo::GCRoot(player.gc(), &m_collected, sizeof m_collected)
    , trusted(player.checks().isTrustedCaller(player.securityContexts().getPlayerUiContext()))
{
    // Requests made while every request is trusted, or by a trusted script link, are too.
    trusted = trusted || player.security().m_trustAllRequests || player.security().m_inTrustedScriptLink;
}

URLRequest::~URLRequest()
{
    setTargetObject(nullptr);
}

void URLRequest::setSecurityContext(SecurityContext* context)
{
    m_collected.securityContext = context;
}

void URLRequest::setTargetObject(ScriptObject* object)
{
    if (object)
        object->incrementRef();
    Gelmo::RCObject::decrementRefOf(std::exchange(m_collected.targetObject, object));
}

void URLRequest::releaseLoader()
{
    loader.reset();
}

UrlRequests::~UrlRequests()
{
    while (URLRequest* request = m_requestHead) {
        m_requestHead = request->next;
        delete request;
    }
    dropPendingConsents();
}

// ---- Posting.

bool UrlRequests::localFileGuard(const URLRequest& request)
{
    SecurityContext* const context = request.securityContext();
    return m_player.isLocalFileReadDisabledFor(context)
           && resolveUrlAgainstOrigin(request.url.c_str(), context).m_protocol == UrlResolution::kProtocolFile;
}

bool UrlRequests::postUrlRequest(std::unique_ptr<URLRequest> request)
{
    if (!request || request->headers.size() >= kMaxHeaderText || localFileGuard(*request))
        return false;
    const int32_t version = m_player.m_version.currentSwfVersion();
    URLRequest* const fresh = request.get();
    auto replace = [&](auto&& same) {
        URLRequest* previous = nullptr;
        for (URLRequest* queued = m_requestHead; queued; previous = queued, queued = queued->next) {
            if (!same(*queued))
                continue;
            fresh->next = queued->next;
            (previous ? previous->next : m_requestHead) = fresh;
            if (m_requestTail == queued)
                m_requestTail = fresh;
            delete queued;
            request.release();
            return true;
        }
        return false;
    };
    if (fresh->targetObject() && (version > kReplaceByObjectVersion || isObjectRequestKind(fresh->flags))
        && replace([fresh](const URLRequest& queued) { return queued.targetObject() == fresh->targetObject(); }))
        return true;
    SecurityContext* const context = fresh->securityContext();
    if (fresh->hasTarget && !m_player.scriptPaths().rootClipFor(context, false)
        && !m_player.scriptPaths().findAccessibleTargetThread(nullptr, fresh->target.c_str(), 0, context)
        && (version > kReplaceByNameVersion || fresh->flags == URLRequest::kClipTarget)
        && replace([fresh](const URLRequest& queued) { return queued.hasTarget && queued.target == fresh->target; }))
        return true;
    (m_requestTail ? m_requestTail->next : m_requestHead) = fresh;
    m_requestTail = request.release();
    return true;
}

// ---- The drain.

void UrlRequests::processUrlRequests(bool cancelAll)
{
    // Requests posted while draining wait for the next drain.
    m_requestCursor = std::exchange(m_requestHead, nullptr);
    m_requestTail = nullptr;
    while (URLRequest* next = m_requestCursor) {
        m_requestCursor = next->next;
        next->next = nullptr;
        std::unique_ptr<URLRequest> request(next);
        if (cancelAll || request->url.empty()) {
            request->releaseLoader();
            continue;
        }
        if (startsWithNoCase(request->url.c_str(), kScriptLinkPrefix)) {
            runScriptLink(*request);
            continue;
        }
        drainOrdinary(request);
    }
}

void UrlRequests::runScriptLink(URLRequest& request)
{
    if (!request.userInitiated)
        return;
    std::string text = request.url.substr(std::strlen(kScriptLinkPrefix));
    const size_t comma = text.find(',');
    const bool withArgument = comma != std::string::npos;
    const std::string argument = withArgument ? text.substr(comma + 1) : std::string();
    if (withArgument)
        text.resize(comma);
    ScriptObject* const object = request.targetHandle() ? request.targetHandle()->getScriptObject(true) : nullptr;
    SObject* const clip = object ? object->getDisplayObject() : nullptr;
    const int32_t version = m_player.m_version.currentSwfVersion();
    if (withArgument) {
        ScriptAtom value;
        value.setCString(m_player, argument.c_str(), version);
        m_player.stack().push(value);
    }
    const StrictModeManager strict = StrictModeManager::StrictModeManagerForObject(m_player, object);
    bool& trustedLink = m_player.security().m_inTrustedScriptLink;
    const bool wasTrusted = trustedLink;
    trustedLink = trustedLink || request.trusted;
    const bool aborted =
        m_player.scriptCalls().callMethodByName(nullptr, clip, text.c_str(), withArgument ? 1 : 0, false, nullptr, 0, false);
    trustedLink = wasTrusted;
    if (aborted)
        m_player.abortPendingActions(1);
    ScriptAtom result = m_player.stack().pop();
    result.release();
}

void UrlRequests::drainOrdinary(std::unique_ptr<URLRequest>& owned)
{
    URLRequest& request = *owned;
    SecurityContext* const requester = request.securityContext();
    ScriptObject* const object = request.targetObject();
    SecurityContext* target = nullptr;
    bool variables = false;
    if (request.hasTarget) {
        variables = request.flags & URLRequest::kVariables;
        if (object) {
            target = object->securityContext();
        } else if (ScriptThread* timeline =
                       m_player.scriptPaths().findAccessibleTargetThread(nullptr, request.target.c_str(), 0, requester)) {
            target = timeline->player ? timeline->player->securityContext : nullptr;
        }
    } else if (!object) {
        return;
    } else {
        target = object->securityContext();
    }

    const int32_t version = m_player.m_version.currentSwfVersion();
    UrlResolution resolved;
    if (version >= kBaseUrlVersion && m_player.urlMappings().m_baseUrlText)
        resolved = resolveUrlAgainstOrigin(request.url.c_str(), requester);
    else
        resolved.resolveRelative(request.url.c_str(), nullptr, false);

    int32_t kind = dataOrContentKind(request.flags);
    const bool levelTarget = request.hasTarget && ScriptPaths::levelNumber(request.target.c_str(), version >= 7) >= 0;
    if (!object && !levelTarget && !(request.flags & (URLRequest::kAlwaysLoad | URLRequest::kClipTarget)))
        kind = kAccessNavigation;
    if (!requester || filterUrlScheme(resolved.m_url.c_str(), requester, kind, false) != kUrlAllowed)
        return refuse(request);

    if (request.hasPostData) {
        std::string contentType;
        if (HttpHeaders(request.headers.c_str(), HttpHeaders::kContentType).getValues("Content-Type", contentType)
            && parseMultipartBody(contentType.c_str(), reinterpret_cast<const uint8_t*>(request.postData.data()),
                                  request.postData.size())
                   == 1
            && !request.trusted) {
            notify(request.url.c_str(), requester, 0);
            return refuse(request);
        }
    }

    if (variables && target) {
        auto* const decision = new SecurityCallbackData(
            m_player, target, &MovieLoading::completeDataLoadDecision, target->getUrl().m_url.c_str(),
            resolved.m_url.c_str(), target->getOriginUrl().m_url.c_str(), resolved.m_url.c_str(),
            target->usesExactDomainMatch() ? 1 : 2, true, false);
        decision->holdRelated(std::move(owned));
        m_player.checkSecureLoad(*decision);
        return;
    }
    runRequestNow(request, variables, target ? target : requester);
}

void UrlRequests::refuse(URLRequest& request)
{
    ScriptObject* const object = request.targetObject();
    if (object && (object->type() == MovieLoading::kXmlDocumentType || object->type() == MovieLoading::kLoadVarsType)) {
        ScriptAtom undefined;
        undefined.setUndefined();
        m_player.callMethodByName(object, "onData", &undefined, 1);
        return;
    }
    if (!request.loader)
        return;
    ScriptAtom args[3];
    ScriptThread* const timeline = request.hasTarget ? m_player.scriptPaths().findTargetThread(
                                                           nullptr, request.target.c_str(), request.securityContext())
                                                     : nullptr;
    if (SObject* const clip = timelineNode(timeline))
        args[0].setMovieClip(clip);
    else
        args[0].setUndefined();
    args[1].setCString(m_player, "IllegalRequest", kRefusalTextVersion);
    args[2].setInt(0, m_player);
    m_player.broadcastByName(request.loader->loader(), "onLoadError", args, 3);
    for (ScriptAtom& arg : args)
        arg.release();
    request.releaseLoader();
}

// ---- Running a request.

void UrlRequests::runRequestNow(URLRequest& request, bool variables, SecurityContext* context)
{
    auto security = std::make_unique<UrlStreamSecurity>(
        m_player.gc(), context, variables ? UrlStreamSecurity::kPolicyDecision : UrlStreamSecurity::kSameOrigin);
    runUrlRequest(request, request.flags, std::move(security), true, 0, 0);
    if (m_player.life().m_unloadDeferred)
        m_player.abortPendingActions(0);
}

URLStream* UrlRequests::runUrlRequest(URLRequest& request, uint32_t flags, SecurityHolder security, bool byteOption,
                                      int32_t streamOption, int32_t secondStreamOption)
{
    SecurityContext* const requester = request.securityContext();
    const char* const url = request.url.c_str();
    if (!requester || request.url.empty() || localFileGuard(request) || PlayerChecks::isPrintTarget(url))
        return nullptr;
    const int32_t version = m_player.m_version.currentSwfVersion();
    // The target: the request's object (a view of the reference the request holds), a
    // level, or a clip path.
    ScriptAtom target;
    target.setUndefined();
    ScriptAtom path;
    if (ScriptObject* const object = request.targetObject()) {
        target.setWord(uintptr_t(object) | ScriptAtom::kObject);
    } else if (const int64_t level = request.hasTarget ? ScriptPaths::levelNumber(request.target.c_str(), version >= 7)
                                                       : -1;
               level >= 0) {
        target.setInt(int32_t(level), m_player);
    } else if (flags & URLRequest::kClipTarget) {
        path.setCString(m_player, request.target.c_str(), version);
        target.setWord(path.word());
    }
    const bool undefinedTarget = target.isUndefined();
    struct Release {
        ScriptAtom& atom;
        ~Release() { atom.release(); }
    } release{path};

    if (startsWithNoCase(url, "FSCommand:"))
        return nullptr;
    if (PlayerChecks::isScriptingUrl(url) && !canScriptHostPage(requester, 0))
        return nullptr;
    const bool selfWindow = request.hasTarget && PlayerChecks::isWindowTargetSelf(request.target.c_str());
    if (undefinedTarget && selfWindow && !canScriptHostPage(requester, 1))
        return nullptr;

    const bool localWithFile = requester->getSandboxType() == kSandboxLocalWithFile;
    std::string window = request.hasTarget ? request.target : std::string();
    if (localWithFile && undefinedTarget && !selfWindow && !stringEqualNoCase(window.c_str(), "_blank")
        && !(flags & URLRequest::kAlwaysLoad))
        window = windowNameAlias(window.c_str());

    if (!undefinedTarget || (flags & URLRequest::kAlwaysLoad)) {
        const uint8_t* const body =
            request.hasPostData ? reinterpret_cast<const uint8_t*>(request.postData.data()) : nullptr;
        return m_player.urlStreamOwner()->movieLoading().loadMovieIntoTarget(
            url, target, body, int32_t(request.postData.size()), flags,
            request.headers.empty() ? nullptr : request.headers.c_str(), std::move(request.loader), security, byteOption,
            nullptr, nullptr, streamOption, secondStreamOption);
    }

    // Navigation of the host's browser.
    const std::string text = localWithFile ? normalizeFileUrlText(request.url) : request.url;
    const bool userAction = request.userInitiated || m_player.security().m_trustAllRequests;
    if (!m_player.checks().navigationAllowed(text.c_str(), requester, userAction)) {
        notify(text.c_str(), requester, 0);
        return nullptr;
    }
    UrlResolution resolved;
    resolved.setUrl(m_player.resolveRequestUrl(text.c_str(), requester).c_str(), UrlResolution::kUtf8Mode, false);
    if (resolved.m_url.length() == 0)
        return nullptr;
    UrlResolution mapped;
    const UrlResolution& opened = m_player.mapUrl(resolved, mapped) ? mapped : resolved;
    if (m_player.security().allowNetworkingMode() != 0 && !requester->isInPlayerUiDomain()) {
        notify(opened.m_url.c_str(), requester, 0);
        return nullptr;
    }
    request.url = opened.m_url.c_str();
    m_player.openNavigationUrl(request.url.c_str());
    return nullptr;
}

// ---- Text-field links.

void CorePlayer::openLink(const char* url, const char* target, RichEdit& field)
{
    auto request = std::make_unique<URLRequest>(*this);
    const DisplayMovie* const movie = field.fieldMovie();
    request->url = url ? url : "";
    request->hasTarget = target != nullptr;
    request->target = target ? target : "";
    request->setSecurityContext(movie ? movie->securityContext : nullptr);
    SObject* const node = field.variableClip();
    if (ScriptObject* const clip = node ? clipObjectOf(node) : nullptr)
        request->setTargetHandle(clip->getHandle());
    // The click is the user's.
    request->userInitiated = true;
    urlRequests().postUrlRequest(std::move(request));
}

namespace {

// The image's request waited for the policy-file decision on its URL, and goes either
// way: the decision only grants the field's movie the image's pixels.
void postImageAfterDecision(SecurityCallbackData& decision, int32_t)
{
    std::unique_ptr<URLRequest> request = decision.takeRelated<URLRequest>();
    if (request)
        static_cast<CorePlayer&>(*decision.m_player).urlRequests().postUrlRequest(std::move(request));
}

} // namespace

void CorePlayer::loadImageIntoClip(const char* url, SObject* clip, bool checkPolicyFile, RichEdit& field)
{
    ScriptObject* const object = clip ? clipObjectOf(clip) : nullptr;
    VelloString path;
    if (!url || !object || !getTargetPath(path, object, '.', true))
        return;
    auto request = std::make_unique<URLRequest>(*this);
    const DisplayMovie* const movie = field.fieldMovie();
    SecurityContext* const context = movie ? movie->securityContext : nullptr;
    request->url = url;
    request->hasTarget = true;
    request->target = path.c_str();
    request->flags = URLRequest::kClipTarget;
    request->setSecurityContext(context);
    if (!checkPolicyFile || !context) {
        urlRequests().postUrlRequest(std::move(request));
        return;
    }
    const std::string target = resolveRequestUrl(url, context);
    auto* const decision = new SecurityCallbackData(*this, context, &postImageAfterDecision,
                                                    context->getUrl().m_url.c_str(), target.c_str(),
                                                    context->getOriginUrl().m_url.c_str(), target.c_str(), 1, true,
                                                    false);
    decision->holdRelated(std::move(request));
    checkSecureLoad(*decision);
}

// ---- Variables.

std::string UrlRequests::decodeUrl(const char* text)
{
    const std::string_view source = text ? text : "";
    UrlDecoding decoding;
    decoding.keepNul = true;
    std::string decoded;
    for (size_t at = 0; at < source.size();)
        at = decodeUrlComponent(source, at, decoded, decoding);
    if (!decoded.empty() && decoded.back() == '/')
        decoded.pop_back();
    UrlResolution normalised;
    normalised.setUrl(decoded.c_str(), UrlResolution::kUtf8Mode, false);
    return normalised.m_url.c_str();
}

bool UrlRequests::sameUrlDecoded(const char* url, const char* other)
{
    return stringEqualNoCase(decodeUrl(url).c_str(), decodeUrl(other).c_str());
}

void UrlRequests::setVariablesFromQuery(ScriptObject* target, const char* text, int32_t swfVersion, bool codePage)
{
    if (!target || !text)
        return;
    forEachUrlVariable(text, swfVersion, codePage, [&](const std::string& name, const std::string& value) {
        ScriptAtom key;
        m_player.scriptNames().makeName(key, name.c_str());
        ScriptAtom member;
        member.setCString(m_player, value.c_str(), swfVersion);
        target->setMember(key, member);
        member.release();
        key.release();
    });
}

void UrlRequests::setDomainGlobal(const char* name, const char* value)
{
    const SecurityContext* const context = m_player.security().currentContext();
    auto* const global = context ? static_cast<ScriptObject*>(context->getGlobalObject()) : nullptr;
    if (!global || !name)
        return;
    ScriptAtom key;
    m_player.scriptNames().makeName(key, name);
    if (value) {
        ScriptAtom member;
        member.setCString(m_player, value, m_player.m_version.currentSwfVersion());
        global->setMember(key, member);
        member.release();
    } else {
        global->deleteMember(key);
    }
    key.release();
}

} // namespace vello
