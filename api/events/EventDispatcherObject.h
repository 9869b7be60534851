// The native half of vello.events.EventDispatcher, the base of every native object that
// sends events: its listener registrations (ListenerTables.h), the bookkeeping that
// tells the player which objects want its broadcast events (enterFrame,
// frameConstructed, exitFrame on a display object's list; activate and deactivate on
// the player's lists; render records; the touch and gesture counts of a display list),
// and the delivery of an event to the dispatcher's own listeners.
//
// The registration operations are virtual, so a dispatcher with a C++ type of its own
// answers the ActionScript methods through the same native row. A listener is any
// function, method closures included. "Target" below is the object given to the
// constructor when there is one, the dispatcher itself otherwise.
#pragma once

#include "vm/builtins/ArrayObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/FunctionObject.h"

#include "memory/WriteBarrier.h"

#include <cstdarg>
#include <cstdint>

namespace vello {
class DisplayList;
struct GestureRecord;
class SObject;
class ScriptObject;
class ScriptPlayer;
class SecurityContext;
namespace coreplayer {
struct TouchEventData;
}
} // namespace vello

namespace ovrik {

class AvmCore;
class CodeContext;
class EventObject;
class ExceptionRecord;
class ListenerNodeList;
class ListenerPriorityEntry;
class ListenerPriorityList;
class ListenerTables;
class PlayerAvmCore;
class PropagationPath;
struct TextEventNativeData;
class StackTrace;
class String;

class EventDispatcherClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class EventDispatcherObject : public ScriptObject {
public:
    EventDispatcherObject(VTable* vtable, ScriptObject* delegate);
    ~EventDispatcherObject() override;

    // --- Natives ---

    // The constructor's part: a non-null `target` becomes the target of the events
    // dispatched here.
    void ctor(ScriptObject* target);
    // TypeError NullArgument for a null type; any listener of the type, either phase.
    bool hasEventListener(String* type);
    // The live listeners of every registration, in registration order, kept only while
    // the core's sampler samples; null when none were kept.
    ArrayObject* get_listeners();

    // --- Registration (virtual, reached by the ActionScript methods) ---

    // TypeError NullArgument for a null type or listener, ArgumentError
    // ParameterWrongType for a listener that is no function. A listener registered for
    // the type and phase already, at any priority, is not registered again. True when a
    // registration was added.
    virtual bool addListener(String* type, ScriptObject* listener, bool useCapture, int32_t priority,
                             bool useWeakReference);
    // True when a registration was removed.
    virtual bool removeListener(String* type, ScriptObject* listener, bool useCapture);
    // Whether a listener of `type` (interned) is registered in either phase. With the
    // check on, a LoaderInfo's target and bubble listeners count only when the running
    // code may reach the code that added them.
    virtual bool hasListenerFor(String* type, bool securityCheck);
    // --- Delivery (EventPropagation.cpp, beside the propagation that calls it) ---

    // Calls the listeners of the event's phase list (capture in phase 1, else target and
    // bubble) for its type, highest priority first, equal ones in registration order,
    // each in its own exception frame; a listener's exception is reported and the next
    // runs. Stops after a listener that stopped the event's immediate propagation.
    // The propagation passes over an object without listeners of the phase.
    void invokeListeners(EventObject* event, bool isStage);
    // invokeListeners' walk; a listener's exception is reported only with
    // `reportExceptions` (the uncaught-error listeners' are dropped).
    void callListeners(EventObject* event, bool isStage, bool reportExceptions);
    // One level's registrations of the event's type; true when a listener stopped the
    // event's immediate propagation.
    bool callNodeList(ListenerNodeList* nodes, EventObject* event, bool isStage, bool reportExceptions);
    // callListeners' walk of a phase list of two levels or more.
    void callLevels(EventObject* event, bool isStage, bool reportExceptions, ListenerPriorityList* phase);
    // A subclass starts or stops an event source of its own.
    virtual void listenersChanged(String* type) { (void)type; }
    // The display list of a display object's node; null for other dispatchers.
    virtual vello::DisplayList* getDisplayList() const { return nullptr; }

    // --- What the dispatch asks of the display objects and loader records (the display
    // API answers; other dispatchers have none of it) ---

