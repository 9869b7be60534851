#include "memory/WorkerPool.h"

#include "memory/HeapEntryRecord.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace Gelmo {

BackgroundThreadManager::BackgroundThreadManager(platform::vmpi_spin_lock_t& lock, int processorCount)
    : m_lock(lock)
{
    const int count = workerCountFor(processorCount);
    // On a single processor a worker would only take turns with the thread that waits
    // for it.
    if (count == 0) {
        m_shuttingDown.store(true, std::memory_order_release);
        return;
    }
    m_workers.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_workers.push_back(std::make_unique<Worker>(*this));
}

BackgroundThreadManager::~BackgroundThreadManager()
{
    shutdown();
}

int BackgroundThreadManager::workerCountFor(int processorCount)
{
    if (processorCount < 2)
        return 0;
    return std::min(processorCount, kMaxWorkers);
}

bool BackgroundThreadManager::Worker::ensureThread()
{
    if (!m_threadStarted)
        m_threadStarted = m_thread.start(&Worker::run, this);
    return m_threadStarted;
}

// A thread the system refuses leaves its worker out of this claim: every worker handed
// out has a thread to run what it is given. After a shutdown no thread is started; the
// claimed workers then run nothing, as workers whose threads ended do.
int BackgroundThreadManager::startThreads(Worker** out, int claimed)
{
    platform::MutexLocker locker(m_startLock);
    if (isShutDown())
        return claimed;
    int kept = 0;
    for (int i = 0; i < claimed; ++i) {
        Worker* worker = out[i];
        if (worker->ensureThread())
            out[kept++] = worker;
        else
            release(*worker);
    }
    return kept;
}

void BackgroundThreadManager::startThreadsAhead(int max, bool includeLast)
{
    const int count = std::min(max, includeLast ? workerCount() : workerCount() - 1);
    if (count <= 0)
        return;
    platform::MutexLocker locker(m_startLock);
    Worker& first = *m_workers[0];
    if (isShutDown() || first.m_threadStarted)
        return;
    m_startAheadCount = count;
    first.ensureThread();
}

// Each start takes the lock on its own, so a claim meanwhile waits for one start at most
// before it starts what it needs itself.
void BackgroundThreadManager::finishStartAhead()
{
    for (int i = 1;; ++i) {
        platform::MutexLocker locker(m_startLock);
        if (i >= m_startAheadCount || isShutDown())
            return;
        m_workers[size_t(i)]->ensureThread();
    }
}

int BackgroundThreadManager::startedThreadCount() const
{
    platform::MutexLocker locker(m_startLock);
    int started = 0;
    for (const auto& worker : m_workers)
        started += worker->m_threadStarted ? 1 : 0;
    return started;
}

int BackgroundThreadManager::takeIdleWorkers(int max, Worker** out, bool includeLast)
{
    if (max <= 0)
        return 0;
    size_t scanned = m_workers.size();
    if (!includeLast && scanned > 0)
        --scanned;

    int taken = 0;
    platform::OSSpinLockLock(&m_lock);
    if (!isShutDown()) {
        for (size_t i = 0; i < scanned && taken < max; ++i) {
            Worker& worker = *m_workers[i];
            if (!worker.isIdle())
                continue;
            if (out) {
                worker.m_released = false;
                worker.m_busy.store(true, std::memory_order_relaxed);
                out[taken] = &worker;
            }
            ++taken;
        }
    }
    platform::OSSpinLockUnlock(&m_lock);
    return out && taken > 0 ? startThreads(out, taken) : taken;
}

void BackgroundThreadManager::release(Worker& worker)
{
    platform::OSSpinLockLock(&m_lock);
    worker.m_busy.store(false, std::memory_order_relaxed);
    worker.m_released = true;
    platform::OSSpinLockUnlock(&m_lock);
}

void BackgroundThreadManager::shutdown()
{
    // Under the lock, so no claim can begin after this point.
    platform::OSSpinLockLock(&m_lock);
    const bool alreadyShuttingDown = m_shuttingDown.exchange(true, std::memory_order_acq_rel);
    platform::OSSpinLockUnlock(&m_lock);
    if (alreadyShuttingDown)
        return;

    // A claim starting threads finishes first; any later one sees the shutdown and
    // starts none. The lock is not held while the workers end: a job may be claiming.
    m_startLock.lock();
    m_startLock.unlock();
    for (const auto& worker : m_workers)
        worker->m_startEvent.signal();
    for (const auto& worker : m_workers)
        worker->m_thread.stop(std::numeric_limits<uint32_t>::max());
}

std::array<std::atomic<BackgroundThreadManager::JobHandler>, BackgroundThreadManager::kJobTypeLimit>&
BackgroundThreadManager::jobHandlers()
{
    static std::array<std::atomic<JobHandler>, kJobTypeLimit> handlers{};
    return handlers;
}

void BackgroundThreadManager::registerJobHandler(int jobType, JobHandler handler)
{
    if (jobType < 0 || jobType >= kJobTypeLimit)
        TARMO_FATAL("job type outside the handler table");
    jobHandlers()[size_t(jobType)].store(handler, std::memory_order_release);
}

BackgroundThreadManager::JobHandler BackgroundThreadManager::jobHandler(int jobType)
{
    if (jobType < 0 || jobType >= kJobTypeLimit)
        return nullptr;
    return jobHandlers()[size_t(jobType)].load(std::memory_order_acquire);
}

void BackgroundThreadManager::Worker::start(int jobType, void* data)
{
    TARMO_ASSERT(!m_released && !m_handler);
    const JobHandler handler = jobHandler(jobType);
    if (!handler) {
        std::fprintf(stderr, "worker pool: no handler for job type %d\n", jobType);
        TARMO_FATAL("a job was started whose type has no handler");
    }
    m_handler = handler;
    m_data = data;
    m_doneEvent.reset();
    m_startEvent.signal();
}

void BackgroundThreadManager::Worker::join()
{
    TARMO_ASSERT(!m_released);
    if (m_handler) {
        while (m_thread.isRunning() && m_busy.load(std::memory_order_acquire))
            m_doneEvent.wait(kJoinWaitMilliseconds);
    }
    m_handler = nullptr;
    m_data = nullptr;
    m_pool.release(*this);
}

void BackgroundThreadManager::Worker::run(void* self)
{
    static_cast<Worker*>(self)->serve();
}

// Every wake ends with the worker reporting done, whether or not it ran anything, so a
// joiner never waits on a worker that shutdown woke.
void BackgroundThreadManager::Worker::serve()
{
    if (this == m_pool.m_workers.front().get())
        m_pool.finishStartAhead();
    while (!m_pool.isShutDown()) {
        m_startEvent.wait(-1);
        if (!m_pool.isShutDown())
            runJob();
        m_busy.store(false, std::memory_order_release);
        m_doneEvent.signal();
    }
}

// An out-of-memory abort inside a job ends that job, not the worker: the worker still
// reports done and stays in the pool.
void BackgroundThreadManager::Worker::runJob()
{
    Gelmo::runEntered([this] { m_handler(m_data); });
}

} // namespace Gelmo
