// The compiled members of LoaderInfo: the constructor, whose native part refuses script
// construction; `parameters`, a fresh shallow copy of the movie's parameters on every
// read, so changes made to it never reach the LoaderInfo; `dispatchEvent`, which scripts
// may not call (a LoaderInfo's events come only from the player); and the
// uncaughtErrorEvents getter, which makes the movie's uncaught-error dispatcher on first
// use and keeps it in the native field.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display/LoaderInfoObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

Atom LoaderInfo_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* info = static_cast<LoaderInfoObject*>(self);
    info->construct();
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom LoaderInfo_get_parameters(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom arguments = static_cast<LoaderInfoObject*>(self)->_getArgs();
    ScriptObject* copy = env->toplevel()->objectClass()->createInstance();
    if (isObject(arguments)) {
        ScriptObject* source = atomPtr<ScriptObject>(arguments);
        for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index)) {
            const Atom name = source->nextName(index);
            copy->setAtomProperty(stringAtom(env->core()->atomToString(name)), source->nextValue(index));
        }
    }
    return copy->atom();
}

bool LoaderInfo_dispatchEvent(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    static_cast<PlayerAvmCore*>(env->core())
        ->throwPlayerError(toplevel->getPlayerClass(cid::IllegalOperationError),
                           errors::kLoaderInfoMethodNotImplemented);
}

ScriptObject* LoaderInfo_get_uncaughtErrorEvents(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* info = static_cast<LoaderInfoObject*>(self);
    EventDispatcherObject* events = info->_getUncaughtErrorEvents();
    if (!events) {
        auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
        events = dynamic_cast<EventDispatcherObject*>(
            toplevel->constructObject(toplevel->getPlayerClass(cid::UncaughtErrorEvents), ""));
        info->_setUncaughtErrorEvents(events);
    }
    return events;
}

} // namespace ovrik::playerglobal::compiled