    // The display-list node the object stands for.
    virtual vello::SObject* displayNode() const { return nullptr; }
    // The older-engine object a media object (a Microphone, a Camera) works through,
    // which the value bridge hands over in its place; null for none.
    virtual vello::ScriptObject* bridgedCoreObject() const { return nullptr; }
    // The older engine's script object that stands for a display object's node as a
    // clip, made on first use; null for other dispatchers.
    virtual vello::ScriptObject* bridgeClipObject() { return nullptr; }
    // The display object a node stands for (the node's counted script object); null for
    // none.
    static EventDispatcherObject* ofDisplayNode(const vello::SObject* node);
    // The object stops the propagation path: the path ends after it. A display object's
    // mark, kept here as a plain bit too, as every dispatch asks it of each object of its
    // path.
    bool isEventBoundary() const { return m_eventBoundary != 0; }
    // Whether the dispatcher is a Stage, asked of the class test once (as the target's
    // kind is).
    bool isStageInstance() { return (m_ownKind & kOwnKindKnown) ? (m_ownKind & kOwnStage) != 0 : findStageInstance(); }
    // A display object's movie's LoaderInfo (made on first use).
    virtual EventDispatcherObject* movieLoaderInfo() { return nullptr; }
    // A LoaderInfo's or a Loader's uncaught-error dispatcher, when it has made one.
    virtual EventDispatcherObject* uncaughtErrorDispatcher() const { return nullptr; }
    // A LoaderInfo's Loader.
    virtual EventDispatcherObject* loaderOfInfo() const { return nullptr; }
    // The LoaderInfo a movie root's object keeps, when one has been made.
    virtual EventDispatcherObject* keptLoaderInfo() const { return nullptr; }
    // A LoaderInfo learns that its movie parsed more bytes ("progress"), reached its
    // first frame ("init"), or lost its stream ("ioError").
    virtual void onMovieProgress() {}
    virtual void onMovieInit() {}
    virtual void onMovieIOError(int32_t errorId) { (void)errorId; }

    // --- Dispatch (EventPropagation.cpp) ---

    // dispatchEventFunction: TypeError NullArgument for a null event; an event that went
    // through a dispatch is not sent again. False only when a listener prevented the
    // default action of a cancelable event. An event nobody listens for is offered to the
    // report of unhandled errors.
    bool dispatchEventFunction(EventObject* event);
    // Whether the dispatcher, or an object on its propagation path, listens for `type`;
    // TypeError NullArgument for a null type.
    bool willTrigger(String* type);
    // The listener check of every dispatch: the dispatcher's own lists, or for a display
    // object every object of its path, which fills `path` when one is given.
    bool willTriggerAlongPath(String* type, bool securityCheck, PropagationPath* path);
    // From the target's node up to the stage's root, or to the last ancestor whose movie
    // and the target's may reach each other, or to an event boundary.
    void buildPropagationPath(PropagationPath* path);
    // The path of a display object as the display list asks for it.
    static void collectAncestorChain(EventDispatcherObject* object, PropagationPath* path)
    {
        if (object)
            object->buildPropagationPath(path);
    }
    // Capture from the root down, the target, bubble back up, each object's listeners in
    // priority order; Error 2094 once when the dispatches of this dispatcher nest too deep.
    virtual void propagateEvent(EventObject* event, PropagationPath* path);

    // --- The player's own events, built only when someone listens (NativeEvents.cpp) ---
    // Each answers whether a listener prevented the default action (false when no event
    // was dispatched). An exception of the construction or of the machinery is reported as
    // an uncaught error of the dispatcher's movie, never passed on.

    // An event of the class by generated id from `signature` and the values (see
    // PlayerToplevel::constructObject); null when it was not made.
    EventObject* createEvent(uint32_t classIndex, const char* signature, ...);
    EventObject* createEventV(uint32_t classIndex, const char* signature, va_list values);
    // Creates the event, dispatches it along `path` and frees it when nothing kept it.
    void createAndDispatchEvent(PropagationPath* path, bool* defaultPrevented, uint32_t classIndex,
                                const char* signature, ...);
    void dispatchPrepared(EventObject* event, PropagationPath* path, bool* defaultPrevented);
    static void releaseIfUnreferenced(EventObject* event);

