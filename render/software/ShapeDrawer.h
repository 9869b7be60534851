// The drawers of shape and morph-shape characters: they walk a character's records and
// turn them into edges and colours for the rasteriser, fills through two edge builders
// and lines through two strokers (the second of each takes the geometry mapped through
// a scale-9 grid, when there is one). They read the records through a
// `ShapeRecordSource`, which the player's shape reader implements over the movie's
// bytes, so that nothing here knows the movie or the player.
#pragma once

#include "render/software/Curve.h"
#include "render/software/EdgeBuilder.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace render {

class RColor;
struct RRaster;

// One line style as the drawers use it.
struct ShapeLineStyle {
    RColor* colour = nullptr;
    // Grid units, already scaled by the style's scale mode.
    int32_t width = 0;
    // 8.8 fixed point.
    uint16_t mitreLimit = 768;
    // The stroker's style word (hinting, join, caps, no-close).
    uint16_t flags = 0;
};

// What the drawers read of a shape character, one record at a time. Every read is
// bounded by the character's data: a record past it sets the error flag.
class ShapeRecordSource {
public:
    // Results of `nextRecord` beside the style-change flags.
    static constexpr int32_t kEdge = 0;
    static constexpr int32_t kEnd = 128;
    // Style-change flags.
    static constexpr int32_t kMoveTo = 0x01;
    static constexpr int32_t kFill0 = 0x02;
    static constexpr int32_t kFill1 = 0x04;
    static constexpr int32_t kLine = 0x08;
    static constexpr int32_t kNewStyles = 0x10;

    virtual ~ShapeRecordSource() = default;

    // The fill and line style arrays and the index widths after them; false on bad data.
    virtual bool readStyleArrays() = 0;
    // A morph's arrays, each value interpolated at the ratio, and the index widths;
    // they must end before the end edges, `endEdgesOffset` past the offset field.
    virtual bool readMorphStyleArrays(int32_t endEdgesOffset) = 0;
    // The 4-bit fill and line index widths alone (glyph outlines, a morph's end edges).
    virtual void readIndexWidths() = 0;
    // kEdge with `plain` (and `mapped`, through the scale-9 grid, when there is one),
    // kEnd, or the flags of a style-change record.
    virtual int32_t nextRecord(CURVE* plain, CURVE* mapped) = 0;
    // The current fill 0 and fill 1 indexes and line index (0: none).
    virtual int32_t fill0Index() const = 0;
    virtual int32_t fill1Index() const = 0;
    virtual int32_t lineIndex() const = 0;
    // The colour of a fill style (null for 0 or one out of range).
    virtual RColor* fillColour(int32_t index) const = 0;
    virtual ShapeLineStyle lineStyle(int32_t index) const = 0;
    // Every fill style takes one shared clip colour (when `clip`); every line style
    // loses its colour in any case.
    virtual void resetStyles(bool clip) = 0;
    // Maps a bitmap or gradient colour for painting, `extra` (may be null) applied in
    // device form when `extraInDevice`, and prepares it for the raster's canvas.
    virtual void finishColour(RColor* colour, const MATRIX* extra, bool extraInDevice) = 0;
    // To the next byte; the error flag is set when the position lies past the data.
    virtual void finishRecords() = 0;
    virtual bool failed() const = 0;
    virtual void setFailed() = 0;
    // Whether records come twice, plain and through a scale-9 grid.
    virtual bool hasScale9() const = 0;
    // The matrix the records are mapped into device space with.
    virtual const MATRIX& objectMatrix() const = 0;
    // DefineShape4's non-zero winding (SWF 10 and later).
    virtual bool nonZeroWinding() const = 0;
    // The colour-list head every colour made goes onto (through `m_link`).
    virtual RColor* const* colourList() const = 0;
    // Morphs: the ratio, 0 to 65535.
    virtual int32_t ratio() const = 0;
    // Morphs: the 32-bit end-edges offset at the current position (the position moves
    // past it), the bytes from that position to the end of the data, and a second
    // source over the end edges, `offset` bytes past the offset field.
    virtual uint32_t readEndEdgesOffset() = 0;
    virtual int64_t dataLength() const = 0;
    virtual std::unique_ptr<ShapeRecordSource> openEndEdges(uint32_t offset) = 0;
    // A morph with a bad end-edges offset tells its owner (the player rebuilds its
    // glyph shapes and leaves other morphs drawing).
    virtual void markBadData() = 0;
};

// Where the drawers put their edges.
struct ShapeDrawTarget {
    int32_t swfVersion = 0;
    EdgeAllocator* allocator = nullptr;
    // May be null: sample factor 1, no pass-through.
    const EdgeTargetSettings* settings = nullptr;
    REdge** edgeList = nullptr;
    // The object masks what lies above it (a clip depth): one clip colour, no lines.
    bool clipLayer = false;
};

// The colour of a mask: coverage only (the clip kind, blended, order 0), made for
// `raster` (may be null), pushed on `list` through `m_link` and `m_shapeLink`, and
// prepared when the raster has a canvas.
RColor* createClipColour(RRaster* raster, RColor** list);

// A shape character's records into edges and colours. `parseStyles` for shape
// characters (the records start with style arrays; glyph outlines start with the index
// widths); `skipStrokes` draws no line. Success is the source's error flag.
void buildShapeEdges(ShapeRecordSource* source, const ShapeDrawTarget& target, bool parseStyles, bool skipStrokes);
// A morph shape's start and end records, interpolated at the source's ratio.
void buildMorphShapeEdges(ShapeRecordSource* source, const ShapeDrawTarget& target);

} // namespace render
