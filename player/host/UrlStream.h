// One load of one URL on behalf of the player: the root movie, a movie or data loaded by
// the older engine's scripts, a policy file, debugger information or a file download.
//
// The stream holds the request (URL, method, body, headers, options), the security record
// that governs it, and the target that receives the bytes: a movie made for the load (the
// target player), an ActionScript 2 object, or a MovieClipLoader's record. It is abstract:
// the platform stream (PlatformUrlStream.h) moves the bytes from the executable's movie,
// a file or the network and calls the operations below on the main thread; they turn
// into the player's five stream handlers (onStreamOpened ... onStreamFailed), the loader
// record's events, and the redirect and response-URL checks of the sandbox.
//
// A root of the player's collector over its whole block (its target and handles stay
// alive while it loads) and a client of the message queue, which owns it: the queue
// deletes it once it is closed (finished or aborted) and no transfer holds it (idle).
// Every operation runs on the main thread; transfers on other threads reach it only
// through messages, which a closed stream no longer takes.
#pragma once

#include "player/host/ASyncManager.h"
#include "player/movie/LoadingSeams.h"
#include "player/movie/MovieStream.h"
#include "player/objects/ScriptAtom.h"

#include "net/http/HttpHeaders.h"
#include "net/http/UrlResolution.h"
#include "net/http/UrlStreamSecurity.h"

#include "memory/GCRoot.h"
#include "memory/SizeClassMalloc.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class CorePlayer;
class MovieClipLoader;
class ScriptObjectHandle;
class ScriptPlayer;
class SecurityCallbackData;
class SecurityContext;
class URLRequest;

// What an opener hands to URLStream::open, in the order the stream takes it. The loader
// record and the security record pass to the stream.
struct UrlStreamRequest {
    UrlResolution url;
    const uint8_t* body = nullptr;
    // 0 with a body: the body is a text up to its NUL.
    uint32_t bodyLength = 0;
    const char* headers = nullptr;
    std::unique_ptr<MovieClipLoader> loader;
    ScriptAtom target;
    uint32_t kindFlags = 0;
    const char* callerText = nullptr;
    SecurityHolder security;
    // An object target is held through its own handle with a counted reference.
    bool countedHandle = false;
    const char* cacheSourceUrl = nullptr;
    int32_t loadKind = 0;
    void* domainEnvironment = nullptr;
    int32_t callerNumber = -1;
    // Null: "POST" with a body length, "GET" without.
    const char* method = nullptr;
    const char* userAgent = nullptr;
    bool manageCookies = true;
    bool followRedirects = true;
    bool useCache = true;
    bool cacheResponse = true;
    double idleTimeout = 0;
    bool idleTimeoutGiven = false;
    bool authenticate = true;
    bool synchronous = false;
    bool reportStatus = false;
    bool platformFlag = false;
};

