// The timers of the peer-to-peer stack and the list that keeps them by due time.
//
// Times are unsigned 32-bit values of a list's clock (the endpoint's counts milliseconds)
// and are compared by the sign of their difference, so the clock may wrap: a is before b
// when a - b, taken as signed, is negative.
//
// A timer is idle (no list), scheduled (in a list that holds a reference to it) or
// cancelled, which is final. It keeps a back-reference to the list it was last scheduled
// in, uncounted and left set when the list drops it, so that a fired one-shot timer can be
// re-armed in the same list. A list clears the back-references of the timers it still
// holds when it is destroyed.
//
// A pass over the due timers reads the clock once and fires them in due order, equal due
// times in address order; a timer a callback schedules at or before that time fires in
// the same pass, while a repeating timer's next due time is always after it.
#pragma once

#include "net/rtmfp/util/Object.h"
#include "net/rtmfp/util/SortedCollection.h"

#include <cstdint>

namespace RTMFPUtil {

class ITimerList;

// a before b on a wrapping clock.
inline bool timeIsBefore(uint32_t a, uint32_t b)
{
    return int32_t(a - b) < 0;
}

class Timer : public Object {
public:
    Timer() = default;

    // What firing does; a plain timer does nothing.
    virtual void fire(uint32_t now) {}

    uint32_t dueTime() const { return m_due; }
    int32_t interval() const { return m_interval; }
    ITimerList* list() const { return m_list; }
    bool isCancelled() const { return m_state & kCancelled; }

    // 0 for a negative period or a cancelled timer; 0 or less fires once.
    bool setInterval(int32_t interval);
    // 0 when cancelled; a listed timer moves to its new place (the result of re-adding).
    bool setDueTime(uint32_t due);
    // Final: the timer leaves its list and refuses new due times and periods.
    void cancel();
    bool isDue(uint32_t now) const { return !timeIsBefore(now, m_due); }

private:
    enum StateBit : uint8_t { kCancelled = 1, kRescheduled = 2 };

    friend bool scheduleIn(ITimerList* list, Timer* timer);
    friend uint32_t fireDueTimers(ITimerList* list);
    friend class SimpleTimerList;
    bool fireIfDue(uint32_t now);

    uint32_t m_due = 0;
    int32_t m_interval = 0;
    ITimerList* m_list = nullptr;
    uint8_t m_state = 0;
};

class CallbackTimer : public Timer {
public:
    using Callback = void (*)(Timer* timer, uint32_t now, Object* user);

    // With retainUser a non-null user is held until the timer is destroyed.
    CallbackTimer(Callback callback, Object* user, bool retainUser);
    ~CallbackTimer() override;

    void fire(uint32_t now) override;

    Object* user() const { return m_user; }

private:
    Callback m_callback;
    Object* m_user;
    bool m_retainsUser;
};

class ITimerList {
public:
    virtual ~ITimerList() = default;

    // After the timers or the first due time may have changed.
    virtual void timersChanged() {}
    // 1 when that very timer was listed.
    virtual bool removeTimer(Timer* timer) = 0;
    virtual uint32_t now() = 0;
    virtual Timer* firstTimer() = 0;
    virtual void removeFirstTimer() = 0;
    virtual bool addTimer(Timer* timer) = 0;
};

// Due order, equal due times by address; nothing is before null.
bool timerIsBefore(const Object* a, const Object* b);

// The timers in due order, each held by a reference. A subclass supplies the clock.
class SimpleTimerList : public Object, public ITimerList {
public:
    SimpleTimerList();
    ~SimpleTimerList() override;

    // Each calls timersChanged when it changed something (removeFirstTimer always).
    bool removeTimer(Timer* timer) override;
    Timer* firstTimer() override { return static_cast<Timer*>(m_timers.firstObject()); }
    void removeFirstTimer() override;
    bool addTimer(Timer* timer) override;

    uint32_t timerCount() const { return m_timers.count(); }

private:
    SortedCollection m_timers;
};

// Adds the timer to the list it then belongs to.
bool scheduleIn(ITimerList* list, Timer* timer);
// Due `delay` after the list's now; 0 for a timer that belongs to another list.
bool scheduleAfter(ITimerList* list, Timer* timer, uint32_t delay);
// With a new period first.
bool schedule(ITimerList* list, Timer* timer, uint32_t delay, int32_t interval);
// In the timer's own list; 0 when it has none.
bool rescheduleAfter(Timer* timer, uint32_t delay);
// 0 when the list is empty.
bool firstDueTime(ITimerList* list, uint32_t* due);
// How long the list's owner may sleep: at most `maximum`, 0 when a timer is due.
uint32_t sleepTime(ITimerList* list, uint32_t maximum);
// Fires what is due at the list's now; the number of timers taken.
uint32_t fireDueTimers(ITimerList* list);

} // namespace RTMFPUtil
