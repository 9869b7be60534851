// Glyph placement: from one drawing request and a glyph's distance-field header, where
// the glyph's image lies on the pixel grid, its size, the render parameters, and the
// records that place a cached image again without rendering it. With grid fitting and
// alignment values, the glyph is scaled so a reference distance becomes whole pixels
// (or thirds) and shifted so the reference edge lands on a pixel boundary.
#pragma once

#include "text/glyphs/core/FixedMath.h"
#include "text/glyphs/core/GlyphDistanceField.h"
#include "text/glyphs/core/GlyphRaster.h"
#include "text/glyphs/core/SaffronContext.h"

#include <cstdint>

namespace saffron {

enum GridFitType : int32_t {
    kGridFitNone = 0,
    kGridFitPixel = 1,
    kGridFitSubpixel = 2,
    // kGridFitOutline (3) is the rasteriser's outline fitting.
};

// One glyph drawing request, filled by the text glyph renderer.
struct GlyphRenderSpec {
    float x0;            // pen position in device pixels
    float y0;
    float size;          // font size
    int32_t resolution;  // always 72
    float xScale;
    float yScale;
    float pivotX;        // rotation pivot
    float pivotY;
    float angle;         // radians; 0 for unrotated text
    int32_t subpixelMode;
    int32_t gridFitType;
    float outsideCutoff;
    float insideCutoff;
    float gamma;
    int32_t fringeLimiter;
    float fringeStrength;
};

struct GlyphPlacement {
    int32_t x;          // the image's first pixel
    int32_t y;
    uint16_t width;
    uint16_t height;
    int32_t phase;      // 1 by default, 2 after a third-pixel shift right or down, 0 left or up
};

// Font-unit-to-pixel factors s * sx, s * sy, s * fx, s * fy, then the horizontal and
// vertical grid-fit shifts in pixels.
struct GlyphScaleInfo {
    float factors[4];
    float xShift;
    float yShift;
};

enum GlyphFitFlags : int32_t {
    kFitOn = 1,               // grid-fit type 1 or 2
    kFitHorizontalAxis = 2,   // horizontal sub-pixel axis
    kFitVerticalAxis = 4,
    kFitThirds = 8,           // grid-fit type 2
    kFitHorizontalZone = 16,
    kFitVerticalZone = 32,
};

// What placing a cached image again needs; kept in the image's extra words.
struct GlyphFitRecord {
    int32_t flags;
    float zoneX;   // a0 * em + xo, unit-square units
    float zoneY;   // a1 * em + yo
    float xOffset;
    float yOffset;
    float fitX;    // fitted pixels per unit-square unit
    float fitY;
    float plainY;  // plain vertical scale
    float factors[4];
};
static_assert(sizeof(GlyphFitRecord) == 12 * sizeof(uint32_t));

// Fills params, placement, scale record and (when given) the fit record. centreFlag is
// non-zero for movies above SWF 8. A null header gives an empty placement only.
void setupGlyphRaster(SaffronContext* context, const GlyphDistanceField* header, const GlyphRenderSpec* request,
                      RasterParams* params, GlyphPlacement* placement, GlyphScaleInfo* scale, GlyphFitRecord* fit,
                      int centreFlag);

// The same for an outline source without a record (through its transform and alignment
// values); a null or unsupported source gives an empty placement only.
void setupGlyphRasterFromSource(SaffronContext* context, const GlyphOutlineSource* source,
                                const GlyphRenderSpec* request, RasterParams* params, GlyphPlacement* placement,
                                GlyphScaleInfo* scale, GlyphFitRecord* fit, int centreFlag);

// Places a cached image for a new pen position: x, y and phase (the size is the
// image's own) and the scale record.
void placeCachedGlyph(SaffronContext* context, const GlyphRenderSpec* request, const GlyphFitRecord* fit,
                      GlyphPlacement* placement, GlyphScaleInfo* scale, int centreFlag);

// The fitted length of a reference distance b in pixels: whole thirds (rounded) when
// thirds, else floor(b + bias) (bias 0.5 across, about 0.8 down).
Fixed gridFitTarget(Fixed b, bool thirds, Fixed bias);

// The shift that puts the zone edge z on a pixel boundary, in (-0.5, 0.5]; with thirds
// it is brought within a sixth of a pixel by a third-pixel step, which sets *phase.
Fixed gridFitShift(Fixed z, bool thirds, int32_t* phase);

} // namespace saffron
