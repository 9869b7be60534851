// The compiled half of the movie clip's scene description: Scene and FrameLabel are plain
// value classes the clip's natives construct, and MovieClip.currentLabels reads the
// current scene (through the receiver's method table, so an override runs) and hands
// back its labels. Every read of currentScene makes a new Scene, so every read of
// currentLabels gives a new Array.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::playerglobal::compiled {

namespace {

Atom objectOrNull(ScriptObject* object)
{
    return object ? object->atom() : nullObjectAtom;
}

String* stringSlot(ScriptObject* self, uint32_t slotId)
{
    const Atom value = getSlotAtom(self, slotId - 1);
    return isString(value) ? atomPtr<String>(value) : nullptr;
}

ScriptObject* objectSlot(ScriptObject* self, uint32_t slotId)
{
    const Atom value = getSlotAtom(self, slotId - 1);
    return isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
}

} // namespace

Atom Scene_iinit(ScriptObject* self, String* name, ScriptObject* labels, std::int32_t numFrames, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    storeSlotAtom(self, slot::Scene__name - 1, name ? stringAtom(name) : nullStringAtom);
    storeSlotAtom(self, slot::Scene__labels - 1, objectOrNull(labels));
    storeSlotAtom(self, slot::Scene__numFrames - 1, makeIntAtom(numFrames));
    return undefinedAtom;
}

String* Scene_get_name(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return stringSlot(self, slot::Scene__name);
}

ScriptObject* Scene_get_labels(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return objectSlot(self, slot::Scene__labels);
}

std::int32_t Scene_get_numFrames(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return AvmCore::toInt32(getSlotAtom(self, slot::Scene__numFrames - 1));
}

Atom FrameLabel_iinit(ScriptObject* self, String* name, std::int32_t frameNumber, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    storeSlotAtom(self, slot::FrameLabel__name - 1, name ? stringAtom(name) : nullStringAtom);
    storeSlotAtom(self, slot::FrameLabel__frame - 1, makeIntAtom(frameNumber));
    return undefinedAtom;
}

String* FrameLabel_get_name(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return stringSlot(self, slot::FrameLabel__name);
}

std::int32_t FrameLabel_get_frame(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return AvmCore::toInt32(getSlotAtom(self, slot::FrameLabel__frame - 1));
}

ScriptObject* MovieClip_get_currentLabels(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Atom argv[1] = {self->atom()};
    const Atom scene = self->vtable()->methodEnv(disp::MovieClip_get_currentScene - 1)->invokeAtoms(0, argv);
    ScriptObject* const object = isObject(scene) ? atomPtr<ScriptObject>(scene) : nullptr;
    aotCheckReceiver(env, object);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    // An override may answer with another kind of object: its labels are read by name.
    if (!toplevel->isInstanceOfPlayerClass(scene, cid::Scene)) {
        const Atom labels = toplevel->getPublicProperty(scene, env->core()->internConstantString("labels"));
        return isObject(labels) ? atomPtr<ScriptObject>(labels) : nullptr;
    }
    return objectSlot(object, slot::Scene__labels);
}

} // namespace ovrik::playerglobal::compiled
