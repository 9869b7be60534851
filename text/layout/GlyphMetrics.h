// Per-glyph metrics of a font: advances and side bearings from 'hmtx' and 'vmtx',
// device widths from 'hdmx', vertical origins from 'VORG' or the TrueType glyph box,
// and pair kerning from 'kern' in both its layouts. Values are font units unless a
// pixel size is given.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"
#include "text/layout/FontSource.h"

#include <cstdint>

namespace cts {

struct Font;

struct MetricsTable {
    Allocator* allocator = nullptr;
    // The font's reader; the table does not own it.
    TableReader* reader = nullptr;
    uint32_t longMetrics = 0;
    // The advance of the last long metric; 0 without any.
    uint32_t lastAdvance = 0;
};

struct GlyphBoxTable {
    Allocator* allocator = nullptr;
    TableReader* glyf = nullptr;
    TableReader* loca = nullptr;
};

MetricsTable* metricsTableOpen(Allocator* allocator, ErrorCell* err, TableReader* reader, uint32_t longMetrics);
void metricsTableClose(MetricsTable* table);
uint32_t metricsAdvance(ErrorCell* err, MetricsTable* table, uint32_t glyph);
int32_t metricsSideBearing(ErrorCell* err, MetricsTable* table, uint32_t glyph);

GlyphBoxTable* glyphBoxOpen(Allocator* allocator, ErrorCell* err, TableReader* loca, TableReader* glyf);
void glyphBoxClose(GlyphBoxTable* table);
void glyphBoundingBox(ErrorCell* err, GlyphBoxTable* table, uint32_t longOffsets, uint32_t glyph, int32_t* xMin,
                      int32_t* yMin, int32_t* xMax, int32_t* yMax);

// The 'hdmx' width of `glyph` at `pixelSize`; -1 when the table has none.
int32_t hdmxWidth(TableReader* reader, uint32_t glyph, uint32_t pixelSize);
int32_t vorgOrigin(TableReader* reader, ErrorCell* err, uint32_t glyph);
// Adds the pair's kerning of every usable subtable to `*sum`; `*second` is always 0.
void kernValue(TableReader* reader, ErrorCell* err, int32_t left, int32_t right, int32_t* sum, int32_t* second);

// 0 without 'hmtx'.
uint32_t fontAdvanceWidth(ErrorCell* err, const Font* font, uint32_t glyph);
// The 'hdmx' width when the table has the size, else the advance scaled to the size and
// rounded half up.
int32_t fontAdvanceAtSize(ErrorCell* err, const Font* font, uint32_t glyph, uint32_t pixelSize);
// unitsPerEm without 'vmtx'.
uint32_t fontVerticalAdvance(ErrorCell* err, const Font* font, uint32_t glyph);
// From 'VORG'; else the top side bearing plus yMax of TrueType outlines with 'vmtx';
// else the horizontal ideographic top.
int32_t fontVerticalOrigin(ErrorCell* err, const Font* font, uint32_t glyph);
// Both 0 without 'kern'.
void fontKerning(ErrorCell* err, const Font* font, int32_t left, int32_t right, int32_t* out1, int32_t* out2);

} // namespace cts
