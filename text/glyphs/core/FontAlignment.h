// Font alignment analysis: where the strokes of a font's glyphs lie, found without any
// hints in the font. A glyph's distance-field record is sampled on a grid and the samples
// are scanned for the left edges of vertical stems and for horizontal edges.
//
// The font pass measures reference glyphs of five scripts (Latin, Arabic, Devanagari,
// Hebrew, Thai) for baselines, stem positions and edge heights; the glyph pass classifies
// a glyph's character code, looks for as many stems and edges as its class predicts,
// falls back on the font's values where it finds none, and stores four alignment values
// (in ems) with their flags into the glyph's outline source, from which every record is
// built with them and placement aligns the rendered glyph.
#pragma once

#include "text/glyphs/core/GlyphDistanceField.h"
#include "text/glyphs/core/SaffronContext.h"

#include <cstdint>

namespace saffron {

// The edge finder's grid: 220 columns by 100 rows for stems, 100 by 220 for edges.
constexpr int32_t kAlignmentLongSide = 220;
constexpr int32_t kAlignmentShortSide = 100;
// Profile values at or below this are no edge.
constexpr float kEdgeThreshold = 0.04f;

// The outline source of a character code, or null; `clientData` is the core context's
// client pointer.
using AlignmentFetch = GlyphOutlineSource* (*)(void* clientData, void* userData, int32_t code);
// Called, when given, after each fetched source has been used.
using AlignmentRelease = void (*)(void* clientData, void* userData, int32_t code, GlyphOutlineSource* source);

// One font's reference values in font units, and the sample buffer every edge search of
// its glyphs reuses: an image of 220 x 100 samples and 220 profile values.
struct FontAlignmentBlock {
    float latinBaseline;      // of 'Z'
    float arabicBaseline;     // of U+0637
    float devanagariBaseline; // always 0
    float hebrewBaseline;     // of U+05D1
    float thaiBaseline;       // of U+0E1A
    float lowerStemX;         // the left edge of the stem of 'l'
    float upperStemX;         // of 'L'
    float lowerEdge;          // the second horizontal edge of 'z' above latinBaseline
    float upperEdge;          // of 'Z'
    float devanagariEdge;     // the first horizontal edge of U+0915 above devanagariBaseline
    float hebrewEdge;         // of U+05D3 above hebrewBaseline
    float thaiEdge;           // of U+0E1E above thaiBaseline
    float* samples;
};
constexpr int32_t kAlignmentSamples = kAlignmentLongSide * (kAlignmentShortSide + 1);

// A new block measured from the font's reference glyphs (missing ones give 0 for what is
// measured on them); null when no block can be had.
FontAlignmentBlock* analyzeFontAlignment(SaffronContext* context, void* userData, AlignmentFetch fetch,
                                         AlignmentRelease release);

// Null is accepted.
void freeFontAlignment(SaffronContext* context, FontAlignmentBlock* block);

// The source's four alignment values and flags 3. Nothing for a null source; flags 0 (the
// values kept) for a null block or when the glyph's record cannot be built.
void alignGlyph(SaffronContext* context, FontAlignmentBlock* block, GlyphOutlineSource* source);

enum EdgeFinderMode : int32_t {
    kStemEdges = 0,       // the left edges of vertical stems
    kHorizontalEdges = 1, // edges with the inside below and the outside above
};

// Samples the record into buffer (columns x rows, then max(columns, rows) profile values)
// and finds up to *count edges: *count becomes the number found, positions their places
// in the record's normalised coordinates, in ascending order. Where more peaks stand out
// than wanted, the strongest are kept. A null record finds none.
void findStemEdges(SaffronContext* context, const GlyphDistanceField* record, int32_t mode, int32_t columns,
                   int32_t rows, float threshold, float* buffer, int32_t* count, float* positions);

// The baseline under a stroked glyph (its lowest point less half the stroke), in font
// units; 0 for a filled glyph or one the font lacks.
float glyphBaseline(void* clientData, void* userData, int32_t code, AlignmentFetch fetch, AlignmentRelease release);

// What a character's shape predicts: capital (or symbol) height, the vertical stems and
// the horizontal edges to look for.
struct CharacterClass {
    bool upper;
    int32_t stems;
    int32_t edges;
};
CharacterClass classifyCharacter(int32_t code);

enum class AlignmentScript : uint8_t { Latin, Arabic, Devanagari, Hebrew, Thai };
AlignmentScript scriptOf(int32_t code);

namespace detail {

// The peaks of a profile: a run above the threshold is one peak at its highest value,
// and a peak closes only once the profile has fallen more than 0.13 of its length
// behind it. Keeps the `wanted` strongest (in position order) when more stand out;
// returns how many indices it wrote.
int32_t pickProfilePeaks(const float* profile, int32_t n, float threshold, int32_t wanted, int32_t* indices);

} // namespace detail

} // namespace saffron
