// The player's own events: one member per event class or use, each of which asks whether
// dispatch is allowed and whether anybody listens, builds the event only when somebody
// does (by the class's generated id and a signature saying how each value converts),
// dispatches it inside an exception frame whose catch reports the exception as an
// uncaught error of the dispatcher's movie, and hands an event nothing kept to the
// zero-count table. The error and status members report an error nobody listens for;
// an HTTP response's status goes to the compiled `dispatchHttpStatusEvent`, which builds
// its event itself.
#include "api/events/EventDispatcherObject.h"

#include "api/events/EventObject.h"
#include "api/events/PropagationPath.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayView.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/RCObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/RunCaught.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"

#include <cstring>

namespace ovrik {

namespace pcid = playerglobal::cid;

namespace {

// The gate and the listener check; `body` builds and dispatches. An exception of the
// construction or the machinery is reported for the dispatcher's movie.
template <class Body>
bool dispatchWhenHeard(EventDispatcherObject* dispatcher, String* type, Body&& body)
{
    PlayerAvmCore* core = dispatcher->playerCore();
    if (!core || !type || !isDispatchAllowed(core))
        return false;
    PropagationPath path(dispatcher->gc());
    if (!dispatcher->willTriggerAlongPath(core->internString(type), false, &path))
        return false;
    bool prevented = false;
    if (ExceptionRecord* thrown = runCaught(core, [&] { body(&path, &prevented); })) {
        core->handleUncaughtExceptionFromDispatcher(thrown, dispatcher);
        return false;
    }
    return prevented;
}

String* latin1(PlayerAvmCore* core, const char* text)
{
    return core->newStringLatin1(text);
}

// The redraw that updateAfterEvent asked for during the dispatch, through the view of
// `list`; the request is cleared in any case.
void updateAfterEvent(PlayerAvmCore* core, vello::DisplayList* list)
{
    auto* player = static_cast<vello::CorePlayer*>(core->player());
    if (!player || !player->pointer().m_updateAfterEvent)
        return;
    if (list && list->view)
        list->view->updateDisplay();
    player->pointer().m_updateAfterEvent = false;
}

} // namespace

// ---- The shared machinery

EventObject* EventDispatcherObject::createEvent(uint32_t classIndex, const char* signature, ...)
{
    va_list values;
    va_start(values, signature);
    EventObject* event = nullptr;
    try {
        event = createEventV(classIndex, signature, values);
    } catch (...) {
        va_end(values);
        throw;
    }
    va_end(values);
    return event;
}

EventObject* EventDispatcherObject::createEventV(uint32_t classIndex, const char* signature, va_list values)
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!toplevel)
        return nullptr;
    return dynamic_cast<EventObject*>(toplevel->constructObjectV(toplevel->getPlayerClass(classIndex), signature, values));
}

void EventDispatcherObject::createAndDispatchEvent(PropagationPath* path, bool* defaultPrevented, uint32_t classIndex,
                                                   const char* signature, ...)
{
    va_list values;
    va_start(values, signature);
    EventObject* event = nullptr;
    try {
        event = createEventV(classIndex, signature, values);
    } catch (...) {
        va_end(values);
        throw;
    }
    va_end(values);
    if (!event)
        return;
    dispatchPrepared(event, path, defaultPrevented);
    releaseIfUnreferenced(event);
}

void EventDispatcherObject::dispatchPrepared(EventObject* event, PropagationPath* path, bool* defaultPrevented)
{
    if (!event)
        return;
    propagateEvent(event, path);
    *defaultPrevented = event->m_defaultPrevented != 0;
}

void EventDispatcherObject::releaseIfUnreferenced(EventObject* event)
{
    // An event nothing counted goes to the zero-count table, whose reap at the end of the
    // player entry frees it; it is never destroyed here, for a stack word may still
    // point at it.
    if (event && event->refCount() == 0 && !event->isInZeroCountTable() && !event->isSticky()) {
        event->incrementRef();
        event->decrementRef();
    }
}

// ---- The standard members

bool EventDispatcherObject::dispatchSimpleEvent(String* type, bool bubbles, bool cancelable)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::Event, "Sbb", type, int(bubbles), int(cancelable));
    });
}

