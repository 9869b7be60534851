// The compiled members of Stage: its constructor with the native construction checks,
// the display-object properties a stage refuses (IllegalOperationError 2071 for every
// caller), the inherited container and event members guarded by the owner check, the
// child members with checks of their own, and the argument checks of the focus and
// orientation members before their natives.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/display-compiled/ModeStrings_p.h"

#include "api/display/StageObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

namespace {

StageObject* stageOf(ScriptObject* self)
{
    return static_cast<StageObject*>(self);
}

// The receiver checked and owned: the guarded members' first step.
StageObject* ownedStage(ScriptObject* self, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    StageObject* stage = stageOf(self);
    stage->requireOwnerPermissions();
    return stage;
}

[[noreturn]] void refuse(ScriptObject* self, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    static_cast<PlayerAvmCore*>(env->core())
        ->throwPlayerError(toplevel->getPlayerClass(cid::IllegalOperationError), errors::kStageMemberNotImplemented);
}

[[noreturn]] void refuseParameter(MethodEnv* env)
{
    ErrorClass::throwError(env->toplevel()->argumentErrorClass(), errors::kInvalidParameter);
}

using detail::isOneOf;

} // namespace

Atom Stage_iinit(ScriptObject* self, MethodEnv* env)
{
    StageObject* stage = stageOf(self);
    stage->checkConstruction();
    glue::constructSuper(env, self);
    stage->constructStage();
    return undefinedAtom;
}

// --- Refused ---

#define TARMO_REFUSED_SETTER(name, Type)                                                                              \
    Atom Stage_set_##name(ScriptObject* self, Type, MethodEnv* env)                                                   \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        refuse(self, env);                                                                                            \
    }

TARMO_REFUSED_SETTER(name, String*)
TARMO_REFUSED_SETTER(visible, bool)
TARMO_REFUSED_SETTER(x, double)
TARMO_REFUSED_SETTER(y, double)
TARMO_REFUSED_SETTER(z, double)
TARMO_REFUSED_SETTER(scaleX, double)
TARMO_REFUSED_SETTER(scaleY, double)
TARMO_REFUSED_SETTER(scaleZ, double)
TARMO_REFUSED_SETTER(rotation, double)
TARMO_REFUSED_SETTER(rotationX, double)
TARMO_REFUSED_SETTER(rotationY, double)
TARMO_REFUSED_SETTER(rotationZ, double)
TARMO_REFUSED_SETTER(alpha, double)
TARMO_REFUSED_SETTER(mask, ScriptObject*)
TARMO_REFUSED_SETTER(cacheAsBitmap, bool)
TARMO_REFUSED_SETTER(opaqueBackground, Atom)
TARMO_REFUSED_SETTER(scrollRect, ScriptObject*)
TARMO_REFUSED_SETTER(filters, ScriptObject*)
TARMO_REFUSED_SETTER(blendMode, String*)
TARMO_REFUSED_SETTER(scale9Grid, ScriptObject*)
TARMO_REFUSED_SETTER(tabEnabled, bool)
TARMO_REFUSED_SETTER(tabIndex, std::int32_t)
TARMO_REFUSED_SETTER(focusRect, Atom)
TARMO_REFUSED_SETTER(mouseEnabled, bool)
TARMO_REFUSED_SETTER(width, double)
TARMO_REFUSED_SETTER(height, double)
TARMO_REFUSED_SETTER(contextMenu, ScriptObject*)
TARMO_REFUSED_SETTER(transform, ScriptObject*)
TARMO_REFUSED_SETTER(accessibilityProperties, ScriptObject*)
TARMO_REFUSED_SETTER(accessibilityImplementation, ScriptObject*)

#undef TARMO_REFUSED_SETTER

// --- Guarded ---

ScriptObject* Stage_addChild(ScriptObject* self, ScriptObject* child, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ownedStage(self, env)->addChild(static_cast<DisplayObject*>(child));
}

ScriptObject* Stage_addChildAt(ScriptObject* self, ScriptObject* child, std::int32_t index, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ownedStage(self, env)->addChildAt(static_cast<DisplayObject*>(child), index);
}

