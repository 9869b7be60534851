// The native half of vello.display.LoaderInfo: what one loaded movie reports of itself,
// learnt from the movie it is bound to through the movie's counted handle (which outlives
// the movie and then names none). Until the movie has reached its first frame ("ready")
// the size and version members refuse to answer.
//
// One LoaderInfo exists per movie: the root movie's is made when a display object's
// `loaderInfo` is first read and kept on the root, so `stage.loaderInfo` and
// `root.loaderInfo` are one object, and the movie core sends it the root movie's
// "progress" (each time bytes are parsed), "init" (at the first frame) and "ioError".
// Scripts never construct one (error 2012) and cannot dispatch on it (error 2118).
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "player/core/Counted.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {
class ScriptPlayer;
class ScriptPlayerHandle;
class SecurityContext;
} // namespace vello

namespace ovrik {

class ApplicationDomainObject;
class ByteArrayObject;
class String;

class LoaderInfoClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // Null unless a debugger object exists, which no player makes yet; ArgumentError
    // InvalidArgument naming "object" for a value that is no object.
    ScriptObject* getLoaderInfoByDefinition(Atom object);
};

class LoaderInfoObject : public EventDispatcherObject {
public:
    LoaderInfoObject(VTable* vtable, ScriptObject* delegate);
    ~LoaderInfoObject() override;

    // The constructor's part: ArgumentError CantInstantiate unless the player constructs
    // it; then the shared-events dispatcher is made.
    using ScriptObject::construct;
    void construct();

    // --- Natives ---

    String* get_contentType() const { return m_contentType.value(); }
    // The movie's bytes received so far; 0 without a movie.
    uint32_t get_bytesLoaded();
    // The movie's expected total size; 0 without a movie and while it is not known.
    uint32_t get_bytesTotal();
    String* get_url();
    String* get_loaderURL();
    bool get_isURLInaccessible();
    // Error LoadingObjectNotLoaded before ready; the size truncated toward zero.
    int32_t get_width();
    int32_t get_height();
    // Error LoadingObjectNotLoaded before ready, LoadingObjectNotSwf for an image.
    double get_frameRate();
    uint32_t get_swfVersion();
    uint32_t get_actionScriptVersion();
    bool get_sameDomain();
    bool get_parentAllowsChild();
    bool get_childAllowsParent();
    ScriptObject* get_sharedEvents() const { return m_sharedEvents.value(); }
    ScriptObject* get_content();
    ScriptObject* get_loader();
    ApplicationDomainObject* get_applicationDomain();
    // The movie's body as it has arrived (a compressed movie inflated, from "FWS"): null
    // without a movie. Once the load has ended the array views the movie's buffer, whose
    // record it holds; before, the buffer may still move, so it gets a copy.
    ByteArrayObject* get_bytes();
    // The parameters object the compiled `parameters` copies: undefined when none.
    Atom _getArgs();
    // The field behind `uncaughtErrorEvents`: the dispatcher of the movie's uncaught-error
    // listeners, which the compiled getter makes on first use.
    EventDispatcherObject* _getUncaughtErrorEvents() const { return m_uncaughtErrorEvents.value(); }
    void _setUncaughtErrorEvents(EventDispatcherObject* value) { m_uncaughtErrorEvents = value; }
    // The sandbox bridges. A setter raises SecurityError LoaderInfoPropertyDenied unless
    // the caller may reach the Loader (the parent bridge) or the content (the child
    // bridge), and stores an object or null (ArgumentError InvalidParameter for any other
    // value) with the caller as its owner.
    Atom get_parentSandboxBridge();
    void set_parentSandboxBridge(Atom value);
    Atom get_childSandboxBridge();
    void set_childSandboxBridge(Atom value);

    // --- For the player, the display objects and the Loader ---

