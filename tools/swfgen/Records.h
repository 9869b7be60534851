// SWF records: the structures that tags are made of, and how each is written.
//
// Coordinates are twips (1/20 pixel). Matrix scale and rotate terms are 16.16 fixed
// point; colour-transform multipliers are 8.8 fixed point (256 = 1.0).
#pragma once

#include "tools/swfgen/BitWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace swfgen {

struct Rect {
    int32_t xMin = 0;
    int32_t xMax = 0;
    int32_t yMin = 0;
    int32_t yMax = 0;
    bool operator==(const Rect&) const = default;
};

struct Matrix {
    int32_t scaleX = 0x10000;
    int32_t scaleY = 0x10000;
    int32_t rotateSkew0 = 0;
    int32_t rotateSkew1 = 0;
    int32_t translateX = 0;
    int32_t translateY = 0;
    bool operator==(const Matrix&) const = default;

    static Matrix translation(int32_t x, int32_t y);
    bool hasScale() const { return scaleX != 0x10000 || scaleY != 0x10000; }
    bool hasRotate() const { return rotateSkew0 != 0 || rotateSkew1 != 0; }
};

struct ColorTransform {
    int16_t redMult = 256;
    int16_t greenMult = 256;
    int16_t blueMult = 256;
    int16_t alphaMult = 256;
    int16_t redAdd = 0;
    int16_t greenAdd = 0;
    int16_t blueAdd = 0;
    int16_t alphaAdd = 0;
    bool operator==(const ColorTransform&) const = default;

    bool hasMultTerms(bool withAlpha) const;
    bool hasAddTerms(bool withAlpha) const;
};

struct Rgba {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
    bool operator==(const Rgba&) const = default;
};

void writeRect(BitWriter& out, const Rect& rect);
void writeMatrix(BitWriter& out, const Matrix& matrix);
void writeColorTransform(BitWriter& out, const ColorTransform& cxform, bool withAlpha);
void writeRgb(BitWriter& out, const Rgba& color);
void writeRgba(BitWriter& out, const Rgba& color);
void writeColor(BitWriter& out, const Rgba& color, bool withAlpha);

// ---- Fill and line styles ----

enum class GradientKind : uint8_t { Linear = 0x10, Radial = 0x12, FocalRadial = 0x13 };
enum class BitmapFillKind : uint8_t { RepeatingSmoothed = 0x40, ClippedSmoothed = 0x41, Repeating = 0x42, Clipped = 0x43 };

struct GradientStop {
    uint8_t ratio = 0;
    Rgba color;
    bool operator==(const GradientStop&) const = default;
};

struct SolidFill {
    Rgba color;
};

struct GradientFill {
    GradientKind kind = GradientKind::Linear;
    Matrix matrix;
    uint8_t spreadMode = 0;        // 0 pad, 1 reflect, 2 repeat
    uint8_t interpolationMode = 0; // 0 normal RGB, 1 linear RGB
    std::vector<GradientStop> stops;
    int16_t focalPoint = 0;        // 8.8, focal gradients only
};

struct BitmapFill {
    BitmapFillKind kind = BitmapFillKind::Clipped;
    uint16_t bitmapId = 0;
    Matrix matrix;
};

using FillStyle = std::variant<SolidFill, GradientFill, BitmapFill>;

enum class CapStyle : uint8_t { Round = 0, None = 1, Square = 2 };
enum class JoinStyle : uint8_t { Round = 0, Bevel = 1, Miter = 2 };

struct LineStyle {
    uint16_t width = 20;
    Rgba color;
    // The extended form of DefineShape4 and DefineMorphShape2:
    CapStyle startCap = CapStyle::Round;
    CapStyle endCap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    uint16_t miterLimit = 3 << 8; // 8.8, written only with a miter join
    bool noHScale = false;
    bool noVScale = false;
    bool pixelHinting = false;
    bool noClose = false;
    std::optional<FillStyle> fill; // instead of the colour
};

// Which DefineShape a shape is written for: styles' colour form and count escapes.
enum class ShapeVersion : uint8_t { Shape1 = 1, Shape2 = 2, Shape3 = 3, Shape4 = 4 };

void writeFillStyle(BitWriter& out, const FillStyle& fill, ShapeVersion version);
void writeLineStyle(BitWriter& out, const LineStyle& line, ShapeVersion version);
void writeFillStyles(BitWriter& out, const std::vector<FillStyle>& fills, ShapeVersion version);
void writeLineStyles(BitWriter& out, const std::vector<LineStyle>& lines, ShapeVersion version);

// ---- Shape records ----

struct StyleChange {
    std::optional<std::pair<int32_t, int32_t>> moveTo; // absolute, twips
    std::optional<uint32_t> fill0;
    std::optional<uint32_t> fill1;
    std::optional<uint32_t> line;
    // A new style group; the indices above then refer to it, but are written in the
    // widths of the group this record ends (an index too wide for them is refused).
    std::optional<std::pair<std::vector<FillStyle>, std::vector<LineStyle>>> newStyles;
};

