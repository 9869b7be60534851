// Gradient fills (colour kind 2): the ramp a gradient paints from and the spans that map
// canvas pixels to ramp entries.
//
// A canvas pixel (x, y) goes through the colour's matrix as (x * 256, y * 256) to a
// gradient-space position (u, v) where the gradient square spans -2^22..2^22; linear
// gradients index the ramp by u, radial ones by the distance from the centre, focal
// ones by the distance ratio towards a focal point on the u axis. Pad clamps to the
// ramp's ends (entry 256 repeats the last colour), reflect mirrors every 256 entries,
// repeat wraps.
#pragma once

#include "render/software/PixelFormats.h"

#include <cstdint>

namespace render {

class RColor;
struct GradientFillRecord;

// The gradient fill types.
constexpr int32_t kGradientLinear = 16;
constexpr int32_t kGradientRadial = 18;
constexpr int32_t kGradientFocal = 19;

// Ramp indices (0..256) of `count` pixels from x0 of line y.
void gradientIndices(const GradientFillRecord& record, int32_t x0, int32_t y, int32_t count, int32_t* out);

// Spread of a linear index by the record's flags bits 2-3.
int32_t spreadIndex(int32_t index, uint8_t flags);

// Per-channel conversions between sRGB and linear light, 0..255, truncated.
uint8_t srgbToLinear(uint8_t c);
uint8_t linearToSrgb(uint8_t c);

// The kind-2 span functions.
void gradientPaintSpan(RColor* colour, int32_t x0, int32_t x1, bool forceOpaque);
// Whether the gradient's pixels of a span are the same on every line (a level linear
// gradient with its ramp).
bool gradientRowsRepeat(const RColor& colour);
// Copies the gradient's pixels into the row buffer (an opaque gradient without groups).
void gradientBuildCopy(RColor* colour, int32_t x0, int32_t x1, RPixel* out);
// Joins them by the colour's blend byte.
void gradientBuildJoin(RColor* colour, int32_t x0, int32_t x1, RPixel* out);
void gradientPixel(RColor* colour, int32_t x);

} // namespace render
