#include "platform/Timer.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

double effectiveInterval(double seconds)
{
    // NaN and negative delays land here too.
    return seconds >= Timer::kShortestInterval ? seconds : Timer::kShortestInterval;
}

} // namespace

Timer::Timer(RunLoop& loop, double seconds, bool repeats, Body body, uint64_t start)
    : m_loop(&loop)
    , m_interval(effectiveInterval(seconds))
    , m_repeats(repeats)
    , m_start(start)
    , m_body(std::move(body))
    , m_fireTime(pointAt(1))
{
}

Ref<Timer> Timer::schedule(RunLoop& loop, double seconds, bool repeats, Body body)
{
    Ref<Timer> timer(new Timer(loop, seconds, repeats, std::move(body), monotonicNanoseconds()));
    loop.addTimer(timer);
    // A loop asleep until an earlier deadline must look again.
    if (!loop.isLoopThread())
        loop.wake();
    return timer;
}

uint64_t Timer::pointAt(uint64_t k) const
{
    return m_start + uint64_t(std::llround(double(k) * m_interval * 1e9));
}

void Timer::invalidate()
{
    const Ref<Timer> keepAlive(this);
    Body body;
    Ref<Timer> held;
    if (!m_loop) {
        body = std::move(m_body);
        m_valid = false;
        return;
    }
    MutexLocker locker(m_loop->m_mutex);
    m_valid = false;
    body = std::move(m_body);
    held = m_loop->takeTimer(this);
    // The lock is released before `body` and `held`: what the body captured may post.
    // Locals die in reverse order, so the locker goes first.
}

bool Timer::isValid() const
{
    if (!m_loop)
        return false;
    MutexLocker locker(m_loop->m_mutex);
    return m_valid;
}

uint64_t Timer::fireTime() const
{
    if (!m_loop)
        return m_fireTime;
    MutexLocker locker(m_loop->m_mutex);
    return m_fireTime;
}

void Timer::fire(uint64_t turnTime)
{
    Body body;
    {
        MutexLocker locker(m_loop->m_mutex);
        if (!m_valid || m_fireTime > turnTime)
            return;
        body = std::move(m_body);
    }
    body(*this);

    Ref<Timer> held;
    if (!m_loop)
        return;
    MutexLocker locker(m_loop->m_mutex);
    if (m_repeats && m_valid) {
        m_body = std::move(body);
        // The first point after the turn's time: a timer that fell behind fired once.
        uint64_t k = m_fireIndex + 1;
        if (turnTime >= m_start) {
            const double elapsed = double(turnTime - m_start) / 1e9;
            k = std::max(k, uint64_t(std::floor(elapsed / m_interval)));
        }
        while (pointAt(k) <= turnTime)
            ++k;
        m_fireIndex = k;
        m_fireTime = pointAt(k);
        return;
    }
    m_valid = false;
    held = m_loop->takeTimer(this);
}

} // namespace platform
