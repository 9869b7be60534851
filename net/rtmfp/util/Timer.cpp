#include "net/rtmfp/util/Timer.h"

#include <algorithm>

namespace RTMFPUtil {

bool Timer::setInterval(int32_t interval)
{
    if (interval < 0 || isCancelled())
        return false;
    m_interval = interval;
    return true;
}

bool Timer::setDueTime(uint32_t due)
{
    if (isCancelled())
        return false;
    if (!m_list) {
        m_due = due;
        return true;
    }
    // The list may hold the last reference, and the timer must move to its new place.
    retain();
    m_list->removeTimer(this);
    m_due = due;
    const bool added = m_list->addTimer(this);
    m_state |= kRescheduled;
    release();
    return added;
}

void Timer::cancel()
{
    m_state |= kCancelled;
    if (m_list)
        m_list->removeTimer(this);
}

bool Timer::fireIfDue(uint32_t now)
{
    if (isCancelled() || timeIsBefore(now, m_due))
        return false;
    m_state &= uint8_t(~kRescheduled);
    fire(now);
    if (m_interval <= 0 || (m_state & (kCancelled | kRescheduled)))
        return true;
    // Missed periods are skipped, not fired.
    const uint32_t late = now - m_due;
    m_due += (late / uint32_t(m_interval) + 1) * uint32_t(m_interval);
    if (ITimerList* list = m_list) {
        m_list = nullptr;
        scheduleIn(list, this);
    }
    return true;
}

CallbackTimer::CallbackTimer(Callback callback, Object* user, bool retainUser)
    : m_callback(callback)
    , m_user(user)
    , m_retainsUser(retainUser && user)
{
    if (m_retainsUser)
        user->retain();
}

CallbackTimer::~CallbackTimer()
{
    if (m_retainsUser)
        m_user->release();
}

void CallbackTimer::fire(uint32_t now)
{
    if (m_callback)
        m_callback(this, now, m_user);
}

bool timerIsBefore(const Object* a, const Object* b)
{
    if (!b)
        return false;
    if (!a)
        return true;
    const auto* first = static_cast<const Timer*>(a);
    const auto* second = static_cast<const Timer*>(b);
    if (first->dueTime() == second->dueTime())
        return first < second;
    return timeIsBefore(first->dueTime(), second->dueTime());
}

SimpleTimerList::SimpleTimerList()
    : m_timers(timerIsBefore, pointerIsEqual, retainNullable, releaseNullable)
{
}

SimpleTimerList::~SimpleTimerList()
{
    // A timer outliving the list must not reach it through a later cancel.
    m_timers.forEach(
        [](Object* element, void* list) {
            auto* timer = static_cast<Timer*>(element);
            if (timer->m_list == static_cast<ITimerList*>(static_cast<SimpleTimerList*>(list)))
                timer->m_list = nullptr;
            return true;
        },
        this);
}

bool SimpleTimerList::removeTimer(Timer* timer)
{
    if (!timer || !m_timers.removeObject(timer))
        return false;
    timersChanged();
    return true;
}

void SimpleTimerList::removeFirstTimer()
{
    m_timers.removeFirst();
    timersChanged();
}

bool SimpleTimerList::addTimer(Timer* timer)
{
    if (!timer || !m_timers.add(timer))
        return false;
    timersChanged();
    return true;
}

bool scheduleIn(ITimerList* list, Timer* timer)
{
    if (!list || !timer || !list->addTimer(timer))
        return false;
    timer->m_list = list;
    return true;
}

bool scheduleAfter(ITimerList* list, Timer* timer, uint32_t delay)
{
    if (!list || !timer || (timer->list() && timer->list() != list))
        return false;
    const bool hadList = timer->list();
    if (!timer->setDueTime(list->now() + delay))
        return false;
    return hadList || scheduleIn(list, timer);
}

bool schedule(ITimerList* list, Timer* timer, uint32_t delay, int32_t interval)
{
    return timer && timer->setInterval(interval) && scheduleAfter(list, timer, delay);
}

bool rescheduleAfter(Timer* timer, uint32_t delay)
{
    return timer && timer->list() && scheduleAfter(timer->list(), timer, delay);
}

bool firstDueTime(ITimerList* list, uint32_t* due)
{
    Timer* first = list ? list->firstTimer() : nullptr;
    if (!first)
        return false;
    if (due)
        *due = first->dueTime();
    return true;
}

uint32_t sleepTime(ITimerList* list, uint32_t maximum)
{
    uint32_t due = 0;
    if (!firstDueTime(list, &due))
        return maximum;
    const uint32_t now = list->now();
    if (!timeIsBefore(now, due))
        return 0;
    return std::min(maximum, due - now);
}

uint32_t fireDueTimers(ITimerList* list)
{
    if (!list)
        return 0;
    const uint32_t now = list->now();
    uint32_t fired = 0;
    for (Timer* timer = list->firstTimer(); timer && !timeIsBefore(now, timer->dueTime()); timer = list->firstTimer()) {
        timer->retain();
        list->removeFirstTimer();
        ++fired;
        timer->fireIfDue(now);
        timer->release();
    }
    return fired;
}

} // namespace RTMFPUtil
