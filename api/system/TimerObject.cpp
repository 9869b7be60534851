#include "api/system/TimerObject.h"

#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include "memory/GC.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ovrik {

namespace {

PlayerAvmCore* playerCoreOf(ScriptObject* object)
{
    return dynamic_cast<PlayerAvmCore*>(object->core());
}

} // namespace

// ---- The interval

OvrikInterval::OvrikInterval(TimerObject* timer, int32_t delayMs, vello::CorePlayer* player,
                             vello::ScriptPlayer* movie, vello::SecurityContext* context)
    : Interval(double(delayMs), true, player, movie, context)
    , m_timer(timer)
{
    m_timer->incrementRef();
}

OvrikInterval::~OvrikInterval()
{
    if (m_timer)
        m_timer->intervalDestroyed(this);
    forgetTimer();
}

void OvrikInterval::forgetTimer()
{
    if (TimerObject* timer = std::exchange(m_timer, nullptr))
        timer->decrementRef();
}

void OvrikInterval::fire()
{
    TimerObject* timer = m_timer;
    FunctionObject* tick = timer ? timer->tickClosure() : nullptr;
    PlayerAvmCore* core = timer ? playerCoreOf(timer) : nullptr;
    if (!tick || !core)
        return;
    // The tick may stop the timer, and a listener may drop the last other reference
    // to it: both stay alive until the call is over.
    TimerObject* const keptTimer = timer;
    keptTimer->incrementRef();
    FunctionObject* const keptTick = tick;
    keptTick->incrementRef();
    Atom argv[1] = {nullObjectAtom};
    ExceptionRecord* escaped = nullptr;
    if (CodeContext* context = keptTimer->codeContext()) {
        escaped = core->callInFrame(context, [&] { keptTick->call(0, argv); });
    } else {
        TryFrame frame(core);
        try {
            keptTick->call(0, argv);
            frame.leave();
        } catch (const ScriptException&) {
            escaped = frame.restoreForCatch();
        }
    }
    if (escaped)
        core->handleUncaughtExceptionFromDispatcher(escaped, keptTimer);
    keptTick->decrementRef();
    keptTimer->decrementRef();
}

void OvrikInterval::ownerReleased(vello::ScriptPlayer*)
{
    TimerObject* timer = m_timer;
    if (!timer)
        return;
    AvmCore* core = timer->core();
    auto* toplevel = static_cast<PlayerToplevel*>(timer->toplevel());
    TryFrame frame(core);
    try {
        Namespace* internal = core->internNamespace(
            core->newNamespace(core->internConstantString("vello.utils"), NamespaceKind::PackageInternal,
                               core->currentApiMask()));
        const Multiname name(internal, core->internConstantString("clearArrayEntry"));
        const Atom entry = toplevel->getProperty(timer->atom(), &name, timer->vtable());
        if (isObject(entry)) {
            if (auto* function = dynamic_cast<FunctionObject*>(atomPtr<ScriptObject>(entry))) {
                Atom argv[1] = {timer->atom()};
                function->call(0, argv);
            }
        }
        frame.leave();
    } catch (const ScriptException&) {
        // Every error of the hook is swallowed: the movie is going anyway.
        (void)frame.restoreForCatch();
    }
}

// ---- The class

ScriptObject* TimerClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    // Every toplevel of the player's classes is the player's; no script running raises
    // SecurityError 2000 here.
    auto* toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    vello::SecurityContext* context = toplevel->getCurrentSecurityContext();
    return new (gc(), ivtable) TimerObject(ivtable, prototype, context);
}

// ---- The timer

TimerObject::TimerObject(VTable* vtable, ScriptObject* delegate, vello::SecurityContext* context)
    : EventDispatcherObject(vtable, delegate)
    , m_securityContext(context)
{
}

TimerObject::~TimerObject()
{
    if (OvrikInterval* interval = m_interval) {
        m_interval = nullptr;
        interval->dead = true;
        interval->timerDestroyed();
    }
    m_tickClosure.clear();
    m_securityContext = nullptr;
}

int32_t TimerObject::intervalDelay(double delay)
{
    if (std::isnan(delay))
        return 0;
    if (delay >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (delay <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(delay);
}

void TimerObject::stop()
{
    OvrikInterval* interval = m_interval;
    if (!interval)
        return;
    m_interval = nullptr;
    interval->dead = true;
    // A cancelled interval never fires again; it lets go of the timer now, so the timer
    // need not outlive it until the manager's next pass.
    interval->forgetTimer();
}

void TimerObject::intervalDestroyed(const OvrikInterval* interval)
{
    if (m_interval == interval)
        m_interval = nullptr;
}

void TimerObject::_start(double delay, FunctionObject* closure)
{
    if (m_interval)
        return;
    m_tickClosure = closure;
    PlayerAvmCore* core = playerCoreOf(this);
    auto* toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    vello::ScriptPlayer* movie = toplevel->getCurrentScriptPlayer();
    auto* player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
    vello::IntervalMgr* manager = player ? player->services().m_intervals.get() : nullptr;
    if (!manager)
        return;
    auto* interval = new (player->gc(), Gelmo::GCAllocFlags::ContainsPointers)
        OvrikInterval(this, intervalDelay(delay), player, movie, m_securityContext);
    m_interval = interval;
    // Intervals are entered on the main thread only, where the manager runs its
    // passes: no lock is needed.
    double id = 0;
    if (!manager->addInterval(interval, id)) {
        // The manager never took it: nothing else frees it.
        m_interval = nullptr;
        interval->forgetTimer();
        Gelmo::freeNow(interval);
    }
}

void TimerObject::_timerDispatch()
{
    PlayerAvmCore* core = playerCoreOf(this);
    if (!core)
        return;
    dispatchTimerEvent(core->internConstantString("timer"), false, false);
}

} // namespace ovrik
