// Speex sounds (format code 176): wideband Speex, decoded by the Speex library with its
// perceptual enhancement on into 16-bit mono samples, 320 a frame. Each call decodes the
// data attached at that moment from its start (for a stream, one audio message's
// payload); the decoder's history carries from call to call, and samples a call did not
// take are delivered first by the next. It also conceals a lost packet and reports the
// decoder's activity.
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
