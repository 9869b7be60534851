// The glyph coverage rasteriser: maps a distance-field record's outline into the sample
// grid of a glyph image, computes at every sample near the outline the distance to it,
// decides inside and outside by the non-zero winding rule and turns the signed distance
// into coverage through two cutoffs (continuous stroke modulation). Everything is 16.16;
// distances are in pixels, positive inside.
#pragma once

#include "text/glyphs/core/FixedMath.h"
#include "text/glyphs/core/GlyphCacheTable.h"
#include "text/glyphs/core/GlyphDistanceField.h"
#include "text/glyphs/core/SaffronContext.h"

#include <cstdint>

namespace saffron {

enum SubpixelMode : int32_t {
    kSubpixelNone = 0,       // one sample and one coverage byte per pixel
    kSubpixelHorizontal = 1, // three samples across, four bytes per pixel (B, G, R, A)
    kSubpixelHorizontalNoOutput = 2,
    kSubpixelVertical = 3,
    kSubpixelVerticalNoOutput = 4,
};

constexpr int32_t kGridFitOutline = 3;

// Render parameters of one drawing of one glyph, filled by placement.
struct RasterParams {
    float matrix[9];         // unit square to sample space: x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5
    int32_t subpixelMode;
    int32_t gridFitType;     // 3: outline grid fitting in the edge-list build
    float outsideCutoff;     // pixels, the smaller cutoff
    float insideCutoff;      // pixels, the larger cutoff
    float gamma;             // exactly 1.0: linear
    float one;               // always 1.0; not read
    int32_t fringeLimiter;   // horizontal sub-pixel mode only
    float fringeStrength;    // 0.0 .. 1.0
    float pixelSize;         // pixels per em, for outline grid fitting
};

// Samples of one render: sample (j, i) stands for the point (j * xStep, i * yStep).
struct DistanceBuffer {
    int32_t columns;
    int32_t rows;
    Fixed xStep;
    Fixed yStep;
    Fixed xScale; // columns per pixel
    Fixed yScale;
    Fixed* samples; // columns * rows, row by row
};

// An outline element in 16.16 sample-space pixels.
struct EdgeElement {
    int32_t type;
    Fixed x;
    Fixed y;
    Fixed cx;
    Fixed cy;
};

// The outline in sample space, curves flattened into lines.
struct GlyphEdgeList {
    int32_t kind;         // 1: stroked
    Fixed strokeWidth;    // pixels; 0 for filled glyphs
    int32_t count;
    EdgeElement* elements;
};

constexpr Fixed kFarDistance = static_cast<Fixed>(0xFF800000u); // -128.0

// Clears the image and renders the field into it; on every failure it stays cleared.
void renderGlyphImage(SaffronContext* context, const GlyphDistanceField* field, RasterParams* params,
                      GlyphImage* image);

// columns * rows signed distances of the field, the unit square scaled by the smaller
// of the two counts; band is the reach of the distance passes in grid units.
void sampleDistanceImage(SaffronContext* context, const GlyphDistanceField* field, float band, float* out,
                         int32_t columns, int32_t rows);

// The field's outline in sample space, fitted for grid-fit type 3, curves flattened;
// null on failure.
GlyphEdgeList* buildEdgeList(SaffronContext* context, const GlyphDistanceField* field, const RasterParams* params);

// The segment and vertex distance passes within the larger cutoff's reach.
void stampSegmentDistances(const GlyphEdgeList* edges, const RasterParams* params, DistanceBuffer* buffer);

// The distance to one point, within a square of half-side radius.
void stampPointDistance(Fixed px, Fixed py, DistanceBuffer* buffer, Fixed radius);

// Makes the samples inside the outline (non-zero winding) positive.
void applyWindingSign(SaffronContext* context, const GlyphEdgeList* edges, const RasterParams* params,
                      DistanceBuffer* buffer);

// Samples to pixels through the cutoffs: one byte per pixel (mode 0) or four (mode 1).
void mapCoverage(const DistanceBuffer* buffer, const RasterParams* params, int32_t mode, GlyphImage* image);

// A buffer of the given grid with every sample at the far distance; null on failure.
DistanceBuffer* createDistanceBuffer(SaffronContext* context, int32_t columns, int32_t rows, Fixed xStep, Fixed yStep,
                                     Fixed xScale, Fixed yScale);

// Null is accepted.
void freeDistanceBuffer(SaffronContext* context, DistanceBuffer* buffer);
void freeEdgeList(SaffronContext* context, GlyphEdgeList* edges);

#if defined(__x86_64__)
namespace detail {
// Set at start-up when the processor has AVX2 (false before that): the linear coverage
// mapping of summed winding rows then runs eight samples at a time, with the same bytes
// as the portable loop. Tests clear it for a while to check the portable loop too.
extern bool hasWideMap;
} // namespace detail
#endif

} // namespace saffron
