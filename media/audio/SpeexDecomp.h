// Speex sounds (format code 176): wideband Speex, decoded by the Speex library with its
// perceptual enhancement on into 16-bit mono samples, 320 a frame. The data is taken in
// when a sound is attached (for a stream, one audio message's payload; for an event
// sound, all of it) and each call goes on where the last one ended, so an event sound
// plays through once rather than repeating its first frames at every call; the
// decoder's history carries from call to call, and samples a call did not take are
// delivered first by the next. It also conceals a lost packet and reports the decoder's
// activity.
#pragma once

#include "media/audio/SoundDecomp.h"

#include "memory/SystemAlloc.h"

#include <cstdint>

struct SpeexBits;

namespace media {

class CSpeexDecomp final : public CSoundDecomp {
public:
    static constexpr int32_t kFrameSamples = 320;

    CSpeexDecomp();
    ~CSpeexDecomp() override;

    // Fewer frames than asked when the data runs out or is damaged.
    int32_t decompress(void* destination, int32_t frames) override;
    // One frame of the library's packet-loss concealment: at most 320 samples.
    int32_t concealLoss(void* destination, int32_t frames) override;
    // The decoder's own activity value, 0 to 100.
    int32_t getActivityLevel() const override;

protected:
    // The attached sound's data replaces what the bit buffer held.
    void onSetSound(SSound* sound, bool restart) override;

private:
    // Copies (or, without a destination, skips) buffered samples.
    int32_t deliver(int16_t*& destination, int32_t frames);

    Gelmo::SystemBlock<SpeexBits> m_bits;
    void* m_decoder = nullptr;
    Gelmo::SystemBlock<int16_t> m_buffer;
    // Into the buffer; kFrameSamples when it is empty.
    int32_t m_position = kFrameSamples;
};

} // namespace media
