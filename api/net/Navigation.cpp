#include "api/net/Navigation.h"

#include "api/net/DataURLStream.h"
#include "api/net/URLRequestObject.h"

#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerChecks.h"
#include "player/host/UrlRequests.h"
#include "player/host/UrlStreamQueue.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/HttpHeaders.h"
#include "net/http/UrlResolution.h"
#include "net/http/UrlStreamSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovrik {

namespace {

std::string utf8Of(const String* s)
{
    const Utf8StringHolder held(s);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

struct Caller {
    PlayerAvmCore* core;
    vello::CorePlayer* player;
    vello::SecurityContext* context;
    std::string url;
};

Caller callerOf(PlayerToplevel* toplevel)
{
    auto* const core = static_cast<PlayerAvmCore*>(toplevel->core());
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    return {core, static_cast<vello::CorePlayer*>(core->player()), context,
            context ? context->getUrl().m_url.c_str() : ""};
}

// Whether the request's own headers (the lines after its content type) need the policy
// files' consent.
bool hasOwnHeaders(const std::optional<std::string>& block)
{
    return block && vello::HttpHeaders(block->c_str(), vello::HttpHeaders::kAfterFirstLine).hasHeaders();
}

// A decision about a request of `context` for `target`, on its multipart body and its
// own headers.
vello::SecurityCallbackData* newDecision(vello::CorePlayer& player, vello::SecurityContext* context,
                                         const std::string& callerUrl, const std::string& target,
                                         vello::SecurityCallbackData::Completion completion, int32_t multipart,
                                         const std::optional<std::string>& headers)
{
    const char* const originUrl = context ? context->getOriginUrl().m_url.c_str() : "";
    const bool ownHeaders = hasOwnHeaders(headers);
    const int32_t domainKind = context && !context->usesExactDomainMatch() ? 2 : 1;
    auto* const decision = new vello::SecurityCallbackData(player, context, completion, callerUrl.c_str(),
                                                           target.c_str(), originUrl, target.c_str(), domainKind,
                                                           true, ownHeaders);
    decision->m_wantsData = multipart != 0;
    decision->m_wantsHeaders = ownHeaders;
    if (ownHeaders)
        decision->m_headerList =
            vello::HttpHeaders(headers->c_str(), vello::HttpHeaders::kAfterFirstLine).getHeaderList();
    return decision;
}

// A navigation that waited: posted when allowed, dropped otherwise.
void completeNavigation(vello::SecurityCallbackData& decision, int32_t allowed)
{
    std::unique_ptr<vello::URLRequest> request = decision.takeRelated<vello::URLRequest>();
    if (request && allowed == 1)
        static_cast<vello::CorePlayer&>(*decision.m_player).urlRequests().postUrlRequest(std::move(request));
}

} // namespace

void navigateToURL(PlayerToplevel* toplevel, URLRequestObject* request, String* window)
{
    const Caller caller = callerOf(toplevel);
    toplevel->checkNull(request, "request");
    vello::CorePlayer& player = *caller.player;
    const char* const api = "navigateToURL";
    if (player.security().allowNetworkingMode() != 0)
        toplevel->throwSecurityErrorForReason(vello::kUrlNetworkingDisabled, api, caller.url.c_str(), nullptr);

    const std::string target = utf8Of(request->getRequestURL());
    if (request->digest())
        toplevel->throwIOError(errors::kDigestNotSupported);
    const int32_t multipart = request->checkMultipartPostData();
    bool userInitiated = player.pointer().m_userEvent;
    int32_t answer =
        player.urlRequests().filterUrlScheme(target.c_str(), caller.context, vello::kAccessNavigation, multipart != 0);
    // What the filter lets through must still be a scheme the sandbox may navigate to.
    if (answer == vello::kUrlAllowed
        && !player.checks().navigationAllowed(target.c_str(), caller.context, userInitiated))
        answer = vello::kUrlNoAccess;
    if (answer != vello::kUrlAllowed) {
        toplevel->throwSecurityErrorForReason(answer, api, caller.url.c_str(), target.c_str());
        // A silent refusal goes on, no longer as the user's.
        userInitiated = false;
    }

    const std::string windowName = window ? utf8Of(window) : std::string("_blank");
    int32_t status = 0;
    const vello::SecurityContext* const page = player.urlRequests().getHostPageContext(status, false);
    const std::string pageUrl = page ? page->getUrl().m_url.c_str() : "<unknown>";
    PlayerAvmCore* const core = caller.core;
    auto text = [core](const std::string& value) { return core->newStringUTF8(value.c_str()); };
    if (vello::startsWithNoCase(target.c_str(), "asfunction:"))
        core->throwPlayerError(toplevel->securityErrorClass(), errors::kAsfunctionRejected, text(target));
    const std::string accessMode = player.checks().allowScriptAccessName();
    if (vello::PlayerChecks::isScriptingUrl(target.c_str())) {
        if (!player.urlRequests().canScriptHostPage(caller.context, 0))
            core->throwPlayerError(toplevel->securityErrorClass(), errors::kSandboxScriptingUrlDenied, text(caller.url),
                                   text(pageUrl), text(accessMode), text(target));
    } else if (vello::PlayerChecks::isWindowTargetSelf(windowName.c_str())) {
        if (!player.urlRequests().canScriptHostPage(caller.context, 1))
            core->throwPlayerError(toplevel->securityErrorClass(), errors::kSandboxNavigateWindowDenied,
                                   text(caller.url), text(windowName), text(pageUrl), text(accessMode), text(target));
    }

    const std::optional<std::string> headers = request->buildHeaderBlock(nullptr);
    const std::vector<uint8_t> body = request->getPostData();
    auto record = std::make_unique<vello::URLRequest>(player);
    record->url = target;
    record->target = windowName;
    record->hasTarget = true;
    // A body makes the navigation a POST.
    record->postData.assign(body.begin(), body.end());
    record->hasPostData = !body.empty();
    record->headers = headers.value_or(std::string());
    record->setSecurityContext(caller.context);
    record->userInitiated = userInitiated;

    if (multipart != 0 || hasOwnHeaders(headers)) {
        vello::SecurityCallbackData* const decision =
            newDecision(player, caller.context, caller.url, target, &completeNavigation, multipart, headers);
        decision->holdRelated(std::move(record));
        // The decision owns the request: it goes with the decision when the player shuts
        // down first. The decision may come at once, and is gone when it has come.
        player.checkSecureLoad(*decision);
        return;
    }
    if (!player.urlRequests().postUrlRequest(std::move(record)))
        core->throwPlayerError(toplevel->ioErrorClass(), errors::kNavigateToUrlFailed, text(target));
}

void sendToURL(PlayerToplevel* toplevel, URLRequestObject* request)
{
    toplevel->checkNull(request, "request");
    if (request->digest())
        toplevel->throwIOError(errors::kDigestNotSupported);
    const Caller caller = callerOf(toplevel);
    vello::CorePlayer& player = *caller.player;
    vello::UrlResolution resolved;
    request->resolveURL(resolved);
    const std::string target = resolved.m_url.c_str();
    const int32_t multipart = request->checkMultipartPostData();
    const int32_t answer =
        player.urlRequests().filterUrlScheme(target.c_str(), caller.context, vello::kAccessData, multipart != 0);
    if (answer != vello::kUrlAllowed) {
        toplevel->throwSecurityErrorForReason(answer, "sendToURL", caller.url.c_str(), target.c_str());
        // A silent refusal sends nothing.
        return;
    }

    const std::optional<std::string> headers = request->buildHeaderBlock(nullptr);
    const bool ownHeaders = hasOwnHeaders(headers);
    auto* const stream = new SenderURLStream(player.urlStreamOwner());
    {
        // A request that cannot be opened leaves its stream closed for the message queue
        // to delete.
        struct CloseOnThrow {
            SenderURLStream* stream;
            bool armed = true;
            ~CloseOnThrow()
            {
                if (armed)
                    stream->abort();
            }
        } guard{stream};
        request->openStream(stream, ownHeaders ? vello::UrlStreamSecurity::kPolicyDecision : 0, caller.context);
        guard.armed = false;
    }
    if (multipart != 0 || ownHeaders) {
        vello::SecurityCallbackData* const decision = newDecision(
            player, caller.context, caller.url, target, &URLRequestObject::onHeaderDecision, multipart, headers);
        decision->m_clientId = stream->clientId;
        player.checkSecureLoad(*decision);
        return;
    }
    player.urlStreamQueue().append(stream);
}

} // namespace ovrik