Atom Stage_setChildIndex(ScriptObject* self, ScriptObject* child, std::int32_t index, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ownedStage(self, env)->setChildIndex(static_cast<DisplayObject*>(child), index);
    return undefinedAtom;
}

Atom Stage_addEventListener(ScriptObject* self, String* type, ScriptObject* listener, bool useCapture,
                            std::int32_t priority, bool useWeakReference, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ownedStage(self, env)->addListener(type, listener, useCapture, priority, useWeakReference);
    return undefinedAtom;
}

bool Stage_dispatchEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ownedStage(self, env);
    return EventDispatcher_dispatchEvent(self, event, env);
}

bool Stage_hasEventListener(ScriptObject* self, String* type, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ownedStage(self, env)->hasEventListener(type);
}

bool Stage_willTrigger(ScriptObject* self, String* type, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ownedStage(self, env)->willTrigger(type);
}

double Stage_get_width(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ownedStage(self, env)->get_width();
}

double Stage_get_height(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ownedStage(self, env)->get_height();
}

bool Stage_get_mouseChildren(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ownedStage(self, env)->get_mouseChildren();
}

Atom Stage_set_mouseChildren(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ownedStage(self, env)->set_mouseChildren(value);
    return undefinedAtom;
}

std::int32_t Stage_get_numChildren(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ownedStage(self, env)->get_numChildren();
}

bool Stage_get_tabChildren(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return ownedStage(self, env)->get_tabChildren();
}

Atom Stage_set_tabChildren(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ownedStage(self, env)->set_tabChildren(value);
    return undefinedAtom;
}

// --- Child members with checks of their own ---

ScriptObject* Stage_removeChildAt(ScriptObject* self, std::int32_t index, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    StageObject* stage = stageOf(self);
    // A child without an object stays where it is.
    if (!stage->requirePermissionForRemoveChildAt(index))
        return nullptr;
    return stage->removeChildAt(index);
}

Atom Stage_swapChildrenAt(ScriptObject* self, std::int32_t index1, std::int32_t index2, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    StageObject* stage = stageOf(self);
    stage->requirePermissionForSwapChildrenAt(index1, index2);
    stage->swapChildrenAt(index1, index2);
    return undefinedAtom;
}

// --- Focus, display state and orientation ---

Atom Stage_assignFocus(ScriptObject* self, ScriptObject* objectToFocus, String* direction, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!isOneOf(direction, {"top", "bottom", "none"}))
        refuseParameter(env);
    stageOf(self)->_assignFocus(static_cast<InteractiveObject*>(objectToFocus), direction);
    return undefinedAtom;
}

Atom Stage_public_set_displayState(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    stageOf(self)->set_displayState(value);
    return undefinedAtom;
}

Atom Stage_setOrientation(ScriptObject* self, String* newOrientation, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!isOneOf(newOrientation, {"default", "rotatedLeft", "rotatedRight", "upsideDown"}))
        refuseParameter(env);
    stageOf(self)->set__orientation(newOrientation);
    return undefinedAtom;
}

Atom Stage_setAspectRatio(ScriptObject* self, String* newAspectRatio, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!isOneOf(newAspectRatio, {"portrait", "landscape"}))
        refuseParameter(env);
    stageOf(self)->set__aspectRatio(newAspectRatio);
    return undefinedAtom;
}

Atom Stage_set_autoOrients(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    stageOf(self)->setAutoOrients(value);
    return undefinedAtom;
}

ScriptObject* Stage_get_nativeWindow(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return stageOf(self)->get__nativeWindow();
}

bool Stage_get_isTVSimulation(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return false;
}

ScriptObject* Stage__supportedOrientations_stubImpl(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Toplevel* toplevel = env->toplevel();
    return VectorClass::of(toplevel)->newVector(toplevel->stringClass(), 0);
}

// A new empty vector of stage videos, fixed in length, on every call.
ScriptObject* Stage___stageVideos(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    ObjectVectorObject* made = VectorClass::of(toplevel)->newVector(toplevel->getPlayerClass(cid::StageVideo), 0);
    made->set_fixed(true);
    return made;
}

} // namespace ovrik::playerglobal::compiled

namespace ovrik::playerglobal::compiled {

ScriptObject* Stage_get_textSnapshot(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    refuse(self, env);
}

} // namespace ovrik::playerglobal::compiled
