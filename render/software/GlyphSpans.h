// Glyph coverage: text colours of kinds 3 and 4 turn the coverage images of their glyphs
// into pixels row by row (the glyphs that reach a row are collected once per row, per
// band), and the two text colour records every text drawer asks for.
#pragma once

#include "render/software/RColor.h"

#include <cstdint>

namespace render {

struct PainterTables;

// Kind 4: each glyph's colour (0xAARRGGBB, premultiplied) over the pixels of the span,
// weighted by its grey coverage; over opaque pixels of a gamma-mode glyph the blend is
// done in a linear space, over the others its coverage goes through its class's curve.
void greyCoverageSpan(RColor* colour, int32_t x0, int32_t x1, RPixel* buffer);
// Kind 3: as the grey span with a coverage of its own for each of blue, green and red;
// alpha is left as it is.
void subpixelCoverageSpan(RColor* colour, int32_t x0, int32_t x1, RPixel* buffer);
// The one-pixel forms of both kinds.
void installGlyphPainters(PainterTables* tables);

// Entry i of the curve of luminance class 1 to 7.
uint8_t luminanceCurve(int32_t luminanceClass, uint8_t i);

// A glyph coverage colour on `raster`, at the head of the list at `listHead` (linked by
// `m_link` and `m_shapeLink`, as the drawers link theirs): kind 3 when `direct` (sub-pixel glyphs), else kind 4, with an empty glyph
// list, blended, its colour an opaque green placeholder (each glyph carries its own),
// and the counter's order, which is raised.
RColor* createGlyphCoverageColour(RRaster* raster, RColor** listHead, uint32_t& order, bool direct);
// A solid text colour from 0xAARRGGBB through `transform` (may be null), premultiplied,
// at the head of the list at `listHead` with the counter's order (raised), prepared for
// the raster's canvas when it has one.
RColor* createTextColour(RRaster* raster, RColor** listHead, uint32_t argb, const ColorTransform* transform,
                         uint32_t& order);

} // namespace render
