// Outline grid fitting in sample space (16.16 pixels, the centre of pixel k at the whole
// coordinate k) for grid-fit type 3, before curves are flattened:
//
// - the axis-aligned fitter of stroked glyphs puts every exactly horizontal or vertical
//   line on the centre of a pixel row or column, keeps nearby lines apart on the grid,
//   interpolates every other point between the snapped lines around it and rounds the
//   stroke width to whole pixels;
// - the stem fitter of filled glyphs finds stems as pairs of opposite, nearly horizontal
//   or vertical edges, puts each stem's lower (or left) edge on a pixel boundary with a
//   width of at least half a pixel (a whole one at larger sizes), keeps neighbouring
//   stems apart, and interpolates the untouched points along each contour.
//
// Both rewrite the elements in place, keeping their count and types, and answer 1; or
// 0 with the elements unchanged.
#pragma once

#include "text/glyphs/core/FixedMath.h"
#include "text/glyphs/core/GlyphRaster.h"
#include "text/glyphs/core/SaffronContext.h"

#include <cstdint>

namespace saffron {

// strokeWidth (pixels) is replaced by its fitted value; the four bounds anchor the
// interpolation beyond the outermost lines. 0 for null elements or stroke width, or
// count < 1. A line that is the first element has no start and is not fitted.
int fitAxisAligned(SaffronContext* context, EdgeElement* elements, int32_t count, Fixed* strokeWidth, Fixed xLow,
                   Fixed yLow, Fixed xHigh, Fixed yHigh);

// pixelsPerEm is 16.16; count is taken as given. 0 for null elements or count < 1, and
// for lists the fitter does not take: one that does not start with a move, a contour
// other than the last with nothing after its move, an element of another type.
int fitStems(SaffronContext* context, EdgeElement* elements, int32_t count, Fixed pixelsPerEm);

// One distinct point of the outline while the stem fitter works; each contour's points
// form a circle through previous and next.
struct FitPoint {
    enum Flags : uint8_t {
        kControlPoint = 1,
        kMovedX = 2, // by a stem
        kMovedY = 4,
    };
    Fixed x = 0; // as given
    Fixed y = 0;
    Fixed newX = 0;
    Fixed newY = 0;
    uint8_t flags = 0;
    FitPoint* previous = nullptr;
    FitPoint* next = nullptr;
    int32_t element = 0; // the element it is written back to
};

// Move the points strictly between the touched points a and b of one circle (from a
// along next to b) in x or in y, between where a and b went; beyond them, with the
// nearer one. Nothing moves when a is b or b follows a.
void interpolateUntouchedX(FitPoint* a, FitPoint* b);
void interpolateUntouchedY(FitPoint* a, FitPoint* b);

} // namespace saffron
