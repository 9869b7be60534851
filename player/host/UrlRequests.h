// The player's URL requests: the filter every request passes (scheme, sandbox, port and
// the decision callouts), the names of levels and the window aliases, the origin rules
// (domains, the host page, the load decisions), the queue of older-engine requests with
// its drain, the reactions to a failed stream and the URL-encoded variables
// (CorePlayerUrlFilter.cpp, CorePlayerOrigins.cpp, CorePlayerRequests.cpp), and the
// check of multipart request bodies (MultipartBody.cpp). A service of the player,
// reached through `CorePlayer::urlRequests()`.
#pragma once

#include "net/http/UrlResolution.h"
#include "net/http/UrlStreamSecurity.h"
#include "player/objects/ScriptAtom.h"

#include "memory/GCRoot.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class CorePlayer;
class DisplayTimeline;
class MovieClipLoader;
class ScriptObject;
class ScriptObjectHandle;
class ScriptPlayer;
class SecurityCallbackData;
class SecurityContext;
class SecurityDomain;
class URLStream;
class VelloString;

// Verdicts of `filterUrlScheme`; the caller turns a refusal into the security error noted.
enum UrlFilterVerdict : int32_t {
    kUrlRefusedSilently = 0,
    kUrlAllowed = 1,
    kUrlNoAccess = 2, // 2193
    kUrlPolicyNotAsked = 3, // 2122
    kUrlNoPolicyGrants = 4, // 2123
    kUrlLocalRefused = 5, // 2148
    kUrlLocalWithFileToInternet = 6, // 2028
    kUrlForbiddenProtocol = 7, // 2147
    kUrlNetworkingDisabled = 8, // 2146
    kUrlPortRefused = 9, // 2156
    kUrlScriptingRefused = 10, // 2169
    kUrlNeedsUserAction = 11, // 2176
};

// Access kinds of the filter, handed on to the decision callouts.
enum UrlAccessKind : int32_t {
    kAccessData = 1,
    kAccessContent = 2,
    kAccessOlderSound = 3,
    kAccessNavigation = 5,
};

// A queued request of the older engine, a collector root over its target object. It owns
// its texts and one counted reference to the requester's context; whoever removes it from
// the queue destroys it.
class URLRequest : public Gelmo::GCRoot {
public:
    // Kind bits of `flags`.
    static constexpr uint32_t kAlwaysLoad = 0x20;
    static constexpr uint32_t kClipTarget = 0x40;
    static constexpr uint32_t kVariables = 0x80;
    static constexpr uint32_t kXmlRequest = 0x800;
    static constexpr uint32_t kLoadVarsRequest = 0x1000;
    static constexpr uint32_t kLoaderRequest = 0x4000;
    // The bits that make a request a data request (filter kind 1).
    static constexpr uint32_t kDataKinds = 0x7884;

    // A cleared request of `player`, trusted when the player's UI context passes the
    // user-action test.
    explicit URLRequest(CorePlayer& player);
    ~URLRequest() override;
    URLRequest(const URLRequest&) = delete;
    URLRequest& operator=(const URLRequest&) = delete;

    // Takes a counted reference to `context` (null clears).
    void setSecurityContext(SecurityContext* context);
    SecurityContext* securityContext() const { return m_collected.securityContext; }
    // Takes a counted reference to `object` (null clears).
    void setTargetObject(ScriptObject* object);
    ScriptObject* targetObject() const { return m_collected.targetObject; }
    // The loader record is destroyed.
    void releaseLoader();

    URLRequest* next = nullptr;
    std::string url;
    // Window name, level name or clip path; `hasTarget` says whether there is one.
    std::string target;
    bool hasTarget = false;
    std::string postData;
    bool hasPostData = false;
    std::string headers;
    uint32_t flags = 0;
    // The clip a script link runs in (a collected handle, or null).
    void setTargetHandle(ScriptObjectHandle* handle) { m_collected.targetHandle = handle; }
    ScriptObjectHandle* targetHandle() const { return m_collected.targetHandle; }
    std::unique_ptr<MovieClipLoader> loader;
    int32_t streamOption = 0;
    int32_t secondStreamOption = 0;
    bool userInitiated = false;
    bool trusted = false;

private:
    // The words the root scans.
    struct Collected {
        ScriptObject* targetObject = nullptr;
        SecurityContext* securityContext = nullptr;
        ScriptObjectHandle* targetHandle = nullptr;
    };
    Collected m_collected;
};

