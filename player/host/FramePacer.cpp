#include "player/host/FramePacer.h"

#include "player/host/CorePlayer.h"

#include <cmath>

namespace vello {

FramePacer::FramePacer(CorePlayer* player)
    : m_player(player)
{
}

void FramePacer::framePacerLoop(PacerPort& port)
{
    if (m_requestingFrames.load(std::memory_order_acquire)) {
        port.requestFrame();
        port.resetWake();
    }
    hostStarted(m_framePeriod.load(std::memory_order_acquire));
    m_warmUpFrames.store(kWarmUpFrames, std::memory_order_release);
    while (!m_pacerQuit.load(std::memory_order_acquire))
        step(port);
    hostStopped();
}

void FramePacer::step(PacerPort& port)
{
    const double now = port.now();
    const double frameDue = m_nextFrameTime.load(std::memory_order_acquire);
    double wait;
    if (m_warmUpFrames.load(std::memory_order_acquire) > 0) {
        m_warmUpFrames.fetch_sub(1, std::memory_order_acq_rel);
        wait = kRefreshPeriod;
    } else {
        // The extra millisecond makes the tick find the frame due.
        wait = frameDue - now + 1;
    }
    const double wakeTime = m_wakeTime.load(std::memory_order_acquire);
    if (wakeTime < frameDue)
        wait = wakeTime - now;
    // This wait uses the deadline up. Only a deadline still in place is cleared: a
    // request for a tick at once made meanwhile stays.
    double expected = wakeTime;
    if (wakeTime > m_tickTime.load(std::memory_order_acquire))
        m_wakeTime.compare_exchange_strong(expected, Gelmo::kNoDeadline, std::memory_order_acq_rel);
    const bool requesting = m_requestingFrames.load(std::memory_order_acquire);
    if (wait > kLongestWait || !requesting)
        wait = kLongestWait;
    if (!m_playerVisible.load(std::memory_order_acquire) && !m_fullRateWhenHidden.load(std::memory_order_acquire))
        wait = port.throttleHiddenWait(now, wait);
    if (wait > 0) {
        port.willWait(wait);
        if (!port.waitForWake(int32_t(std::lround(wait)))) {
            // Signalled: a request for a tick at once goes on to the tick; any other
            // signal only re-plans.
            double atOnce = 0.0;
            if (!m_wakeTime.compare_exchange_strong(atOnce, Gelmo::kNoDeadline, std::memory_order_acq_rel))
                return;
        }
    }
    if (!m_requestingFrames.load(std::memory_order_acquire))
        return;
    const double requested = port.now();
    m_frameRequestTime.store(requested, std::memory_order_release);
    port.requestFrame();
    while (!m_pacerQuit.load(std::memory_order_acquire) && m_requestingFrames.load(std::memory_order_acquire)) {
        if (port.waitForConsumed(kConsumedWaitMs))
            break;
        // A signal of an earlier tick is ignored.
        if (m_frameConsumedTime.load(std::memory_order_acquire) >= requested)
            break;
    }
    // Wake-ups raised during the tick are covered by the next pass's fresh plan.
    port.resetWake();
}

namespace {

// The pacer thread's port: the 64-bit clock, the block's events, the host through the
// block.
class ThreadPort final : public PacerPort {
public:
    explicit ThreadPort(FramePacer& pacer)
        : m_pacer(pacer)
    {
    }

    double now() override { return double(Gelmo::timerMilliseconds64()); }
    bool waitForWake(int32_t milliseconds) override { return m_pacer.m_pacerWake.wait(milliseconds); }
    bool waitForConsumed(int32_t milliseconds) override { return m_pacer.m_frameConsumed.wait(milliseconds); }
    void resetWake() override { m_pacer.m_pacerWake.reset(); }
    void willWait(double milliseconds) override { m_pacer.hostWillWait(milliseconds); }
    void requestFrame() override { m_pacer.requestFrame(); }
    double throttleHiddenWait(double now, double wait) override { return m_pacer.hostThrottleHiddenWait(now, wait); }

private:
    FramePacer& m_pacer;
};

} // namespace

void FramePacer::framePacerThreadEntry(FramePacer& pacer)
{
    ThreadPort port(pacer);
    pacer.framePacerLoop(port);
}

bool FramePacer::requestFrame()
{
    // The lock keeps the player's shutdown from closing the block under a call in
    // progress; the shutdown cancels the call's wait on the main thread before it
    // takes the lock.
    std::lock_guard<std::mutex> guard(m_hostLock);
    if (!m_player || m_pacerQuit.load(std::memory_order_acquire))
        return false;
    m_player->requestFrameOnMainThread(&m_frameConsumed);
    return true;
}

void FramePacer::hostStarted(double framePeriod)
{
    std::lock_guard<std::mutex> guard(m_hostLock);
    if (m_player)
        m_player->framePacerStarted(framePeriod);
}

void FramePacer::hostWillWait(double milliseconds)
{
    std::lock_guard<std::mutex> guard(m_hostLock);
    if (m_player)
        m_player->framePacerWillWait(milliseconds);
}

void FramePacer::hostStopped()
{
    std::lock_guard<std::mutex> guard(m_hostLock);
    if (m_player)
        m_player->framePacerStopped();
}

double FramePacer::hostThrottleHiddenWait(double now, double wait)
{
    std::lock_guard<std::mutex> guard(m_hostLock);
    return m_player ? m_player->framePacing().throttleHiddenWait(now, wait) : wait;
}

void FramePacer::closeHost()
{
    std::lock_guard<std::mutex> guard(m_hostLock);
    m_player = nullptr;
}

namespace {

struct PacerLaunch {
    std::shared_ptr<FramePacer> pacer;
    FramePacer::Body body;
};

void runPacer(void* argument)
{
    // The body's share of the block ends with the body.
    std::unique_ptr<PacerLaunch> launch(static_cast<PacerLaunch*>(argument));
    launch->body(*launch->pacer);
}

} // namespace

bool startFramePacerThread(Gelmo::TSafeThread& thread, const std::shared_ptr<FramePacer>& pacer, FramePacer::Body body)
{
    auto launch = std::make_unique<PacerLaunch>(PacerLaunch{pacer, body});
    if (!thread.start(&runPacer, launch.get()))
        return false;
    launch.release();
    return true;
}

} // namespace vello
