// The worker pool: one background thread per processor that renders bands and filters
// pixels alongside the thread that asks for them. A worker's thread starts the first time
// the worker is claimed, so a process whose work never splits starts none of them, or
// earlier when the owner knows work will split and asks for the threads ahead.
//
// A caller claims idle workers, starts each on one job, does its own share of the work
// and then joins every worker it started; nothing of a job outlives its join. Workers
// are claimed and released under the spin lock of the object that owns the pool (the
// same lock that guards canvas locks), so claiming never sleeps.
//
// Jobs are dispatched by type through a process-wide table of handlers: the subsystems
// that hand work to the pool register their own job types, and the pool knows none of
// them.
#pragma once

#include "memory/TSafeThread.h"
#include "memory/TThreadWait.h"
#include "platform/Mutex.h"
#include "platform/SpinLock.h"
#include "platform/SystemInfo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Gelmo {

class BackgroundThreadManager {
public:
    // Runs one job on a worker thread; `data` is the caller's job record.
    using JobHandler = void (*)(void* data);

    // Job types are small integers below this limit.
    static constexpr int kJobTypeLimit = 16;
    // A pool never has more workers than this, however many processors there are.
    static constexpr int kMaxWorkers = 16;
    // How long a join waits on the done event before it looks at the worker again.
    static constexpr int32_t kJoinWaitMilliseconds = 100;

    class Worker {
    public:
        explicit Worker(BackgroundThreadManager& pool)
            : m_pool(pool)
        {
        }

        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;

        // Hands a claimed worker its job: stores its handler and record, resets the
        // done event and wakes the worker. The type must have a registered handler; a
        // job nobody can run is a wiring fault and ends the process here, on the
        // caller's thread, rather than losing the caller's work without a trace.
        void start(int jobType, void* data);

        // Waits, in steps of kJoinWaitMilliseconds, while the worker's thread runs and
        // its job is unfinished, then gives the worker back to the pool. A claimed
        // worker that was never started is given back at once.
        void join();

    private:
        friend class BackgroundThreadManager;

        static void run(void* self);
        void serve();
        void runJob();

        // Under the pool's spin lock.
        bool isIdle() const { return m_released && !m_busy.load(std::memory_order_acquire); }
        // Starts the thread on the worker's first claim; false when the system refuses
        // it. Under the pool's start lock.
        bool ensureThread();

        BackgroundThreadManager& m_pool;
        TSafeThread m_thread;
        TThreadWait m_startEvent{&m_thread};
        TThreadWait m_doneEvent{&m_thread};
        // Set when the worker is claimed, cleared by the worker thread when the job is
        // done; its release store publishes the job's effects to the joiner.
        std::atomic<bool> m_busy{false};
        // Whether the worker is back in the pool. Claiming clears it, joining sets it;
        // both under the pool's spin lock.
        bool m_released = true;
        // The job handed over by start, its type already resolved to the handler on the
        // caller's thread. The join clears it again, so it knows whether a job was
        // started.
        JobHandler m_handler = nullptr;
        void* m_data = nullptr;
        // Whether the thread was started; written by the one claimer holding the
        // worker, under the pool's start lock.
        bool m_threadStarted = false;
    };

    // One worker per processor, at most kMaxWorkers, none of whose threads runs yet; with
    // fewer than 2 processors the pool is created shut down, without workers. `lock`
    // belongs to the pool's owner and must outlive the pool.
    explicit BackgroundThreadManager(platform::vmpi_spin_lock_t& lock, int processorCount = platform::cpuCount());
    // Shuts the pool down.
    ~BackgroundThreadManager();

    BackgroundThreadManager(const BackgroundThreadManager&) = delete;
    BackgroundThreadManager& operator=(const BackgroundThreadManager&) = delete;

    // The number of workers a pool gets on a machine with that many processors.
    static int workerCountFor(int processorCount);

    // Claims up to `max` idle workers in one pass under the spin lock and stores them in
    // `out`, in pool order; answers how many. A claimed worker whose thread has not run
    // yet has it started here, outside the spin lock; one the system refuses a thread is
    // given back and left out (a later claim tries again). The last worker is left out unless
    // `includeLast` is set: with the calling thread doing a share of its own, a request
    // that leaves it out never runs more threads than there are processors. With a null
    // `out` nothing is claimed: the answer is how many could have been. 0 once the pool
    // is shut down.
    int takeIdleWorkers(int max, Worker** out, bool includeLast);

    // Starts the threads of the workers that a claim of `max` idle workers with the same
    // `includeLast` would take from a pool at rest, before they are claimed, without
    // making the caller wait for them: the caller starts the first worker's thread,
    // which starts the others before it serves. Making a thread costs its maker a good
    // part of the time the thread takes to make; a caller that knows a claim will come
    // spends that beside its own work rather than in the claim. Claims and their answers
    // are the same as without: a claim that comes first starts what is still unstarted
    // itself. Does nothing once the first worker's thread was started or the pool is
    // shut down.
    void startThreadsAhead(int max, bool includeLast);

    // Wakes every worker without running its job, waits for each thread to end and
    // refuses further claims. A job already running is waited for, since its worker
    // and record must outlive it. Shutting down twice does nothing more.
    void shutdown();

    bool isShutDown() const { return m_shuttingDown.load(std::memory_order_acquire); }
    int workerCount() const { return int(m_workers.size()); }
    // Workers whose threads were started (tests).
    int startedThreadCount() const;

    // Registers the handler of a job type for every pool of the process, replacing the
    // previous one; null removes it. Register before any job of the type is started.
    static void registerJobHandler(int jobType, JobHandler handler);
    static JobHandler jobHandler(int jobType);

private:
    // Starts the threads of the claimed workers that have none yet, dropping those the
    // system refuses from `out`; answers how many are left.
    int startThreads(Worker** out, int claimed);
    // On the first worker's thread, before it serves: the rest of an ahead start.
    void finishStartAhead();
    void release(Worker& worker);

    static std::array<std::atomic<JobHandler>, kJobTypeLimit>& jobHandlers();

    platform::vmpi_spin_lock_t& m_lock;
    // Orders thread starts against the shutdown's stops; never taken under the spin lock.
    mutable platform::Mutex m_startLock;
    std::atomic<bool> m_shuttingDown{false};
    // How many workers an ahead start covers, the first one included; under the start
    // lock.
    int m_startAheadCount = 0;
    // Every worker, started or not; each stays in place until the pool dies.
    std::vector<std::unique_ptr<Worker>> m_workers;
};

// The pool's operations under the names the renderer uses.
inline int takeIdleWorkers(BackgroundThreadManager* pool, int max, BackgroundThreadManager::Worker** out,
                           int includeLast)
{
    return pool->takeIdleWorkers(max, out, includeLast != 0);
}

inline void startWorker(BackgroundThreadManager::Worker* worker, int jobType, void* data)
{
    worker->start(jobType, data);
}

inline void joinWorker(BackgroundThreadManager::Worker* worker)
{
    worker->join();
}

// The same operations under the names the bitmap code uses.
namespace JobPool {

inline int takeIdleWorkers(BackgroundThreadManager* pool, int max, BackgroundThreadManager::Worker** out,
                           int includeLast)
{
    return Gelmo::takeIdleWorkers(pool, max, out, includeLast);
}

inline void startJob(BackgroundThreadManager::Worker* worker, int jobType, void* data)
{
    startWorker(worker, jobType, data);
}

inline void waitForJob(BackgroundThreadManager::Worker* worker)
{
    joinWorker(worker);
}

} // namespace JobPool

} // namespace Gelmo
