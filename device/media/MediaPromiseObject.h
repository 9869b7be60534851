// The native half of vello.media.MediaPromise: one picked or captured media item, either a
// file named by a URI (a recorded video) or an in-memory stream (a picked or photographed
// image, read through an InputMediaStream). Only the player makes promises, filled once
// through the setters right after construction; script construction raises ArgumentError
// 2012. The rest of the class (open, close, the event forwarding) is compiled
// (api/display-compiled/MediaBodies.cpp) over the four getters.
//
// The media events that carry a promise are built here as well:
// EventDispatcherObject::dispatchMediaEventWithURI and dispatchMediaEventWithStream.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "memory/WriteBarrier.h"
#include "vm/core/ClassClosure.h"

#include "api/display-compiled/playerglobal_slots.h"

namespace ovrik {

class InputMediaStreamObject;
class String;

class MediaPromiseClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class MediaPromiseObject : public EventDispatcherObject {
public:
    // ArgumentError 2012 unless the player constructs it.
    MediaPromiseObject(VTable* vtable, ScriptObject* delegate);
    ~MediaPromiseObject() override;

    // --- Natives ---

    String* getURI() const { return m_uri; }
    InputMediaStreamObject* getMediaStreamObject() const;
    String* get_relativePath() const { return m_relativePath; }
    String* get_mediaType() const { return m_mediaType; }

    // --- The player's filling ---

    void setURI(String* uri);
    void setMediaType(String* mediaType);
    void setRelativePath(String* relativePath);
    void setMediaStream(ScriptObject* stream);

    // _stream.
    playerglobal::slots::MediaPromise_instance m_slots;

private:
    Gelmo::WriteBarrierRC<String> m_relativePath;
    Gelmo::WriteBarrierRC<String> m_mediaType;
    Gelmo::WriteBarrierRC<String> m_uri;
    Gelmo::WriteBarrierRC<ScriptObject> m_mediaStream;
};

} // namespace ovrik
