// The document class: the root timeline's screens. Frame 1 waits for the movie to load,
// frame 300 waits for the start button, frame 301 lets the player drag the brush, and
// the result frames 302 and 303 wait for a click on the panel that starts a new game.
//
// The player-global methods it calls on itself and its typed slots are called directly
// through the player-global block's environments; the listener calls and the getters go
// through the receiver's dispatch table; the methods it hands over are read by name, as
// closures bound to this instance. Nothing is caught: an error leaves the script or
// handler for the player's handling of uncaught errors.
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

constexpr uint32_t kReceiverOnly = signatureOf({TypeCode::Any});
constexpr uint32_t kOneValue = signatureOf({TypeCode::Any, TypeCode::Any});
constexpr uint32_t kStartDrag = signatureOf({TypeCode::Any, TypeCode::Boolean, TypeCode::Any});
constexpr uint32_t kAddListener = signatureOf(
    {TypeCode::Any, TypeCode::Any, TypeCode::Any, TypeCode::Boolean, TypeCode::Int, TypeCode::Boolean});
constexpr uint32_t kRemoveListener = signatureOf({TypeCode::Any, TypeCode::Any, TypeCode::Any, TypeCode::Boolean});

const AotModuleInfo& module() { return moduleEntry.info; }

// A player-global method called directly: the player's classes this code calls are made
// before any instance of the game is, so their environments are there.
MethodEnv* playerMethod(uint32_t methodId)
{
    MethodEnv* callee = aotModuleCalleeEnv(pg::moduleEntry.info, methodId);
    TARMO_ASSERT(callee);
    return callee;
}

void callPlayer(uint32_t methodId, ScriptObject* receiver)
{
    const ArgWord values[] = {wordOfAtom(receiver->atom())};
    aotCallMethodEnv(playerMethod(methodId), kReceiverOnly, values);
}

void callPlayer(uint32_t methodId, ScriptObject* receiver, Atom value)
{
    const ArgWord values[] = {wordOfAtom(receiver->atom()), wordOfAtom(value)};
    aotCallMethodEnv(playerMethod(methodId), kOneValue, values);
}

// The method of dispatch id `dispId` in the receiver's own table.
MethodEnv* virtualMethod(ScriptObject* receiver, uint32_t dispId)
{
    return receiver->vtable()->methodEnv(dispId - 1);
}

// A getter called through the receiver's table, its result in its machine form.
ArgWord callGetter(ScriptObject* receiver, uint32_t dispId)
{
    ArgWord argv[] = {wordOfPointer(receiver)};
    return virtualMethod(receiver, dispId)->callTyped(0, argv);
}

// The object in a typed slot of this instance: TypeError 1009 when it is null.
ScriptObject* slotObject(MethodEnv* env, ScriptObject* self, uint32_t slotId)
{
    return aotCheckedObject(env, getSlotAtom(self, slotId - 1));
}

// This instance's method `name`, read by name: a closure bound to it.
Atom methodClosure(MethodEnv* env, ScriptObject* self, uint32_t name)
{
    return aotGetPropertyOnAtom(env->toplevel(), aotNameRecord(module(), name), self->atom());
}

// A static String constant of an event class found through a lazy definition.
Atom eventType(MethodEnv* env, uint32_t definition, uint32_t classSlot, uint32_t constantSlot)
{
    return getSlotAtom(aotLazyDefinition(env, module(), definition, classSlot), constantSlot - 1);
}

Atom enterFrame(MethodEnv* env)
{
    return eventType(env, def::Event, pg::slot::Event, pg::slot::Event_static_ENTER_FRAME);
}

// `target.addEventListener(type, listener, false, 0, false)`.
void listen(ScriptObject* target, Atom type, Atom listener)
{
    const ArgWord values[] = {wordOfAtom(target->atom()), wordOfAtom(type), wordOfAtom(listener),
                              wordOfBool(false),          wordOfInt(0),     wordOfBool(false)};
    aotCallMethodEnv(virtualMethod(target, pg::disp::EventDispatcher_addEventListener), kAddListener, values);
}

// `target.removeEventListener(type, listener, false)`.
void stopListening(ScriptObject* target, Atom type, Atom listener)
{
    const ArgWord values[] = {wordOfAtom(target->atom()), wordOfAtom(type), wordOfAtom(listener), wordOfBool(false)};
    aotCallMethodEnv(virtualMethod(target, pg::disp::EventDispatcher_removeEventListener), kRemoveListener, values);
}

// `this[slotId].addEventListener(MouseEvent[constant], this[method])`, each value read in
// that order (the target first: TypeError 1009 for an empty slot before anything else).
void listenOnSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId, uint32_t constant, uint32_t method)
{
    ScriptObject* target = slotObject(env, self, slotId);
    const Atom type = eventType(env, def::MouseEvent, pg::slot::MouseEvent, constant);
    listen(target, type, methodClosure(env, self, method));
}

