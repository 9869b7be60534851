// The native half of vello.display.Loader. A load makes a new movie whose root timeline
// hangs at depth 0 under the Loader's node; a LoaderURLStream (LoaderUrlStream.h) or the
// caller's bytes feed it, and the movie core reports back through `LoaderLink`
// (player/movie/LoaderLink.h). Those reports become the load's events, always on the
// content LoaderInfo, never on the Loader: "open", "progress", "init", "httpStatus",
// "complete", or "ioError" / "securityError" / "asyncError". The content goes into the
// Loader, or into the container LoaderContext.requestedContentParent names.
//
// State: 0 idle, 1 loading (a URL load), 2 "init" dispatched, 3 the data ended before
// "init", 4 an image decoding in the background: with the "onLoad" policy the content of
// an image waits for its decode on the background-work thread, unseen, and is placed,
// with "init" and "complete", once the decode is done. Between the end of its data and
// its first frame a Loader stays reachable through the core's pending-loader list, even
// when no script holds it; while its decode runs, the decode's work holds it.
#pragma once

#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"
#include "api/display/LoaderInfoObject.h"
#include "api/system/ApplicationDomainObject.h"

#include "player/bitmaps/BitmapBackgroundDecoder.h"
#include "player/core/Counted.h"
#include "net/http/security/ScriptPlayerHandle.h"
#include "player/movie/LoaderLink.h"

#include "memory/WriteBarrier.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <cstdint>
#include <string>

namespace vello {
class DomainEnvHolder;
class ScriptPlayer;
class ScriptPlayerHandle;
class SecurityContext;
} // namespace vello

namespace ovrik {

class ApplicationDomainObject;
class ByteArrayObject;
class DomainEnv;
class LoaderInfoObject;
class LoaderURLStream;
class PlayerToplevel;
class String;
class URLRequestObject;

class LoaderClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::Loader_class m_slots;
};

class LoaderObject : public ContainerObject, public vello::LoaderLink, public vello::BitmapDecodeLoader {
public:
    // Character id and type of a loaded movie's root under the Loader.
    static constexpr uint16_t kMoviePlaceholderId = 65533;
    // Load modes of the movie: a URL load, one with a security domain, a bytes load.
    static constexpr int32_t kUrlLoadMode = 0;
    static constexpr int32_t kSecurityDomainLoadMode = 1;
    static constexpr int32_t kBytesLoadMode = 2;
    // The image decoding policies.
    static constexpr int32_t kOnDemand = 0;
    static constexpr int32_t kOnLoad = 1;

    enum State : int32_t { kIdle = 0, kLoading = 1, kInitDone = 2, kDataBeforeInit = 3, kDecoding = 4 };

    using ContainerObject::ContainerObject;
    // The stream and the background decode are released, the movie handle and the counted
    // fields go.
    ~LoaderObject() override;

    // The constructor's part: the fields' defaults, a node when none waited for the
    // object (the movie's placeholder sprite), and the content LoaderInfo.
    void constructLoader();

    // --- Natives ---

    LoaderInfoObject* get_contentLoaderInfo() const { return m_contentLoaderInfo.value(); }
    // Null without content, without a running context or a content context, in state 4;
    // SecurityError for a caller that may not reach the content.
    ScriptObject* get_content();
    // The content as it is held, without the checks of the getter.
    ScriptObject* contentObject() const { return m_content.value(); }
    void _load(URLRequestObject* request, bool checkPolicyFile, ApplicationDomainObject* domain,
               ScriptObject* securityDomain, ScriptObject* parent, Atom parameters, double deblocking,
               bool allowCodeImport, String* policy);
    void _loadBytes(ByteArrayObject* bytes, bool checkPolicyFile, ApplicationDomainObject* domain,
                    ScriptObject* securityDomain, ScriptObject* parent, Atom parameters, double deblocking,
                    bool allowCodeImport, String* policy);
    void _loadFilePromiseStart(bool checkPolicyFile, ApplicationDomainObject* domain, ScriptObject* securityDomain,
                               ScriptObject* parent, Atom parameters, double deblocking,
                               bool allowCodeImport);
    void _promiseLoadProgress(ByteArrayObject* bytes);
    void _promiseLoadCompleted();
    void _promiseLoadClose() { _promiseLoadCompleted(); }
    void _unload(bool stop, bool requestCollection);
    // The background decode is released; IOError UrlStreamNotOpen when no stream is open.
    void close();
    double _getJPEGLoaderContextdeblockingfilter(Atom context);
    void _dispatchIOErrorEvent(int32_t errorId);
    ScriptObject* _getUncaughtErrorEvents() const { return m_uncaughtErrorEvents.value(); }
    void _setUncaughtErrorEvents(ScriptObject* events) { m_uncaughtErrorEvents.set(gc(), this, events); }

    // --- For the stream, the movie core and the domains ---

    void setApplicationDomain(ApplicationDomainObject* domain);
    // Forgets the stream, keeping its HTTP status; the stream is not told.
    void detachStream();
    // Forgets the stream and detaches it (it then closes).
    void releaseStream() override;
    void dispatchHttpStatus();
    LoaderURLStream* stream() const { return m_stream; }
    int32_t state() const { return m_state; }
    vello::ScriptPlayer* movie() const { return m_movie; }
    const std::string& url() const { return m_url; }