class URLStream : public Gelmo::GCRoot,
                  public NetworkASync,
                  public MovieStream,
                  public Gelmo::SizeClassAllocated {
public:
    // Kind flags: what createTarget makes, tested in kTargetOrder.
    static constexpr uint32_t kApplicationLoader = 0x4;
    static constexpr uint32_t kRootMovie = 0x8;
    static constexpr uint32_t kPolicyFile = 0x20;
    // A plain movie collecting an ActionScript 2 data object's data (XML, LoadVars); also
    // the kind whose HTTP status the object hears ("onHTTPStatus").
    static constexpr uint32_t kDataLoad = 0x80;
    // A movie for the level the target names (with kHandleClip and a live handle, for
    // the handle's clip).
    static constexpr uint32_t kLevelMovie = 0x100;
    // Not a target kind: an HTTP remoting call, whose bytes and end go to the remoting
    // packet of the target object.
    static constexpr uint32_t kRemoting = 0x200;
    static constexpr uint32_t kDebugInfo = 0x400;
    // The response headers are not handed to the target.
    static constexpr uint32_t kNoResponseHeaders = 0x800;
    static constexpr uint32_t kHandleClip = 0x1000;
    static constexpr uint32_t kApplicationLoaderSecond = 0x2000;
    static constexpr uint32_t kNetStreamFile = 0x4000;
    static constexpr uint32_t kTargetKinds = 0x65AC;
    static constexpr uint32_t kTargetOrder[] = {kDebugInfo, kRootMovie,  kNetStreamFile, kApplicationLoaderSecond,
                                                kApplicationLoader, kDataLoad, kPolicyFile, kLevelMovie};

    // The loader record's events.
    enum class LoaderEvent : int32_t { Start = 0, Complete = 1, Progress = 2, Error = 3 };

    // Above this load kind the body is delivered whatever the HTTP status.
    static constexpr int32_t kBodyAnyStatusLoadKind = 9;
    // The descriptor API level from which a "POST" without body length stays a POST.
    static constexpr int32_t kPostWithoutBodyApiLevel = 668;

    explicit URLStream(CorePlayer* player);
    // Releases the loader record, the texts, the response headers and the security record.
    ~URLStream() override;

    // ---- The operations, in the order the platform stream and the player know them.

    // Stores the request and settles its method and body; the caller then starts it.
    virtual void open(UrlStreamRequest request);
    // Starts the transfer from the source the request URL names; false when it did not
    // start (the stream then has ended).
    virtual bool startLoad() = 0;
    // The method of a redirected request by the redirect's status: true when the redirect
    // is followed (with the stream's method and body).
    virtual bool onRedirect(int32_t status);
    // Sends the request again for the current request URL (`redirecting`: after a
    // redirect was allowed); false: the request could not be restarted.
    virtual bool restartRequest(bool redirecting) = 0;
    // Tells the target that its load was refused.
    virtual void reportRefused(int32_t value);
    // A redirect to `url` that needed a decision was refused (the load then aborts).
    virtual void onRedirectRefused(const char* url, int32_t value)
    {
        (void)url;
        reportRefused(value);
    }
    virtual ScriptPlayer* targetPlayer() const { return m_targetPlayer; }
    // Makes the target player when there is none; it may stay null.
    virtual void createTarget();
    // The load will replace the root movie.
    virtual bool loadsIntoLevelZero() const;
    // Data is about to arrive: the player's stream-opened handler; false stops the load.
    virtual bool forwardToPlayer();
    // One chunk of the body.
    virtual void writeData(const uint8_t* bytes, int32_t count);
    // The transfer ended normally / failed or was refused. Either closes the stream.
    virtual void finish();
    virtual void abort();
    URLStream* asUrlStream() override { return this; }
    // The security checks of the URL that answered; false stops the load.
    virtual bool checkResponseUrl(const char* url);
    // The expected total length is known.
    virtual void setLength(int32_t length);
    // The script-facing data stream reports the HTTP status here; nothing in the base.
    virtual void reportHttpStatus() {}
    // Lets the stream hand over what it still holds before its movie completes.
    virtual void finishData() {}
    // The stream queue's start, before `startLoad`, with the load's URL text: false when
    // the load was refused or ended (startLoad then does not run).
    virtual bool start(const char* url)
    {
        (void)url;
        return true;
    }
    // The server's policy refused the request headers; nothing in the base.
    virtual void onHeadersRefused(const char* text) { (void)text; }

    // ---- The rest of the base.

    bool isHttpStatusOk() const { return m_httpStatus == 0 || (m_httpStatus >= 200 && m_httpStatus <= 299); }
    // A copy of `headers` becomes the response headers; the target player takes them.
    void setResponseHeaders(const HttpHeaders& headers);
    // The live object of the target handle, else the target atom.
    ScriptAtom targetAtom() const;
    // The redirect to `newUrl` may be followed (its domain, or the policy decision that
    // it starts); false ends the load.
    bool checkRedirect(const char* newUrl);
    // The multipart form body of the request passes the player's check.
    bool checkMultipartPost() const;
    // Drops what the stream holds of its target and unregisters its root; once more by
    // the destructor.
    void releaseResources();
    // The start of the transfer failed with `code` (the opener's failure path).
    void fail(int32_t code);
    bool isClosedStream() const { return closed.load(); }
    // Makes `movie` the target player (the movie points back at the stream).
    void setTargetPlayer(ScriptPlayer* movie);

    // The loader record.
    void setMovieClipLoader(std::unique_ptr<MovieClipLoader> loader);
    void releaseMovieClipLoader();
    MovieClipLoader* movieClipLoader() const { return m_loaderRecord.get(); }
    void markLoadStarted();
    bool loadStarted() const;
    void markLoadCompleted();
    bool loadCompleted() const;
    ScriptAtom loaderForLayer(int32_t level) const;
    ScriptAtom loaderForTargetName(const char* name) const;

    // The decision of a check that waited for one (a redirect or a response URL); the
    // completion of the SecurityCallbackData the checks make.
    static void onSecurityDecision(SecurityCallbackData& decision, int32_t allowed);
    // Tells what asked for `movie`'s load (its script-3 loader, a remoting call, a data
    // object) that the load was refused.
    static void notifyLoadRefused(CorePlayer& player, ScriptPlayer* movie, SecurityContext* context, int32_t value);

    // ---- MovieStream and the message queue.
    ScriptPlayer* consumer() const override { return m_targetPlayer; }
    void movieGone(ScriptPlayer& movie) override;
    ASyncCloseTarget* closeTarget() override { return nullptr; }
    // The load as the manager's sweeps see it while the stream is open: it plays into its
    // target movie's root clip, and a cancel ends it quietly (see LoadOwner).
    ASyncOwner* asyncOwner() override { return closed.load() ? nullptr : &m_loadOwner; }

    // ---- The request and the response (read by the platform stream and the player).
    ScriptPlayer* m_targetPlayer = nullptr;
    UrlResolution m_requestUrl;
    UrlResolution m_firstUrl;
    std::vector<uint8_t> m_body;
    std::string m_requestHeaderText;
    ScriptAtom m_target;
    ScriptObjectHandle* m_targetHandle = nullptr;
    bool m_handleCounted = false;
    uint32_t m_kindFlags = 0;
    CorePlayer* m_player;
    std::string m_callerText;
    uint32_t m_httpStatus = 0;
    std::unique_ptr<HttpHeaders> m_responseHeaders;
    int32_t m_callerNumber = -1;
    SecurityHolder m_security;
    UrlText m_cacheSourceUrl;
    int32_t m_loadKind = 0;
    void* m_domainEnvironment = nullptr;
    std::string m_method;
    std::string m_responseUrl;
    std::string m_responseHeaderText;
    std::string m_userAgent;
    bool m_manageCookies = true;
    bool m_followRedirects = true;
    bool m_useCache = true;
    bool m_cacheResponse = true;
    double m_idleTimeout = 0;
    bool m_idleTimeoutGiven = false;
    bool m_synchronous = false;
    bool m_authenticate = true;
    std::string m_userName;
    std::string m_password;
    bool m_bodyRegardlessOfStatus = false;
    bool m_contentTypeWithoutBody = false;
    bool m_reportStatus = false;
    // A script listens for the response's status ("httpResponseStatus"): the response is
    // reported as with m_reportStatus.
    bool m_responseStatusListened = false;
    bool m_madeOnBackgroundThread = false;
    bool m_platformFlag = false;

    // ---- What the player's loading code keeps on the stream.
    // The stream option an importing movie hands to the loads of its imports.
    int32_t m_importStreamOption = 0;
    // The failure reaction ran (once per stream).
    bool m_reported = false;
    // The player completed the stream's movie.
    bool m_done = false;
    // The failure code of a start that failed, 0 otherwise.
    int32_t m_failureCode = 0;
    // The queued request the load runs for, when it has one.
    std::unique_ptr<URLRequest> m_request;

protected:
    // The closed flag, the stop hook and the release, after finish or abort.
    void close();
    // Whether the body goes to the player whatever the HTTP status.
    bool deliversAnyStatus() const { return m_bodyRegardlessOfStatus || m_loadKind > kBodyAnyStatusLoadKind; }

private:
    // The sweeps' owner of an open stream. Its display object is the root clip of the
    // movie the stream fills (none before the movie or its root exists). A load into an
    // object held only weakly need not keep running once that object is gone: nothing
    // would take its data. A cancel closes the stream without a failure report, since
    // whoever cancels (a movie's reset, the frame's sweep) has dropped what the load was
    // for; the close stops the transfer.
    class LoadOwner final : public ASyncOwner {
    public:
        explicit LoadOwner(URLStream& stream)
            : m_stream(stream)
        {
        }
        SObject* displayObject() override;
        bool keepRunningFor(CorePlayer* player, NetworkASync* client) override;
        void cancel() override;

    private:
        URLStream& m_stream;
    };

    // Sets the method and the body from the request's method text and body.
    void settleMethod(const char* method, const uint8_t* body, uint32_t length);
    void takeTarget(const ScriptAtom& target, bool counted);
    // "onHTTPStatus" to the data object of a kDataLoad target of the older engine.
    void dispatchHttpStatus();
    void fireLoaderEvent(LoaderEvent event);
    // The clip the loader record names for the target (a level or a target name), or an
    // object target itself.
    ScriptAtom loaderClip() const;
    // The target player's URL records after createTarget made it.
    void setTargetUrls();
    // Steps 8 and 9 of the response check.
    bool startPolicyDecision(const std::string& copy);
    bool checkSameOrigin(const UrlResolution& response);
    // A decision is asked for `url` and `hookTarget` with `value`, `redirect` marking a
    // redirect's; true unless the stream was closed meanwhile.
    bool askDecision(const char* url, const char* hookTarget, int32_t value, bool redirect);

    std::unique_ptr<MovieClipLoader> m_loaderRecord;
    LoadOwner m_loadOwner{*this};
};

} // namespace vello
