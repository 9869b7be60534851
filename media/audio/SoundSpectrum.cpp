#include "media/audio/SoundSpectrum.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <cmath>
#include <utility>

namespace media {

namespace {

constexpr float kSampleScale = 1.0f / 32768;
constexpr double kTwoPi = 6.283185307179586;

template <class T>
Gelmo::SystemBlock<T[]> workBuffer(int32_t count)
{
    return Gelmo::SystemBlock<T[]>(static_cast<T*>(Gelmo::systemAlloc(sizeof(T) * size_t(count), Gelmo::AllocFlags::Zero)));
}

void reverseBits(float* points, int32_t count)
{
    for (int32_t i = 0, j = 0; i < count; ++i) {
        if (j > i) {
            std::swap(points[2 * i], points[2 * j]);
            std::swap(points[2 * i + 1], points[2 * j + 1]);
        }
        int32_t bit = count >> 1;
        while (bit >= 1 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// The real part of a bin as a value: a quarter of its natural logarithm, when that is
// above 0.
float binValue(float real)
{
    if (real == 0)
        return 0;
    const double logarithm = std::log(std::fabs(double(real)));
    return logarithm > 0 ? float(logarithm * 0.25) : 0.0f;
}

} // namespace

int32_t spectrumIndex(int32_t i, int32_t stretch)
{
    TARMO_ASSERT(stretch >= 0);
    if (stretch < 2)
        return i * (2 - stretch);
    if (stretch == 2)
        return i;
    return i / (stretch - 1);
}

void transformPoints(float* points, int32_t count)
{
    reverseBits(points, count);
    for (int32_t span = 2; span <= count; span <<= 1) {
        const int32_t half = span >> 1;
        const double angle = kTwoPi / span;
        const double halfSine = std::sin(0.5 * angle);
        const double wpr = -2.0 * halfSine * halfSine;
        const double wpi = std::sin(angle);
        double wr = 1.0;
        double wi = 0.0;
        for (int32_t k = 0; k < half; ++k) {
            for (int32_t i = k; i < count; i += span) {
                float* a = points + 2 * i;
                float* b = points + 2 * (i + half);
                const float tr = float(wr * b[0] - wi * b[1]);
                const float ti = float(wr * b[1] + wi * b[0]);
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
            const double previous = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + previous * wpi + wi;
        }
    }
}

void computeSoundSpectrum(const int16_t* left, const int16_t* right, bool fft, int32_t stretch, float* values)
{
    Gelmo::SystemBlock<float[]> samples = workBuffer<float>(2 * kSpectrumSnapshotFrames);
    for (int32_t i = 0; i < kSpectrumSnapshotFrames; ++i) {
        samples[size_t(i)] = left[i] * kSampleScale;
        samples[size_t(kSpectrumSnapshotFrames + i)] = right[i] * kSampleScale;
    }
    if (!fft) {
        for (int32_t side = 0; side < 2; ++side)
            for (int32_t i = 0; i < kSpectrumSideValues; ++i)
                values[side * kSpectrumSideValues + i] =
                    samples[size_t(side * kSpectrumSnapshotFrames + spectrumIndex(i, stretch))];
        return;
    }
    Gelmo::SystemBlock<float[]> points = workBuffer<float>(2 * kSpectrumPoints);
    for (int32_t side = 0; side < 2; ++side) {
        for (int32_t i = 0; i < 2 * kSpectrumPoints; ++i)
            points[size_t(i)] = 0;
        for (int32_t i = 0; i < kSpectrumSnapshotFrames; ++i)
            points[size_t(2 * i)] = samples[size_t(side * kSpectrumSnapshotFrames + i)];
        transformPoints(points.get(), kSpectrumPoints);
        for (int32_t i = 0; i < kSpectrumSideValues; ++i)
            values[side * kSpectrumSideValues + i] = binValue(points[size_t(2 * spectrumIndex(i, stretch))]);
    }
}

} // namespace media