    // --- LoaderLink: the movie core's reports ---

    bool allowsCodeImport() const override { return m_allowCodeImport; }
    bool raisesRefusals() const override { return m_bytesLoad; }
    void onOpen() override;
    void onBytesTotal(int32_t count) override;
    void onBytesLoaded(int32_t count) override;
    // With the "onLoad" policy an image's content waits for its background decode (state
    // 4); any other content is placed at once.
    void onContentReady(ScriptObject* content) override;
    // The background decode is done: the content is placed, then "init" (and "complete"
    // when the data has ended).
    void onImageDecoded(ScriptObject* content);
    void onInit() override;
    void onComplete() override;
    void onLoadFailed(int32_t errorId) override;
    void failWithSecurityError(int32_t errorId) override;
    void failAttachment(const char* url) override;
    void failSecurityCheck(const char* targetUrl, bool headersSent) override;
    double deblockingFilter() const override { return m_deblockingFilter; }
    // The loaded movie's script starts in `context`: the Loader's domain learns it.
    void bindDomainToContent(vello::ScriptPlayer* movie, vello::SecurityContext* context);

    // --- BitmapDecodeLoader: the background decode's questions and reports ---

    Gelmo::RCObject* loaderObject() override { return this; }
    // The store behind a Bitmap content's bitmapData.
    vello::SBitmapCore* loadedImageBitmap(Gelmo::RCObject* content) override;
    void contentReady(Gelmo::RCObject* content) override;
    void decodeAbandoned(vello::SBitmapCore::BitmapBackgroundDecoder* work) override
    {
        if (m_backgroundDecoder == work)
            m_backgroundDecoder = nullptr;
    }
    bool decoding() const { return m_backgroundDecoder != nullptr; }

    playerglobal::slots::Loader_instance m_slots;

private:
    PlayerToplevel* playerToplevel() const;
    vello::CorePlayer* corePlayer() const;
    int32_t callerSwfVersion() const;
    // The checks and steps the three loads share.
    // The background decode of the last load released, the new load's decoding policy
    // stored (when given).
    void storePolicy(String* policy);
    void checkContentParent(ScriptObject* parent);
    void setParameters(Atom parameters);
    void prepareBytesLoad(bool checkPolicyFile, ApplicationDomainObject* domain, ScriptObject* securityDomain,
                          double deblocking, bool allowCodeImport);
    // The requested parent, kept only for callers of SWF 11 and later.
    void storeRequestedParent(ScriptObject* parent);
    vello::ScriptPlayer* createMovie(const std::string& url, DomainEnv* domainEnv);
    // The running movie is flagged superseded for its movie core.
    void supersedeMovie();
    void pushBytes(const uint8_t* bytes, int32_t length, bool finish);
    void removeContent(bool stop, bool requestCollection);
    // Stopped content, node by node: its caches, its timelines' media and observers, and
    // once per movie met on the way down, that movie (stopMovie).
    void stopContent(vello::SObject* node, vello::ScriptPlayer* lastMovie);
    // The movie's sounds stop, its classes lose their aliases, its stage listeners and its
    // asynchronous clients go.
    void stopMovie(vello::ScriptPlayer* movie);
    void setContent(ScriptObject* content);
    // The content goes into its requested parent (by the parent's own addChild).
    void placeInRequestedParent(ScriptObject* content);
    void addToLoader(ScriptObject* content);
    void updateTextFields();
    void startPending();
    void endPending();
    void dispatchSecurityError(int32_t errorId, const char* first, const char* second, const char* third = nullptr);
    // Clears the movie and the requested parent at the end of a load.
    void forgetLoad();
    // A background decode under way is cancelled: it never calls back.
    void releaseBackgroundDecoder();

    int32_t m_state = kIdle;
    int32_t m_imageDecodingPolicy = kOnDemand;
    // The work of the "onLoad" decode under way; it holds this Loader until it completes
    // or is cancelled.
    vello::SBitmapCore::BitmapBackgroundDecoder* m_backgroundDecoder = nullptr;
    Gelmo::WriteBarrierRC<ScriptObject> m_content;
    Gelmo::WriteBarrierRC<ScriptObject> m_uncaughtErrorEvents;
    LoaderURLStream* m_stream = nullptr;
    int32_t m_httpStatus = -1;
    uint32_t m_bytesLoaded = 0;
    uint32_t m_bytesTotal = 0;
    bool m_placeInLoader = false;
    Gelmo::WriteBarrierRC<ApplicationDomainObject> m_applicationDomain;
    Gelmo::WriteBarrierRC<ScriptObject> m_securityDomain;
    bool m_bytesLoad = false;
    bool m_allowCodeImport = true;
    bool m_securityErrorReported = false;
    bool m_attachmentErrorReported = false;
    bool m_filePromiseLoad = false;
    vello::ScriptPlayer* m_movie = nullptr;
    double m_deblockingFilter = 0;
    Gelmo::WriteBarrierRC<ScriptObject> m_requestedContentParent;
    vello::CountedPtr<vello::ScriptPlayerHandle> m_movieHandle;
    Gelmo::WriteBarrierRC<LoaderInfoObject> m_contentLoaderInfo;
    std::string m_url;
};

inline ScriptObject* LoaderClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) LoaderObject(ivtable, prototype);
}

} // namespace ovrik
