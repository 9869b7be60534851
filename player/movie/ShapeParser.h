// The reader of a shape's records: a parser over a character's stored bytes with the
// style tables and pen state its edge reader keeps. Fill and line styles become the
// rasteriser's colour records, linked onto the owner's colour list; edges come out one
// at a time in device space, every straight edge as a quadratic curve so the rasteriser
// handles one edge kind. It is the record source the shape and morph drawers read.
#pragma once

#include "player/core/SParser.h"
#include "player/display/Scale9Map.h"
#include "render/software/FillMatrix.h"
#include "render/software/RColor.h"
#include "render/software/ShapeDrawer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace render {
struct RRaster;
}

namespace vello {

using render::SPOINT;

class ScriptPlayer;

using render::kPreparedMatrixForm;

// What the parser needs of the drawing target.
struct ShapeTarget {
    int32_t antiAliasScale = 4;
};

// One edge in device space: start, control and anchor points.
struct ShapeEdge {
    SPOINT start;
    SPOINT control;
    SPOINT anchor;
    bool isLine = false;
};

// What the fill set-up keeps beside a bitmap or gradient colour's record (in its
// auxiliary buffer, released with the record): the fill's own matrix from the movie,
// which a later set-up starts from again, and the device inverse made from it, which
// is also the painters' matrix.
struct FillSetupData {
    MATRIX fill;
    MATRIX inverse;
};

class ShapeParser : public SParser, public render::ShapeRecordSource {
public:
    struct FillStyle {
        render::RColor* color = nullptr;
    };
    struct LineStyle {
        render::RColor* color = nullptr;
        int16_t width = 0;
        // 8.8 fixed point.
        int16_t miterLimit = 0;
        uint16_t flags = 0;
    };
    static constexpr int32_t kInlineFills = 255;
    static constexpr int32_t kInlineLines = 127;
    // A coordinate not set yet.
    static constexpr int32_t kUnsetCoordinate = 0x7ffffff;
    static constexpr int16_t kDefaultMiterLimit = 3 << 8;

    // getEdge results beside the style-change flags.
    static constexpr int32_t kEdge = 0;
    static constexpr int32_t kEndOfShape = 128;

    // Style-change flags.
    static constexpr uint32_t kMoveTo = 0x01;
    static constexpr uint32_t kFill0 = 0x02;
    static constexpr uint32_t kFill1 = 0x04;
    static constexpr uint32_t kLine = 0x08;
    static constexpr uint32_t kNewStyles = 0x10;

    // LINESTYLE2 flags word.
    static constexpr uint16_t kPixelHinting = 0x0001;
    static constexpr uint16_t kNoVScale = 0x0002;
    static constexpr uint16_t kNoHScale = 0x0004;
    static constexpr uint16_t kHasFill = 0x0008;
    static constexpr uint16_t kJoinMask = 0x0030;
    static constexpr uint16_t kJoinMiter = 0x0020;

    // Reads `length` bytes at data (negative: unbounded) from `start`. A start outside a
    // bounded range raises the player's invalid-data flag; the guarded reads then fail.
    ShapeParser(ScriptPlayer* movie, ShapeTarget* target, const uint8_t* data, int32_t start, int32_t length,
                size_t dataSize, const MATRIX& matrix);
    ~ShapeParser();

    // The colour form and line-style form of the records of a definition tag's code.
    void setTagCode(int32_t code);

    // A point in shape space mapped into device space through `matrix`.
    void mapPoint(const SPOINT& in, SPOINT* out) const;

    // The fill and line style arrays and the index bit widths; false when they ran past
    // the data or held an invalid value.
    bool getStyles();
    void getFillStyle(render::RColor* colour);
    // kEdge with `edge` (and `second`, through the second transform) set, kEndOfShape, or
    // the style-change flags.
    int32_t getEdge(ShapeEdge* edge, ShapeEdge* second = nullptr);

    // Morph shapes: the style arrays, each value interpolated at `morphRatio`; the
    // reading must stay before `endEdgesPos`.
    bool getMorphStyles(int32_t endEdgesPos);
    void getMorphFillStyle(render::RColor* colour);

    // Maps a bitmap or gradient fill into device space and prepares it for painting.
    // `extraMode` 0 applies `extra` in fill space, 1 in device space. Answers whether
    // the fill is transparent.
    bool setupFill(render::RColor* colour, bool prepare, const MATRIX* extra, int32_t extraMode);

    bool fillsInline() const { return fills == m_fillRoom; }
    bool linesInline() const { return lines == m_lineRoom; }

