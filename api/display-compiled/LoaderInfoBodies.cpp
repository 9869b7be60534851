// The compiled members of LoaderInfo: the uncaughtErrorEvents getter makes the movie's
// uncaught-error dispatcher on first use and keeps it in the native field.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display/LoaderInfoObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"

namespace ovrik::playerglobal::compiled {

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
