#include "player/sound/PlatformSoundMix.h"

#include "media/audio/SSound.h"

#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vello {

void* PlatformSoundMix::operator new(size_t size)
{
    return Gelmo::systemAlloc(size, Gelmo::AllocFlags::Zero);
}

void PlatformSoundMix::operator delete(void* block)
{
    Gelmo::systemFree(block);
}

PlatformSoundMix::PlatformSoundMix(Gelmo::CriticalSection& soundLock, platform::AudioOutput& output)
    : CoreSoundMix(soundLock)
    , m_output(output)
{
    uint32_t format = 0;
    int32_t bufferCount = 4;
    int32_t bufferBytes = 4'096;
    init(format, bufferCount, bufferBytes);
    setOutputShape(format, bufferCount, bufferBytes);
}

PlatformSoundMix::~PlatformSoundMix()
{
    closeQueue();
}

void PlatformSoundMix::init(uint32_t& format, int32_t& bufferCount, int32_t& bufferBytes)
{
    format = (format & media::kSoundFormatMask) | media::kOutputFormatBits;
    bufferCount = 2;
    bufferBytes = kQueueBufferBytes;
    m_queueBufferSize = kQueueBufferBytes;
    m_started.store(false, std::memory_order_release);
    m_volume = -1.0f;
    m_privateLock = std::make_unique<Gelmo::CriticalSection>();
}

bool PlatformSoundMix::openQueue(uint32_t /*format*/)
{
    {
        Gelmo::CriticalSectionGuard guard(soundLock());
        for (int32_t i = 0; i < kPoolBuffers; ++i)
            nextChannelBuffer();
        resetChannelBuffers();
        m_queueBufferSize = kQueueBufferBytes;
        m_queueBufferState[0] = -1;
        m_queueBufferState[1] = -2;
        m_inFlightCount = 0;
    }
    // Not under the sound lock: a device may hold its own lock around the callback,
    // which takes the sound lock. Nothing calls back before a buffer is queued below.
    if (!m_output.open([this] { outputCallback(); })) {
        Gelmo::CriticalSectionGuard guard(soundLock());
        m_lastOpenFailed = true;
        return false;
    }
    Gelmo::CriticalSectionGuard guard(soundLock());
    m_started.store(true, std::memory_order_release);
    // The first goes out as a whole buffer of silence, the second as a short one; after
    // a failed opening only the first.
    fillBuffer(0, true);
    if (!m_lastOpenFailed)
        fillBuffer(1, true);
    // The first output's volume is kept and given to every later output, so a volume set
    // on it survives reopening.
    if (m_volume < 0.0f)
        m_volume = m_output.volume();
    else
        m_output.setVolume(m_volume);
    return true;
}

void PlatformSoundMix::enqueue(OutputRecord& record)
{
    if (!m_started.load(std::memory_order_acquire))
        return;
    record.bytesConsumed = 0;
    record.next = nullptr;
    int32_t chosen = -1;
    for (int32_t i = 0; i < 2 && chosen < 0; ++i)
        for (int32_t state : {-1, -2})
            if (chosen < 0 && m_queueBufferState[i] == state)
                chosen = i;
    // Buffer 0 free, buffer 0 for priming, buffer 1 free, buffer 1 for priming: the order
    // above tries state -1 before -2 for each buffer in turn.
    if (chosen < 0) {
        m_droppedBuffers.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const int32_t size = std::min(record.size, m_queueBufferSize);
    const int32_t sent = m_queueBufferState[chosen] == -1 ? size : std::min(kPrimingBytes, size);
    std::memcpy(m_queueBuffers[chosen], record.data, size_t(sent));
    record.bytesConsumed = size;
    m_queueBufferState[chosen] = record.index;
    m_inFlight[m_inFlightCount++] = chosen;
    const uint32_t delay = m_output.enqueue(std::span<const uint8_t>(m_queueBuffers[chosen], size_t(sent)));
    bufferQueued(record.index, delay);
}

void PlatformSoundMix::outputCallback()
{
    Gelmo::enterHeap([this] {
        if (!m_started.load(std::memory_order_acquire))
            return;
        Gelmo::CriticalSectionGuard guard(soundLock());
        if (!m_started.load(std::memory_order_acquire) || m_inFlightCount == 0)
            return;
        const int32_t returned = m_inFlight[0];
        m_inFlight[0] = m_inFlight[1];
        --m_inFlightCount;
        const int32_t index = m_queueBufferState[returned];
        m_queueBufferState[returned] = -1;
        fillBuffer(index, false);
    });
}

void PlatformSoundMix::closeQueue()
{
    m_started.store(false, std::memory_order_release);
    // No lock here: closing waits for a callback that may be waiting for the sound lock.
    m_output.close();
    Gelmo::CriticalSectionGuard guard(soundLock());
    m_inFlightCount = 0;
    m_lastOpenFailed = false;
}

void PlatformSoundMix::teardown()
{
    closeQueue();
    m_privateLock.reset();
}

void PlatformSoundMix::service()
{
    if (!m_lastOpenFailed || !m_started.load(std::memory_order_acquire))
        return;
    Gelmo::CriticalSectionGuard guard(soundLock());
    const uint64_t now = platform::monotonicNanoseconds();
    if (!m_pacingStarted) {
        m_pacingStarted = true;
        m_pacingBase = now;
        m_framesDue = kQueueBufferBytes / 4;
    } else {
        const double seconds = double(now - m_pacingBase) / 1e9;
        m_framesDue = int64_t(seconds * double(platform::AudioFormat::kSampleRate));
    }
    if (m_privateLock) {
        m_privateLock->enter();
        m_privateLock->leave();
    }
}

} // namespace vello
