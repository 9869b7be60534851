// The player's shader job manager: the queue of started jobs, in start order, and a pool
// of up to 16 workers (one per processor) that each compute one horizontal band of every
// job with the software shader interpreter. The main thread finishes the head job once
// every worker has done its band (`serviceFrame`, in the tick's per-frame services),
// copying the result into the target and dispatching the completion event.
//
// The queue and the workers' busy flags are guarded by `m_lock`; a job's done mask and
// row counter are atomics its workers update. Finishing takes the job off the queue
// under the lock and copies and dispatches outside it, so that a completion listener may
// start jobs (even synchronous ones, which wait for the workers) without a deadlock.
//
// A plain object the player owns; it is a root of the collector over itself, so the
// queued jobs it holds counted stay alive however little else refers to them.
#pragma once

#include "player/host/PlayerServices.h"

#include "memory/CriticalSection.h"
#include "memory/GCRoot.h"
#include "memory/TSafeThread.h"
#include "memory/TThreadWait.h"

#include <atomic>
#include <cstdint>

namespace ovrik {

class ShaderJobObject;

class ShaderJobManager final : public vello::ShaderJobService, public Gelmo::GCRoot {
public:
    static constexpr uint32_t kMaxWorkers = 16;
    // The thread type the workers are recorded with.
    static constexpr int kWorkerThreadType = 97;

    // `workers` is the pool's size, at most kMaxWorkers (the processor count by default).
    explicit ShaderJobManager(Gelmo::GC* gc, uint32_t workers = 0);
    ~ShaderJobManager() override;

    // Appends `job` at the tail of the queue and wakes the idle workers.
    void enqueue(ShaderJobObject* job);
    // Waits until every worker has run out of work, then finishes every queued job in
    // order, without events.
    void finishAllSynchronously();

    void serviceFrame() override;
    void shutdown() override;

    uint32_t workerCount() const { return m_workerCount; }
    uint32_t allWorkersMask() const { return m_allWorkersMask; }
    ShaderJobObject* head() const { return m_queue; }

private:
    struct Worker {
        ShaderJobManager* m_manager = nullptr;
        uint32_t m_index = 0;
        std::atomic<bool> m_stop{false};
        bool m_busy = false;
        Gelmo::TSafeThread m_thread{kWorkerThreadType};
        Gelmo::TThreadWait m_startEvent{&m_thread};
        Gelmo::TThreadWait m_idleEvent{&m_thread};
    };

    static void workerLoop(void* worker);
    void wakeWorkers();
    // The first queued job whose band worker `index` has not done; none clears the
    // worker's busy flag and signals it idle.
    ShaderJobObject* nextJobForWorker(Worker& worker);
    void runBand(ShaderJobObject* job, uint32_t index);
    // Takes the head job off the queue (under the lock); null when the queue is empty.
    ShaderJobObject* takeHead();
    void finishJob(ShaderJobObject* job, bool notify);

    // The head of the queue, counted; linked through the jobs' `m_next`.
    ShaderJobObject* m_queue = nullptr;
    Gelmo::CriticalSection m_lock;
    uint32_t m_workerCount = 0;
    uint32_t m_allWorkersMask = 0;
    bool m_shutDown = false;
    Worker m_workers[kMaxWorkers];
};

} // namespace ovrik