    bool dispatchSimpleEvent(String* type, bool bubbles, bool cancelable);
    // The dispatcher, then the objects of `node`'s subtree, parents before children.
    void broadcastSimpleEvent(String* type, bool bubbles, bool cancelable, vello::SObject* node);
    bool dispatchTimerEvent(String* type, bool bubbles, bool cancelable);
    bool dispatchHTTPStatusEvent(String* type, bool bubbles, bool cancelable, int32_t status);
    // The data as UTF-8 text.
    bool dispatchDataEvent(String* type, bool bubbles, bool cancelable, const char* data);
    bool dispatchLocationChangeEvent(String* type, bool bubbles, bool cancelable, String* location);
    bool dispatchActivityEvent(String* type, bool bubbles, bool cancelable, bool activating);
    bool dispatchFullScreenEvent(String* type, bool bubbles, bool cancelable, bool fullScreen);
    bool dispatchSyncEvent(String* type, bool bubbles, bool cancelable, ScriptObject* changeList);
    bool dispatchAccelerometerEvent(String* type, bool bubbles, bool cancelable, double timestamp, double x,
                                    double y, double z);
    bool dispatchGeolocationEvent(String* type, bool bubbles, bool cancelable, double latitude, double longitude,
                                  double altitude, double horizontalAccuracy, double verticalAccuracy, double speed,
                                  double heading, double timestamp);
    // An OutputProgressEvent for the type "outputProgress" (loaded is then pending), a
    // ProgressEvent for any other.
    bool dispatchProgressEvent(String* type, bool bubbles, bool cancelable, uint64_t loaded, uint64_t total);
    bool dispatchSampleDataEvent(String* type, bool bubbles, bool cancelable, double position, ScriptObject* data);
    bool dispatchShaderEvent(String* type, bool bubbles, bool cancelable, ScriptObject* bitmapData,
                             ScriptObject* byteArray, ScriptObject* vector);
    bool dispatchStageOrientationEvent(String* type, bool bubbles, bool cancelable, String* before, String* after);
    bool dispatchErrorEvent(String* type, bool bubbles, bool cancelable, String* text, int32_t errorId);
    bool dispatchErrorEventById(String* type, bool bubbles, bool cancelable, int32_t errorId);
    bool dispatchIOErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorId, String* url);
    bool dispatchFileIOErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorId, const char* path);
    bool dispatchSecurityErrorEvent(int32_t errorId, String* a1 = nullptr, String* a2 = nullptr,
                                    String* a3 = nullptr);
    bool dispatchAsyncErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorId,
                                 const char* callbackName, const Atom* error);
    bool dispatchNetStatusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* info);
    bool dispatchStatusEvent(String* type, bool bubbles, bool cancelable, const char* code, const char* level);
    // A MediaEvent whose data is a new MediaPromise the player makes and fills: a file's
    // URI, media type and relative path (UTF-8, null for none), or a media stream object
    // and its media type. Defined with the promise (device/media/MediaPromiseObject.cpp).
    bool dispatchMediaEventWithURI(String* type, bool bubbles, bool cancelable, const char* uri,
                                   const char* mediaType, const char* relativePath);
    bool dispatchMediaEventWithStream(String* type, bool bubbles, bool cancelable, ScriptObject* mediaStream,
                                      const char* mediaType);
    // An HTTP response's status, final URL and header text ("name: value" lines separated
    // by line feeds) to the compiled `dispatchHttpStatusEvent`, which builds and sends the
    // "httpResponseStatus" event. Whatever fails on the way is dropped unreported.
    void callDispatchHttpStatusEvent(int32_t status, String* responseUrl, String* headers);

    // --- Input (InputEvents.cpp): the target and a related object must be interactive; a
    // related object of a movie the target may not reach arrives as null, marked
    // inaccessible. Mouse, touch, gesture and key input is the user's: it dates the last
    // user input whether or not anybody listens ---

    // The stage point in twips.
    bool dispatchMouseEvent(String* type, bool bubbles, bool cancelable, double stageX, double stageY,
                            ScriptObject* relatedObject, int32_t delta, int32_t clickCount, bool* dispatched);
    bool dispatchKeyboardEvent(String* type, bool bubbles, bool cancelable, int32_t charCode, int32_t keyCode,
                               int32_t keyLocation, bool* dispatched);
    // One finger: its stage point (twips), size, pressure, id and primary flag.
    bool dispatchTouchEvent(String* type, bool bubbles, bool cancelable, const vello::coreplayer::TouchEventData& touch,
                            ScriptObject* relatedObject, bool* dispatched);
    // One event per phase bit of the record, begin (2), update (1), end (4), then all (8),
    // or one without a phase when no bit is set: a PressAndTapGestureEvent for the type
    // "gesturePressAndTap" (its tap point passed as the record has it), a
    // TransformGestureEvent for a transform record, else a GestureEvent.
    bool dispatchGestureEvent(String* type, bool bubbles, bool cancelable, const vello::GestureRecord& gesture,
                              bool* dispatched);
    bool dispatchFocusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* relatedObject, bool shift,
                            int32_t keyCode, String* direction);
    bool dispatchFocusEventInaccessible(String* type, bool bubbles, bool cancelable, String* direction);
    bool dispatchTextEvent(String* type, bool bubbles, bool cancelable, String* text,
                           const TextEventNativeData* nativeData);
    bool dispatchTextEventUTF8(String* type, bool bubbles, bool cancelable, const char* text);
    bool dispatchSoftKeyboardEvent(String* type, bool bubbles, bool cancelable, ScriptObject* relatedObject,
                                   String* triggerType);
    // Asks the listeners of "imeStartComposition" for the input-method client of an object
    // taking text focus: the client a listener set on the event becomes the view's (null
    // when none did). Nothing while a request is out already, or without a view.
    bool requestIMEClient();

    // --- Unhandled errors (UncaughtErrors.cpp) ---

    // Offers an error event nobody listened for to the movie's uncaught-error listeners;
    // true when it should still be printed.
    bool reportUnhandledErrorEvent(EventObject* errorEvent);
    // The report of dispatchEventFunction when nobody listens (error events, error-level
    // status events).
    void reportUnhandledEvent(EventObject* event);
    // Sets the public Boolean property `name` when the object defines it.
    static void setBooleanIfDefined(ScriptObject* object, String* name, bool value);
    // The number of dispatches of this dispatcher in progress.
    uint16_t dispatchDepth() const { return m_dispatchDepth; }
    // The end of a constructor of a dispatcher the player makes: with a debugger, the
    // script call stack is kept as the dispatcher's creation stack.
    void recordCreationStack();
    StackTrace* creationStack() const { return m_creationStack.value(); }
    // How many of the touch types, or the gesture types, have a listener (either phase).
    int32_t countTouchTypesListened();
    int32_t countGestureTypesListened();

    // --- Queries and services for other natives and the player ---

    ScriptObject* target() { return m_dispatchTarget.value() ? m_dispatchTarget.value() : this; }
    // The target as a dispatcher; null when it is another object.
    EventDispatcherObject* targetDispatcher()
    {
        ScriptObject* given = m_dispatchTarget.value();
        return given ? dynamic_cast<EventDispatcherObject*>(given) : this;
    }
    ListenerTables* listenerTables() const { return m_listeners.value(); }
    // The registrations of `type` in a phase list at `priority`; made on the way when
    // `create` asks; with `forDispatch`, the copy a dispatch walks (ListenerNodeList).
    ListenerNodeList* getNodeList(String* type, bool useCapture, int32_t priority, bool create, bool forDispatch);
    // The first node list of the phase holding a registration of `listener`, its
    // position in `outIndex`; with `skipPriority` the level of `priority` is passed over.
    ListenerNodeList* findListener(String* type, bool useCapture, const ScriptObject* listener, int32_t* outIndex,
                                   bool skipPriority, int32_t priority);
    // The level's list of `type`, purged of collected weak listeners once per sweep.
    ListenerNodeList* nodeListFor(ListenerPriorityEntry* entry, String* type);
    // The security context of the code that made the dispatcher; null when none ran.
    vello::SecurityContext* getSecurityContext() const;
    // The movie whose code made the dispatcher, else its security context's movie.
    vello::ScriptPlayer* getScriptPlayer() const;
    CodeContext* codeContext() const { return m_codeContext; }
    // Whether the target is a display object on a stage.
    bool isTargetOnStage();
    // The render registrations made while the dispatchers of `node`'s subtree were on
    // no display list go to the list they are on now, children first.
    static void flushPendingRenderListeners(vello::SObject* node);
    // Every registration `movie` added goes.
    void removeListenersOfPlayer(vello::ScriptPlayer* movie);
    // The render registrations made while the dispatcher was on no display list go to
    // its display list now, when it has one.
    void flushPendingRender();
    // The dispatcher leaves every broadcast list and forgets its registrations, the
    // sampler's list and its creation stack.
    void releaseListenerTables();
    uint64_t bytesUsed() const override;

    // The interned names a registration is compared with.
    bool isTouchEventType(const String* type) const;
    bool isGestureEventType(const String* type) const;

    // The player's sweep counter, which dates the purges.
    uint32_t sweepCount() const;
    // The core as a player's; null in a core of another kind (asked once, when the
    // dispatcher is made).
    PlayerAvmCore* playerCore() const { return m_playerCore; }

