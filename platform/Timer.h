// A one-shot or repeating timer on a run loop.
//
// Fire k of a timer scheduled at s with interval i comes at s + k × i, computed from k
// and the interval in seconds and rounded to the nanosecond, so a repeating timer never
// drifts. A repeating timer that fell behind fires once and moves on to its first point
// after the time of that turn. Nothing fires in the turn that scheduled it: a turn fires
// only the timers that were due when its timer phase began.
#pragma once

#include "platform/Ref.h"

#include <cstdint>
#include <functional>

namespace platform {

class RunLoop;

class Timer final : public Object {
public:
    using Body = std::function<void(Timer&)>;

    // Intervals below this count as this.
    static constexpr double kShortestInterval = 0.0001;

    // Schedules the body on the loop, `seconds` from now. The loop holds the timer, and
    // the timer its body (with what the body captured), until invalidation or a
    // one-shot's fire. Any thread; the body runs on the loop's thread.
    static Ref<Timer> schedule(RunLoop& loop, double seconds, bool repeats, Body body);

    // Stops the timer for good and lets go of its body; safe inside the body itself.
    void invalidate();
    bool isValid() const;
    // The monotonic reading of the next fire.
    uint64_t fireTime() const;
    double interval() const { return m_interval; }
    bool repeats() const { return m_repeats; }

private:
    friend class RunLoop;

    Timer(RunLoop& loop, double seconds, bool repeats, Body body, uint64_t start);

    // Fire k's monotonic reading.
    uint64_t pointAt(uint64_t k) const;
    // Runs the body when due at the turn's time (loop thread, loop unlocked).
    void fire(uint64_t turnTime);

    RunLoop* m_loop;
    const double m_interval;
    const bool m_repeats;
    const uint64_t m_start;
    // Guarded by the loop's mutex.
    Body m_body;
    uint64_t m_fireIndex = 1;
    uint64_t m_fireTime;
    bool m_valid = true;
};

} // namespace platform
