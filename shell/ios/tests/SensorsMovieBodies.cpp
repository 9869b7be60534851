// The sensors movie's hand-written bodies: the document constructor traces
// Accelerometer.isSupported; where it is, it keeps a new accelerometer, asks for 100 ms
// and listens for "update" with `onUpdate`, which traces the event's time and readings.
#include "shell/ios/tests/sensorsmovie_compiled.h"
#include "shell/ios/tests/sensorsmovie_ids.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <initializer_list>

namespace ovrik::sensorsmovie::compiled {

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
    ClassClosure* accelerometer = toplevel->getPlayerClass(pg::cid::Accelerometer);
    const Atom supported = call(accelerometer, pg::disp::Accelerometer_static_get_isSupported);
    trace(env, {stringAtom(core->internConstantString("supported")), supported});
    if (supported != trueAtom)
        return undefinedAtom;
    ScriptObject* sensor = toplevel->constructObject(accelerometer, "");
    storeSlotAtom(self, slot::Document_sensor - 1, sensor->atom());
    call(sensor, pg::disp::Accelerometer_setRequestedUpdateInterval, {core->doubleToAtom(100)});
    ScriptObject* listener = MethodClosureClass::create(
        toplevel->methodClosureClass(), self->vtable()->methodEnv(disp::Document_onUpdate - 1), self->atom());
    call(sensor, pg::disp::EventDispatcher_addEventListener,
         {stringAtom(core->internConstantString("update")), listener->atom()});
    return undefinedAtom;
}

Atom Document_onUpdate(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    trace(env, {stringAtom(env->core()->internConstantString("update")),
                call(event, pg::disp::AccelerometerEvent_get_timestamp),
                call(event, pg::disp::AccelerometerEvent_get_accelerationX),
                call(event, pg::disp::AccelerometerEvent_get_accelerationY),
                call(event, pg::disp::AccelerometerEvent_get_accelerationZ)});
    return undefinedAtom;
}

} // namespace ovrik::sensorsmovie::compiled
