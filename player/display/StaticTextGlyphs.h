// The glyph walk of a static text node (`SObject::walkStaticTextGlyphs`): every glyph of
// its DefineText or DefineText2 records reported with its font, colour, height, matrix
// and selection to a callback. Three callbacks use it: the bounds of the selected glyphs,
// the glyph nearest a point and the run information a text snapshot gives a script.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace vello {

using render::MATRIX;
using render::SRECT;

class DisplayHost;
class ScriptObject;
class SObject;
struct SCharacter;

// One glyph as the walk reports it.
struct StaticTextGlyph {
    SObject* node = nullptr;
    // Null for the glyphs of records before the first one that names a font.
    SCharacter* font = nullptr;
    // RGBA (alpha in the top byte) for DefineText2, else RGB.
    uint32_t colour = 0;
    uint32_t glyph = 0;
    // Over the whole node, and within its text record.
    int32_t index = 0;
    int32_t indexInRecord = 0;
    // Twips.
    int32_t height = 0;
    int32_t advance = 0;
    // The font scale and pen position, through the text matrix and the walk's matrix.
    MATRIX matrix;
    uint8_t selected = 0;
};

// Answers false to stop the walk.
using StaticTextGlyphCallback = bool (*)(const StaticTextGlyph& glyph, void* data);

// How far a selected glyph's highlight and bounds reach beyond its box (twips).
constexpr int32_t kSelectionMargin = 32;

// Unites `*data` (an SRECT) with each selected glyph's box grown by the selection margin,
// through the glyph's matrix.
bool selectedGlyphBounds(const StaticTextGlyph& glyph, void* data);

// The `nearestGlyph` callback's data: the query point (twips, in the walk's space), the
// running index the node's glyphs start at, the nearest glyph so far and its squared
// distance (both optional), and the glyph the point lies on (-1 for none).
struct NearestGlyphSearch {
    int32_t indexBase = 0;
    render::SPOINT point;
    int32_t* nearest = nullptr;
    int64_t* bestDistance = nullptr;
    int32_t exactHit = -1;
};
bool nearestGlyph(const StaticTextGlyph& glyph, void* data);

// The `runInfoGlyph` callback's data: the player whose objects are made, the script
// array they are appended to and the range of running indices reported (inclusive).
struct RunInfoRequest {
    DisplayHost* player = nullptr;
    ScriptObject* results = nullptr;
    int32_t first = 0;
    int32_t last = 0;
};
bool runInfoGlyph(const StaticTextGlyph& glyph, void* data);

} // namespace vello
