// The native half of vello.media.CameraUI, the device's camera screen taking one picture
// or recording one video. Unlike the camera roll it reports straight to its object: an
// early error inside `launch` before it returns, the screen's answer on a later turn of
// the run loop, each report through the player's entry protocol.
//
// On Linux the camera screen is the machine's `platform::CameraPicker` (the headless
// backend's scripted answers; the window has none, so `isSupported` is false there and
// every launch ends in "unavailable" 2014). A picture reports an image stream of its file,
// a video the file's URL and last path component.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "memory/GCRoot.h"
#include "memory/WriteBarrier.h"
#include "vm/core/ClassClosure.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <cstdint>
#include <memory>

namespace Gelmo {
class GCWeakRef;
}

namespace vello {
class CorePlayer;
}

namespace ovrik {

class CameraScreen;
class CameraUIObject;
class InputMediaStreamObject;

class CameraUIClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // --- Natives ---

    // Whether the machine has a camera screen.
    bool get_isSupported();

    playerglobal::slots::CameraUI_class m_slots;
};

// The error kinds of the camera screen and what their events carry.
enum class CameraUIError { Busy = 1, InputOutput = 2, Unavailable = 3 };

// The media kinds a launch asks for.
enum class CameraMediaKind { None = 0, Image = 1, Video = 2 };

// The camera screen of one CameraUI object: a weak reference to its object, which it holds
// from a launch until the launch's report.
class PlatformCameraUI {
public:
    PlatformCameraUI(vello::CorePlayer* player, CameraUIObject* owner);
    ~PlatformCameraUI();
    PlatformCameraUI(const PlatformCameraUI&) = delete;
    PlatformCameraUI& operator=(const PlatformCameraUI&) = delete;

    // "unavailable" without a camera screen, "busy" while one is shown (by any object),
    // nothing when the object is gone; else the screen for "image" or "video".
    void launch(String* mediaType);
    // Shows the screen, which answers on a later turn; false when it cannot be made.
    bool show(CameraMediaKind kind);
    void holdOwner(bool hold);

    // Each dispatches one event on the object, if it still exists, and lets it go.
    void reportError(CameraUIError kind);
    void reportCancel();
    // Without a stream object: "ioError" 2038.
    void reportStream(InputMediaStreamObject* stream, const char* mediaType);
    // Without all three strings: "ioError" 2038.
    void reportFile(const char* uri, const char* mediaType, const char* relativePath);

    vello::CorePlayer* player() const { return m_player; }

private:
    friend class CameraScreen;

    CameraUIObject* owner() const;
    // Resolves the owner, enters the player, lets the owner go and dispatches `dispatch`.
    template <class Dispatch>
    void report(Dispatch&& dispatch);

    // Traced: the weak reference is a collected block.
    struct Roots {
        Gelmo::GCWeakRef* ownerRef = nullptr;
    };
    Roots m_roots;
    Gelmo::GCRoot m_root;
    vello::CorePlayer* m_player;
    Gelmo::RCPtr<CameraUIObject> m_ownerHold;
    // The screen of the current or last launch; the queue owns it.
    CameraScreen* m_controller = nullptr;
};

class CameraUIObject : public EventDispatcherObject {
public:
    // Makes the camera screen, then SecurityError 3205 outside the application sandbox
    // (and the runtime's own).
    CameraUIObject(VTable* vtable, ScriptObject* delegate);
    ~CameraUIObject() override;

    // --- Natives ---

    void internalLaunch(String* mediaType);

    PlatformCameraUI* platformCameraUI() const { return m_platformCameraUI.get(); }

private:
    std::unique_ptr<PlatformCameraUI> m_platformCameraUI;
};

inline ScriptObject* CameraUIClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) CameraUIObject(ivtable, prototype);
}

// While a camera screen is shown (process-wide).
bool cameraUIBusy();

} // namespace ovrik
