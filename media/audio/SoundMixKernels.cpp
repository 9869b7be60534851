#include "media/audio/SoundMixKernels.h"

#include <algorithm>
#include <cstring>

namespace media {

void fillSoundSilence(void* buffer, int32_t frames, uint32_t format)
{
    if (frames <= 0)
        return;
    std::memset(buffer, (format & 2) ? 0 : 128, size_t(frames) * size_t(soundBytesPerFrame(format)));
}

namespace {

constexpr int64_t kFullLevel = int64_t(32768) * 32768;

template <class Sample, class Scale>
void rampGain(Sample* samples, int32_t count, int32_t stride, int64_t level, int64_t slope, Scale scale)
{
    if (count <= 0)
        return;
    if (slope == 0 && level == kFullLevel)
        return;
    for (int32_t i = 0; i < count; ++i, level += slope) {
        Sample& sample = samples[size_t(i) * size_t(stride)];
        sample = scale(sample, level >> 15);
    }
}

} // namespace

void rampGain8(uint8_t* samples, int32_t count, int32_t stride, int64_t level, int64_t slope)
{
    rampGain(samples, count, stride, level, slope,
             [](uint8_t s, int64_t g) { return uint8_t((((int64_t(s) - 128) * g) >> 15) + 128); });
}

void rampGain16(int16_t* samples, int32_t count, int32_t stride, int64_t level, int64_t slope)
{
    rampGain(samples, count, stride, level, slope, [](int16_t s, int64_t g) { return int16_t((s * g) >> 15); });
}

namespace {

struct Ramp {
    int64_t level = 0;
    int64_t slope = 0;
};

void applyRamp(uint32_t format, uint8_t* bytes, int32_t frames, const Ramp& left, const Ramp& right)
{
    const bool stereo = (format & 1) != 0;
    const bool wide = (format & 2) != 0;
    const auto ramp = [&](int32_t offset, const Ramp& r, int32_t stride) {
        if (wide)
            rampGain16(reinterpret_cast<int16_t*>(bytes) + offset, frames, stride, r.level, r.slope);
        else
            rampGain8(bytes + offset, frames, stride, r.level, r.slope);
    };
    if (stereo) {
        ramp(0, left, 2);
        ramp(1, right, 2);
    } else {
        ramp(0, {(left.level + right.level) / 2, (left.slope + right.slope) / 2}, 1);
    }
}

} // namespace

void applyEnvelope(uint32_t format, void* buffer, int32_t samples, int32_t position, const SoundEnvelope& envelope)
{
    const int32_t k = std::min(envelope.count, SoundEnvelope::kMaxPoints);
    if (k <= 0 || samples <= 0)
        return;
    const int32_t s = soundRateShift(format);
    const int32_t bytesPerFrame = soundBytesPerFrame(format);
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t remaining = samples >> s;
    int64_t p = position;
    const SoundEnvelopePoint* points = envelope.points;
    while (remaining > 0) {
        int32_t j = 0;
        while (j < k && points[j].position <= p)
            ++j;
        Ramp left;
        Ramp right;
        int32_t frames = remaining;
        if (j == 0 || j == k) {
            const SoundEnvelopePoint& at = points[j == 0 ? 0 : k - 1];
            left.level = int64_t(at.left) * 32768;
            right.level = int64_t(at.right) * 32768;
        } else {
            const SoundEnvelopePoint& a = points[j - 1];
            const SoundEnvelopePoint& b = points[j];
            // Points closer together than one source frame still take one frame.
            const int64_t span = std::max<int64_t>((int64_t(b.position) - a.position) >> s, 1);
            const int64_t into = (p >> s) - (int64_t(a.position) >> s);
            left.slope = (int64_t(b.left) - a.left) * 32768 / span;
            right.slope = (int64_t(b.right) - a.right) * 32768 / span;
            left.level = int64_t(a.left) * 32768 + left.slope * into;
            right.level = int64_t(a.right) * 32768 + right.slope * into;
            frames = int32_t(std::clamp<int64_t>((b.position - p) >> s, 1, remaining));
        }
        applyRamp(format, bytes, frames, left, right);
        bytes += size_t(frames) * size_t(bytesPerFrame);
        p += int64_t(frames) << s;
        remaining -= frames;
    }
}

namespace {

// One doubling step over n frames of `channels` samples, in place from the end.
template <class Sample, class Mean>
void doubleRate(Sample* samples, int32_t n, int32_t channels, const Sample* previous, Mean mean)
{
    for (int32_t i = n - 1; i >= 0; --i) {
        for (int32_t c = 0; c < channels; ++c) {
            const Sample current = samples[i * channels + c];
            const Sample before = i > 0 ? samples[(i - 1) * channels + c] : previous[c];
            samples[(2 * i + 1) * channels + c] = current;
            samples[2 * i * channels + c] = mean(current, before);
        }
    }
}

} // namespace

void convertToOutputFormat(void* buffer, int32_t frames, uint32_t format, const uint8_t* previous)
{
    if (frames <= 0 || (format & 15) == kOutputFormatBits)
        return;
    const int32_t channels = (format & 1) ? 2 : 1;
    const int32_t steps = soundRateShift(format);
    int32_t n = frames;
    if (format & 2) {
        auto* samples = static_cast<int16_t*>(buffer);
        int16_t before[2];
        std::memcpy(before, previous, sizeof(int16_t) * size_t(channels));
        for (int32_t step = 0; step < steps; ++step, n *= 2)
            doubleRate(samples, n, channels, before, [](int16_t a, int16_t b) { return int16_t((a + b) / 2); });
    } else {
        auto* samples = static_cast<uint8_t*>(buffer);
        for (int32_t step = 0; step < steps; ++step, n *= 2)
            doubleRate(samples, n, channels, previous, [](uint8_t a, uint8_t b) { return uint8_t((a + b) >> 1); });
        // Widen from the end: each 16-bit sample takes the place of two 8-bit ones.
        auto* wide = static_cast<int16_t*>(buffer);
        for (int32_t i = n * channels - 1; i >= 0; --i)
            wide[i] = int16_t((int32_t(samples[i]) - 128) * 256);
    }
    if (channels == 1) {
        auto* wide = static_cast<int16_t*>(buffer);
        for (int32_t i = n - 1; i >= 0; --i) {
            const int16_t sample = wide[i];
            wide[2 * i] = sample;
            wide[2 * i + 1] = sample;
        }
    }
}

void measurePeaks(const int16_t* samples, int32_t frames, int32_t& leftPeak, int32_t& rightPeak)
{
    int32_t minimum[2] = {32767, 32767};
    int32_t maximum[2] = {-32768, -32768};
    for (int32_t i = 0; i < frames; ++i) {
        for (int32_t side = 0; side < 2; ++side) {
            const int32_t sample = samples[2 * i + side];
            minimum[side] = std::min(minimum[side], sample);
            maximum[side] = std::max(maximum[side], sample);
        }
    }
    leftPeak = std::max(maximum[0] - minimum[0], 0);
    rightPeak = std::max(maximum[1] - minimum[1], 0);
}

namespace {

int16_t saturate(int32_t value)
{
    return int16_t(std::clamp(value, -32768, 32767));
}

} // namespace

void sumChannelBuffers(int16_t* out, const int16_t* const* buffers, int32_t count, int32_t samples,
                       int32_t* accumulator)
{
    if (samples <= 0)
        return;
    if (count <= 0) {
        std::memset(out, 0, sizeof(int16_t) * size_t(samples));
        return;
    }
    if (count == 1) {
        std::memcpy(out, buffers[0], sizeof(int16_t) * size_t(samples));
        return;
    }
    if (count == 2) {
        for (int32_t i = 0; i < samples; ++i)
            out[i] = saturate(int32_t(buffers[0][i]) + buffers[1][i]);
        return;
    }
    for (int32_t chunk = 0; chunk < samples; chunk += kAccumulatorSamples) {
        const int32_t length = std::min(kAccumulatorSamples, samples - chunk);
        for (int32_t i = 0; i < length; ++i)
            accumulator[i] = buffers[0][chunk + i];
        for (int32_t b = 1; b < count; ++b)
            for (int32_t i = 0; i < length; ++i)
                accumulator[i] += buffers[b][chunk + i];
        for (int32_t i = 0; i < length; ++i)
            out[chunk + i] = saturate(accumulator[i]);
    }
}

void captureSnapshot(const int16_t* output, int32_t frames, int16_t* left, int16_t* right)
{
    for (int32_t i = 0; i < kSnapshotFrames; ++i) {
        left[i] = i < frames ? output[2 * i] : 0;
        right[i] = i < frames ? output[2 * i + 1] : 0;
    }
}

} // namespace media
