#include "device/media/MediaPromiseObject.h"

#include "device/media/InputMediaStream.h"

#include "api/events/EventObject.h"
#include "api/events/PropagationPath.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ExceptionRecord.h"
#include "vm/core/RunCaught.h"
#include "vm/core/String.h"

#include "api/display-compiled/playerglobal_ids.h"

namespace ovrik {

namespace pcid = playerglobal::cid;

ScriptObject* MediaPromiseClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) MediaPromiseObject(ivtable, prototype);
}

MediaPromiseObject::MediaPromiseObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    static_cast<PlayerAvmCore*>(core())->checkNativeConstruction(vtable->toplevel(), vtable->traits());
}

MediaPromiseObject::~MediaPromiseObject()
{
    m_relativePath.clear();
    m_mediaType.clear();
    m_uri.clear();
    m_mediaStream.clear();
}

InputMediaStreamObject* MediaPromiseObject::getMediaStreamObject() const
{
    return static_cast<InputMediaStreamObject*>(m_mediaStream.value());
}

void MediaPromiseObject::setURI(String* uri)
{
    m_uri.set(gc(), this, uri);
}

void MediaPromiseObject::setMediaType(String* mediaType)
{
    m_mediaType.set(gc(), this, mediaType);
}

void MediaPromiseObject::setRelativePath(String* relativePath)
{
    m_relativePath.set(gc(), this, relativePath);
}

void MediaPromiseObject::setMediaStream(ScriptObject* stream)
{
    m_mediaStream.set(gc(), this, stream);
}

// ---- The media events

namespace {

// The listener check first, so that nobody listening costs no promise; then the promise,
// filled by `fill`, and the event carrying it. An exception on the way is an uncaught
// error of the dispatcher's movie.
template <class Fill>
bool dispatchMediaEvent(EventDispatcherObject* dispatcher, String* type, bool bubbles, bool cancelable, Fill&& fill)
{
    PlayerAvmCore* const core = dispatcher->playerCore();
    if (!core || !type || !isDispatchAllowed(core))
        return false;
    PropagationPath path(dispatcher->gc());
    if (!dispatcher->willTriggerAlongPath(core->internString(type), false, &path))
        return false;
    bool prevented = false;
    ExceptionRecord* const thrown = runCaught(core, [&] {
        auto* const toplevel = dynamic_cast<PlayerToplevel*>(dispatcher->toplevel());
        if (!toplevel)
            return;
        auto* const promise = dynamic_cast<MediaPromiseObject*>(
            core->constructNative(toplevel, toplevel->getPlayerClass(pcid::MediaPromise), ""));
        if (!promise)
            return;
        fill(*promise);
        dispatcher->createAndDispatchEvent(&path, &prevented, pcid::MediaEvent, "Sbbo", type, int(bubbles),
                                           int(cancelable), static_cast<ScriptObject*>(promise));
    });
    if (thrown) {
        core->handleUncaughtExceptionFromDispatcher(thrown, dispatcher);
        return false;
    }
    return prevented;
}

String* textOrNull(PlayerAvmCore* core, const char* text)
{
    return text ? core->newStringUTF8(text) : nullptr;
}

} // namespace

bool EventDispatcherObject::dispatchMediaEventWithURI(String* type, bool bubbles, bool cancelable, const char* uri,
                                                      const char* mediaType, const char* relativePath)
{
    return dispatchMediaEvent(this, type, bubbles, cancelable, [&](MediaPromiseObject& promise) {
        PlayerAvmCore* const core = playerCore();
        promise.setURI(textOrNull(core, uri));
        promise.setMediaType(textOrNull(core, mediaType));
        promise.setRelativePath(textOrNull(core, relativePath));
    });
}

bool EventDispatcherObject::dispatchMediaEventWithStream(String* type, bool bubbles, bool cancelable,
                                                         ScriptObject* mediaStream, const char* mediaType)
{
    return dispatchMediaEvent(this, type, bubbles, cancelable, [&](MediaPromiseObject& promise) {
        promise.setMediaStream(mediaStream);
        promise.setMediaType(textOrNull(playerCore(), mediaType));
    });
}

} // namespace ovrik