class UrlRequests {
public:
    // Level numbers above this belong to the player's own user interface.
    static constexpr int32_t kHighestContentLevel = 2130706428;
    // Header text this long or longer is refused.
    static constexpr size_t kMaxHeaderText = 8192;
    // Consent settings, the player-wide one of the globals and each domain's: ask the
    // user, wait for an answer, deny, allow.
    static constexpr int32_t kConsentAsk = 0;
    static constexpr int32_t kConsentWaiting = 1;
    static constexpr int32_t kConsentDeny = 2;
    static constexpr int32_t kConsentAllow = 3;

    explicit UrlRequests(CorePlayer& player)
        : m_player(player)
    {
    }
    ~UrlRequests();
    UrlRequests(const UrlRequests&) = delete;
    UrlRequests& operator=(const UrlRequests&) = delete;

    // ---- The filter, levels and aliases (CorePlayerUrlFilter.cpp).

    // The verdict for `context` reaching `url` with access `kind`; `needsUserAction`
    // refuses outside a user action.
    int32_t filterUrlScheme(const char* url, SecurityContext* context, int32_t kind, bool needsUserAction);
    // The level a "_level"/"_vello" name gives (strict: only an optional '-', digits with
    // at most one '.', and one closing '/'), or -1.
    int32_t parseLevelName(const char* name, bool lenient) const;
    int32_t parseLevelName16(const uint16_t* name, bool lenient) const;
    int32_t parseLevelNameAtom(const ScriptAtom& name, bool lenient) const;
    // 2 not a level name, 0 not reachable or none, 1 with `out` the level's root object.
    int32_t getLevelObject(const ScriptAtom& name, ScriptAtom& out);
    ScriptPlayer* levelMovie(int32_t level) const;
    // The player's alias for a window name, the same for the same name in any case.
    const char* windowNameAlias(const char* windowName);
    // A request's URL resolved against the player's base text, or on its own.
    void resolveRequestUrl(UrlResolution& out, const char* url, const UrlResolution* base);
    // The host's navigation request.
    void requestHostNavigation(const char* url, const char* window, const char* data, int32_t dataLength,
                               const char* extra);
    // The host hook for a URL and target: 1 on this host (no host actions manager runs).
    int32_t getUrl(const char* url, const char* target, bool flag);

    // ---- Origins and decisions (CorePlayerOrigins.cpp).

    // Reduces `url` in place to its domain: the host, or from two dots on (not `exact`,
    // not numeric) the host after its first dot.
    static void urlToDomain(std::string& url, bool exact);
    // Both URLs reduce to the same domain (ASCII case ignored); false when one is null.
    static bool sameDomain(const char* url, const char* other, bool exact);
    // May content of `movie` call into the page that hosts the player?
    bool canScriptHostPage(const SecurityContext* movie, int32_t relaxed);
    // The hosting page's context: status 1 and none on this host.
    SecurityContext* getHostPageContext(int32_t& status, bool second);
    // Decides a load: completes `request` (which deletes itself) now or hands it on.
    void checkSecureLoad(SecurityCallbackData& request);
    // The decision for `other`'s URL, made at once.
    int32_t checkSecureLoadNow(SecurityContext* other);
    // The consent decision when no policy file grants: true when allowed or left
    // pending, false when denied or dropped.
    bool decideConsent(SecurityCallbackData& request);
    // The policy-file manager's name for the consent decision.
    bool resolveWithoutPolicy(SecurityCallbackData& request) { return decideConsent(request); }
    // A request URL against the caller's origin (or the player's base), through the
    // core's URL substitutions.
    UrlResolution resolveUrlAgainstOrigin(const char* url, const SecurityContext* caller);
    std::string resolveUrlTextAgainstOrigin(const char* url, const SecurityContext* caller);
    ScriptPlayer* findMovieByUrl(const char* url, const SecurityContext* caller);
    // Requests of `domain` waiting for the user's consent.
    size_t pendingConsentCount(const SecurityDomain* domain) const;

