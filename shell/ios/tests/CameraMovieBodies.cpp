// The camera movie's hand-written bodies: the document constructor keeps the default
// camera (tracing "no camera" without one), sets its motion level to 10, attaches it
// to a new Video it adds to its children and listens for "activity" with `onActivity`,
// which traces whether the camera became active, its current frame rate and its
// activity level.
#include "shell/ios/tests/cameramovie_compiled.h"
#include "shell/ios/tests/cameramovie_ids.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <initializer_list>

namespace ovrik::cameramovie::compiled {

namespace {

namespace pg = ovrik::playerglobal;

void trace(MethodEnv* env, std::initializer_list<Atom> args)
{
    AvmCore* core = env->core();
    const Multiname function(core->findPublicNamespace(), core->internConstantString("trace"), true);
    ScriptObject* global = aotFindDefinition(env, &function);
    Atom argv[8] = {global->atom()};
    int32_t count = 0;
    for (Atom arg : args)
        argv[++count] = arg;
    env->toplevel()->callProperty(global->atom(), &function, count, argv, global->vtable());
}

Atom call(ScriptObject* receiver, uint32_t dispId, std::initializer_list<Atom> args = {})
{
    Atom argv[4] = {receiver->atom()};
    int32_t count = 0;
    for (Atom arg : args)
        argv[++count] = arg;
    return receiver->vtable()->methodEnv(dispId - 1)->invokeAtoms(count, argv);
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    glue::constructSuper(env, self);
    AvmCore* core = env->core();
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    const Atom camera = call(toplevel->getPlayerClass(pg::cid::Camera), pg::disp::Camera_static_getCamera);
    if (!isObject(camera)) {
        trace(env, {stringAtom(core->internConstantString("no camera"))});
        return undefinedAtom;
    }
    storeSlotAtom(self, slot::Document_camera - 1, camera);
    // The moving bar changes a quarter of the picture or so: a low level counts it as motion.
    call(atomPtr<ScriptObject>(camera), pg::disp::Camera_setMotionLevel, {makeIntAtom(10)});
    ScriptObject* video = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Video), "");
    call(video, pg::disp::Video_attachCamera, {camera});
    call(self, pg::disp::DisplayObjectContainer_addChild, {video->atom()});
    ScriptObject* listener = MethodClosureClass::create(
        toplevel->methodClosureClass(), self->vtable()->methodEnv(disp::Document_onActivity - 1), self->atom());
    call(atomPtr<ScriptObject>(camera), pg::disp::EventDispatcher_addEventListener,
         {stringAtom(core->internConstantString("activity")), listener->atom()});
    return undefinedAtom;
}

Atom Document_onActivity(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    ScriptObject* camera = atomPtr<ScriptObject>(getSlotAtom(self, slot::Document_camera - 1));
    trace(env, {stringAtom(env->core()->internConstantString("activity")),
                call(event, pg::disp::ActivityEvent_get_activating),
                call(camera, pg::disp::Camera_get_currentFPS), call(camera, pg::disp::Camera_get_activityLevel)});
    return undefinedAtom;
}

} // namespace ovrik::cameramovie::compiled
