// The compiled half of the timers: Timer's counters, its delay and repeat-count checks
// and its tick (count, "timer", then on the last firing stop and "timerComplete");
// SetIntervalTimer, which calls a function with extra arguments on each "timer" and is
// kept in its class's `intervals` at its id - 1; and the package functions setInterval,
// setTimeout, clearInterval and clearTimeout over it. The interval itself and the
// "timer" event are the native half's (api/system/TimerObject.h).
//
// Public methods a script subclass may override (start, stop, dispatchEvent) are called
// through the receiver's method table, as a call from script would be.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/events/EventObject.h"
#include "api/system/TimerObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace ovrik::playerglobal::compiled {

using detail::callVirtual;

namespace {

TimerObject* timerOf(ScriptObject* self)
{
    return static_cast<TimerObject*>(self);
}

// RangeError 2066 for a delay that is negative or not finite.
void checkDelay(MethodEnv* env, double delay)
{
    if (delay < 0 || !std::isfinite(delay))
        ErrorClass::throwError(env->toplevel()->rangeErrorClass(), errors::kTimerDelayOutOfRange);
}

ArrayObject* intervalsOf(ScriptObject* setIntervalTimerClass)
{
    const Atom value = getSlotAtom(setIntervalTimerClass, slot::SetIntervalTimer_static_intervals - 1);
    return isObject(value) ? static_cast<ArrayObject*>(atomPtr<ScriptObject>(value)) : nullptr;
}

ClassClosure* setIntervalTimerClass(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel())->getPlayerClass(cid::SetIntervalTimer);
}

// A SetIntervalTimer with (closure, delay, repeats, the rest arguments as an Array):
// its id.
uint32_t startIntervalTimer(MethodEnv* env, ScriptObject* closure, double delay, bool repeats, ArrayObject* rest)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    if (!rest)
        rest = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    ScriptObject* timer = toplevel->constructObject(setIntervalTimerClass(env), "onbo", closure, delay,
                                                    int(repeats), static_cast<ScriptObject*>(rest));
    return AvmCore::toUint32(getSlotAtom(timer, slot::SetIntervalTimer_id - 1));
}

} // namespace

// --- Timer ---

Atom Timer_iinit(ScriptObject* self, double delay, std::int32_t repeatCount, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    TimerObject* timer = timerOf(self);
    // A failing constructor leaves the delay NaN.
    timer->m_slots.m_delay = std::nan("");
    glue::constructSuper(env, self);
    checkDelay(env, delay);
    timer->m_slots.m_delay = delay;
    timer->m_slots.m_repeatCount = repeatCount;
    return undefinedAtom;
}

double Timer_get_delay(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return timerOf(self)->m_slots.m_delay;
}

Atom Timer_set_delay(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    checkDelay(env, value);
    TimerObject* timer = timerOf(self);
    timer->m_slots.m_delay = value;
    // The new delay takes effect at once; the time already waited is lost.
    if (timer->get_running()) {
        callVirtual(self, disp::Timer_stop);
        callVirtual(self, disp::Timer_start);
    }
    return undefinedAtom;
}

std::int32_t Timer_get_repeatCount(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return timerOf(self)->m_slots.m_repeatCount;
}

Atom Timer_set_repeatCount(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    TimerObject* timer = timerOf(self);
    timer->m_slots.m_repeatCount = value;
    if (timer->get_running() && value != 0 && timer->m_slots.m_iteration >= value)
        callVirtual(self, disp::Timer_stop);
    return undefinedAtom;
}

std::int32_t Timer_get_currentCount(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return timerOf(self)->m_slots.m_iteration;
}

Atom Timer_start(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    TimerObject* timer = timerOf(self);
    if (!timer->get_running()) {
        MethodEnv* tick = self->vtable()->methodEnv(disp::Timer_tick - 1);
        MethodClosure* closure = MethodClosureClass::create(env->toplevel()->methodClosureClass(), tick, self->atom());
        timer->_start(timer->m_slots.m_delay, closure);
    }
    return undefinedAtom;
}

Atom Timer_reset(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (timerOf(self)->get_running())
        callVirtual(self, disp::Timer_stop);
    timerOf(self)->m_slots.m_iteration = 0;
    return undefinedAtom;
}

Atom Timer_tick(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    TimerObject* timer = timerOf(self);
    timer->m_slots.m_iteration += 1;
    timer->_timerDispatch();
    const int32_t repeatCount = timer->m_slots.m_repeatCount;
    if (repeatCount != 0 && timer->m_slots.m_iteration >= repeatCount) {
        callVirtual(self, disp::Timer_stop);
        auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
        ScriptObject* complete = toplevel->constructObject(toplevel->getPlayerClass(cid::TimerEvent), "Sbb",
                                                           env->core()->internConstantString("timerComplete"), 0, 0);
        Atom event = complete ? complete->atom() : nullObjectAtom;
        callVirtual(self, disp::EventDispatcher_dispatchEvent, &event, 1);
    }
    return undefinedAtom;
}