// `stop()`, then a click on the result panel restarts the game.
void waitForThePanel(MethodEnv* env, ScriptObject* self)
{
    callPlayer(pg::mid::MovieClip_stop, self);
    listenOnSlot(env, self, slot::MainTimeline_panelinformativo, pg::slot::MouseEvent_static_CLICK, mn::comenzar);
}

} // namespace

Atom MainTimeline_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    // addFrameScript(0, frame1, 137, frame138, 299, frame300, 300, frame301, 301, frame302,
    // 302, frame303): more values than a signature word describes, so the native gets
    // its argument area as its thunk reads it, the receiver and then one atom each.
    struct Script {
        int32_t index;
        uint32_t name;
    };
    constexpr Script scripts[] = {{0, mn::frame1},     {137, mn::frame138}, {299, mn::frame300},
                                  {300, mn::frame301}, {301, mn::frame302}, {302, mn::frame303}};
    ArgWord argv[1 + 2 * std::size(scripts)] = {wordOfPointer(self)};
    uint32_t count = 0;
    for (const Script& script : scripts) {
        argv[++count] = wordOfAtom(aotIntToAtom(env->core(), script.index));
        argv[++count] = wordOfAtom(methodClosure(env, self, script.name));
    }
    playerMethod(pg::mid::MovieClip_addFrameScript)->callTyped(int32_t(count), argv);
    return undefinedAtom;
}

Atom MainTimeline_loading(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // The stage and its LoaderInfo are walked afresh for each count.
    const auto loaderInfo = [&] {
        ScriptObject* stage = pointerOfWord<ScriptObject>(callGetter(self, pg::disp::DisplayObject_get_stage));
        aotCheckReceiver(env, stage);
        auto* info = pointerOfWord<ScriptObject>(callGetter(stage, pg::disp::DisplayObject_get_loaderInfo));
        aotCheckReceiver(env, info);
        return info;
    };
    const uint32_t loaded = uintOfWord(callGetter(loaderInfo(), pg::disp::LoaderInfo_get_bytesLoaded));
    const uint32_t total = uintOfWord(callGetter(loaderInfo(), pg::disp::LoaderInfo_get_bytesTotal));
    if (!(loaded < total)) {
        const Atom type = enterFrame(env);
        stopListening(self, type, methodClosure(env, self, mn::loading));
        callPlayer(pg::mid::MovieClip_play, self);
    }
    return undefinedAtom;
}

Atom MainTimeline_empezadorjuego(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callPlayer(pg::mid::MovieClip_nextFrame, self);
    return undefinedAtom;
}

Atom MainTimeline_inicioArrastrar(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* brush = slotObject(env, self, slot::MainTimeline_cepillo);
    const ArgWord values[] = {wordOfAtom(brush->atom()), wordOfBool(false), wordOfAtom(nullObjectAtom)};
    aotCallMethodEnv(playerMethod(pg::mid::Sprite_startDrag), kStartDrag, values);
    return undefinedAtom;
}

Atom MainTimeline_detenerArrastre(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callPlayer(pg::mid::Sprite_stopDrag, slotObject(env, self, slot::MainTimeline_cepillo));
    return undefinedAtom;
}

Atom MainTimeline_comenzar(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callPlayer(pg::mid::MovieClip_gotoAndPlay, self, stringAtom(aotLazyString(env, module(), str::inicio)));
    // The play field stays placed on the result frames: its frame 2 loops back to its
    // frame 1, whose script starts the new game.
    callPlayer(pg::mid::MovieClip_gotoAndPlay, slotObject(env, self, slot::MainTimeline_cara),
               aotIntToAtom(env->core(), 2));
    return undefinedAtom;
}

Atom MainTimeline_frame1(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callPlayer(pg::mid::MovieClip_stop, self);
    const Atom type = enterFrame(env);
    listen(self, type, methodClosure(env, self, mn::loading));
    return undefinedAtom;
}

Atom MainTimeline_frame138(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

Atom MainTimeline_frame300(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callPlayer(pg::mid::MovieClip_stop, self);
    listenOnSlot(env, self, slot::MainTimeline_empezarjuego, pg::slot::MouseEvent_static_CLICK, mn::empezadorjuego);
    return undefinedAtom;
}

Atom MainTimeline_frame301(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callPlayer(pg::mid::MovieClip_stop, self);
    listenOnSlot(env, self, slot::MainTimeline_cepillo, pg::slot::MouseEvent_static_MOUSE_DOWN, mn::inicioArrastrar);
    listenOnSlot(env, self, slot::MainTimeline_cepillo, pg::slot::MouseEvent_static_MOUSE_UP, mn::detenerArrastre);
    return undefinedAtom;
}

Atom MainTimeline_frame302(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    waitForThePanel(env, self);
    return undefinedAtom;
}

Atom MainTimeline_frame303(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    waitForThePanel(env, self);
    return undefinedAtom;
}

} // namespace ovrik::game::compiled
