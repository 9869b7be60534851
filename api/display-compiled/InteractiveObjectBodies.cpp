// The compiled members of InteractiveObject: every interactive object but a container
// registers itself, weakly and after every ordinary listener (priority -1), as the
// handler of its own "contextMenu" events; setting `contextMenu` registers it too (a
// second registration changes nothing). The handler shows the object's menu at the
// pointer and stops the event, unless the event's default was prevented or the object
// has no menu. Selectable text fields build no default menu here while no text field
// answers as a rich-text editor.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display/InteractiveObject.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

namespace {

// addEventListener("contextMenu", this.onContextMenuEvent, false, -1, true), through
// the public method so that a subclass's dispatcher sees it as script's call.
void listenForContextMenu(ScriptObject* self, MethodEnv* env)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    const Atom handler = toplevel->getPublicProperty(self->atom(), core->internConstantString("onContextMenuEvent"));
    toplevel->callPublicMethod(self->atom(), core->internConstantString("addEventListener"), "Sabib",
                               core->internConstantString("contextMenu"), handler, 0, -1, 1);
}

} // namespace

Atom InteractiveObject_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    // Containers (sprites, clips, the stage, loaders) listen only once a menu is set.
    if (!toplevel->isInstanceOfPlayerClass(self->atom(), cid::DisplayObjectContainer)) {
        static_cast<InteractiveObject*>(self)->_constructInteractiveObject();
        listenForContextMenu(self, env);
    }
    return undefinedAtom;
}

ScriptObject* InteractiveObject_get_contextMenu(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return static_cast<InteractiveObject*>(self)->m_contextMenu;
}

Atom InteractiveObject_set_contextMenu(ScriptObject* self, ScriptObject* cm, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    listenForContextMenu(self, env);
    auto* object = static_cast<InteractiveObject*>(self);
    Gelmo::GC::writeBarrierRC(env->core()->gc(), object, &object->m_contextMenu, cm);
    return undefinedAtom;
}

Atom InteractiveObject_onContextMenuEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    if (!event)
        toplevel->throwTypeError(errors::kNullObject);
    const Atom eventAtom = event->atom();
    if (AvmCore::toBoolean(toplevel->callPublicMethod(eventAtom, core->internConstantString("isDefaultPrevented"), "")))
        return undefinedAtom;
    // Through the getter, so that a subclass's override answers.
    const Atom menu = toplevel->getPublicProperty(self->atom(), core->internConstantString("contextMenu"));
    if (!isObject(menu))
        return undefinedAtom;
    toplevel->callPublicMethod(menu, core->internConstantString("dispatchContextMenuSelect"), "o", event);
    const Atom stage = toplevel->getPublicProperty(self->atom(), core->internConstantString("stage"));
    const Atom stageX = toplevel->getPublicProperty(eventAtom, core->internConstantString("stageX"));
    const Atom stageY = toplevel->getPublicProperty(eventAtom, core->internConstantString("stageY"));
    toplevel->callPublicMethod(menu, core->internConstantString("display"), "aaa", stage, stageX, stageY);
    toplevel->callPublicMethod(eventAtom, core->internConstantString("stopPropagation"), "");
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