private:
    // The display list the broadcast registrations go to: the node's, else the player's
    // stage list; `own` tells which.
    vello::DisplayList* broadcastList(bool* own) const;
    bool targetIsDisplayObject() { return targetKind() & kTargetDisplayObject; }
    // What the target is, asked of the class tests once: an object's class never
    // changes, and only the constructor sets the target. A test that could not be
    // answered yet (its class not made) is asked again next time.
    static constexpr uint8_t kTargetKindKnown = 1;
    static constexpr uint8_t kTargetDisplayObject = 2;
    static constexpr uint8_t kTargetLoaderInfo = 4;
    uint8_t targetKind() { return (m_targetKind & kTargetKindKnown) ? m_targetKind : findTargetKind(); }
    uint8_t findTargetKind();
    static constexpr uint8_t kOwnKindKnown = 1;
    static constexpr uint8_t kOwnStage = 2;
    bool findStageInstance();

protected:
    // Set by the display object that carries the mark.
    void copyEventBoundary(bool boundary) { m_eventBoundary = boundary ? 1 : 0; }

private:
    // Whether the core's sampler is there and sampling: only then is every registration
    // also kept in registration order.
    bool samplerKeepsListeners() const;
    bool targetIsPlayerClass(uint32_t cid);
    void registerBroadcast(String* type);
    void unregisterBroadcast(String* type);

    Gelmo::WriteBarrierRC<ScriptObject> m_dispatchTarget;
    Gelmo::WriteBarrier<ListenerTables> m_listeners;
    CodeContext* m_codeContext = nullptr;
    PlayerAvmCore* m_playerCore = nullptr;
    uint16_t m_dispatchDepth = 0;
    uint8_t m_recursionReported = 0;
    uint8_t m_targetKind = 0;
    uint8_t m_eventBoundary = 0;
    uint8_t m_ownKind = 0;
    // Every node of every registration, while the sampler samples.
    Gelmo::WriteBarrierRC<ListenerNodeList> m_allListeners;
    Gelmo::WriteBarrierRC<StackTrace> m_creationStack;
};

