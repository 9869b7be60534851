// The game's small clips: a tooth (clean on its frame 1, lost on its frame 59, the
// decay between them), the brush (whose frame 1 stops the cleaning animation of frames
// 2 to 13), and the intro clip, which loops its frames 76 to 125 once it has played.
// Their scripts only stop their own timeline or send it back; the player-global
// methods are called directly through the player-global block's environments.
#include "game/game_compiled.h"
#include "game/game_ids.h"
#include "game/game_module.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"

#include "vm/exec/glue/Aot.h"

#include <cstdint>

namespace ovrik::game::compiled {

namespace {

namespace pg = ovrik::playerglobal;

// The player's MovieClip is made before any clip of the game, so its environments are
// there.
MethodEnv* movieClipMethod(uint32_t methodId)
{
    MethodEnv* callee = aotModuleCalleeEnv(pg::moduleEntry.info, methodId);
    TARMO_ASSERT(callee);
    return callee;
}

void stop(ScriptObject* self)
{
    const ArgWord values[] = {wordOfAtom(self->atom())};
    aotCallMethodEnv(movieClipMethod(pg::mid::MovieClip_stop), signatureOf({TypeCode::Any}), values);
}

// The constructor's tail: `addFrameScript(index, this[name], ...)` with the closures read
// by name.
void addFrameScripts(MethodEnv* env, ScriptObject* self, int32_t index, uint32_t name, int32_t secondIndex = -1,
                     uint32_t secondName = 0)
{
    Toplevel* toplevel = env->toplevel();
    const AotModuleInfo& module = moduleEntry.info;
    ArgWord values[5] = {wordOfAtom(self->atom()), wordOfAtom(aotIntToAtom(env->core(), index)),
                         wordOfAtom(aotGetPropertyOnAtom(toplevel, aotNameRecord(module, name), self->atom()))};
    uint32_t signature = signatureOf({TypeCode::Any, TypeCode::Any, TypeCode::Any});
    if (secondIndex >= 0) {
        values[3] = wordOfAtom(aotIntToAtom(env->core(), secondIndex));
        values[4] = wordOfAtom(aotGetPropertyOnAtom(toplevel, aotNameRecord(module, secondName), self->atom()));
        signature = signatureOf({TypeCode::Any, TypeCode::Any, TypeCode::Any, TypeCode::Any, TypeCode::Any});
    }
    aotCallMethodEnv(movieClipMethod(pg::mid::MovieClip_addFrameScript), signature, values);
}

} // namespace

// --- The tooth ---

Atom sprite107_32_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    addFrameScripts(env, self, 0, mn::frame1, 58, mn::frame59);
    return undefinedAtom;
}

Atom sprite107_32_frame1(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    stop(self);
    return undefinedAtom;
}

Atom sprite107_32_frame59(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    stop(self);
    return undefinedAtom;
}

// --- The brush ---

Atom sprite446_35_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    addFrameScripts(env, self, 0, mn::frame1);
    return undefinedAtom;
}

Atom sprite446_35_frame1(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    stop(self);
    return undefinedAtom;
}

// --- The intro clip ---

Atom S_23_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    addFrameScripts(env, self, 124, mn::frame125);
    return undefinedAtom;
}

Atom S_23_frame125(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const ArgWord values[] = {wordOfAtom(self->atom()), wordOfAtom(aotIntToAtom(env->core(), 76))};
    aotCallMethodEnv(movieClipMethod(pg::mid::MovieClip_gotoAndPlay), signatureOf({TypeCode::Any, TypeCode::Any}),
                     values);
    return undefinedAtom;
}

} // namespace ovrik::game::compiled
