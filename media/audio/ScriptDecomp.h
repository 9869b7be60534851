// The decompressor of a sound whose samples a script writes while it plays (format code
// 256: 44,100 Hz 16-bit stereo). A ring of decoded frames sits between two threads: the
// main thread appends what each "sampleData" handler wrote, the mixer takes frames out
// through the ordinary decompressor interface while it mixes.
//
// The ring, its indexes, its size and the largest delivery are touched only under the
// decompressor's own lock, which the mixer takes inside its sound lock. The frames arrive
// here already read out of the handler's byte array, so nothing that can raise a script
// error runs while the lock is held.
#pragma once

#include "media/audio/SoundDecomp.h"

#include "memory/CriticalSection.h"

#include <atomic>
#include <cstdint>

namespace media {

class CScriptDecomp final : public CSoundDecomp {
public:
    // One second at 44,100 Hz: the ring's room, and the largest size it may take.
    static constexpr int32_t kRingFrames = 44'100;
    // The ring size before the first delivery sets it.
    static constexpr int32_t kUnsetRingSize = 88'200;
    // The most frames one handler may supply (65,536 bytes of float pairs).
    static constexpr int32_t kMaxDeliveryFrames = 8'192;
    // A delivery of fewer frames ends the script's supply.
    static constexpr int32_t kFullDeliveryFrames = 2'048;

    // The decompressor of `decomp` when it is a script sound's, else null.
    static CScriptDecomp* of(CSoundDecomp* decomp) { return dynamic_cast<CScriptDecomp*>(decomp); }

    // The mixer's side.
    int32_t decompress(void* destination, int32_t frames) override;
    int32_t samplesAvailable() const override;
    ~CScriptDecomp() override = default;

    // The main thread's side.
    int32_t framesBuffered() const;
    // The `position` of the next "sampleData" event: the index of the first frame the next
    // handler writes.
    int64_t nextFramePosition() const;
    // Appends `frames` frames of left and right floats (full scale ±1.0), after the ring
    // size has grown for them; `outputMinimum` is the least size the platform's output
    // needs (frames per output buffer times its buffer count). A delivery larger than the
    // free room overwrites the oldest frames not yet taken.
    void appendFrames(const float* pairs, int32_t frames, int32_t outputMinimum);
    // Grows the ring size to `frames`, at most the ring's room; it never shrinks, and a
    // count below 1 changes nothing.
    void adjustTargetFill(int32_t frames);

    int32_t ringSize() const;
    int32_t largestDelivery() const;
    // No more data will come: the mixer drains what is buffered, then the stream ends.
    bool scriptStopped() const { return m_scriptStopped.load(std::memory_order_acquire); }
    void setScriptStopped() { m_scriptStopped.store(true, std::memory_order_release); }

    // A float sample as the ring stores it: × 32,768, clamped to 16 bits, rounded to the
    // nearest (NaN 0).
    static int16_t toSample(float value);

protected:
    void onSetSound(SSound* sound, bool restart) override;

private:
    struct Frame {
        int16_t left;
        int16_t right;
    };

    int32_t bufferedLocked() const;
    void adjustLocked(int32_t frames);
    // The size grows from `oldSize` while the buffered frames wrap: the wrapped part moves
    // up behind the old wrap point, so they stay in order and their count stays.
    void unwrapForGrowth(int32_t oldSize);

    mutable Gelmo::CriticalSection m_lock;
    Frame m_ring[kRingFrames] = {};
    // Set by `onSetSound` to the frames then buffered, lowered by one for each appended.
    std::atomic<int64_t> m_framesToGo{0};
    // Reported by `decompress` since the last `onSetSound`.
    std::atomic<int64_t> m_framesTaken{0};
    std::atomic<bool> m_scriptStopped{false};
    int32_t m_writeIndex = 0;
    int32_t m_readIndex = 0;
    int32_t m_ringSize = kUnsetRingSize;
    int32_t m_largestDelivery = 0;
};

} // namespace media
