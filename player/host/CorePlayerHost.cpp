// The player's virtual operations with their own bodies, the frame pacer's start and
// the stand-in tick.
#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"

#include "player/core/CString.h"

#include <cmath>

namespace vello {

void CorePlayer::notifyLifecycle(int value, int kind)
{
    // The kinds are the heap's statuses: 3 aborted, 0 a release request.
    if (kind == int(Gelmo::MemoryStatus::Aborted) || kind == int(Gelmo::MemoryStatus::ReleaseRequest))
        memoryStatusChange(Gelmo::MemoryStatus(value), Gelmo::MemoryStatus(kind));
}

bool CorePlayer::setInputMode(uint8_t mode)
{
    if (mode != 0 && (mode & ~supportedTouchModes()) != 0)
        return false;
    m_inputMode = mode;
    return true;
}

void CorePlayer::postTrustRequest(const char* path, const char* text, bool flag)
{
    if (!m_doActions || !m_doActions->hasPendingActions()) {
        answerTrustRequest(path, text, flag);
        return;
    }
    freeCString(m_trustPath);
    freeCString(m_trustText);
    m_trustPath = duplicateCString(path);
    m_trustText = duplicateCString(text);
    m_trustFlag = flag;
    m_pendingTrustRequest = true;
}

int CorePlayer::viewClientQueryA()
{
    return m_stageViewClient ? m_stageViewClient->queryA() : 1;
}

int CorePlayer::viewClientQueryB()
{
    return m_stageViewClient ? m_stageViewClient->queryB() : 0;
}

void CorePlayer::tick(bool)
{
    if (m_shutDown)
        return;
    // The entry may tear the player down (after an abort): keep what is signalled after.
    const std::shared_ptr<FramePacer> pacer = m_pacer;
    bool consumed = false;
    runPlayerEntry(this, [this, &pacer, &consumed] {
        ++m_ticksRun;
        const double tickTime = double(Gelmo::timerMilliseconds64());
        pacer->m_tickTime.store(tickTime, std::memory_order_release);
        m_framesToAdvance = m_paused ? 0 : 1;
        if (m_tickWork)
            m_tickWork();
        // The frame gate: a frame is due at its time rounded.
        if (m_moviePlaying && tickTime >= std::round(pacer->m_nextFrameTime.load(std::memory_order_acquire))) {
            advanceFrameSchedule();
            // Bitmaps not drawn for long enough may be freed.
            stepBitmapCache();
        }
        if (!pacer->m_requestingFrames.load(std::memory_order_acquire))
            return;
        planNextFrame();
        pacer->m_frameConsumedTime.store(double(Gelmo::timerMilliseconds64()), std::memory_order_release);
        consumed = true;
    });
    if (consumed)
        pacer->m_frameConsumed.signal();
}

bool CorePlayer::startFramePacer(FramePacer::Body body)
{
    if (!m_pacerThread || !m_pacer || m_pacerThread->isRunning())
        return false;
    return startFramePacerThread(*m_pacerThread, m_pacer, body);
}

} // namespace vello
