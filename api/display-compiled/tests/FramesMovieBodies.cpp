// The frames movie's document class: it registers its own methods, bound to it, for
// enterFrame, frameConstructed and exitFrame, traces each broadcast's type, and removes
// all three registrations on its third enterFrame. Its named child listens for
// enterFrame alone and, on the first, traces its name, whether its parent is its root,
// whether it has a stage and whether the stage's LoaderInfo is its root's, then leaves.
#include "api/display-compiled/tests/framesmovie_compiled.h"
#include "api/display-compiled/tests/framesmovie_ids.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::framesmovie::compiled {

namespace {

struct Registration {
    const char* type;
    const char* method;
};
constexpr Registration kDocumentListeners[] = {
    {"enterFrame", "onEnterFrame"},
    {"frameConstructed", "onFrameConstructed"},
    {"exitFrame", "onExitFrame"},
};

// `self.addEventListener(type, self.method)` or its removal.
void listen(MethodEnv* env, ScriptObject* self, const Registration& r, bool add)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    const Atom listener = toplevel->getPublicProperty(self->atom(), core->internConstantString(r.method));
    toplevel->callPublicMethod(self->atom(),
                               core->internConstantString(add ? "addEventListener" : "removeEventListener"), "sa",
                               r.type, listener);
}

void traceType(MethodEnv* env, ScriptObject* event)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    aotCheckReceiver(env, event);
    const Atom type = toplevel->getPublicProperty(event->atom(), core->internConstantString("type"));
    static_cast<PlayerAvmCore*>(core)->traceLine(core->atomToString(type));
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    for (const Registration& r : kDocumentListeners)
        listen(env, self, r, true);
    return undefinedAtom;
}

Atom Document_onEnterFrame(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    traceType(env, event);
    const uint32_t count = uint32_t(AvmCore::toInt32(getSlotAtom(self, slot::Document_m_enterFrames - 1))) + 1;
    storeSlotAtom(self, slot::Document_m_enterFrames - 1, makeIntAtom(int32_t(count)));
    if (count == 3) {
        for (const Registration& r : kDocumentListeners)
            listen(env, self, r, false);
    }
    return undefinedAtom;
}

Atom Document_onFrameConstructed(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    traceType(env, event);
    return undefinedAtom;
}

Atom Document_onExitFrame(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    traceType(env, event);
    return undefinedAtom;
}

Atom Child_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    listen(env, self, kDocumentListeners[0], true);
    return undefinedAtom;
}

Atom Child_onEnterFrame(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    auto read = [&](const char* name) { return toplevel->getPublicProperty(self->atom(), core->internConstantString(name)); };
    auto word = [&](bool value) { return core->newStringLatin1(value ? " true" : " false"); };
    String* line = core->atomToString(read("name"));
    line = core->concatStrings(line, word(read("parent") == read("root")));
    const Atom stage = read("stage");
    line = core->concatStrings(line, word(!isNullOrUndefined(stage)));
    // One LoaderInfo per movie: the stage answers with its root movie's.
    if (!isNullOrUndefined(stage)) {
        const Atom own = toplevel->getPublicProperty(read("root"), core->internConstantString("loaderInfo"));
        const Atom stages = toplevel->getPublicProperty(stage, core->internConstantString("loaderInfo"));
        line = core->concatStrings(line, word(!isNullOrUndefined(own) && own == stages));
    }
    static_cast<PlayerAvmCore*>(core)->traceLine(line);
    listen(env, self, kDocumentListeners[0], false);
    return undefinedAtom;
}

} // namespace ovrik::framesmovie::compiled