// The event gate: false while the core is being destroyed or has no player, while the
// player shuts down or tears its display lists down, when the player's core is another
// one, and while the collector collects.
bool isDispatchAllowed(AvmCore* core);
// The same for a core known to be a player's (or null).
bool isDispatchAllowed(PlayerAvmCore* core);

// Hands a listener's exception to the report of uncaught errors for the dispatcher's movie.
void reportListenerException(EventDispatcherObject* dispatcher, ExceptionRecord* exception);

// `message`, then a newline and the dispatcher's creation stack when it keeps one: how an
// unhandled error event is printed.
String* withCreationStack(EventDispatcherObject* dispatcher, String* message);

// Sends an uncaught-error event through the uncaught-error dispatchers of `movie`'s
// LoaderInfo and of the Loaders above it: capture from the outermost, the movie's own
// LoaderInfo as the target, then bubble back out.
void dispatchUncaughtError(PlayerAvmCore* core, vello::SecurityContext* context, EventObject* event,
                           vello::ScriptPlayer* movie);
// Calls the uncaught-error listeners of `object` for the event's phase; their exceptions
// are dropped unreported.
void invokeUncaughtErrorListeners(EventDispatcherObject* object, EventObject* event, PlayerAvmCore* core);

inline ScriptObject* EventDispatcherClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) EventDispatcherObject(ivtable, prototype);
}

} // namespace ovrik
