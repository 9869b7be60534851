// The compiled members of the device classes: Camera's `isSupported` and the script
// function `scanHardware`, and CameraUI's `launch`, which checks the media type strictly
// before handing it to `internalLaunch` through the method table (a subclass's override
// is honoured). The sensor classes and MediaType have only the generated members.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "device/media/CameraUI.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"

namespace ovrik::playerglobal::compiled {

// Every run may ask for a camera, whatever hardware is present.
bool Camera_static_get_isSupported(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return true;
}

Atom scanHardware(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ClassClosure* camera = static_cast<PlayerToplevel*>(env->toplevel())->getPlayerClass(cid::Camera);
    Atom argv[1] = {camera->atom()};
    camera->vtable()->methodEnv(disp::Camera_static__scanHardware - 1)->invokeAtoms(0, argv);
    return undefinedAtom;
}

Atom CameraUI_launch(ScriptObject* self, String* requestedMediaType, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // Strict equality: no other case, no conversion, and null is neither.
    const bool known = requestedMediaType
                       && (requestedMediaType->equalsLatin1("image") || requestedMediaType->equalsLatin1("video"));
    if (!known) {
        auto* cameraUI = static_cast<CameraUIClass*>(
            static_cast<PlayerToplevel*>(env->toplevel())->getPlayerClass(cid::CameraUI));
        ErrorClass::throwError(env->toplevel()->argumentErrorClass(), int32_t(cameraUI->m_slots.kInvalidParamError));
    }
    Atom argv[2] = {self->atom(), stringAtom(requestedMediaType)};
    self->vtable()->methodEnv(disp::CameraUI_internalLaunch - 1)->invokeAtoms(1, argv);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
