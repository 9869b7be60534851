#include "api/display/ShaderJobManager.h"

#include "api/display/ShaderJobObject.h"
#include "render/software/SSMIR.h"

#include "vm/core/AvmCore.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/TryFrame.h"

#include "memory/WriteBarrier.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <climits>

namespace ovrik {

namespace {

using render::shaders::ShaderImageDescriptor;
using render::shaders::ShaderPixelFormat;

} // namespace

ShaderJobManager::ShaderJobManager(Gelmo::GC* gc, uint32_t workers)
    : GCRoot(gc, this, sizeof(*this))
{
    const uint32_t wanted = workers ? workers : uint32_t(std::max(1, platform::cpuCount()));
    m_workerCount = std::min(wanted, kMaxWorkers);
    m_allWorkersMask = uint32_t((uint64_t(1) << m_workerCount) - 1);
    for (uint32_t i = 0; i < kMaxWorkers; ++i) {
        m_workers[i].m_manager = this;
        m_workers[i].m_index = i;
    }
}

ShaderJobManager::~ShaderJobManager() { shutdown(); }

void ShaderJobManager::enqueue(ShaderJobObject* job)
{
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        ShaderJobObject** tail = &m_queue;
        while (*tail)
            tail = &(*tail)->m_next;
        Gelmo::GC::writeBarrierRCInfer(tail, job);
    }
    wakeWorkers();
}

void ShaderJobManager::wakeWorkers()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (!m_queue || m_shutDown)
        return;
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        Worker& worker = m_workers[i];
        if (worker.m_busy)
            continue;
        if (!worker.m_thread.isRunning() && !worker.m_thread.start(&workerLoop, &worker))
            continue;
        worker.m_idleEvent.reset();
        worker.m_busy = true;
        worker.m_startEvent.signal();
    }
}

void ShaderJobManager::workerLoop(void* argument)
{
    Worker& worker = *static_cast<Worker*>(argument);
    ShaderJobManager& manager = *worker.m_manager;
    for (;;) {
        if (worker.m_thread.shouldQuit() || worker.m_stop.load(std::memory_order_acquire))
            return;
        worker.m_startEvent.wait(-1);
        if (worker.m_stop.load(std::memory_order_acquire)) {
            worker.m_idleEvent.signal();
            return;
        }
        while (ShaderJobObject* job = manager.nextJobForWorker(worker)) {
            manager.runBand(job, worker.m_index);
            // The job is not touched after this: once every bit is set the main thread
            // may finish it.
            job->m_doneMask.fetch_or(uint32_t(1) << worker.m_index, std::memory_order_acq_rel);
        }
    }
}

ShaderJobObject* ShaderJobManager::nextJobForWorker(Worker& worker)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    const uint32_t bit = uint32_t(1) << worker.m_index;
    for (ShaderJobObject* job = m_queue; job; job = job->m_next) {
        if (!(job->m_doneMask.load(std::memory_order_acquire) & bit))
            return job;
    }
    worker.m_busy = false;
    worker.m_idleEvent.signal();
    return nullptr;
}

void ShaderJobManager::runBand(ShaderJobObject* job, uint32_t index)
{
    const uint64_t height = uint64_t(job->m_runHeight);
    const uint32_t first = uint32_t(index * height / m_workerCount);
    const uint32_t last = uint32_t((index * height + height) / m_workerCount);
    const uint32_t count = last - first;
    if (count == 0)
        return;
    const bool bitmap = job->m_bitmapTarget != nullptr;
    const uint32_t width = uint32_t(job->m_runWidth);
    const uint32_t pixelBytes = job->outputPixelBytes();
    uint8_t* band = job->m_output + size_t(first) * size_t(job->m_stride);

    render::shaders::ShaderImages images = {};
    images[0].width = uint16_t(std::min(width, 65535u));
    images[0].height = uint16_t(std::min<uint64_t>(height, 65535u));
    images[0].format = bitmap ? ShaderImageDescriptor::packFormat(ShaderPixelFormat::Bgra8, 4, uint32_t(job->m_stride))
                              : ShaderImageDescriptor::packFormat(ShaderPixelFormat::Float, job->outputChannels(),
                                                                  uint32_t(job->m_stride));
    images[0].data = band;
    render::shaders::SSMIR* instance =
        render::shaders::createShaderInterpreters(job->m_program->code, &images, false);
    if (!instance)
        return;
    instance->setCancelFlag(&job->m_cancelled);
    // Pixel centres, one pixel a lane: the identity matrix and the sampling offset of
    // half a pixel back.
    const uint32_t whole = width & ~3u;
    if (whole > 0) {
        instance->setProgressCounter(&job->m_rowsDone);
        instance->setCoordinates(1, 0, 0, 1, -0.5f, -0.5f, 0.5f, float(first) + 0.5f);
        render::shaders::ssmirRun(instance, whole, count, 4);
    }
    if (const uint32_t rest = width - whole) {
        instance->image(0).data = band + size_t(whole) * pixelBytes;
        instance->setProgressCounter(whole > 0 ? nullptr : &job->m_rowsDone);
        instance->setCoordinates(1, 0, 0, 1, -0.5f, -0.5f, float(whole) + 0.5f, float(first) + 0.5f);
        render::shaders::ssmirRun(instance, rest, count, rest);
    }
    render::shaders::destroyShaderInterpreters(instance);
}