struct StraightEdge {
    int32_t dx = 0;
    int32_t dy = 0;
};

struct CurvedEdge {
    int32_t controlDx = 0;
    int32_t controlDy = 0;
    int32_t anchorDx = 0;
    int32_t anchorDy = 0;
};

using ShapeRecord = std::variant<StyleChange, StraightEdge, CurvedEdge>;

// A shape with its style arrays (SHAPEWITHSTYLE), or without them (SHAPE, the glyph form).
struct Shape {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    std::vector<ShapeRecord> records; // the end record is added when written

    // Bounds of the edges, grown by half the widest line (what a shape's bounds are).
    Rect bounds() const;
    // Bounds of the edges alone.
    Rect edgeBounds() const;
};

void writeShapeRecords(BitWriter& out, const std::vector<ShapeRecord>& records, int fillBits, int lineBits,
                       ShapeVersion version);
void writeShapeWithStyle(BitWriter& out, const Shape& shape, ShapeVersion version);
// SHAPE: one fill bit, no line bits, no style arrays (glyph outlines).
void writeGlyphShape(BitWriter& out, const std::vector<ShapeRecord>& records);

// ---- Text ----

struct GlyphEntry {
    uint32_t index = 0;
    int32_t advance = 0;
};

struct TextRecord {
    std::optional<uint16_t> fontId; // with textHeight
    uint16_t textHeight = 0;
    std::optional<Rgba> color;
    std::optional<int16_t> xOffset;
    std::optional<int16_t> yOffset;
    std::vector<GlyphEntry> glyphs;
};

// TextMatrix, GlyphBits, AdvanceBits, the records and the end byte; DefineText2 (withAlpha)
// records carry RGBA colours.
void writeTextBody(BitWriter& out, const Matrix& matrix, const std::vector<TextRecord>& records, bool withAlpha);

// ---- Buttons and sounds ----

enum ButtonStateFlags : uint8_t {
    kButtonUp = 0x01,
    kButtonOver = 0x02,
    kButtonDown = 0x04,
    kButtonHitTest = 0x08,
};

struct ButtonRecord {
    uint8_t states = kButtonUp | kButtonOver | kButtonDown | kButtonHitTest;
    uint16_t characterId = 0;
    uint16_t depth = 1;
    Matrix matrix;
    ColorTransform cxform;                    // DefineButton2 only
    std::optional<std::vector<uint8_t>> filterList; // raw FILTERLIST bytes (DefineButton2)
    std::optional<uint8_t> blendMode;        // DefineButton2 only
};

void writeButtonRecord(BitWriter& out, const ButtonRecord& record, bool button2);

// One record of a FILTERLIST (PlaceObject3 and DefineButton2 records). The id selects
// which fields are written: 0 drop shadow, 1 blur, 2 glow, 3 bevel, 4 gradient glow,
// 5 convolution, 6 colour matrix, 7 gradient bevel; any other id is written alone.
struct FilterRecord {
    uint8_t id = 1;
    Rgba color;                   // drop shadow, glow; a bevel's highlight
    Rgba shadowColor;             // bevel
    std::vector<Rgba> colors;     // gradients (all written, however many)
    std::vector<uint8_t> ratios;  // gradients, as many as colors
    double blurX = 4.0;           // U16.16
    double blurY = 4.0;
    double angle = 0.785398;      // radians, S16.16
    double distance = 4.0;        // S16.16
    double strength = 1.0;        // 8.8
    bool inner = false;
    bool knockout = false;
    bool compositeSource = true;
    bool onTop = false;           // bevels and gradients
    uint8_t passes = 1;           // 5 bits for shadows, glows and blurs, 4 for the others
    uint8_t matrixX = 0;          // convolution
    uint8_t matrixY = 0;
    float divisor = 1.0f;
    float bias = 0.0f;
    std::vector<float> matrix;    // convolution (matrixX x matrixY) or colour matrix (20)
    bool clamp = true;
    bool preserveAlpha = true;
};

// NumberOfFilters, then each record with its id.
void writeFilterList(BitWriter& out, const std::vector<FilterRecord>& filters);
std::vector<uint8_t> encodeFilterList(const std::vector<FilterRecord>& filters);

struct SoundEnvelopePoint {
    uint32_t pos44 = 0;
    uint16_t leftLevel = 32768;
    uint16_t rightLevel = 32768;
};

struct SoundInfo {
    bool syncStop = false;
    bool syncNoMultiple = false;
    std::optional<uint32_t> inPoint;
    std::optional<uint32_t> outPoint;
    std::optional<uint16_t> loopCount;
    std::optional<std::vector<SoundEnvelopePoint>> envelope;
};

void writeSoundInfo(BitWriter& out, const SoundInfo& info);

} // namespace swfgen
