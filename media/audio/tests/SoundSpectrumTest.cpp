// The snapshot values scripts read: the index rule of the stretch factor, the transform
// against a plain DFT, and the logarithm of real parts on cosines, sines and silence.

#include "media/audio/SoundSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace media {
namespace {

constexpr double kPi = 3.141592653589793;

std::vector<int16_t> wave(int32_t periods, double phase)
{
    std::vector<int16_t> samples(kSpectrumSnapshotFrames);
    for (int32_t i = 0; i < kSpectrumSnapshotFrames; ++i)
        samples[size_t(i)] = int16_t(std::lrint(32767 * std::cos(2 * kPi * periods * i / kSpectrumSnapshotFrames + phase)));
    return samples;
}

std::vector<float> spectrum(const std::vector<int16_t>& left, const std::vector<int16_t>& right, bool fft,
                            int32_t stretch)
{
    std::vector<float> values(kSpectrumValues);
    computeSoundSpectrum(left.data(), right.data(), fft, stretch, values.data());
    return values;
}

TEST(SoundSpectrumTest, TheStretchFactorPicksTheSamples)
{
    std::vector<int16_t> left(kSpectrumSnapshotFrames), right(kSpectrumSnapshotFrames);
    for (int32_t i = 0; i < kSpectrumSnapshotFrames; ++i) {
        left[size_t(i)] = int16_t(64 * i);
        right[size_t(i)] = int16_t(-64 * i);
    }
    struct Case {
        int32_t stretch;
        int32_t index[4]; // of outputs 0, 1, 2 and 255
    };
    const Case cases[] = {
        {0, {0, 2, 4, 510}},  // every second sample, all 512 spanned
        {1, {0, 1, 2, 255}},  // the first 256
        {2, {0, 1, 2, 255}},
        {3, {0, 0, 1, 127}},  // each of the first 128 twice
        {5, {0, 0, 0, 63}},
    };
    const int32_t outputs[4] = {0, 1, 2, 255};
    for (const Case& c : cases) {
        const std::vector<float> values = spectrum(left, right, false, c.stretch);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(spectrumIndex(outputs[k], c.stretch), c.index[k]) << "stretch " << c.stretch;
            EXPECT_EQ(values[size_t(outputs[k])], float(64 * c.index[k]) / 32768) << "stretch " << c.stretch;
            EXPECT_EQ(values[size_t(256 + outputs[k])], -float(64 * c.index[k]) / 32768) << "stretch " << c.stretch;
        }
    }
    EXPECT_EQ(spectrum(left, right, false, 1), spectrum(left, right, false, 2));
}

TEST(SoundSpectrumTest, TheTransformMatchesAPlainDft)
{
    constexpr int32_t n = 64;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> points(2 * n);
    for (float& p : points)
        p = value(random);
    std::vector<std::complex<double>> expected(n);
    for (int32_t k = 0; k < n; ++k)
        for (int32_t t = 0; t < n; ++t)
            expected[size_t(k)] += std::complex<double>(points[size_t(2 * t)], points[size_t(2 * t + 1)]) *
                                   std::polar(1.0, 2 * kPi * k * t / n);
    transformPoints(points.data(), n);
    for (int32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(points[size_t(2 * k)], expected[size_t(k)].real(), 1e-4) << "bin " << k;
        EXPECT_NEAR(points[size_t(2 * k + 1)], expected[size_t(k)].imag(), 1e-4) << "bin " << k;
    }
}

TEST(SoundSpectrumTest, OnlyRealPartsCount)
{
    for (int32_t periods : {1, 5, 20, 63}) {
        const std::vector<float> cosine = spectrum(wave(periods, 0), wave(periods, kPi / 2), true, 1);
        EXPECT_NEAR(cosine[size_t(4 * periods)], 0.25 * std::log(256.0), 0.01) << periods << " periods, left";
        EXPECT_NEAR(cosine[size_t(256 + 4 * periods)], 0, 0.05)
            << periods << " periods a quarter period on, right";
    }
}

TEST(SoundSpectrumTest, SilenceGivesZerosBothWays)
{
    const std::vector<int16_t> silence(kSpectrumSnapshotFrames, 0);
    for (bool fft : {false, true})
        for (int32_t stretch : {0, 1, 4})
            EXPECT_EQ(spectrum(silence, silence, fft, stretch), std::vector<float>(kSpectrumValues, 0.0f))
                << "fft " << fft << ", stretch " << stretch;
}

} // namespace
} // namespace media
