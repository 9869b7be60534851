// The rasteriser core's read-only tables, generated at build time by make_tables.py.
// Private to text/glyphs/core.
#pragma once

#include <cstdint>

namespace saffron::detail {

// Leading zero bits of each byte value in eight bits (8 for 0).
extern const uint8_t kLeadingZeros[256];
// round(65536 / (i + 0.5)) - 256 for i = 128 .. 255: reciprocal seeds.
extern const uint8_t kReciprocalSeeds[128];
// Reciprocal-square-root seeds (256 plus the byte) for the top seven bits 32 .. 127.
extern const uint8_t kRootSeeds[96];
// floor(65536 * sin(i * pi / 512)): a quarter turn in 256 steps.
extern const int32_t kSine[257];
// Segment count of a quadratic curve by its squared deviation (pixels squared times 32).
extern const int8_t kFlattening[1024];
// floor(65536 / V): the parameter step of a curve cut into V segments (entry 0 is 0).
extern const int32_t kSteps[122];
// floor(0.299 v), floor(0.587 v), floor(0.114 v).
extern const int32_t kLumaR[256];
extern const int32_t kLumaG[256];
extern const int32_t kLumaB[256];
// floor(65536 / F) (entry 0 is 0).
extern const int32_t kReciprocals[512];

} // namespace saffron::detail