void EventDispatcherObject::broadcastSimpleEvent(String* type, bool bubbles, bool cancelable, vello::SObject* node)
{
    dispatchSimpleEvent(type, bubbles, cancelable);
    for (vello::SObject* child = node ? node->firstChild.value() : nullptr; child; child = child->nextSibling.value()) {
        // A child without a display object is passed over with its subtree.
        if (EventDispatcherObject* object = ofDisplayNode(child))
            object->broadcastSimpleEvent(type, bubbles, cancelable, child);
    }
}

bool EventDispatcherObject::dispatchTimerEvent(String* type, bool bubbles, bool cancelable)
{
    PlayerAvmCore* core = playerCore();
    bool redraw = false;
    const bool prevented = dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* out) {
        createAndDispatchEvent(path, out, pcid::TimerEvent, "Sbb", type, int(bubbles), int(cancelable));
        redraw = true;
    });
    if (redraw) {
        // A timer is no display object: the main list's view redraws then.
        vello::DisplayList* list = getDisplayList();
        auto* player = static_cast<vello::CorePlayer*>(core->player());
        updateAfterEvent(core, list ? list : (player ? player->mainDisplayList() : nullptr));
    }
    return prevented;
}

bool EventDispatcherObject::dispatchHTTPStatusEvent(String* type, bool bubbles, bool cancelable, int32_t status)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::HTTPStatusEvent, "Sbbi", type, int(bubbles), int(cancelable),
                               status);
    });
}

bool EventDispatcherObject::dispatchDataEvent(String* type, bool bubbles, bool cancelable, const char* data)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::DataEvent, "Sbbs", type, int(bubbles), int(cancelable), data);
    });
}

bool EventDispatcherObject::dispatchLocationChangeEvent(String* type, bool bubbles, bool cancelable, String* location)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::LocationChangeEvent, "SbbS", type, int(bubbles),
                               int(cancelable), location);
    });
}

bool EventDispatcherObject::dispatchActivityEvent(String* type, bool bubbles, bool cancelable, bool activating)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::ActivityEvent, "Sbbb", type, int(bubbles), int(cancelable),
                               int(activating));
    });
}

bool EventDispatcherObject::dispatchFullScreenEvent(String* type, bool bubbles, bool cancelable, bool fullScreen)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::FullScreenEvent, "Sbbb", type, int(bubbles), int(cancelable),
                               int(fullScreen));
    });
}

bool EventDispatcherObject::dispatchSyncEvent(String* type, bool bubbles, bool cancelable, ScriptObject* changeList)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::SyncEvent, "Sbbo", type, int(bubbles), int(cancelable),
                               changeList);
    });
}

bool EventDispatcherObject::dispatchAccelerometerEvent(String* type, bool bubbles, bool cancelable, double timestamp,
                                                       double x, double y, double z)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::AccelerometerEvent, "Sbbnnnn", type, int(bubbles),
                               int(cancelable), timestamp, x, y, z);
    });
}

bool EventDispatcherObject::dispatchGeolocationEvent(String* type, bool bubbles, bool cancelable, double latitude,
                                                     double longitude, double altitude, double horizontalAccuracy,
                                                     double verticalAccuracy, double speed, double heading,
                                                     double timestamp)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::GeolocationEvent, "Sbbnnnnnnnn", type, int(bubbles),
                               int(cancelable), latitude, longitude, altitude, horizontalAccuracy, verticalAccuracy,
                               speed, heading, timestamp);
    });
}

bool EventDispatcherObject::dispatchProgressEvent(String* type, bool bubbles, bool cancelable, uint64_t loaded,
                                                  uint64_t total)
{
    // The counts pass as Numbers, whole beyond 32 bits.
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        PlayerAvmCore* core = playerCore();
        const bool output = core->internString(type) == core->playerString(kOutputProgressString);
        createAndDispatchEvent(path, prevented, output ? pcid::OutputProgressEvent : pcid::ProgressEvent, "Sbbnn",
                               type, int(bubbles), int(cancelable), double(loaded), double(total));
    });
}

bool EventDispatcherObject::dispatchSampleDataEvent(String* type, bool bubbles, bool cancelable, double position,
                                                    ScriptObject* data)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::SampleDataEvent, "Sbbno", type, int(bubbles), int(cancelable),
                               position, data);
    });
}