    // ---- The drawers' record source ----------------------------------------------------
    bool readStyleArrays() override { return getStyles(); }
    bool readMorphStyleArrays(int32_t endEdgesOffset) override;
    void readIndexWidths() override;
    int32_t nextRecord(render::CURVE* plain, render::CURVE* mapped) override;
    int32_t fill0Index() const override { return fill0; }
    int32_t fill1Index() const override { return fill1; }
    int32_t lineIndex() const override { return line; }
    render::RColor* fillColour(int32_t index) const override;
    render::ShapeLineStyle lineStyle(int32_t index) const override;
    // With `clip`, every fill style takes the parser's one clip colour (made on first
    // use onto the colour list); every line style loses its colour.
    void resetStyles(bool clip) override;
    void finishColour(render::RColor* colour, const MATRIX* extra, bool extraInDevice) override;
    void finishRecords() override;
    bool failed() const override { return readPastEnd(); }
    void setFailed() override { m_readPastEnd = true; }
    bool hasScale9() const override { return scale9 != nullptr || secondTransform != nullptr; }
    const MATRIX& objectMatrix() const override { return matrix; }
    bool nonZeroWinding() const override { return windingFill; }
    render::RColor* const* colourList() const override { return colourAnchor; }
    int32_t ratio() const override { return morphRatio; }
    uint32_t readEndEdgesOffset() override;
    int64_t dataLength() const override;
    std::unique_ptr<render::ShapeRecordSource> openEndEdges(uint32_t offset) override;
    void markBadData() override;

    // Where the colours made go, linked through `m_link` (and `m_shapeLink`, so that the
    // list is the shape's colour list for the rasteriser): the owner's list, whose owner
    // frees them; by default the parser's own, freed with it.
    render::RColor** colourAnchor = &m_ownColours;
    MATRIX matrix;
    ColorTransform cxform;
    ShapeTarget* target = nullptr;
    ScriptPlayer* player = nullptr;
    render::RRaster* raster = nullptr;
    // 0 to 65535.
    int32_t morphRatio = 0;
    int32_t styleBase = 0;
    FillStyle* fills = nullptr;
    LineStyle* lines = nullptr;
    int32_t fillCount = 0;
    int32_t lineCount = 0;
    // Entries the current tables hold.
    int32_t fillTableSize = kInlineFills + 1;
    int32_t lineTableSize = kInlineLines + 1;
    int32_t fillBits = 0;
    int32_t lineBits = 0;
    bool hasAlpha = false;
    bool forceSmooth = false;
    bool prepareFills = true;
    bool lenientIndices = false;
    int32_t lineStyle2 = 0;
    // A second device space (nine-slice and hardware drawing); null normally.
    const MATRIX* secondTransform = nullptr;
    // The scale-9 grid the second curve of every edge is mapped through (into device
    // space); null normally. Taken before `secondTransform`.
    const Scale9Map* scale9 = nullptr;
    // DefineShape4's non-zero winding fill (SWF 10 and later; the caller sets it).
    bool windingFill = false;
    int32_t fill0 = 0;
    int32_t fill1 = 0;
    int32_t line = 0;
    SPOINT point{0, 0};
    SPOINT devicePoint{0, 0};
    SPOINT secondPoint{kUnsetCoordinate, kUnsetCoordinate};

private:
    bool readStyles(bool morph, int32_t endPos);
    void readFill(render::RColor* colour, bool morph);
    void readGradient(render::RColor* colour, int32_t fillType, bool morph);
    void readBitmapFill(render::RColor* colour, int32_t fillType, bool morph);
    bool readLine(LineStyle& style, bool morph);
    int32_t scaleWidth(int32_t width, uint16_t flags) const;
    // An RGB(A) colour, or a start and an end colour interpolated.
    uint32_t readColor(bool morph, bool withAlpha);
    void readMatrix(MATRIX& out, bool morph);
    int32_t readCount();
    render::RColor* newColour(int32_t order);
    void useFillTable(int32_t count);
    void useLineTable(int32_t count);
    bool pastData() const { return m_pos > readableEnd(); }
    int32_t morphValue(int32_t start, int32_t end) const;
    // Fill set-up (FillSetup.cpp).
    int32_t movieVersion() const;
    bool floatMatrices() const;
    void mapIntoRaster(const MATRIX& in, MATRIX* out) const;
    bool setupBitmapFill(render::RColor* colour, bool prepare, const MATRIX* extra, int32_t extraMode);
    void setupGradientFill(render::RColor* colour, bool prepare, const MATRIX* extra, int32_t extraMode);

    void mapSecond(const SPOINT& in, SPOINT* out) const;
    // The byte after the last bit read.
    int64_t bytePosition() const { return int64_t(m_pos) - m_bitPos / 8; }

    FillStyle m_fillRoom[kInlineFills + 1];
    LineStyle m_lineRoom[kInlineLines + 1];
    render::RColor* m_ownColours = nullptr;
    render::RColor* m_clipColour = nullptr;
    // The bytes the parser reads, for a second parser over the same data.
    const uint8_t* m_data = nullptr;
    int32_t m_length = 0;
    size_t m_dataSize = 0;
    // The position after a morph's end-edges offset field.
    int32_t m_endEdgesBase = 0;
};

} // namespace vello
