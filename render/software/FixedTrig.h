// Fixed-point sine, cosine and arc tangent in degrees.
//
// Display objects turn a rotation into matrix terms and a matrix back into a rotation
// with these functions, so their exact arithmetic (the quarter-degree table, its
// interpolation, the rounding and the arc-tangent polynomial) decides the matrices the
// renderer draws with. Angles and results are fixed point with a caller-chosen number
// of fraction bits (b in, c out, each 0 to 20; callers use 16 and 16).
#pragma once

#include <cstdint>

namespace render {

// Entry i is round(2^31 sin(i/4 degrees)); entries 0 to 361 are read.
extern const uint32_t kSineTable[512];

// sin(a) for 0 <= a <= 90 degrees.
int32_t fixedSinQuadrant(int32_t a, int b, int c);
int32_t fixedSin(int32_t a, int b, int c);
int32_t fixedCos(int32_t a, int b, int c);
// atan(r) in degrees for 0 <= r <= 1.
int32_t fixedAtanUnit(int32_t r, int b, int c);
// The angle of the vector (x, y), in (-180, 180] degrees; (0, 0) gives +90.
int32_t fixedAtan2(int32_t y, int32_t x, int b, int c);

} // namespace render
