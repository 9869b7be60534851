// URL resolution (id 15) and the load-decision callbacks of the loading families.
#include "avm1/builtins/LoadDecisions.h"

#include "net/http/UrlStreamSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/script2/NativeTable.h"

#include <utility>

namespace vello {

namespace {

constexpr uint32_t kUrlResolutionFamily = 15;

} // namespace

PendingLoad::~PendingLoad() = default;

void urlResolutionNative(NativeCallInfo* call)
{
    // Interned texts (names) are strings to a script as well.
    const uintptr_t kind = call->m_argc > 0 ? call->m_argv[0].unboxed().kind() : ScriptAtom::kUndefined;
    if (call->m_index != 0 || (kind != ScriptAtom::kString && kind != ScriptAtom::kName))
        return;
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    const OwnedCString url(player.scriptConversions().toString(call->m_argv[0]));
    const ScriptAtom self = call->m_this.unboxed();
    ScriptObject* const object = self.tag() == ScriptAtom::kObject ? self.object() : nullptr;
    SecurityContext* const context = object ? object->getOwningSecurityContext() : nullptr;
    ScriptPlayer* const movie = context ? context->getScriptPlayer() : nullptr;
    if (!movie || !url)
        return;
    auto* const request = new PendingLoad(player, context, &onResolveResult, context->getUrl().m_url.c_str(), url.get(),
                                          url.get(), "", 1, true, false);
    request->m_corePlayer = &player;
    request->m_object = object->getOutsideHandle();
    request->m_url = url.get();
    request->m_playerHandles[0] = movie->getHandle();
    player.checkSecureLoad(*request);
}

void onResolveResult(SecurityCallbackData& decision, int32_t allowed)
{
    auto& request = static_cast<PendingLoad&>(decision);
    ScriptObject* const object = request.m_object ? request.m_object->getScriptObject(true) : nullptr;
    const ScriptPlayerHandle* const movie = request.m_playerHandles[0].get();
    if (!object || !movie || !movie->movie())
        return;
    CorePlayer& player = *request.m_corePlayer;
    const StrictModeManager scope(player, request.m_context);
    ScriptAtom url;
    url.setCString(player, request.m_url.c_str(), player.version().currentSwfVersion());
    player.broadcastByName(object, allowed ? "onResolveSuccess" : "onResolveFailure", &url, 1);
}

void onLoaderDecision(SecurityCallbackData& decision, int32_t)
{
    auto& request = static_cast<PendingLoad&>(decision);
    // The stream the request runs decides its own load again: a refusal here reaches the
    // loader through it.
    if (request.m_request)
        request.m_corePlayer->urlRequests().postUrlRequest(std::move(request.m_request));
}

void onSoundLoadDecision(SecurityCallbackData& decision, int32_t)
{
    auto& request = static_cast<PendingLoad&>(decision);
    if (const std::unique_ptr<URLRequest> held = std::move(request.m_request))
        openSoundStream(*request.m_corePlayer, held->url.c_str(), held->targetObject(), held.get(), held->securityContext());
}

void openSoundStream(CorePlayer& player, const char* url, ScriptObject* target, const URLRequest* data,
                     SecurityContext* context)
{
    auto security = std::make_unique<UrlStreamSecurity>(player.gc(), context, UrlStreamSecurity::kSameOriginScriptsAllowed);
    auto request = std::make_unique<URLRequest>(player);
    request->url = url ? url : "";
    request->setTargetObject(target);
    request->setSecurityContext(context);
    if (data) {
        request->postData = data->postData;
        request->hasPostData = data->hasPostData;
        request->headers = data->headers;
        request->flags = data->flags;
    }
    // The stream starts as it opens; the request ends here.
    player.urlRequests().runUrlRequest(*request, request->flags, std::move(security), true, 0, 0);
}

void installLoadDecisions()
{
    NativeDispatchTable::install(kUrlResolutionFamily, &urlResolutionNative);
}

} // namespace vello