bool EventDispatcherObject::dispatchShaderEvent(String* type, bool bubbles, bool cancelable, ScriptObject* bitmapData,
                                                ScriptObject* byteArray, ScriptObject* vector)
{
    return dispatchWhenHeard(this, type, [&](PropagationPath* path, bool* prevented) {
        createAndDispatchEvent(path, prevented, pcid::ShaderEvent, "Sbbooo", type, int(bubbles), int(cancelable),
                               bitmapData, byteArray, vector);
    });
}

bool EventDispatcherObject::dispatchStageOrientationEvent(String* type, bool bubbles, bool cancelable, String* before,
                                                          String* after)
{
    PlayerAvmCore* core = playerCore();
    auto* player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
    if (!core || !type || core->beingDestroyed() || (player && player->life().m_shutDown))
        return false;
    PropagationPath path(gc());
    if (!willTriggerAlongPath(core->internString(type), false, &path))
        return false;
    bool prevented = false;
    if (ExceptionRecord* thrown = runCaught(core, [&] {
            // The event stays to the collector.
            EventObject* event = createEvent(pcid::StageOrientationEvent, "SbbSS", type, int(bubbles),
                                             int(cancelable), before, after);
            dispatchPrepared(event, &path, &prevented);
        })) {
        core->handleUncaughtExceptionFromDispatcher(thrown, this);
        return false;
    }
    return prevented;
}

// ---- The error and status members

namespace {

// The console line of an unhandled error event: 2044 with the class name, then `tail`.
String* unhandledMessage(PlayerAvmCore* core, const char* className)
{
    return core->formatErrorMessage(errors::kUnhandledEvent, latin1(core, className));
}

// Offers the unhandled event and prints `message` when nobody prevented it.
void reportUnhandled(EventDispatcherObject* dispatcher, PlayerAvmCore* core, EventObject* event, String* message)
{
    message = withCreationStack(dispatcher, message);
    if (dispatcher->reportUnhandledErrorEvent(event))
        core->traceLine(message);
    EventDispatcherObject::releaseIfUnreferenced(event);
}

// The members' common frame: the gate, the path, the try frame around both the dispatch
// when somebody listens and the report when nobody does.
template <class Heard, class Unheard>
bool dispatchOrReport(EventDispatcherObject* dispatcher, String* type, Heard&& heard, Unheard&& unheard)
{
    PlayerAvmCore* core = dispatcher->playerCore();
    if (!core || !type || !isDispatchAllowed(core))
        return false;
    PropagationPath path(dispatcher->gc());
    bool prevented = false;
    ExceptionRecord* thrown = runCaught(core, [&] {
        if (dispatcher->willTriggerAlongPath(core->internString(type), false, &path))
            heard(&path, &prevented);
        else
            unheard();
    });
    if (thrown) {
        core->handleUncaughtExceptionFromDispatcher(thrown, dispatcher);
        return false;
    }
    return prevented;
}

} // namespace

bool EventDispatcherObject::dispatchErrorEvent(String* type, bool bubbles, bool cancelable, String* text,
                                               int32_t errorId)
{
    PlayerAvmCore* core = playerCore();
    return dispatchOrReport(
        this, type,
        [&](PropagationPath* path, bool* prevented) {
            if (text)
                createAndDispatchEvent(path, prevented, pcid::ErrorEvent, "SbbSi", type, int(bubbles),
                                       int(cancelable), text, errorId);
        },
        [&] {
            String* message = unhandledMessage(core, "ErrorEvent");
            if (text)
                message = core->concatStrings(core->concatStrings(message, latin1(core, " text=")), text);
            reportUnhandled(this, core,
                            createEvent(pcid::ErrorEvent, "SbbSi", type, int(bubbles), int(cancelable), text, errorId),
                            message);
        });
}

bool EventDispatcherObject::dispatchErrorEventById(String* type, bool bubbles, bool cancelable, int32_t errorId)
{
    PlayerAvmCore* core = playerCore();
    return core ? dispatchErrorEvent(type, bubbles, cancelable, core->getErrorMessage(errorId), errorId) : false;
}

