#include "media/audio/ScriptDecomp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {

namespace {

// The margin above two deliveries grows faster than the delivery itself.
constexpr double kMarginExponent = 1.1727;

} // namespace

int16_t CScriptDecomp::toSample(float value)
{
    // Clamped before rounding, so that infinities and values beyond the integer's range
    // keep their sign; NaN is silence.
    const double scaled = double(value) * 32768.0;
    if (scaled != scaled)
        return 0;
    return int16_t(std::lrint(std::clamp(scaled, -32768.0, 32767.0)));
}

int32_t CScriptDecomp::bufferedLocked() const
{
    if (m_writeIndex >= m_readIndex)
        return m_writeIndex - m_readIndex;
    return m_ringSize - (m_readIndex - m_writeIndex);
}

int32_t CScriptDecomp::framesBuffered() const
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return bufferedLocked();
}

int32_t CScriptDecomp::samplesAvailable() const
{
    return framesBuffered();
}

int32_t CScriptDecomp::ringSize() const
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_ringSize;
}

int32_t CScriptDecomp::largestDelivery() const
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_largestDelivery;
}

int64_t CScriptDecomp::nextFramePosition() const
{
    const int64_t toGo = m_framesToGo.load(std::memory_order_relaxed);
    return m_framesTaken.load(std::memory_order_relaxed) + framesBuffered() - std::max<int64_t>(toGo, 0);
}

void CScriptDecomp::onSetSound(SSound* sound, bool)
{
    m_framesTaken.store(0, std::memory_order_relaxed);
    m_framesToGo.store(framesBuffered(), std::memory_order_relaxed);
    if (sound)
        m_scriptStopped.store(false, std::memory_order_release);
}

void CScriptDecomp::adjustTargetFill(int32_t frames)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    adjustLocked(frames);
}

void CScriptDecomp::adjustLocked(int32_t frames)
{
    const int32_t wanted = std::min(frames, kRingFrames);
    // A ring holds at least one frame.
    if (wanted < 1)
        return;
    if (m_ringSize == kUnsetRingSize) {
        m_ringSize = wanted;
        return;
    }
    if (m_ringSize >= wanted)
        return;
    const int32_t oldSize = m_ringSize;
    m_ringSize = wanted;
    if (m_writeIndex < m_readIndex)
        unwrapForGrowth(oldSize);
}

void CScriptDecomp::unwrapForGrowth(int32_t oldSize)
{
    // The buffered frames are [read, oldSize) then [0, write); the second piece goes on
    // at oldSize and wraps at the new size.
    const int32_t wrapped = m_writeIndex;
    const int32_t room = m_ringSize - oldSize;
    const int32_t moved = std::min(wrapped, room);
    std::memcpy(m_ring + oldSize, m_ring, size_t(moved) * sizeof(Frame));
    std::memmove(m_ring, m_ring + moved, size_t(wrapped - moved) * sizeof(Frame));
    m_writeIndex = wrapped > moved ? wrapped - moved : oldSize + moved;
    if (m_writeIndex == m_ringSize)
        m_writeIndex = 0;
}

void CScriptDecomp::appendFrames(const float* pairs, int32_t frames, int32_t outputMinimum)
{
    if (frames <= 0)
        return;
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_largestDelivery = std::max(m_largestDelivery, frames);
    const int32_t beyond = std::max(m_largestDelivery - kFullDeliveryFrames, 0);
    const long target = 2L * m_largestDelivery + std::lrint(std::pow(double(beyond), kMarginExponent));
    adjustLocked(int32_t(std::max<long>(std::min<long>(target, kRingFrames), outputMinimum)));
    for (int32_t i = 0; i < frames; ++i) {
        m_ring[m_writeIndex] = {toSample(pairs[2 * i]), toSample(pairs[2 * i + 1])};
        if (++m_writeIndex >= m_ringSize)
            m_writeIndex = 0;
    }
    m_framesToGo.fetch_sub(frames, std::memory_order_relaxed);
}

int32_t CScriptDecomp::decompress(void* destination, int32_t frames)
{
    if (frames <= 0)
        return 0;
    if (scriptStopped() && framesBuffered() == 0)
        return 0;
    int32_t given = frames;
    if (destination) {
        Gelmo::CriticalSectionGuard guard(m_lock);
        const int32_t buffered = bufferedLocked();
        // An underrun leaves the destination as the mixer prepared it and still reports
        // the frames asked for.
        if (buffered > 0) {
            given = std::min(frames, buffered);
            auto* out = static_cast<Frame*>(destination);
            const int32_t first = std::min(given, m_ringSize - m_readIndex);
            std::memcpy(out, m_ring + m_readIndex, size_t(first) * sizeof(Frame));
            std::memcpy(out + first, m_ring, size_t(given - first) * sizeof(Frame));
            m_readIndex += given;
            if (m_readIndex >= m_ringSize)
                m_readIndex -= m_ringSize;
        }
    }
    m_framesTaken.fetch_add(given, std::memory_order_relaxed);
    return given;
}

} // namespace media
