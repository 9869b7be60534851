// Colour kind 6: a bitmap seen through a perspective projection, and the textured
// triangles of script drawing. Each pixel of a span takes its texel from the colour's
// mapping (Projection.h): U, V and W advance by their steps along the span, and the texel
// is (U / W, V / W) in 16.16, clamped into the bitmap. Nearest sampling rounds to the
// closest texel; smoothed sampling weighs the texel below and to the left of the position
// with its right, lower and lower-right neighbours by the position's 8-bit fractions, the
// neighbours held at the bitmap's last row and column. A mapping whose coordinates stay
// normalised (1.0 = 65,536) scales them by the bitmap's size as it samples, nearest.
#pragma once

#include "render/software/RColor.h"

#include <cstdint>

namespace render {

struct PainterTables;

// Installs the kind-6 one-pixel function.
void installProjectedPainters(PainterTables* tables);

// The sampler a prepared kind-6 record uses, by its sampling and source format.
ProjectedSampleFn projectedSampler(const ProjectedBitmapRecord& record, bool smoothed);

void projectedPaintSpan(RColor* colour, int32_t x0, int32_t x1, bool forceOpaque);
// Blend byte 0: the row buffer takes the sampled pixels.
void projectedBuildPlain(RColor* colour, int32_t x0, int32_t x1, RPixel* out);
// Otherwise: sampled, transformed, then joined by the blend byte.
void projectedBuildTransforming(RColor* colour, int32_t x0, int32_t x1, RPixel* out);
void projectedPixelAt(RColor* colour, int32_t x);

} // namespace render