bool EventDispatcherObject::dispatchIOErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorId,
                                                 String* url)
{
    PlayerAvmCore* core = playerCore();
    if (!core)
        return false;
    String* text = core->formatErrorMessage(errorId);
    if (core->debugger() && url && url->length() > 0 && text)
        text = core->concatStrings(core->concatStrings(text, latin1(core, " URL: ")), url);
    return dispatchOrReport(
        this, type,
        [&](PropagationPath* path, bool* prevented) {
            createAndDispatchEvent(path, prevented, pcid::IOErrorEvent, "SbbSi", type, int(bubbles), int(cancelable),
                                   text, errorId);
        },
        [&] {
            // The console line carries the message without the URL.
            String* message = core->concatStrings(unhandledMessage(core, "IOErrorEvent"), latin1(core, " text="));
            message = core->concatStrings(message, core->formatErrorMessage(errorId));
            reportUnhandled(this, core,
                            createEvent(pcid::IOErrorEvent, "SbbSi", type, int(bubbles), int(cancelable), text, errorId),
                            message);
        });
}

bool EventDispatcherObject::dispatchFileIOErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorId,
                                                     const char* path)
{
    PlayerAvmCore* core = playerCore();
    if (!core)
        return false;
    String* text = core->formatErrorMessage(errorId);
    if (core->debugger() && path && *path && text)
        text = core->concatStrings(core->concatStrings(text, latin1(core, " file: ")), core->newStringUTF8(path));
    return dispatchOrReport(
        this, type,
        [&](PropagationPath* eventPath, bool* prevented) {
            // The event stays to the collector.
            EventObject* event = createEvent(pcid::IOErrorEvent, "SbbSi", type, int(bubbles), int(cancelable), text,
                                             errorId);
            dispatchPrepared(event, eventPath, prevented);
        },
        [&] {
            String* message = core->concatStrings(unhandledMessage(core, "IOErrorEvent"), latin1(core, " text="));
            message = core->concatStrings(message, core->formatErrorMessage(errorId));
            EventObject* event = createEvent(pcid::IOErrorEvent, "SbbSi", type, int(bubbles), int(cancelable), text,
                                             errorId);
            message = withCreationStack(this, message);
            if (reportUnhandledErrorEvent(event))
                core->traceLine(message);
        });
}

bool EventDispatcherObject::dispatchSecurityErrorEvent(int32_t errorId, String* a1, String* a2, String* a3)
{
    PlayerAvmCore* core = playerCore();
    if (!core)
        return false;
    String* type = core->playerString(kSecurityErrorString);
    String* text = core->formatErrorMessage(errorId, a1, a2, a3);
    return dispatchOrReport(
        this, type,
        [&](PropagationPath* path, bool* prevented) {
            createAndDispatchEvent(path, prevented, pcid::SecurityErrorEvent, "SbbSi", type, 0, 0, text, errorId);
        },
        [&] {
            String* message = core->concatStrings(unhandledMessage(core, "SecurityErrorEvent"), latin1(core, " text="));
            message = core->concatStrings(message, text);
            reportUnhandled(this, core, createEvent(pcid::SecurityErrorEvent, "SbbSi", type, 0, 0, text, errorId),
                            message);
        });
}

bool EventDispatcherObject::dispatchAsyncErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorId,
                                                    const char* callbackName, const Atom* error)
{
    PlayerAvmCore* core = playerCore();
    if (!core)
        return false;
    String* callback = callbackName ? core->newStringUTF8(callbackName) : nullptr;
    String* text = errorId == errors::kCallbackInvokeFailed
                       ? core->formatErrorMessage(errorId, core->traitsToErrorString(traits()), callback)
                       : core->formatErrorMessage(errorId, callback);
    return dispatchOrReport(
        this, type,
        [&](PropagationPath* path, bool* prevented) {
            if (error)
                createAndDispatchEvent(path, prevented, pcid::AsyncErrorEvent, "SbbSa", type, int(bubbles),
                                       int(cancelable), text, *error);
        },
        [&] {
            String* message = unhandledMessage(core, "AsyncErrorEvent");
            if (text)
                message = core->concatStrings(core->concatStrings(message, latin1(core, " text=")), text);
            if (error)
                message = core->concatStrings(core->concatStrings(message, latin1(core, " error=")),
                                              core->atomToString(*error));
            reportUnhandled(this, core,
                            createEvent(pcid::AsyncErrorEvent, "SbbSa", type, int(bubbles), int(cancelable), text,
                                        error ? *error : nullObjectAtom),
                            message);
        });
}

