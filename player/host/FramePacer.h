// What the frame-pacing thread shares with its player.
//
// The pacer thread may outlive the wait its player's shutdown gives it (a body blocked
// somewhere the stop cannot reach). So everything the body reads and writes (the two
// events, the quit and request flags, the frame-timing state) lives in this block,
// which the player and the body hold together and the last of the two frees. The body
// reaches the player's host only through `requestFrame`, which the player's shutdown
// closes: a body that runs on after its player is gone touches no freed memory.
#pragma once

#include "memory/CriticalSection.h"
#include "memory/TSafeThread.h"
#include "memory/TThreadWait.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vello {

class CorePlayer;

class FramePacer {
public:
    // The thread type of the pacer.
    static constexpr int kThreadType = 121;
    // How long shutdown waits for the pacer thread.
    static constexpr uint32_t kStopMilliseconds = 2000;
    // No deadline.
    static constexpr double kNoWakeTime = 4294967295.0;

    // The body run on the pacer thread; it returns when `m_pacerQuit` is set.
    using Body = void (*)(FramePacer& pacer);

    explicit FramePacer(CorePlayer* player);
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // Pacer thread: asks the player's host to run one tick on the main thread and
    // returns when it ran or was cancelled. False, without calling the host, once the
    // pacer was told to quit or its player has closed the block.
    bool requestFrame();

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
    std::atomic<bool> m_pacerQuit{false};
    std::atomic<bool> m_requestingFrames{false};
    std::atomic<bool> m_playerVisible{true};
    std::atomic<int32_t> m_warmUpFrames{0};

    // The frame-timing state shared with the main thread: under `m_pacingLock`.
    Gelmo::TMutex m_pacingLock;
    double m_wakeTime = 0.0;
    double m_frameRequestTime = 0.0;
    double m_frameConsumedTime = 0.0;
    double m_requestedWakeTime = -1.0;
    double m_lastAudioActivity = 0.0;
    double m_lastLocalConnectionActivity = 0.0;
    double m_lastCameraActivity = 0.0;
    bool m_hasStreamDeadline = false;

private:
    std::mutex m_hostLock;
    // Null once the player closed the block.
    CorePlayer* m_player;
};

// Starts `body` on `thread` with a share of `pacer`, which the body keeps until it
// returns. False when the thread could not start (the share is dropped).
bool startFramePacerThread(Gelmo::TSafeThread& thread, const std::shared_ptr<FramePacer>& pacer, FramePacer::Body body);

} // namespace vello
