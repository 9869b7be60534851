// The compiled constructor of Video: the display object's construction, then the `ctor`
// native with the sizes (320 x 240 by default); the members of StageVideo, which keep
// nothing: its setters drop their values and its getters answer fresh zero values.
// VideoStatus and StageVideoAvailability have only their generated constants.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/media/VideoObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"

#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

Atom Video_iinit(ScriptObject* self, int32_t width, int32_t height, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    static_cast<VideoObject*>(self)->ctor(width, height);
    return undefinedAtom;
}

// --- StageVideo ---

namespace {

ScriptObject* freshObject(MethodEnv* env, ScriptObject* self, uint32_t cid)
{
    aotCheckReceiver(env, self);
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    return toplevel->constructObject(toplevel->getPlayerClass(cid), "");
}

} // namespace

Atom StageVideo_iinit(ScriptObject* self, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom StageVideo_attachNetStream(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

ScriptObject* StageVideo_get_viewPort(ScriptObject* self, MethodEnv* env)
{
    return freshObject(env, self, cid::Rectangle);
}

ScriptObject* StageVideo_get_pan(ScriptObject* self, MethodEnv* env) { return freshObject(env, self, cid::Point); }

ScriptObject* StageVideo_get_zoom(ScriptObject* self, MethodEnv* env) { return freshObject(env, self, cid::Point); }

#define TARMO_STAGE_VIDEO_DROPPED_SETTER(name, Type)                                                                   \
    Atom StageVideo_set_##name(ScriptObject* self, Type, MethodEnv* env)                                              \
    {                                                                                                                 \
        aotCheckReceiver(env, self);                                                                                  \
        return undefinedAtom;                                                                                         \
    }
TARMO_STAGE_VIDEO_DROPPED_SETTER(viewPort, ScriptObject*)
TARMO_STAGE_VIDEO_DROPPED_SETTER(pan, ScriptObject*)
TARMO_STAGE_VIDEO_DROPPED_SETTER(zoom, ScriptObject*)
TARMO_STAGE_VIDEO_DROPPED_SETTER(depth, int32_t)
#undef TARMO_STAGE_VIDEO_DROPPED_SETTER

int32_t StageVideo_get_depth(ScriptObject* self, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    return 0;
}

int32_t StageVideo_get_videoWidth(ScriptObject* self, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    return 0;
}

int32_t StageVideo_get_videoHeight(ScriptObject* self, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    return 0;
}

ScriptObject* StageVideo_get_colorSpaces(ScriptObject* self, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    ClassClosure* const stringClass = toplevel->getClassByNameInCaller(env->core()->internConstantString("String"));
    return VectorClass::of(toplevel)->newVector(stringClass, 0);
}

} // namespace ovrik::playerglobal::compiled
