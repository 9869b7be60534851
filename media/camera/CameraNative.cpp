#include "media/camera/CameraNative.h"

#include "media/camera/CameraInstance.h"
#include "media/camera/PlatformCamera.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"

#include <cmath>

namespace vello {

namespace {

// The number of an argument rounded half away from zero; NaN and infinities give 0.
int32_t integerOf(CorePlayer& player, const ScriptAtom& value)
{
    const double number = player.toNumber(value);
    if (!std::isfinite(number))
        return 0;
    return int32_t(number > 0 ? number + 0.5 : number - 0.5);
}

void instanceMethod(CorePlayer& player, CameraInstance& instance, NativeCallInfo& call)
{
    media::CoreCamera& camera = *instance.camera();
    const int32_t argc = call.m_argc;
    const ScriptAtom* const argv = call.m_argv;
    ScriptAtom& result = call.m_result;
    CameraInstanceManager* const manager = player.services().m_cameras.get();
    switch (call.m_index) {
    case 0:
        if (argc >= 3)
            camera.setMode(integerOf(player, argv[0]), integerOf(player, argv[1]), player.toNumber(argv[2]),
                           argc >= 4 ? player.toBoolean(argv[3]) : true);
        return;
    case 1:
        if (argc >= 2)
            camera.setQuality(integerOf(player, argv[0]), integerOf(player, argv[1]));
        return;
    case 2:
        if (argc >= 1)
            camera.setKeyFrameInterval(integerOf(player, argv[0]));
        return;
    case 3:
        if (argc >= 1)
            camera.setMotionLevel(integerOf(player, argv[0]), argc >= 2 ? integerOf(player, argv[1]) : -1);
        return;
    case 4:
        if (argc >= 1)
            camera.setLoopback(player.toBoolean(argv[0]));
        return;
    case 100:
        return;
    case 101:
        result.assignNumber(player, camera.settings().keyFrameInterval);
        return;
    case 102:
        result.assignNumber(player, camera.settings().bandwidth);
        return;
    case 103:
        result.assignNumber(player, camera.settings().motionLevel);
        return;
    case 104:
        result.assignNumber(player, camera.settings().motionTimeout);
        return;
    case 105:
        result.assignNumber(player, camera.settings().quality);
        return;
    case 106:
        result.assignBoolean(camera.loopback());
        return;
    case 107:
        result.assignNumber(player, camera.width());
        return;
    case 108:
        result.assignNumber(player, camera.height());
        return;
    case 109:
        result.assignNumber(player, camera.requestedFps());
        return;
    case 110:
        result.assignNumber(player, instance.activityLevel());
        return;
    case 111:
        result.assignBoolean(player.privacyDecision(instance.avm1Object(), 0) != 0);
        return;
    case 112:
        result.assignNumber(player, instance.deliveredHistory().currentFps());
        return;
    case 113:
        if (PlatformCamera* const platform = manager ? manager->platformCamera(&camera) : nullptr)
            result.assignCString(player, platform->getName().c_str(), player.version().currentSwfVersion());
        return;
    case 114:
        result.assignCString(player, camera.id().c_str(), player.version().currentSwfVersion());
        return;
    default:
        return;
    }
}

} // namespace

void cameraScriptNative(NativeCallInfo* call)
{
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    CameraInstanceManager* const manager = player.services().m_cameras.get();
    if (!manager)
        return;
    if (call->m_index == 200) {
        char* name = nullptr;
        if (call->m_argc >= 1 && !call->m_argv[0].isUndefined())
            name = player.scriptConversions().toString(call->m_argv[0]);
        call->m_result.release();
        manager->getCamera(call->m_result, name ? name : nullptr);
        freeCString(name);
        return;
    }
    if (call->m_index == 201) {
        call->m_result.release();
        manager->names(call->m_result);
        return;
    }
    if (call->m_index >= 200)
        return;
    if (CameraInstance* const instance = manager->findByObject(call->m_this))
        instanceMethod(player, *instance, *call);
}

void cameraGetterEntry(Script2Host& player, ScriptObject*, uintptr_t number)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    if (!call || number > UINT32_MAX)
        return;
    const uint32_t saved = call->m_index;
    call->m_index = uint32_t(number);
    cameraScriptNative(call);
    call->m_index = saved;
}

void installCameraNatives() { NativeDispatchTable::install(kCameraNativeFamily, &cameraScriptNative); }

namespace {

bool serviceCameras(CorePlayer& player)
{
    CameraInstanceManager* const manager = player.services().m_cameras.get();
    return manager && manager->serviceAll();
}

} // namespace

CameraInstanceManager* makeCameraInstanceManager(CorePlayer& player)
{
    installCameraNatives();
    player.services().m_serviceCameras = &serviceCameras;
    return new CameraInstanceManager(player);
}

void destroyCameraInstanceManager(CameraInstanceManager* manager)
{
    if (!manager)
        return;
    CorePlayer& player = manager->player();
    player.services().m_serviceCameras = nullptr;
    delete manager;
}

} // namespace vello
