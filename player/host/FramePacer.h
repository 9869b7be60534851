// What the frame-pacing thread shares with its player, and the pacer's loop.
//
// The pacer thread may outlive the wait its player's shutdown gives it (a body blocked
// somewhere the stop cannot reach). So everything the body reads and writes (the two
// events, the quit and request flags, the frame-timing state) lives in this block,
// which the player and the body hold together and the last of the two frees. The body
// reaches the player's host only through the block's host calls, which the player's
// shutdown closes: a body that runs on after its player is gone touches no freed memory.
//
// The pacer only computes waits and asks the host for ticks. Each pass of its loop is
// one call of `step`, whose clock reading, two waits and host calls go through a
// `PacerPort`: the thread's port reads the 64-bit clock and waits on the two events;
// tests drive the same pass with a virtual clock and scripted waits.
#pragma once

#include "memory/CriticalSection.h"
#include "memory/RuntimeClocks.h"
#include "memory/TSafeThread.h"
#include "memory/TThreadWait.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vello {

class CorePlayer;

// One pass's view of the world.
class PacerPort {
public:
    // A fresh reading of the millisecond clock.
    virtual double now() = 0;
    // Waits on the wake event / the frame-consumed event; true only when the time ran
    // out without a signal.
    virtual bool waitForWake(int32_t milliseconds) = 0;
    virtual bool waitForConsumed(int32_t milliseconds) = 0;
    // Clears a pending signal of the wake event.
    virtual void resetWake() = 0;
    // The host's operations.
    virtual void willWait(double milliseconds) = 0;
    virtual void requestFrame() = 0;
    // The wait stretched for a hidden player.
    virtual double throttleHiddenWait(double now, double wait) = 0;

protected:
    ~PacerPort() = default;
};

class FramePacer {
public:
    // The thread type of the pacer.
    static constexpr int kThreadType = 121;
    // How long shutdown waits for the pacer thread.
    static constexpr uint32_t kStopMilliseconds = 2000;
    // The 60 Hz display refresh and its inverse factor.
    static constexpr double kRefreshPeriod = 16.666666666666668;
    static constexpr double kRefreshFactor = 0.06;
    // The first waits after every start of the frame timer, at the refresh rate.
    static constexpr int32_t kWarmUpFrames = 30;
    // The longest single wait, and the slice of a wait for an outstanding tick.
    static constexpr double kLongestWait = 1000.0;
    static constexpr int32_t kConsumedWaitMs = 1000;

    // The body run on the pacer thread; it returns when `m_pacerQuit` is set.
    using Body = void (*)(FramePacer& pacer);

    explicit FramePacer(CorePlayer* player);
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // The refresh boundary after `t` and the one at or before it.
    static double nextRefreshBoundary(double t)
    {
        return double(uint32_t((t + kRefreshPeriod) * kRefreshFactor)) * kRefreshPeriod;
    }
    static double refreshBoundaryAtOrBefore(double t) { return double(uint32_t(t * kRefreshFactor)) * kRefreshPeriod; }

    // Asks for a tick as soon as possible; any thread.
    void signalWakeUp()
    {
        m_wakeTime.store(0.0, std::memory_order_release);
        m_pacerWake.signal();
    }

    // The pacer loop: an immediate tick when frames are already wanted, the host's
    // start notice and a warm-up, passes until told to quit, the host's stop notice.
    void framePacerLoop(PacerPort& port);
    // One pass: plans the wait, waits, and when frames are wanted and the wait ended
    // (or was cut short by `signalWakeUp`) asks for one tick and waits for it to be
    // consumed, at most 1000 ms at a time.
    void step(PacerPort& port);

    // The pacer thread's body: the loop on the real clock and events.
    static void framePacerThreadEntry(FramePacer& pacer);

    // Pacer thread: asks the player's host to run one tick on the main thread and
    // returns when it ran or was cancelled. False, without calling the host, once the
    // pacer was told to quit or its player has closed the block.
    bool requestFrame();
    // Pacer thread: the host's notices and the hidden-player throttle, while the
    // player is there (the throttle answers the wait unchanged without it).
    void hostStarted(double framePeriod);
    void hostWillWait(double milliseconds);
    void hostStopped();
    double hostThrottleHiddenWait(double now, double wait);

    // Main thread, at the player's shutdown: no host call starts any more; waits for
    // one in progress (the host has cancelled its wait on the main thread first).
    void closeHost();

    // Wakes a pacer waiting on either event.
    void signalBoth()
    {
        m_frameConsumed.signal();
        m_pacerWake.signal();
    }

    Gelmo::TThreadWait m_pacerWake;
    Gelmo::TThreadWait m_frameConsumed;

    // Shared with the main thread without a lock: each is read and written whole, and
    // every change that matters is followed by a signal of one of the events.
    std::atomic<bool> m_pacerQuit{false};
    std::atomic<bool> m_requestingFrames{false};
    std::atomic<bool> m_playerVisible{true};
    // The player-wide FullFramerateWhenInvisible setting.
    std::atomic<bool> m_fullRateWhenHidden{false};
    std::atomic<int32_t> m_warmUpFrames{0};
    // The root movie's frame period, for the host's start notice.
    std::atomic<double> m_framePeriod{0.0};
    // When the next frame is due: the pacer's target and the tick's frame gate.
    std::atomic<double> m_nextFrameTime{0.0};
    // The earliest deadline of other services; kNoDeadline: none; 0: a tick at once.
    std::atomic<double> m_wakeTime{0.0};
    // The clock reading at the start of the current (or last) tick.
    std::atomic<double> m_tickTime{0.0};
    std::atomic<double> m_frameRequestTime{0.0};
    std::atomic<double> m_frameConsumedTime{0.0};
    std::atomic<double> m_lastAudioActivity{0.0};
    std::atomic<double> m_lastLocalConnectionActivity{0.0};
    std::atomic<double> m_lastCameraActivity{0.0};

    // Held around the stream queries made for pacing and the older engine's interval
    // registration.
    Gelmo::TMutex m_pacingLock;

private:
    std::mutex m_hostLock;
    // Null once the player closed the block.
    CorePlayer* m_player;
};

// Starts `body` on `thread` with a share of `pacer`, which the body keeps until it
// returns. False when the thread could not start (the share is dropped).
bool startFramePacerThread(Gelmo::TSafeThread& thread, const std::shared_ptr<FramePacer>& pacer, FramePacer::Body body);

} // namespace vello