bool EventDispatcherObject::dispatchNetStatusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* info)
{
    PlayerAvmCore* core = playerCore();
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!core || !toplevel)
        return false;
    return dispatchOrReport(
        this, type,
        [&](PropagationPath* path, bool* prevented) {
            createAndDispatchEvent(path, prevented, pcid::NetStatusEvent, "Sbbo", type, int(bubbles), int(cancelable),
                                   info);
        },
        [&] {
            if (!info)
                return;
            // Only an error-level status is reported; a getter's throw reports nothing.
            Atom level = undefinedAtom;
            if (runCaught(core, [&] { level = toplevel->getPublicProperty(info->atom(), core->playerString(kLevelString)); }))
                return;
            if (!isString(level) || !atomPtr<String>(level)->equalsLatin1("error"))
                return;
            String* message = core->concatStrings(unhandledMessage(core, "NetStatusEvent"),
                                                  latin1(core, " level=error, code="));
            const Atom code = toplevel->getPublicProperty(info->atom(), core->playerString(kCodeString));
            if (isString(code))
                message = core->concatStrings(message, atomPtr<String>(code));
            reportUnhandled(this, core,
                            createEvent(pcid::NetStatusEvent, "Sbbo", type, int(bubbles), int(cancelable), info),
                            message);
        });
}

bool EventDispatcherObject::dispatchStatusEvent(String* type, bool bubbles, bool cancelable, const char* code,
                                                const char* level)
{
    PlayerAvmCore* core = playerCore();
    if (!core)
        return false;
    return dispatchOrReport(
        this, type,
        [&](PropagationPath* path, bool* prevented) {
            createAndDispatchEvent(path, prevented, pcid::StatusEvent, "Sbbss", type, int(bubbles), int(cancelable),
                                   code, level);
        },
        [&] {
            if (!level || std::strcmp(level, "error") != 0)
                return;
            String* message = core->concatStrings(unhandledMessage(core, "StatusEvent"),
                                                  latin1(core, " level=error, code="));
            if (code)
                message = core->concatStrings(message, core->newStringUTF8(code));
            reportUnhandled(this, core,
                            createEvent(pcid::StatusEvent, "Sbbss", type, int(bubbles), int(cancelable), code, level),
                            message);
        });
}

void EventDispatcherObject::callDispatchHttpStatusEvent(int32_t status, String* responseUrl, String* headers)
{
    PlayerAvmCore* core = playerCore();
    ScriptObject* method = core ? getMethodClosureByName(this, "dispatchHttpStatusEvent") : nullptr;
    if (!method)
        return;
    Atom argv[4] = {atom(), intToAtom(core->gc(), status), stringAtom(responseUrl), stringAtom(headers)};
    // What the method lets out is dropped: the loader that reports the status goes on.
    core->callInFrame(method->getFunctionCodeContext(), [&] { method->call(3, argv); });
}

// ---- The core's own events

bool PlayerAvmCore::dispatchSimpleEvent(ScriptObject* receiver, String* type, bool bubbles, bool cancelable)
{
    auto* dispatcher = dynamic_cast<EventDispatcherObject*>(receiver);
    return dispatcher && dispatcher->dispatchSimpleEvent(type, bubbles, cancelable);
}

void PlayerAvmCore::dispatchSimpleEventToSubtree(ScriptObject* receiver, String* type, bool bubbles, bool cancelable,
                                                 vello::SObject* node)
{
    if (auto* dispatcher = dynamic_cast<EventDispatcherObject*>(receiver))
        dispatcher->broadcastSimpleEvent(type, bubbles, cancelable, node);
}

void PlayerAvmCore::dispatchFullScreenEvent(ScriptObject* receiver, String* type, bool fullScreen)
{
    if (auto* dispatcher = dynamic_cast<EventDispatcherObject*>(receiver))
        dispatcher->dispatchFullScreenEvent(type, false, false, fullScreen);
}

} // namespace ovrik