ShaderJobObject* ShaderJobManager::takeHead()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    ShaderJobObject* job = m_queue;
    if (!job)
        return nullptr;
    // The caller's stack holds the job from here.
    Gelmo::GC::writeBarrierRCInfer(&m_queue, job->m_next);
    Gelmo::GC::clearRC(&job->m_next);
    return job;
}

void ShaderJobManager::serviceFrame()
{
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (!m_queue)
            return;
        for (uint32_t i = 0; i < m_workerCount; ++i)
            m_workers[i].m_idleEvent.reset();
    }
    for (;;) {
        ShaderJobObject* job = nullptr;
        {
            Gelmo::CriticalSectionGuard guard(m_lock);
            if (!m_queue || m_queue->m_doneMask.load(std::memory_order_acquire) != m_allWorkersMask)
                break;
            job = takeHead();
        }
        finishJob(job, true);
    }
    wakeWorkers();
}

void ShaderJobManager::finishAllSynchronously()
{
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        // A worker whose thread never started has nothing to report.
        if (m_workers[i].m_thread.isRunning())
            m_workers[i].m_idleEvent.wait(-1);
    }
    while (ShaderJobObject* job = takeHead())
        finishJob(job, false);
}

void ShaderJobManager::finishJob(ShaderJobObject* job, bool notify)
{
    job->m_rowsDone.store(uint32_t(job->m_height), std::memory_order_relaxed);
    if (job->m_cancelled.load(std::memory_order_relaxed)) {
        job->freeOutput();
        return;
    }
    ScriptObject* bitmap = job->m_bitmapTarget;
    ScriptObject* bytes = job->m_byteArrayTarget;
    ScriptObject* numbers = job->m_vectorTarget;
    if (bitmap) {
        // A bitmap that lost its pixels keeps the job's output and hears nothing.
        if (!job->copyToBitmap())
            return;
    } else if (bytes || numbers) {
        // A target that cannot take the values (too long, a fixed vector) gets nothing.
        TryFrame frame(job->core());
        try {
            if (bytes)
                job->copyToBytes();
            else
                job->copyToNumbers();
        } catch (const ScriptException&) {
            frame.restoreForCatch();
            job->freeOutput();
            return;
        }
    }
    job->freeOutput();
    if (notify && (bitmap || bytes || numbers))
        job->dispatchShaderEvent(job->core()->internConstantString("complete"), false, false, bitmap, bytes, numbers);
}

void ShaderJobManager::shutdown()
{
    if (m_shutDown)
        return;
    Gelmo::RCPtr<ShaderJobObject> detached;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_shutDown = true;
        detached = m_queue;
        Gelmo::GC::clearRC(&m_queue);
        // The workers still on a band stop at its next row.
        for (ShaderJobObject* job = detached; job; job = job->m_next)
            job->m_cancelled.store(1, std::memory_order_relaxed);
    }
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        Worker& worker = m_workers[i];
        if (!worker.m_thread.isRunning())
            continue;
        worker.m_stop.store(true, std::memory_order_release);
        worker.m_startEvent.signal();
        worker.m_thread.stop(uint32_t(INT32_MAX));
    }
    // No worker runs now: the jobs let go of their outputs and of each other.
    while (ShaderJobObject* job = detached) {
        Gelmo::RCPtr<ShaderJobObject> next = job->m_next;
        Gelmo::GC::clearRC(&job->m_next);
        job->freeOutput();
        detached = next;
    }
}

} // namespace ovrik
