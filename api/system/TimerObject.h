// The native half of vello.utils.Timer: the timer's one interval in the player's interval
// manager, which calls the timer's tick closure about every delay milliseconds on the
// main thread, and the "timer" event the tick sends. The counters and the decision when
// to stop are the compiled half's (api/display-compiled/TimerBodies.cpp).
//
// A running timer and its interval point at each other: the interval holds the timer
// counted, so a running timer nobody else holds keeps firing; the timer holds its
// interval as a plain pointer, cleared whenever the interval is cancelled or destroyed.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "player/host/IntervalMgr.h"

#include "vm/core/ClassClosure.h"
#include "vm/exec/FunctionObject.h"

#include "memory/WriteBarrier.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <cstdint>

namespace vello {
class SecurityContext;
} // namespace vello

namespace ovrik {

class TimerObject;

// The interval of a running timer.
class OvrikInterval final : public vello::IntervalMgr::Interval {
public:
    // A repeating interval of `delayMs` for `timer`.
    OvrikInterval(TimerObject* timer, int32_t delayMs, vello::CorePlayer* player, vello::ScriptPlayer* movie,
                  vello::SecurityContext* context);
    // Clears the timer's interval field when it still names this interval.
    ~OvrikInterval() override;

    // Calls the timer's tick closure; an exception that escapes is reported with the
    // timer as the dispatcher, and the interval stays scheduled.
    void fire() override;
    // Offers the timer its package-internal `clearArrayEntry`, when it has one, before
    // the manager drops the interval; every error is swallowed.
    void ownerReleased(vello::ScriptPlayer* movie) override;

    TimerObject* timer() const { return m_timer; }
    // The interval lets go of its timer (and of its count).
    void forgetTimer();
    // The timer is being destroyed: its pointer goes, its count with it.
    void timerDestroyed() { m_timer = nullptr; }

private:
    // Counted by hand: the timer's own destructor must be able to take it back
    // without touching its count.
    TimerObject* m_timer;
};

class TimerClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // A TimerObject, a script subclass's instances too; SecurityError 2000 when no
    // script runs.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class TimerObject : public EventDispatcherObject {
public:
    TimerObject(VTable* vtable, ScriptObject* delegate, vello::SecurityContext* context);
    // Cancels the interval it holds and releases the tick closure.
    ~TimerObject() override;

    // --- Natives ---

    // True while the timer holds an interval.
    bool get_running() const { return m_interval != nullptr; }
    // Cancels the interval (the manager drops it at its next pass) and forgets it.
    void stop();
    // Nothing when running; else a new repeating interval of the delay truncated to
    // whole milliseconds (at most 2147483647) for the running code's movie, calling
    // `closure` each time. SecurityError 2000 when no script runs.
    void _start(double delay, FunctionObject* closure);
    // "timer", not bubbling, not cancelable, made only when someone listens.
    void _timerDispatch();

    // --- For the interval ---

    OvrikInterval* interval() const { return m_interval; }
    void intervalDestroyed(const OvrikInterval* interval);
    FunctionObject* tickClosure() const { return m_tickClosure.value(); }
    vello::SecurityContext* creatingContext() const { return m_securityContext; }

    // The delay in whole milliseconds an interval runs at: truncated toward zero and
    // held to the signed 32-bit range, 0 for what is not a number.
    static int32_t intervalDelay(double delay);

    playerglobal::slots::Timer_instance m_slots;

private:
    vello::SecurityContext* m_securityContext;
    OvrikInterval* m_interval = nullptr;
    Gelmo::WriteBarrierRC<FunctionObject> m_tickClosure;
};

} // namespace ovrik