    // Releases the old handle and holds the new one.
    void setMovieHandle(vello::ScriptPlayerHandle* handle);
    // The bound movie; null once it is gone (the LoaderInfo is then orphaned).
    vello::ScriptPlayer* getScriptPlayer();
    void init(vello::ScriptPlayerHandle* handle, ScriptObject* loader, ScriptObject* content,
              ApplicationDomainObject* applicationDomain, bool ready);
    // Back to empty; the loader, the parent sandbox bridge and both bridge owners stay.
    void reset();
    // Copies what the movie reports: type, versions, size, frame rate, parameters.
    void fillFromMovie();
    // The first frame: ready, the movie's facts copied, then "init".
    void onInit();
    // "ioError" with the error number and the Loader's URL.
    void dispatchIOError(int32_t errorId);
    // "progress" with this LoaderInfo's own counts.
    void dispatchProgress();
    ScriptObject* getLoader() const { return m_loader; }
    // What the Loader hands over during its load.
    void setLoaderParameters(ScriptObject* parameters) { m_loaderParameters = parameters; }
    void setApplicationDomain(ApplicationDomainObject* domain);
    void setContent(ScriptObject* content) { m_content = content; }
    void onMovieProgress() override { dispatchProgress(); }
    void onMovieInit() override { onInit(); }
    void onMovieIOError(int32_t errorId) override { dispatchIOError(errorId); }
    EventDispatcherObject* uncaughtErrorDispatcher() const override { return m_uncaughtErrorEvents.value(); }
    // The owning Loader; null for the root movie's.
    EventDispatcherObject* loaderOfInfo() const override;
    bool isReady() const { return m_ready; }

private:
    // The parent and child contexts: a Loader's and its content's, else both the running
    // code's (SecurityError NoSecurityContext when none runs).
    void getSecurityContexts(vello::SecurityContext*& parent, vello::SecurityContext*& child);
    // The loading side's context (`loaderSide`) or the loaded one's, once the running code
    // may reach it through `member` (SecurityError otherwise); callers of SWF 9 and older
    // need the first frame first. Null without running code or without that side.
    vello::SecurityContext* reachableSide(bool loaderSide, const char* member);
    // A stored sandbox bridge as the running code reads it: itself to its owner while
    // unblocked, null to everyone else.
    Atom readBridge(ScriptObject* bridge, vello::SecurityContext* owner, ScriptObject* block);
    // The object a bridge setter stores: null for null, ArgumentError InvalidParameter
    // for what is no object.
    ScriptObject* bridgeOf(Atom value);
    // The sandbox-bridge setters' refusal, naming the property.
    [[noreturn]] void refuseBridge(const char* property);
    // Error LoadingObjectNotLoaded before ready.
    void requireReady();
    // The same, then LoadingObjectNotSwf for content that is not a movie.
    void requireReadyMovie();
    [[noreturn]] void throwError(int32_t errorId);
    void clearBridges();

    vello::CountedPtr<vello::ScriptPlayerHandle> m_movieHandle;
    // The owning Loader; null for the root movie and once orphaned.
    ScriptObject* m_loader = nullptr;
    Gelmo::WriteBarrierRC<ScriptObject> m_content;
    Gelmo::WriteBarrierRC<ApplicationDomainObject> m_applicationDomain;
    double m_width = 0;
    double m_height = 0;
    uint32_t m_swfVersion = 0;
    uint32_t m_actionScriptVersion = 0;
    Gelmo::WriteBarrierRC<ScriptObject> m_movieParameters;
    double m_frameRate = 0;
    bool m_ready = false;
    Gelmo::WriteBarrierRC<String> m_contentType;
    bool m_isSwf = false;
    Gelmo::WriteBarrierRC<ScriptObject> m_sharedEvents;
    Gelmo::WriteBarrierRC<EventDispatcherObject> m_uncaughtErrorEvents;
    Gelmo::WriteBarrierRC<ScriptObject> m_loaderParameters;
    Gelmo::WriteBarrierRC<ScriptObject> m_parentSandboxBridge;
    Gelmo::WriteBarrierRC<ScriptObject> m_parentBridgeBlock;
    vello::SecurityContext* m_parentBridgeOwner = nullptr;
    Gelmo::WriteBarrierRC<ScriptObject> m_childSandboxBridge;
    Gelmo::WriteBarrierRC<ScriptObject> m_childBridgeBlock;
    vello::SecurityContext* m_childBridgeOwner = nullptr;
};

inline ScriptObject* LoaderInfoClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) LoaderInfoObject(ivtable, prototype);
}

} // namespace ovrik
