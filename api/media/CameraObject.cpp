#include "api/media/CameraObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/net/NetStreamObject.h"
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/StreamCommandValues.h"
#include "media/camera/CameraNative.h"
#include "media/camera/PlatformCamera.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/sound/MicrophoneManager.h"

#include "net/http/security/SecurityScopes.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ovrik {

namespace {

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

vello::CorePlayer* corePlayer(vello::Script3Host* host) { return dynamic_cast<vello::CorePlayer*>(host); }

vello::CameraInstanceManager* camerasOf(vello::CorePlayer* player)
{
    return player ? player->services().m_cameras.get() : nullptr;
}

vello::ScriptAtom objectAtom(vello::ScriptObject* object)
{
    return vello::ScriptAtom::fromWord(uintptr_t(object) | vello::ScriptAtom::kObject);
}

// A decimal id as a number: its leading integer, 0 when there is none.
int32_t parseDecimal(const std::string& id)
{
    char* end = nullptr;
    const long value = std::strtol(id.c_str(), &end, 10);
    return end == id.c_str() ? 0 : int32_t(value);
}

// What the displays' lookup of a video producer answers: the instance behind a Camera
// object of either engine, among the player's, and the core stream behind a NetStream
// object of either engine (none for a stream that was closed or never connected).
class CameraVideoSources final : public vello::VideoSourceSeams {
public:
    vello::VideoConsumerThreadList* netStreamVideo(ScriptObject* object) override
    {
        auto* const stream = dynamic_cast<NetStreamObject*>(object);
        return stream ? stream->coreStream() : nullptr;
    }
    vello::VideoConsumerThreadList* olderNetStreamVideo(vello::ScriptObject* object) override
    {
        if (!object || object->type() != vello::streamcommands::kStreamObjectType)
            return nullptr;
        const vello::ScriptObjectNativeRecord* const native = object->nativeRecord();
        return native ? reinterpret_cast<vello::NetStream*>(native->m_nativeData) : nullptr;
    }
    vello::VideoConsumerThreadList* cameraVideo(ScriptObject* object) override
    {
        auto* const camera = dynamic_cast<CameraObject*>(object);
        return camera ? camera->resolveInstance() : nullptr;
    }
    vello::VideoConsumerThreadList* olderCameraVideo(vello::ScriptObject* object) override
    {
        vello::CameraInstanceManager* const cameras = object ? managerOf(object) : nullptr;
        return cameras ? cameras->findByObject(objectAtom(object)) : nullptr;
    }

    // The cameras of the player whose collector holds the object.
    static vello::CameraInstanceManager* managerOf(vello::ScriptObject* object)
    {
        vello::ObjectHost* const host = vello::ObjectHost::forCollector(vello::ObjectHost::collectorHolding(object));
        return camerasOf(dynamic_cast<vello::CorePlayer*>(host));
    }
};

CameraVideoSources& videoSources()
{
    static CameraVideoSources sources;
    return sources;
}

} // namespace

// ---- The class.

CameraObject* CameraClass::getCamera(String* name)
{
    vello::CorePlayer* const player = corePlayer(getCorePlayerOfClass(this));
    vello::CameraInstanceManager* const cameras = camerasOf(player);
    if (!cameras)
        return nullptr;
    PlayerToplevel* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    std::string id;
    if (name) {
        const Utf8StringHolder text(name);
        id = text.c_str();
    }
    vello::ScriptAtom found;
    {
        const vello::StrictModeManager strict(*player, toplevel->getCurrentSecurityContext());
        cameras->getCamera(found, name ? id.c_str() : nullptr);
    }
    if (found.kind() != vello::ScriptAtom::kObject) {
        found.release();
        return nullptr;
    }
    ClassClosure* const cameraClass = toplevel->getPlayerClass(playerglobal::cid::Camera);
    auto* const made = static_cast<CameraObject*>(toplevel->constructObject(cameraClass, ""));
    made->setCameraObject(found.object());
    if (vello::CameraInstance* instance = cameras->findByObject(found))
        instance->setScriptObject(made);
    found.release();
    return made;
}

ArrayObject* CameraClass::get_names()
{
    vello::CorePlayer* const player = corePlayer(getCorePlayerOfClass(this));
    vello::CameraInstanceManager* const cameras = camerasOf(player);
    if (!cameras)
        return nullptr;
    PlayerToplevel* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    vello::ScriptAtom names;
    {
        const vello::StrictModeManager strict(*player, toplevel->getCurrentSecurityContext());
        cameras->names(names);
    }
    if (names.kind() != vello::ScriptAtom::kObject) {
        names.release();
        return nullptr;
    }
    auto* const playerCore = static_cast<PlayerAvmCore*>(core());
    ArrayObject* const result = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    vello::ScriptObject* const list = names.object();
    for (uint32_t i = 0;; ++i) {
        vello::ScriptAtom element;
        list->getElementAt(int32_t(i), element);
        const bool text = element.kind() == vello::ScriptAtom::kString || element.kind() == vello::ScriptAtom::kName;
        String* const name = text ? playerCore->newStringFromRep(static_cast<vello::StringRep16*>(element.untaggedPointer()))
                                  : nullptr;
        element.release();
        if (!name)
            break;
        result->setUintProperty(i, stringAtom(name));
    }
    names.release();
    return result;
}

void CameraClass::_scanHardware()
{
    vello::CorePlayer* const player = corePlayer(getCorePlayerOfClass(this));
    if (vello::CameraInstanceManager* const cameras = camerasOf(player))
        cameras->scanHardware();
    if (vello::CoreMicrophoneManager* const microphones = player ? player->microphoneInstances() : nullptr)
        microphones->refreshDevices();
}

