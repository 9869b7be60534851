#include "player/host/FramePacer.h"

#include "player/host/CorePlayer.h"

namespace vello {

FramePacer::FramePacer(CorePlayer* player)
    : m_player(player)
{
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
