#include "player/host/BackgroundWorkStandIn.h"

#include "player/core/BackgroundWork.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"

#include <utility>

namespace vello {

namespace {

// The worker's thread type: an ordinary worker.
constexpr int kWorkerThreadType = 0;
// How long the manager's end waits for its idle worker to end.
constexpr uint32_t kWorkerStopMilliseconds = 60'000;

} // namespace

BackgroundWorkStandIn::BackgroundWorkStandIn(ASyncManager& queue, CorePlayer* owner)
    : NetworkASync(queue, owner)
    , m_thread(kWorkerThreadType)
{
    m_thread.start(&BackgroundWorkStandIn::threadMain, this);
}

BackgroundWorkStandIn::~BackgroundWorkStandIn()
{
    // The queue reaps the manager once it is closed and idle: the worker runs no work
    // now, so it ends as soon as it is told to. What is left was abandoned by the close.
    stop();
    m_thread.stop(kWorkerStopMilliseconds);
}

void BackgroundWorkStandIn::threadMain(void* manager)
{
    static_cast<BackgroundWorkStandIn*>(manager)->workerLoop();
}

void BackgroundWorkStandIn::workerLoop()
{
    m_state.enter();
    for (;;) {
        while (m_state.queue.empty() && !m_state.stopping)
            m_state.workAvailable.wait(m_state, Gelmo::Condition::kForever);
        if (m_state.stopping)
            break;
        std::unique_ptr<BackgroundWork> work = std::move(m_state.queue.front());
        m_state.queue.pop_front();
        m_state.current = work.get();
        m_state.leave();
        work->run();
        m_state.enter();
        m_state.current = nullptr;
        if (m_state.stopping) {
            m_state.released.push_back(std::move(work));
        } else {
            m_state.finished.push_back(std::move(work));
            // Posted outside the state's lock, which the queue's shutdown takes under its
            // own. A message that comes after the close goes unread, the work it
            // announces abandoned by the close.
            m_state.leave();
            postMessage(new Completion);
            m_state.enter();
        }
        // Idle once nothing waits: from then on the queue may reap a closed manager.
        if (m_state.queue.empty())
            idle.store(true);
    }
    idle.store(true);
    m_state.leave();
}

void BackgroundWorkStandIn::queueWork(BackgroundWork* work)
{
    std::unique_ptr<BackgroundWork> owned(work);
    {
        Gelmo::CriticalSectionGuard guard(m_state);
        if (!m_state.stopping) {
            idle.store(false);
            m_state.queue.push_back(std::move(owned));
            m_state.workAvailable.broadcast(m_state);
            return;
        }
    }
    owned->abandon();
}

void BackgroundWorkStandIn::handleMessage(Completion&)
{
    for (;;) {
        std::unique_ptr<BackgroundWork> work;
        {
            Gelmo::CriticalSectionGuard guard(m_state);
            if (m_state.finished.empty())
                return;
            work = std::move(m_state.finished.front());
            m_state.finished.pop_front();
        }
        work->complete();
    }
}

void BackgroundWorkStandIn::stop()
{
    Gelmo::CriticalSectionGuard guard(m_state);
    m_state.stopping = true;
    m_state.workAvailable.broadcast(m_state);
}

void BackgroundWorkStandIn::abortWork()
{
    stop();
}

void BackgroundWorkStandIn::close()
{
    std::deque<std::unique_ptr<BackgroundWork>> pending;
    BackgroundWork* running = nullptr;
    {
        Gelmo::CriticalSectionGuard guard(m_state);
        m_state.stopping = true;
        m_state.workAvailable.broadcast(m_state);
        pending = std::move(m_state.finished);
        for (std::unique_ptr<BackgroundWork>& work : m_state.queue)
            pending.push_back(std::move(work));
        m_state.queue.clear();
        // Abandoned below while the worker may still run it; the worker then keeps it
        // in `released` for the manager's end.
        running = m_state.current;
    }
    if (running)
        running->abandon();
    for (std::unique_ptr<BackgroundWork>& work : pending)
        work->abandon();
}

void CorePlayer::queueBackgroundWork(BackgroundWork* work)
{
    vello::queueBackgroundWork(this, work);
}

void queueBackgroundWork(CorePlayer* player, BackgroundWork* work)
{
    BackgroundWorkStandIn*& manager = player->services().m_backgroundWork;
    if (!manager) {
        ASyncManager* queue = player->globals() ? player->globals()->asyncManager : nullptr;
        if (!queue || player->life().m_shutDown) {
            const std::unique_ptr<BackgroundWork> owned(work);
            owned->abandon();
            return;
        }
        // The queue owns its clients.
        manager = new BackgroundWorkStandIn(*queue, player);
    }
    manager->queueWork(work);
}

} // namespace vello
