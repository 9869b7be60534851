// The glyph distance-field record: a glyph's outline normalised into the unit square,
// with its normalising transform, bounds, stroke width and alignment values. The record
// stores no sampled distances: the rasteriser evaluates the signed distance from its
// elements at whatever resolution it renders.
#pragma once

#include "text/glyphs/core/SaffronContext.h"

#include <cstddef>
#include <cstdint>

namespace saffron {

enum OutlineElementType : int32_t {
    kMoveTo = 0,
    kLineTo = 1,
    kCurveTo = 2, // quadratic, point 2 is the control point
};

// Point 1 is where the element ends, for every type.
struct OutlineElement {
    int32_t type = kMoveTo;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
};

constexpr int32_t kStrokedGlyph = 1;

// A glyph's outline in font units, as the font's outline paths hold it.
struct GlyphOutlineSource {
    int32_t kind = 0;          // 1: centre line drawn with strokeWidth; else filled
    float strokeWidth = 0.0f;  // read only for kind 1
    float xmin = 0.0f;         // bounds of the elements, without the stroke
    float ymin = 0.0f;
    float xmax = 0.0f;
    float ymax = 0.0f;
    float emSize = 0.0f;       // font units per em, the unit of the alignment values
    int32_t characterCode = 0;
    int32_t contourCount = 0;  // not read here
    int32_t elementCount = 0;
    const OutlineElement* elements = nullptr;
    uint16_t alignment[4] = {}; // a0 .. a3 as compact floats
    int32_t alignmentFlags = 0; // bit 0: a0 and a2 valid; bit 1: a1 and a3 valid
};

constexpr uint32_t kGlyphFieldTag = 0x494D5031; // "IMP1"
constexpr uint32_t kGlyphFieldHeaderBytes = 80;
constexpr uint32_t kGlyphFieldElementBytes = 20;

// One block: this header and then the elements. The bounds include half the stroke
// width on every side for stroked glyphs and are centred on (0.5, 0.5); the larger
// extent maps to 1/1.4 of the unit square.
struct GlyphDistanceField {
    uint32_t tag;           // kGlyphFieldTag
    uint32_t totalSize;     // 80 + 20 * N: what the distance-field cache charges
    uint32_t elementOffset; // 80
    uint32_t elementCount;
    int32_t characterCode;
    float scale;            // s: font units to unit square
    float emSize;           // em size * s
    int32_t kind;
    float strokeWidth;      // stroke width * s; 0 unless kind is 1
    float xOffset;
    float yOffset;
    float xmin;
    float ymin;
    float xmax;
    float ymax;
    float alignment[4];     // a0 .. a3 in ems
    int32_t alignmentFlags;

    OutlineElement* elements()
    {
        return reinterpret_cast<OutlineElement*>(reinterpret_cast<char*>(this) + elementOffset);
    }
    const OutlineElement* elements() const
    {
        return reinterpret_cast<const OutlineElement*>(reinterpret_cast<const char*>(this) + elementOffset);
    }
};
static_assert(sizeof(GlyphDistanceField) == kGlyphFieldHeaderBytes);
static_assert(sizeof(OutlineElement) == kGlyphFieldElementBytes);

// True when every float of the source is finite and every coordinate, bound and
// stroke width lies below 32768 font units in magnitude, with a padded extent that 16.16
// can hold: the range the record's arithmetic supports.
bool glyphOutlineSourceSupported(const GlyphOutlineSource* source);

// A new record, or null for a null or unsupported source or when no block can be had.
// The record belongs to its creator until it is handed to the distance-field cache.
GlyphDistanceField* createGlyphDistanceField(SaffronContext* context, const GlyphOutlineSource* source);

// The normalising transform of a source: scale, offsets and em size in the unit square.
void computeFieldTransform(const GlyphOutlineSource* source, float* scale, float* xOffset, float* yOffset,
                           float* emSize);

// The record's total size; 0 for null.
uint32_t glyphDistanceFieldSize(const GlyphDistanceField* field);

// Null is accepted.
void freeGlyphDistanceField(SaffronContext* context, GlyphDistanceField* field);

// Alignment values from the source's compact floats into the header, by the source's
// flags; values whose flag is clear are left as they were, except a2 or a3 become 0.
void unpackAlignmentValues(const GlyphOutlineSource* source, GlyphDistanceField* header);

// Four values into the source's compact fields (0 for any that cannot be packed), and
// the flags.
void packAlignmentValues(const float values[4], GlyphOutlineSource* source, int32_t flags);

// The compact 16-bit float: sign, the float32 exponent less 110 in five bits, a marker
// bit and nine fraction bits. Returns 0 (written), -1 for a value too small (0
// written) or 1 for one too large (nothing written); zero and subnormals write 0.
int packCompactFloat(float value, uint16_t* out);
float unpackCompactFloat(uint16_t compact);

} // namespace saffron
