#include "storage/background/BackgroundWorkManager.h"

#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerStandIns.h"

namespace vello {

// ---- The worker's services.

BackgroundServicesImpl::BackgroundServicesImpl(BackgroundWorkManager* manager)
    : m_manager(manager)
{
}

BackgroundServicesImpl::~BackgroundServicesImpl() = default;

CTFileManager* BackgroundServicesImpl::getFileManager()
{
    if (!m_fileManager)
        m_fileManager = std::make_unique<CTFileManager>();
    return m_fileManager.get();
}

// ---- The queue.

void BackgroundWorkManager::State::append(BackgroundWork* work)
{
    work->next = nullptr;
    if (last)
        last->next = work;
    else
        first = work;
    last = work;
}

BackgroundWork* BackgroundWorkManager::State::takeFirst()
{
    BackgroundWork* const work = first;
    if (!work)
        return nullptr;
    first = work->next;
    work->next = nullptr;
    if (!first)
        last = nullptr;
    return work;
}

void BackgroundWorkManager::deleteChain(BackgroundWork* work)
{
    while (work) {
        std::unique_ptr<BackgroundWork> owned(work);
        work = work->next;
    }
}

// ---- Life.

BackgroundWorkManager::BackgroundWorkManager(CorePlayer* player)
    : NetworkASync(player)
{
}

BackgroundWorkManager::BackgroundWorkManager(ASyncManager& queue, CorePlayer* player)
    : NetworkASync(queue, player)
{
}

BackgroundWorkManager::~BackgroundWorkManager()
{
    // The thread first, as its own destructor would end it: the sweep deletes a manager
    // only once its worker has ended, so this returns at once then.
    m_thread.stop(Gelmo::TSafeThread::kDestroyStopMilliseconds);
    BackgroundWork* const waiting = m_monitor.first;
    m_monitor.first = m_monitor.last = nullptr;
    deleteChain(waiting);
}

void BackgroundWorkManager::startThread()
{
    idle.store(false);
    // A thread the system refuses leaves the manager finished, so that the sweep can
    // take it once it is closed; its works wait for the stop.
    if (!m_thread.start(&BackgroundWorkManager::threadMain, this))
        idle.store(true);
}

void BackgroundWorkManager::threadMain(void* manager)
{
    auto* const self = static_cast<BackgroundWorkManager*>(manager);
    self->workerLoop();
    // The last touch: from here on the sweep may delete the manager.
    self->idle.store(true);
}

// ---- The worker.

void BackgroundWorkManager::workerLoop()
{
    BackgroundServicesImpl services(this);
    m_monitor.enter();
    for (;;) {
        while (!m_monitor.first && !m_monitor.stopping)
            waitForNextWork();
        m_monitor.timedOut = false;
        BackgroundWork* const work = m_monitor.takeFirst();
        if (!work)
            break;
        m_monitor.current = work;
        m_monitor.leave();

        work->run(services);

        m_monitor.enter();
        m_monitor.current = nullptr;
        ++m_monitor.completionsPending;
        m_monitor.leave();
        // After the monitor: the queue's shutdown takes the monitor through its stop
        // requests, and a closed manager drops the message with the work.
        postMessage(new CompletionMessage(work));
        m_monitor.enter();
    }
    m_monitor.leave();
    workerExiting();
}

void BackgroundWorkManager::waitForNextWork()
{
    beforeWait(m_monitor);
    const uint32_t limit = m_idleTimeoutMs == kNoIdleTimeout ? Gelmo::Condition::kForever : uint32_t(m_idleTimeoutMs);
    const bool woken = m_monitor.workAvailable.wait(m_monitor, limit);
    if (woken) {
        // A broadcast, a spurious wake-up or a failed wait alike.
        m_monitor.timedOut = false;
        return;
    }
    m_monitor.timedOut = true;
    // One time-out per idle stretch with nothing on its way to the main thread: a
    // completion still undelivered may queue more work.
    if (!m_monitor.first && !m_monitor.stopping && m_monitor.completionsPending == 0)
        postMessage(new TimeoutMessage);
}

// ---- The main thread.

void BackgroundWorkManager::queueWork(BackgroundWork* work)
{
    Gelmo::CriticalSectionGuard guard(m_monitor);
    const bool wasEmpty = !m_monitor.first;
    m_monitor.append(work);
    if (wasEmpty)
        m_monitor.workAvailable.broadcast(m_monitor);
}

bool BackgroundWorkManager::isQueueEmpty()
{
    Gelmo::CriticalSectionGuard guard(m_monitor);
    return !m_monitor.first;
}

void BackgroundWorkManager::wakeWorker()
{
    Gelmo::CriticalSectionGuard guard(m_monitor);
    m_monitor.workAvailable.broadcast(m_monitor);
}

void BackgroundWorkManager::setIdleTimeoutMsForTesting(int32_t milliseconds)
{
    Gelmo::CriticalSectionGuard guard(m_monitor);
    m_idleTimeoutMs = milliseconds;
    m_monitor.workAvailable.broadcast(m_monitor);
}

void BackgroundWorkManager::waitForWorker()
{
    while (m_thread.isRunning())
        m_thread.stop(kWorkerStopMs);
}

void BackgroundWorkManager::onCompletion(CompletionMessage& message)
{
    {
        Gelmo::CriticalSectionGuard guard(m_monitor);
        --m_monitor.completionsPending;
    }
    if (message.work)
        message.work->complete(player);
}

void BackgroundWorkManager::onTimeout(TimeoutMessage&)
{
    bool stillIdle = false;
    {
        Gelmo::CriticalSectionGuard guard(m_monitor);
        // A time-out delivered late may find a completion posted after it: the work that
        // ran meanwhile still completes, and a later time-out ends the manager.
        stillIdle = m_monitor.timedOut && !m_monitor.first && m_monitor.completionsPending == 0;
    }
    if (stillIdle)
        shutdown();
}

void BackgroundWorkManager::shutdown()
{
    closed.store(true);
    onClosed();
    stop();
}

void BackgroundWorkManager::stop()
{
    if (player && player->globals() && player->globals()->backgroundWork == this)
        player->globals()->backgroundWork = nullptr;
    Gelmo::CriticalSectionGuard guard(m_monitor);
    if (m_monitor.current)
        m_monitor.current->cancel();
    BackgroundWork* waiting = m_monitor.first;
    m_monitor.first = m_monitor.last = nullptr;
    while (waiting) {
        std::unique_ptr<BackgroundWork> work(waiting);
        waiting = waiting->next;
        work->cancel();
    }
    m_monitor.stopping = true;
    m_monitor.workAvailable.broadcast(m_monitor);
}

// ---- The entry of the player's works.

BackgroundWorkManager* getBackgroundWorkManager(CorePlayer* player)
{
    CoreGlobals* const globals = player ? player->globals() : nullptr;
    if (!globals || !globals->asyncManager || player->life().m_shutDown)
        return nullptr;
    if (!globals->backgroundWork) {
        // The message queue owns its clients: its sweep deletes the manager once stopped.
        auto* const manager = new BackgroundWorkManager(*globals->asyncManager, player);
        globals->backgroundWork = manager;
        manager->startThread();
    }
    return globals->backgroundWork;
}

void queueBackgroundWork(BackgroundWork* work, CorePlayer* player)
{
    if (BackgroundWorkManager* manager = getBackgroundWorkManager(player)) {
        manager->queueWork(work);
        return;
    }
    // A player without a queue, or one that has shut down, would never run it.
    const std::unique_ptr<BackgroundWork> owned(work);
    owned->cancel();
}

void CorePlayer::queueBackgroundWork(BackgroundWork* work)
{
    vello::queueBackgroundWork(work, this);
}

} // namespace vello
