// Outline grid fitting in sample space for grid-fit type 3: the axis-aligned fitter of
// stroked glyphs and the stem fitter of filled glyphs. Both rewrite the elements in
// place and answer 1, or 0 with the elements unchanged.
//
// For now both leave the outline as it is: glyphs render unfitted until the fitters'
// bodies land.
#pragma once

#include "text/glyphs/core/FixedMath.h"
#include "text/glyphs/core/GlyphRaster.h"
#include "text/glyphs/core/SaffronContext.h"

#include <cstdint>

namespace saffron {

// strokeWidth (pixels) is replaced by its fitted value; the four bounds anchor the
// interpolation beyond the outermost lines. 0 for null elements or count < 1.
int fitAxisAligned(SaffronContext* context, EdgeElement* elements, int32_t count, Fixed* strokeWidth, Fixed xLow,
                   Fixed yLow, Fixed xHigh, Fixed yHigh);

// pixelsPerEm is 16.16. 0 for null elements or count < 1.
int fitStems(SaffronContext* context, EdgeElement* elements, int32_t count, Fixed pixelsPerEm);

} // namespace saffron
