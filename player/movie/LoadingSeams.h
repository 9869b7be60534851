// STAND-INS for what the player's movie loading needs of subsystems that have not
// landed: the security holder of a load, the platform URL stream and the URL request,
// the remoting connections, and one table of seams with neutral answers. Each is
// replaced whole by its owner's real code:
//   UrlStreamSecurity, URLStream                  the URL streams and security code
//   URLRequest, runUrlRequest, runRequestNow,
//   origin resolution, sameDomain, checkSecureLoad the URL request code
//   requestDebugInfo, loadPreloadSwfs             the loaders
//   NetConnectionStandIn, remotingPacketOf        the remoting code
//   NetConnectionStandIn::told                    the event code's security error
#pragma once

#include "player/movie/IntakeStandIns.h"
#include "player/objects/ScriptAtom.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class ScriptObject;
class ScriptPlayer;
class ScriptThread;
class SecurityContext;

// The security holder of a load: the requester's context. One owner at a time: the
// load that starts a stream moves it into the stream; every other path destroys it.
struct UrlStreamSecurity {
    UrlStreamSecurity(SecurityContext* requester, int32_t securityMode)
        : context(requester)
        , mode(securityMode)
    {
    }
    SecurityContext* context;
    int32_t mode;
};
using SecurityHolder = std::unique_ptr<UrlStreamSecurity>;

// A request of the URL request queue.
struct URLRequest {
    std::string url;
    std::string target;
    SecurityContext* context = nullptr;
    int32_t option = 0;
    // The ActionScript 2 object the request loads into (one counted reference), or null.
    ScriptObject* targetObject = nullptr;
};

// The options a load hands to its stream, in the order the stream's open takes them.
struct UrlStreamOptions {
    std::string url;
    std::vector<uint8_t> postData;
    std::string headers;
    void* ownerRoot = nullptr;
    ScriptAtom target;
    uint32_t requestFlags = 0;
    int32_t byteOption = 0;
    int32_t firstOption = 0;
    int32_t swfVersion = 0;
    int32_t secondOption = 0;
    int32_t thirdOption = 0;
    std::string userAgent;
    std::vector<int32_t> fixedOptions;
};

// The platform URL stream of a load.
class URLStream : public UrlStreamStandIn {
public:
    static constexpr uint32_t kLoadListener = 0x80;
    static constexpr uint32_t kRemoting = 0x200;
    static constexpr uint32_t kRequestBody = 0x800;

    ~URLStream() override = default;

    // Stores what the load hands over; the consumer is the stand-in's choice (below).
    virtual void open(const UrlStreamOptions& options, SecurityHolder security);
    // Starts the transfer; false when it cannot start.
    virtual bool start() { return true; }
    // The stream's own failure path: marked failed, its client told with `code`.
    virtual void fail(int32_t code)
    {
        failed = true;
        failureCode = code;
    }
    // Lets the stream hand over what it still holds.
    virtual void finishData() {}
    // The movie the stream loads, or null.
    ScriptPlayer* consumer() const override { return m_consumer; }
    void setConsumer(ScriptPlayer* movie) { m_consumer = movie; }

    UrlStreamOptions options;
    SecurityHolder security;
    uint32_t flags = 0;
    bool idleTimeoutSet = false;
    double idleTimeout = 0;
    int32_t fourthOption = 0;
    bool failed = false;
    int32_t failureCode = 0;
    bool done = false;
    std::unique_ptr<URLRequest> request;
    // The body of the request, for flag kRequestBody.
    std::vector<uint8_t> requestBody;
    // The length the stream announced (0 or less: none).
    int32_t expectedLength = 0;
    // Response headers, "name: value" lines.
    std::string responseHeaders;
    // The object told of the load's progress (a MovieClipLoader's listener), or null; the
    // load that sets it keeps it alive while the stream lives.
    ScriptObject* loadListener = nullptr;

private:
    ScriptPlayer* m_consumer = nullptr;
};

// A net connection of the remoting code: which packets and native connections it owns,
// whether it has an ActionScript 3 peer, and what it was told.
struct NetConnectionStandIn {
    std::vector<const void*> owned;
    bool scriptPeer = false;
    double httpIdleTimeout = 0;
    std::vector<std::string> told;

    bool owns(const void* item) const
    {
        for (const void* mine : owned) {
            if (mine == item)
                return true;
        }
        return false;
    }
};

// The seams the loading code calls. Each default is what the player does without the
// subsystem; tests replace single entries.
struct LoadingSeams {
    std::function<std::string(const char* url, SecurityContext* requester)> resolveUrlAgainstOrigin =
        [](const char* url, SecurityContext*) { return std::string(url ? url : ""); };
    std::function<bool(const char* url, const char* other, bool strict)> sameDomain =
        [](const char*, const char*, bool) { return false; };
    std::function<bool(SecurityContext* requester)> isLocalFileReadDisabledFor = [](SecurityContext*) {
        return false;
    };
    std::function<void(URLRequest& request, uint32_t flags, SecurityHolder security, int32_t fourthOption)>
        runUrlRequest = [](URLRequest&, uint32_t, SecurityHolder, int32_t) {};
    std::function<void(URLRequest& request, SecurityContext* context)> runRequestNow =
        [](URLRequest&, SecurityContext*) {};
    std::function<void(ScriptPlayer* movie)> requestDebugInfo = [](ScriptPlayer*) {};
    std::function<void()> loadPreloadSwfs = [] {};
    // The remoting packet (or native connection) of an ActionScript 2 object, or null.
    std::function<const void*(ScriptObject* object)> remotingPacketOf = [](ScriptObject*) { return nullptr; };
    // A debugger note about a script problem of `kind` with a URL.
    std::function<void(int32_t kind, const std::string& url)> noteScriptProblem = [](int32_t, const std::string&) {};
    // The error of a stream forwarded to its target.
    std::function<void(URLStream& stream, int32_t code, const char* text)> forwardToTarget =
        [](URLStream&, int32_t, const char*) {};
    // The load listener registered for a URL was told its load completed.
    std::function<void(const std::string& url, int32_t swfVersion)> loadListenerCompleted =
        [](const std::string&, int32_t) {};
};

} // namespace vello
