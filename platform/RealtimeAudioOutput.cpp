#include "platform/RealtimeAudioOutput.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Scales 16-bit native-order samples by a gain below 1 (truncating toward zero).
void scaleSamples(std::span<uint8_t> bytes, float gain)
{
    for (size_t at = 0; at + sizeof(int16_t) <= bytes.size(); at += sizeof(int16_t)) {
        int16_t sample;
        std::memcpy(&sample, bytes.data() + at, sizeof sample);
        sample = int16_t(float(sample) * gain);
        std::memcpy(bytes.data() + at, &sample, sizeof sample);
    }
}

} // namespace

// ---- The queue.

uint32_t QueuedAudioOutput::enqueue(std::span<const uint8_t> bytes)
{
    MutexLocker locker(m_lock);
    if (!isOpen())
        return 0;
    if (m_count == kQueueDepth) {
        m_buffersRefused.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    Slot& slot = m_slots[(m_head + m_count) % kQueueDepth];
    slot.size = std::min(bytes.size(), slot.bytes.size());
    std::memcpy(slot.bytes.data(), bytes.data(), slot.size);
    // Each buffer ahead of it plays a whole period first.
    const uint32_t periodMs = AudioFormat::kFramesPerBuffer * 1000 / AudioFormat::kSampleRate;
    return uint32_t(m_count++) * periodMs;
}

void QueuedAudioOutput::beginOpen(Callback callback)
{
    MutexLocker locker(m_lock);
    m_callback = std::move(callback);
    m_head = 0;
    m_count = 0;
    m_open.store(true, std::memory_order_release);
}

void QueuedAudioOutput::endClose()
{
    MutexLocker locker(m_lock);
    m_open.store(false, std::memory_order_release);
    m_callback = nullptr;
    m_count = 0;
}

void QueuedAudioOutput::pull(std::span<uint8_t> out)
{
    bool tookOne = false;
    size_t copied = 0;
    Callback callback;
    {
        MutexLocker locker(m_lock);
        if (m_count > 0) {
            const Slot& slot = m_slots[m_head];
            copied = std::min(slot.size, out.size());
            std::memcpy(out.data(), slot.bytes.data(), copied);
            m_head = (m_head + 1) % kQueueDepth;
            --m_count;
            tookOne = true;
            callback = m_callback;
        }
    }
    std::memset(out.data() + copied, 0, out.size() - copied);
    if (!tookOne)
        return;
    if (const float gain = volume(); gain < 1.0f)
        scaleSamples(out.first(copied), gain);
    m_bytesPlayed.fetch_add(copied, std::memory_order_acq_rel);
    m_buffersPlayed.fetch_add(1, std::memory_order_acq_rel);
    if (callback)
        callback();
}

// ---- The real-time null output.

RealtimeNullAudioOutput::RealtimeNullAudioOutput(NanosecondClock clock)
    : m_clock(clock ? std::move(clock) : NanosecondClock([] { return RealClock::instance().monotonicNanoseconds(); }))
{
}

RealtimeNullAudioOutput::~RealtimeNullAudioOutput()
{
    close();
}

bool RealtimeNullAudioOutput::open(Callback callback)
{
    if (isOpen())
        return false;
    beginOpen(std::move(callback));
    m_stop.store(false, std::memory_order_release);
    m_start = m_clock();
    if (m_thread.start(run, this) != 0) {
        endClose();
        return false;
    }
    return true;
}

void RealtimeNullAudioOutput::close()
{
    if (!m_thread.attached())
        return;
    m_stop.store(true, std::memory_order_release);
    m_thread.join();
    endClose();
}

void RealtimeNullAudioOutput::run(void* argument)
{
    auto* self = static_cast<RealtimeNullAudioOutput*>(argument);
    std::array<uint8_t, AudioFormat::kBufferBytes> period;
    uint64_t pulled = 0;
    constexpr uint64_t kNanosPerBuffer = 1'000'000'000ull * AudioFormat::kFramesPerBuffer;
    while (!self->m_stop.load(std::memory_order_acquire)) {
        const uint64_t elapsed = self->m_clock() - self->m_start;
        // Periods due: elapsed seconds × 44,100 / 2,048, in whole periods.
        const auto due = uint64_t((unsigned __int128)elapsed * AudioFormat::kSampleRate / kNanosPerBuffer);
        while (pulled < due && !self->m_stop.load(std::memory_order_acquire)) {
            self->pull(period);
            ++pulled;
        }
        sleepMilliseconds(2);
    }
}

} // namespace platform
