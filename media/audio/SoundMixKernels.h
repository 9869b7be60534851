// The buffer steps of the mixing pass, player-free: rate shifts and level ramps, the
// envelope, the conversion of a channel's samples to the output format, peaks, the
// saturating sum of the channel buffers and the capture snapshot. Samples are in native
// order, 8-bit unsigned (silence 128) or 16-bit signed, stereo interleaved left first.
#pragma once

#include <cstdint>

namespace media {

// The output every pass produces: 44,100 Hz, 16-bit, stereo (the low four bits of a
// format word).
inline constexpr uint32_t kOutputFormatBits = 15;
inline constexpr int32_t kOutputBytesPerFrame = 4;
// Frames of the capture snapshot, and the width of the accumulator in samples.
inline constexpr int32_t kSnapshotFrames = 512;
inline constexpr int32_t kAccumulatorSamples = 1024;

// 3, 2, 1 or 0 for the rate codes of 5,512, 11,025, 22,050 and 44,100 Hz.
inline int32_t soundRateShift(uint32_t format)
{
    return 3 - int32_t((format >> 2) & 3);
}

inline int32_t soundBytesPerFrame(uint32_t format)
{
    return ((format & 2) ? 2 : 1) * ((format & 1) ? 2 : 1);
}

// Fills `frames` frames of the format with silence.
void fillSoundSilence(void* buffer, int32_t frames, uint32_t format);

struct SoundEnvelopePoint {
    // At 44,100 Hz.
    int32_t position = 0;
    // 0 to 32,768 for full level.
    uint16_t left = 0;
    uint16_t right = 0;
};

struct SoundEnvelope {
    static constexpr int32_t kMaxPoints = 8;
    int32_t count = 0;
    SoundEnvelopePoint points[kMaxPoints] = {};
};

// Scales every stride-th of `count` samples by a ramp in 15.15 fixed point (level ×
// 32,768) that starts at `level` and grows by `slope` per sample, storing in the
// sample's width without saturation.
void rampGain8(uint8_t* samples, int32_t count, int32_t stride, int64_t level, int64_t slope);
void rampGain16(int16_t* samples, int32_t count, int32_t stride, int64_t level, int64_t slope);

// Applies the envelope to `samples` samples at 44,100 Hz (the frames of the format's own
// rate that span them) whose first frame sits at `position` on the envelope's time line.
void applyEnvelope(uint32_t format, void* buffer, int32_t samples, int32_t position, const SoundEnvelope& envelope);

// Converts `frames` frames of the source format in place into the output format
// (`frames` << rate shift frames of 16-bit stereo; the buffer must have room): one
// doubling step per rate step, each output frame 2i+1 being source frame i and frame 2i
// the mean of frames i and i-1, frame -1 being `previous` (a frame of the source format);
// then 8-bit samples widened as (sample - 128) × 256; then mono copied to both sides.
void convertToOutputFormat(void* buffer, int32_t frames, uint32_t format, const uint8_t* previous);

// The spread between the largest and the smallest sample of each side of 16-bit stereo.
void measurePeaks(const int16_t* samples, int32_t frames, int32_t& leftPeak, int32_t& rightPeak);

// Sums `count` buffers of `samples` 16-bit samples into `out`, saturated: nothing gives
// silence, one a copy, two a saturated pairwise sum, three or more go through the
// 1,024-sample accumulator, each chunk saturated once.
void sumChannelBuffers(int16_t* out, const int16_t* const* buffers, int32_t count, int32_t samples,
                       int32_t* accumulator);

// The first 512 frames of a 16-bit stereo output of `frames` frames, split by side;
// frames beyond it give 0.
void captureSnapshot(const int16_t* output, int32_t frames, int16_t* left, int16_t* right);

} // namespace media