// ---- The instance: lookups.

CameraObject::~CameraObject() { m_cameraObject.clear(); }

void CameraObject::setCameraObject(vello::ScriptObject* object) { m_cameraObject.set(gc(), this, object); }

vello::CameraInstance* CameraObject::resolveInstance() const
{
    vello::ScriptObject* const object = m_cameraObject.value();
    if (!object)
        return nullptr;
    vello::CorePlayer* const player = corePlayer(getCorePlayerOfObject(this));
    vello::CameraInstanceManager* const cameras = camerasOf(player);
    if (!cameras)
        return nullptr;
    const vello::StrictModeManager strict(*player, toplevelOf(this)->getCurrentSecurityContext());
    return cameras->findByObject(objectAtom(object));
}

media::CoreCamera* CameraObject::resolveCamera() const
{
    vello::CameraInstance* const instance = resolveInstance();
    return instance ? instance->camera() : nullptr;
}

// ---- Natives.

double CameraObject::get_activityLevel()
{
    vello::CameraInstance* const instance = resolveInstance();
    return instance ? instance->activityLevel() : 0;
}

int32_t CameraObject::get_bandwidth()
{
    media::CoreCamera* const camera = resolveCamera();
    return camera ? camera->settings().bandwidth : 0;
}

double CameraObject::get_currentFPS()
{
    vello::CameraInstance* const instance = resolveInstance();
    return instance ? instance->deliveredHistory().currentFps() : 0;
}

double CameraObject::get_fps()
{
    media::CoreCamera* const camera = resolveCamera();
    return camera ? camera->requestedFps() : 0;
}

int32_t CameraObject::get_height()
{
    media::CoreCamera* const camera = resolveCamera();
    return camera ? camera->height() : 0;
}

int32_t CameraObject::get_index()
{
    media::CoreCamera* const camera = resolveCamera();
    return camera ? parseDecimal(camera->id()) : 0;
}

int32_t CameraObject::get_keyFrameInterval()
{
    media::CoreCamera* const camera = resolveCamera();
    return camera ? camera->settings().keyFrameInterval : 0;
}

bool CameraObject::get_loopback()
{
    media::CoreCamera* const camera = resolveCamera();
    return camera && camera->loopback();
}

int32_t CameraObject::get_motionLevel()
{
    media::CoreCamera* const camera = resolveCamera();
    return camera ? camera->settings().motionLevel : 0;
}

int32_t CameraObject::get_motionTimeout()
{
    media::CoreCamera* const camera = resolveCamera();
    return camera ? camera->settings().motionTimeout : 0;
}

bool CameraObject::get_muted()
{
    vello::CameraInstance* const instance = resolveInstance();
    return instance && instance->player().privacyDecision(instance->avm1Object(), 0) != 0;
}

String* CameraObject::get_name()
{
    vello::CameraInstance* const instance = resolveInstance();
    vello::CameraInstanceManager* const cameras = instance ? camerasOf(&instance->player()) : nullptr;
    vello::PlatformCamera* const platform = cameras ? cameras->platformCamera(instance->camera()) : nullptr;
    return platform ? core()->newStringUTF8OrEmpty(platform->getName().c_str()) : nullptr;
}

int32_t CameraObject::get_quality()
{
    media::CoreCamera* const camera = resolveCamera();
    return camera ? camera->settings().quality : 0;
}

int32_t CameraObject::get_width()
{
    media::CoreCamera* const camera = resolveCamera();
    return camera ? camera->width() : 0;
}

void CameraObject::setCursor(bool) {}

void CameraObject::setKeyFrameInterval(int32_t keyFrameInterval)
{
    if (media::CoreCamera* const camera = resolveCamera())
        camera->setKeyFrameInterval(keyFrameInterval);
}

void CameraObject::setLoopback(bool compress)
{
    if (media::CoreCamera* const camera = resolveCamera())
        camera->setLoopback(compress);
}

void CameraObject::setMode(int32_t width, int32_t height, double fps, bool favorArea)
{
    if (media::CoreCamera* const camera = resolveCamera())
        camera->setMode(width, height, fps, favorArea);
}

void CameraObject::setMotionLevel(int32_t motionLevel, int32_t timeout)
{
    if (media::CoreCamera* const camera = resolveCamera())
        camera->setMotionLevel(motionLevel, timeout);
}

void CameraObject::setQuality(int32_t bandwidth, int32_t quality)
{
    if (media::CoreCamera* const camera = resolveCamera())
        camera->setQuality(bandwidth, quality);
}

// ---- The instance's questions.

bool CameraObject::hasActivityListener() { return hasEventListener(core()->internConstantString("activity")); }

void CameraObject::dispatchActivity(bool activating)
{
    dispatchActivityEvent(core()->internConstantString("activity"), false, false, activating);
}

// ---- The player's factory.

vello::CameraInstanceManager* makePlayerCameras(vello::CorePlayer& player)
{
    vello::CameraInstanceManager* const manager = vello::makeCameraInstanceManager(player);
    player.videoSourceSeams().install(&videoSources());
    return manager;
}

void destroyPlayerCameras(vello::CameraInstanceManager* manager)
{
    if (!manager)
        return;
    vello::CorePlayer& player = manager->player();
    player.videoSourceSeams().install(nullptr);
    vello::destroyCameraInstanceManager(manager);
}

} // namespace ovrik