// --- SetIntervalTimer ---

Atom SetIntervalTimer_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::initSlots(env, self);
    ArrayObject* intervals = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
    storeSlotAtom(self, slot::SetIntervalTimer_static_intervals - 1, intervals->atom());
    return undefinedAtom;
}

Atom SetIntervalTimer_iinit(ScriptObject* self, ScriptObject* closure, double delay, bool repeats, ScriptObject* rest,
                            MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Atom arguments[] = {doubleToAtom(env->core()->gc(), delay), intToAtom(env->core()->gc(), repeats ? 0 : 1)};
    glue::constructSuper(env, self->atom(), arguments);
    storeSlotAtom(self, slot::SetIntervalTimer_closure - 1, closure ? closure->atom() : nullObjectAtom);
    storeSlotAtom(self, slot::SetIntervalTimer_rest - 1, rest ? rest->atom() : nullObjectAtom);
    MethodEnv* onTimer = self->vtable()->methodEnv(disp::SetIntervalTimer_onTimer - 1);
    MethodClosure* listener = MethodClosureClass::create(env->toplevel()->methodClosureClass(), onTimer, self->atom());
    timerOf(self)->addListener(env->core()->internConstantString("timer"), listener, false, 0, false);
    callVirtual(self, disp::Timer_start);
    ArrayObject* intervals = intervalsOf(setIntervalTimerClass(env));
    if (!intervals)
        aotThrowNullObjectError(env->toplevel());
    storeSlotAtom(self, slot::SetIntervalTimer_id - 1, uintToAtom(env->core()->gc(), intervals->getLength() + 1));
    const Atom pushed = self->atom();
    intervals->push(&pushed, 1);
    return undefinedAtom;
}

Atom SetIntervalTimer_onTimer(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom closure = getSlotAtom(self, slot::SetIntervalTimer_closure - 1);
    if (!isObject(closure))
        aotThrowNullObjectError(env->toplevel());
    // `closure.apply(null, rest)`: the function's own call with a null receiver and the
    // elements of `rest` (none when it is null), so a function of any kind, a method
    // closure with its bound receiver included, runs as apply would run it.
    std::vector<Atom> argv{nullObjectAtom};
    const Atom rest = getSlotAtom(self, slot::SetIntervalTimer_rest - 1);
    if (isObject(rest)) {
        auto* elements = static_cast<ArrayObject*>(atomPtr<ScriptObject>(rest));
        for (uint32_t i = 0, length = elements->getLength(); i < length; ++i)
            argv.push_back(elements->getUintProperty(i));
    }
    atomPtr<ScriptObject>(closure)->call(int32_t(argv.size() - 1), argv.data());
    // A setTimeout timer fired its one time: its entry goes.
    if (timerOf(self)->m_slots.m_repeatCount == 1) {
        const uint32_t index = AvmCore::toUint32(getSlotAtom(self, slot::SetIntervalTimer_id - 1)) - 1u;
        ArrayObject* intervals = intervalsOf(setIntervalTimerClass(env));
        if (intervals && intervals->getUintProperty(index) == self->atom())
            intervals->delUintProperty(index);
    }
    return undefinedAtom;
}

Atom SetIntervalTimer_static_clearInterval(ScriptObject* self, std::uint32_t id, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // Unsigned arithmetic: id 0 looks at 4294967295, which never holds a timer.
    const uint32_t index = id - 1u;
    ArrayObject* intervals = intervalsOf(self);
    if (!intervals)
        aotThrowNullObjectError(env->toplevel());
    const Atom entry = intervals->getUintProperty(index);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    if (toplevel->isInstanceOfPlayerClass(entry, cid::SetIntervalTimer)) {
        callVirtual(atomPtr<ScriptObject>(entry), disp::Timer_stop);
        intervals->delUintProperty(index);
    }
    return undefinedAtom;
}

// --- The package functions ---

std::uint32_t setInterval(ScriptObject* self, ScriptObject* closure, double delay, const Atom*, std::uint32_t,
                          ArrayObject* rest, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return startIntervalTimer(env, closure, delay, true, rest);
}

std::uint32_t setTimeout(ScriptObject* self, ScriptObject* closure, double delay, const Atom*, std::uint32_t,
                         ArrayObject* rest, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return startIntervalTimer(env, closure, delay, false, rest);
}

Atom clearInterval(ScriptObject* self, std::uint32_t id, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* cls = setIntervalTimerClass(env);
    MethodEnv* clear = aotCalleeEnv(env, mid::SetIntervalTimer_static_clearInterval);
    return SetIntervalTimer_static_clearInterval(cls, id, clear);
}

Atom clearTimeout(ScriptObject* self, std::uint32_t id, MethodEnv* env)
{
    return clearInterval(self, id, env);
}

} // namespace ovrik::playerglobal::compiled
