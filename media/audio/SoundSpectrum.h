// The snapshot of the sound being played as scripts read it (`SoundMixer.computeSpectrum`):
// 256 values of the left side, then 256 of the right, either the samples themselves or,
// with the FFT flag, a logarithm of the real parts of a 2,048-point transform of them.
// The values, real parts only, are what scripts have always measured against, so they are
// kept as they are (a sine that is a quarter period off reads about 0).
#pragma once

#include <cstdint>

namespace media {

inline constexpr int32_t kSpectrumSideValues = 256;
inline constexpr int32_t kSpectrumValues = 2 * kSpectrumSideValues;
inline constexpr int32_t kSpectrumSnapshotFrames = 512;
inline constexpr int32_t kSpectrumPoints = 2048;

// The sample or bin output value `i` reads with stretch factor `stretch` (0 or more):
// below 2, every (2 - stretch)-th; at 2, the first 256; above, each of the first
// 256 / (stretch - 1) repeated stretch - 1 times.
int32_t spectrumIndex(int32_t i, int32_t stretch);

// In place, `points` complex points (a power of two) as interleaved real and imaginary
// floats: a bit-reversal permutation, then radix-2 decimation-in-time butterflies of the
// positive exponent, their twiddles advanced by a recurrence in doubles.
void transformPoints(float* points, int32_t count);

// The 512 values from the two snapshots of 512 frames each (16-bit samples, full scale
// ±1.0). Allocates its work buffers from the plain allocator and frees them.
void computeSoundSpectrum(const int16_t* left, const int16_t* right, bool fft, int32_t stretch, float* values);

} // namespace media