    // ---- The request queue (CorePlayerRequests.cpp).

    // Queues `request` (taken over): false when it was refused and destroyed.
    bool postUrlRequest(std::unique_ptr<URLRequest> request);
    // Drains the queue once; with `cancelAll` every request goes without loading.
    void processUrlRequests(bool cancelAll);
    void runRequestNow(URLRequest& request, bool variables, SecurityContext* context);
    // Runs a request: a load's stream, or null (navigations, refusals).
    URLStream* runUrlRequest(URLRequest& request, uint32_t flags, SecurityHolder security, bool byteOption,
                             int32_t streamOption, int32_t secondStreamOption);
    // The policy-file manager's name for running a request.
    URLStream* submitUrlRequest(URLRequest& request, uint32_t flags, SecurityHolder security, bool byteOption,
                                int32_t streamOption, int32_t secondStreamOption)
    {
        return runUrlRequest(request, flags, std::move(security), byteOption, streamOption, secondStreamOption);
    }
    // A timeline dies: its queued requests go with their loaders, its pending decisions
    // are cancelled.
    void forgetPendingRequests(DisplayTimeline* timeline);
    // A movie is reset: the queued requests that load into it (its level, a path or
    // object naming its root clip) go with their loaders, and its pending decisions are
    // cancelled.
    void cancelRequestsForMovie(ScriptPlayer* movie);
    // The player ends: requests still waiting for consent go without their completion.
    void dropPendingConsents();
    URLRequest* queueHead() const { return m_requestHead; }

    // ---- URL texts and variables (CorePlayerRequests.cpp).

    // The URL text decoded unit by unit, without a trailing '/', normalised.
    static std::string decodeUrl(const char* text);
    static bool sameUrlDecoded(const char* url, const char* other);
    // The URL-encoded variables of `text` as string members of `target`.
    void setVariablesFromQuery(ScriptObject* target, const char* text, int32_t swfVersion, bool codePage);
    // Sets, replaces or (null `value`) deletes a member of the current domain's object.
    void setDomainGlobal(const char* name, const char* value);

    // ---- Multipart bodies (MultipartBody.cpp): 1 when the request needs a user action.
    static int32_t parseMultipartBody(const char* contentType, const uint8_t* body, size_t length);
    static int32_t parseBoundary(const char* contentType, std::string& boundary);
    static int32_t checkDelimiters(const char* body, int32_t length, const char* escaped, const std::string& raw);
    static int32_t checkPartHeaders(const char* part, int32_t length);
    static int32_t hasOnlyCrLfLineEnds(const char* text, int32_t length);

private:
    struct PendingConsent {
        const SecurityDomain* domain;
        SecurityCallbackData* request;
    };

    void handToPolicyFiles(SecurityCallbackData& request);
    // Destroys the queued requests, and the pending decisions of requests, that `names`.
    void dropRequests(const std::function<bool(const URLRequest&)>& names);
    void drainOrdinary(std::unique_ptr<URLRequest>& request);
    void refuse(URLRequest& request);
    void runScriptLink(URLRequest& request);
    bool localFileGuard(const URLRequest& request);
    void recordLocalFileFailure(const SecurityContext* context, const UrlResolution& target);
    void notify(const char* url, const SecurityContext* context, int32_t code);

    CorePlayer& m_player;
    URLRequest* m_requestHead = nullptr;
    URLRequest* m_requestTail = nullptr;
    URLRequest* m_requestCursor = nullptr;
    std::vector<PendingConsent> m_pendingConsents;
};

} // namespace vello
