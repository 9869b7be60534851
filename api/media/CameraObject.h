// The native half of vello.media.Camera: a face over the older engine's "Camera" object of
// a camera instance (media/camera/CameraInstance.h). Every member finds that instance
// again, in the running code's strict-mode scope, through the player's camera instance
// manager, and reads or sets its shared camera; an object tied to no live instance (one
// made with `new`) answers 0, false or null and ignores every setter. The newest object
// of an instance gets its "activity" events.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "media/camera/CameraInstance.h"

#include "memory/WriteBarrier.h"
#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace vello {
class CorePlayer;
class ScriptObject;
} // namespace vello

namespace media {
class CoreCamera;
}

namespace ovrik {

class ArrayObject;
class CameraObject;

class CameraClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A new object on every call for the instance of that device id (null: the default
    // device), which becomes the instance's newest; null for an unknown id.
    CameraObject* getCamera(String* name);
    // The device names of the plain indexes 0, 1, ... up to the first without a name.
    ArrayObject* get_names();
    // The camera list read again, then the microphones'.
    void _scanHardware();
};

class CameraObject : public EventDispatcherObject, public vello::CameraScriptLink {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~CameraObject() override;

    // --- Natives ---

    // -1 while not capturing.
    double get_activityLevel();
    int32_t get_bandwidth();
    double get_currentFPS();
    double get_fps();
    int32_t get_height();
    // The device id as a number: -1 for a detached device.
    int32_t get_index();
    int32_t get_keyFrameInterval();
    bool get_loopback();
    int32_t get_motionLevel();
    int32_t get_motionTimeout();
    bool get_muted();
    String* get_name();
    int32_t get_quality();
    int32_t get_width();
    void setCursor(bool value);
    void setKeyFrameInterval(int32_t keyFrameInterval);
    void setLoopback(bool compress);
    void setMode(int32_t width, int32_t height, double fps, bool favorArea);
    void setMotionLevel(int32_t motionLevel, int32_t timeout);
    void setQuality(int32_t bandwidth, int32_t quality);

    // --- For the lookup ---

    void setCameraObject(vello::ScriptObject* object);
    vello::ScriptObject* cameraObject() const { return m_cameraObject.value(); }
    // Handed to the older engine (a stream's attachCamera), the camera is its instance's
    // own object, which that engine finds the instance by.
    vello::ScriptObject* bridgedCoreObject() const override { return cameraObject(); }
    // The instance and the camera this object speaks for, found again in the running
    // code's scope; null for none.
    vello::CameraInstance* resolveInstance() const;
    media::CoreCamera* resolveCamera() const;

    // --- The instance's questions (CameraScriptLink) ---

    bool hasActivityListener() override;
    void dispatchActivity(bool activating) override;

private:
    Gelmo::WriteBarrierRC<vello::ScriptObject> m_cameraObject;
};

inline ScriptObject* CameraClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) CameraObject(ivtable, prototype);
}

// The player's camera factory: the instance manager, with the video displays' lookup of
// a Camera or NetStream object's producer (both engines' objects) installed on the player.
vello::CameraInstanceManager* makePlayerCameras(vello::CorePlayer& player);
void destroyPlayerCameras(vello::CameraInstanceManager* manager);

} // namespace ovrik
