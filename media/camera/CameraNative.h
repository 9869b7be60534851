// The older engine's camera natives (family 2102): the methods and property getters of
// the "Camera" objects a camera instance makes, the camera lookup and the device names;
// and the maker of the player's camera instance manager, which fills the family's slot
// of the native table and hooks the instances into the player's tick.
#pragma once

#include <cstdint>

namespace vello {

class CameraInstanceManager;
class CorePlayer;
class Script2Host;
class ScriptObject;
struct NativeCallInfo;

inline constexpr uint32_t kCameraNativeFamily = 2102;

// Indexes 0 to 4 (setMode, setQuality, setKeyFrameInterval, setMotionLevel, setLoopback),
// 100 to 114 (the getters) on the instance of `this`; 200 (get a camera) and 201 (names).
void cameraScriptNative(NativeCallInfo* call);
// The prototype getters' entry: the getter `number` of the running native call.
void cameraGetterEntry(Script2Host& player, ScriptObject* self, uintptr_t number);
void installCameraNatives();

// The player's factory pair for `PlayerFactories::cameras`.
CameraInstanceManager* makeCameraInstanceManager(CorePlayer& player);
void destroyCameraInstanceManager(CameraInstanceManager* manager);

} // namespace vello
