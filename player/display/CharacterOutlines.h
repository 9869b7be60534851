// What a node asks of the movies' floor to turn a character's outline records into
// edges and colours: the movie's shape reader lives above the display list, so a node
// hands it one request and the floor that owns the reader answers it
// (`DisplayHost::drawCharacterOutline`, which `MovieHost` overrides).
#pragma once

#include "render/software/Curve.h"
#include "render/software/Geometry.h"

#include <cstdint>

namespace render {
class RColor;
struct REdge;
struct RRaster;
}

namespace vello {

using render::ColorTransform;
using render::MATRIX;

class DisplayList;
struct SCharacter;
struct Scale9Map;

struct CharacterOutline {
    enum class Kind : uint8_t {
        // A DefineShape character: style arrays, then records.
        kShape,
        // A DefineMorphShape character, interpolated at `ratio`.
        kMorph,
        // One glyph of a font: the index widths, then records, all filled with
        // `glyphColour`.
        kGlyph,
        // One glyph of a font the text engine lays out, its number in `glyphOffset`,
        // filled with `glyphArgb` (the GPU path only).
        kEngineGlyph,
    };
    Kind kind = Kind::kShape;
    // The shape, morph or font character; its movie owns the data.
    SCharacter* character = nullptr;
    // A glyph's outline: its offset into the font's glyph data and that data's length.
    const uint8_t* glyphData = nullptr;
    int32_t glyphOffset = 0;
    int32_t glyphDataLength = 0;
    render::RColor* glyphColour = nullptr;
    // On the GPU path a glyph fills with this colour, straight, through `colorTransform`.
    uint32_t glyphArgb = 0;
    // Records into device (grid) coordinates.
    MATRIX matrix;
    ColorTransform colorTransform;
    // The scale-9 record the records come through a second time (null: none).
    const Scale9Map* scale9 = nullptr;
    // The node's raster and lists: edges are pushed on `*edges`, colours made on
    // `*colours` (through their list link).
    render::RRaster* raster = nullptr;
    DisplayList* list = nullptr;
    render::REdge** edges = nullptr;
    render::RColor** colours = nullptr;
    // 0 to 65535.
    int32_t ratio = 0;
    // Colours are made ready for the raster's canvas (not for measuring).
    bool prepareColours = true;
    // One clip colour for every fill, no strokes (a clip-depth mask).
    bool clipLayer = false;
    // No strokes (the parts of a clip).
    bool skipStrokes = false;
    // Bitmap fills smoothed whatever their own code says.
    bool forceSmooth = false;
};

// What the movies' shape reader hands on of one glyph's records
// (`DisplayHost::readGlyphRecords`), in the font's shape space: the pen at every
// style-change record and at the end record, and every edge (a straight edge marked as
// a line).
class GlyphRecordSink {
public:
    virtual void move(const render::SPOINT& pen, bool endOfShape) = 0;
    virtual void edge(const render::CURVE& edge) = 0;

protected:
    ~GlyphRecordSink() = default;
};

} // namespace vello
