// Bitmap fills (colour kind 1): the samplers that walk a line through the source bitmap
// and the span functions built on them.
//
// A span's first pixel is mapped through the colour's inverse matrix (plus its
// pixel-centre offsets); each further pixel adds the matrix's a and b terms. A
// repeating fill wraps positions into the bitmap; a clipped one cuts each span in three:
// the pixels whose sample lies outside the bitmap, at either end, come one by one from
// the edge-safe fetches (so edge pixels extend outward) and the middle goes through the
// sampler. Samplers are chosen once per preparation from the painter tables; every one
// has its own loop for horizontal lines (dv = 0).
#pragma once

#include "render/software/PixelFormats.h"

#include <cstdint>

namespace render {

class RColor;
struct PainterTables;

// Installs the bitmap samplers and the kind-1 and kind-2 one-pixel functions.
void installFillPainters(PainterTables* tables);

// The area sampler of a source format (3..5): minified high-quality fills.
SampleFn areaSampler(int32_t sourceFormat);

void bitmapPaintSpan(RColor* colour, int32_t x0, int32_t x1, bool forceOpaque);
// Blend byte 0: the row buffer takes the sampled pixels.
void bitmapBuildPlain(RColor* colour, int32_t x0, int32_t x1, RPixel* out);
// Otherwise: sampled, transformed, then joined by the blend byte.
void bitmapBuildTransforming(RColor* colour, int32_t x0, int32_t x1, RPixel* out);
// An unscaled, unsmoothed, untransformed 32-bit bitmap: source rows copied and joined.
void bitmapBuildUnscaled(RColor* colour, int32_t x0, int32_t x1, RPixel* out);
void bitmapPixelAt(RColor* colour, int32_t x);

#if defined(__x86_64__)
namespace detail {
// Set at start-up when the processor has AVX2: the pixel-centred smoothed runs into
// 32-bit words, and the nearest runs of a 32-bit bitmap walked at most one pixel a
// sample, then take eight samples a step, with the same results. Tests clear it for a
// while to check the narrower forms too.
extern bool hasWideRuns;
} // namespace detail
#endif

} // namespace render
