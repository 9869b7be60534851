// Load decisions of the older engine: URL resolution (id 15 of the native table), which
// tells a script whether a URL may be loaded, and the callbacks with which the loading
// families (the movie clip loader, sounds) go on once the player's security decision on
// their request is taken.
//
// A pending load is the decision's record carrying the queued request and, for URL
// resolution, a handle on the asking object and the URL text.
#pragma once

#include "net/http/security/SecurityScopes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class CorePlayer;
class ScriptObject;
class ScriptObjectHandle;
class SecurityContext;
class URLRequest;
struct NativeCallInfo;

class PendingLoad : public SecurityCallbackData {
public:
    using SecurityCallbackData::SecurityCallbackData;
    ~PendingLoad() override;

    CorePlayer* m_corePlayer = nullptr;
    std::unique_ptr<URLRequest> m_request;
    // URL resolution: the asking object (a weak handle) and the URL as asked.
    ScriptObjectHandle* m_object = nullptr;
    std::string m_url;
};

// Id 15, index 0: (url), a string; `this` is the object told "onResolveSuccess" or
// "onResolveFailure" with the URL once the decision is taken, unless it or its movie is
// gone by then.
void urlResolutionNative(NativeCallInfo* call);

// The completions of a pending load (the record's `m_completion`).
void onResolveResult(SecurityCallbackData& request, int32_t allowed);
// Queues the held request with the player; the player owns it from there.
void onLoaderDecision(SecurityCallbackData& request, int32_t allowed);
// Opens the held request's sound stream.
void onSoundLoadDecision(SecurityCallbackData& request, int32_t allowed);

// Opens a stream of `url` for `target` (a Sound object) under `context`, checked by the
// same-origin rules that let script URLs through (security mode 3), with the body and
// headers and request kind of `data` when given.
void openSoundStream(CorePlayer& player, const char* url, ScriptObject* target, const URLRequest* data,
                     SecurityContext* context);

// Puts id 15 into the native table.
void installLoadDecisions();

} // namespace vello
