#include "tools/swfgen/Records.h"

#include "tools/swfgen/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace swfgen {

namespace {

constexpr int kMaxRecordFieldBits = 31; // 5-bit width fields
constexpr int kMaxEdgeFieldBits = 17;   // NumBits + 2 with a 4-bit NumBits
constexpr int kMaxCxformFieldBits = 15; // 4-bit width field

void requireBits(int bits, int limit, const char* what)
{
    if (bits > limit)
        throw Error(std::string(what) + " needs " + std::to_string(bits) + " bits; the record holds at most "
                    + std::to_string(limit));
}

// A style-change record's indexes come before any new style arrays it carries, so a
// reader takes them in the widths of the style group the record ends; a wider index
// would be cut to its low bits and select another style.
void requireIndexFits(uint32_t index, int bits, const char* what, bool newStyles)
{
    if (unsignedBitsFor(index) <= bits)
        return;
    const std::string needs = std::string(what) + " index " + std::to_string(index) + " needs "
        + std::to_string(unsignedBitsFor(index)) + " bits; ";
    if (newStyles)
        throw Error("a new-styles record's " + needs + "its indexes are written in the "
                    + std::to_string(bits) + " bits of the style group it ends");
    throw Error("a style-change record's " + needs + "its style group's indexes have " + std::to_string(bits));
}

bool hasAlphaColors(ShapeVersion version)
{
    return version >= ShapeVersion::Shape3;
}

void writeStyleCount(BitWriter& out, size_t count, ShapeVersion version, bool escapeAllowed, const char* what)
{
    if (count < 0xFF) {
        out.u8(static_cast<uint8_t>(count));
        return;
    }
    if (!escapeAllowed || count > 0xFFFF)
        throw Error(std::string("too many ") + what + " for this shape version");
    out.u8(0xFF);
    out.u16(static_cast<uint16_t>(count));
}

void writeGradient(BitWriter& out, const GradientFill& gradient, ShapeVersion version)
{
    if (gradient.stops.empty() || gradient.stops.size() > 15)
        throw Error("a gradient has 1 to 15 stops");
    writeMatrix(out, gradient.matrix);
    out.ubits(gradient.spreadMode, 2);
    out.ubits(gradient.interpolationMode, 2);
    out.ubits(static_cast<uint32_t>(gradient.stops.size()), 4);
    for (const auto& stop : gradient.stops) {
        out.u8(stop.ratio);
        writeColor(out, stop.color, hasAlphaColors(version));
    }
    if (gradient.kind == GradientKind::FocalRadial)
        out.s16(gradient.focalPoint);
}

uint16_t lineStyle2Flags(const LineStyle& line)
{
    uint16_t low = static_cast<uint16_t>(static_cast<unsigned>(line.startCap) << 6
                                         | static_cast<unsigned>(line.join) << 4 | (line.fill ? 0x08 : 0)
                                         | (line.noHScale ? 0x04 : 0) | (line.noVScale ? 0x02 : 0)
                                         | (line.pixelHinting ? 0x01 : 0));
    uint16_t high = static_cast<uint16_t>((line.noClose ? 0x04 : 0) | static_cast<unsigned>(line.endCap));
    return static_cast<uint16_t>(low | high << 8);
}

void writeStyleChange(BitWriter& out, const StyleChange& change, int& fillBits, int& lineBits, ShapeVersion version)
{
    const uint32_t flags = (change.newStyles ? 0x10u : 0u) | (change.line ? 0x08u : 0u) | (change.fill1 ? 0x04u : 0u)
        | (change.fill0 ? 0x02u : 0u) | (change.moveTo ? 0x01u : 0u);
    if (flags == 0)
        throw Error("a style-change record without any change would end the shape");
    out.ubits(0, 1);
    out.ubits(flags, 5);
    if (change.moveTo) {
        const int bits = signedBitsFor({change.moveTo->first, change.moveTo->second});
        requireBits(bits, kMaxRecordFieldBits, "a move");
        out.ubits(static_cast<uint32_t>(bits), 5);
        out.sbits(change.moveTo->first, bits);
        out.sbits(change.moveTo->second, bits);
    }
    const bool newStyles = change.newStyles.has_value();
    if (change.fill0) {
        requireIndexFits(*change.fill0, fillBits, "fill", newStyles);
        out.ubits(*change.fill0, fillBits);
    }
    if (change.fill1) {
        requireIndexFits(*change.fill1, fillBits, "fill", newStyles);
        out.ubits(*change.fill1, fillBits);
    }
    if (change.line) {
        requireIndexFits(*change.line, lineBits, "line", newStyles);
        out.ubits(*change.line, lineBits);
    }
    if (change.newStyles) {
        if (version == ShapeVersion::Shape1)
            throw Error("DefineShape has no new-styles records");
        const auto& [fills, lines] = *change.newStyles;
        writeFillStyles(out, fills, version);
        writeLineStyles(out, lines, version);
        fillBits = unsignedBitsFor(static_cast<uint32_t>(fills.size()));
        lineBits = unsignedBitsFor(static_cast<uint32_t>(lines.size()));
        out.ubits(static_cast<uint32_t>(fillBits), 4);
        out.ubits(static_cast<uint32_t>(lineBits), 4);
    }
}

void writeStraightEdge(BitWriter& out, const StraightEdge& edge)
{
    const int bits = std::max(2, signedBitsFor({edge.dx, edge.dy}));
    requireBits(bits, kMaxEdgeFieldBits, "a straight edge");
    out.ubits(1, 1);
    out.ubits(1, 1);
    out.ubits(static_cast<uint32_t>(bits - 2), 4);
    const bool general = edge.dx != 0 && edge.dy != 0;
    out.ubits(general ? 1 : 0, 1);
    if (general) {
        out.sbits(edge.dx, bits);
        out.sbits(edge.dy, bits);
    } else if (edge.dx == 0) {
        out.ubits(1, 1);
        out.sbits(edge.dy, bits);
    } else {
        out.ubits(0, 1);
        out.sbits(edge.dx, bits);
    }
}

void writeCurvedEdge(BitWriter& out, const CurvedEdge& edge)
{
    const int bits = std::max(2, signedBitsFor({edge.controlDx, edge.controlDy, edge.anchorDx, edge.anchorDy}));
    requireBits(bits, kMaxEdgeFieldBits, "a curved edge");
    out.ubits(1, 1);
    out.ubits(0, 1);
    out.ubits(static_cast<uint32_t>(bits - 2), 4);
    out.sbits(edge.controlDx, bits);
    out.sbits(edge.controlDy, bits);
    out.sbits(edge.anchorDx, bits);
    out.sbits(edge.anchorDy, bits);
}

// Straight edges longer than one record can hold are written as several records.
void writeSplitStraightEdge(BitWriter& out, StraightEdge edge)
{
    constexpr int32_t limit = (1 << (kMaxEdgeFieldBits - 1)) - 1;
    const int32_t longest = std::max(std::abs(edge.dx), std::abs(edge.dy));
    const int32_t pieces = longest <= limit ? 1 : (longest + limit - 1) / limit;
    int32_t doneX = 0;
    int32_t doneY = 0;
    for (int32_t i = 1; i <= pieces; ++i) {
        const int32_t x = static_cast<int32_t>(static_cast<int64_t>(edge.dx) * i / pieces);
        const int32_t y = static_cast<int32_t>(static_cast<int64_t>(edge.dy) * i / pieces);
        writeStraightEdge(out, {x - doneX, y - doneY});
        doneX = x;
        doneY = y;
    }
}

struct BoundsTracker {
    int32_t x = 0;
    int32_t y = 0;
    bool any = false;
    Rect rect;
    void include(int32_t px, int32_t py)
    {
        if (!any) {
            rect = {px, px, py, py};
            any = true;
            return;
        }
        rect.xMin = std::min(rect.xMin, px);
        rect.xMax = std::max(rect.xMax, px);
        rect.yMin = std::min(rect.yMin, py);
        rect.yMax = std::max(rect.yMax, py);
    }
};

} // namespace

Matrix Matrix::translation(int32_t x, int32_t y)
{
    Matrix matrix;
    matrix.translateX = x;
    matrix.translateY = y;
    return matrix;
}

bool ColorTransform::hasMultTerms(bool withAlpha) const
{
    return redMult != 256 || greenMult != 256 || blueMult != 256 || (withAlpha && alphaMult != 256);
}

bool ColorTransform::hasAddTerms(bool withAlpha) const
{
    return redAdd != 0 || greenAdd != 0 || blueAdd != 0 || (withAlpha && alphaAdd != 0);
}

void writeRect(BitWriter& out, const Rect& rect)
{
    const int bits = signedBitsFor({rect.xMin, rect.xMax, rect.yMin, rect.yMax});
    requireBits(bits, kMaxRecordFieldBits, "a rectangle");
    out.ubits(static_cast<uint32_t>(bits), 5);
    out.sbits(rect.xMin, bits);
    out.sbits(rect.xMax, bits);
    out.sbits(rect.yMin, bits);
    out.sbits(rect.yMax, bits);
    out.align();
}

void writeMatrix(BitWriter& out, const Matrix& matrix)
{
    out.ubits(matrix.hasScale() ? 1 : 0, 1);
    if (matrix.hasScale()) {
        const int bits = signedBitsFor({matrix.scaleX, matrix.scaleY});
        requireBits(bits, kMaxRecordFieldBits, "a matrix scale");
        out.ubits(static_cast<uint32_t>(bits), 5);
        out.sbits(matrix.scaleX, bits);
        out.sbits(matrix.scaleY, bits);
    }
    out.ubits(matrix.hasRotate() ? 1 : 0, 1);
    if (matrix.hasRotate()) {
        const int bits = signedBitsFor({matrix.rotateSkew0, matrix.rotateSkew1});
        requireBits(bits, kMaxRecordFieldBits, "a matrix rotation");
        out.ubits(static_cast<uint32_t>(bits), 5);
        out.sbits(matrix.rotateSkew0, bits);
        out.sbits(matrix.rotateSkew1, bits);
    }
    const int bits = signedBitsFor({matrix.translateX, matrix.translateY});
    requireBits(bits, kMaxRecordFieldBits, "a matrix translation");
    out.ubits(static_cast<uint32_t>(bits), 5);
    out.sbits(matrix.translateX, bits);
    out.sbits(matrix.translateY, bits);
    out.align();
}

void writeColorTransform(BitWriter& out, const ColorTransform& cx, bool withAlpha)
{
    const bool mult = cx.hasMultTerms(withAlpha);
    const bool add = cx.hasAddTerms(withAlpha);
    std::vector<int32_t> written;
    if (mult) {
        written.insert(written.end(), {cx.redMult, cx.greenMult, cx.blueMult});
        if (withAlpha)
            written.push_back(cx.alphaMult);
    }
    if (add) {
        written.insert(written.end(), {cx.redAdd, cx.greenAdd, cx.blueAdd});
        if (withAlpha)
            written.push_back(cx.alphaAdd);
    }
    int bits = 0;
    for (int32_t value : written)
        bits = std::max(bits, signedBitsFor(value));
    requireBits(bits, kMaxCxformFieldBits, "a colour transform");
    out.ubits(add ? 1 : 0, 1);
    out.ubits(mult ? 1 : 0, 1);
    out.ubits(static_cast<uint32_t>(bits), 4);
    for (int32_t value : written)
        out.sbits(value, bits);
    out.align();
}

void writeRgb(BitWriter& out, const Rgba& color)
{
    out.u8(color.red);
    out.u8(color.green);
    out.u8(color.blue);
}

void writeRgba(BitWriter& out, const Rgba& color)
{
    writeRgb(out, color);
    out.u8(color.alpha);
}

void writeColor(BitWriter& out, const Rgba& color, bool withAlpha)
{
    if (withAlpha)
        writeRgba(out, color);
    else
        writeRgb(out, color);
}

void writeFillStyle(BitWriter& out, const FillStyle& fill, ShapeVersion version)
{
    if (const auto* solid = std::get_if<SolidFill>(&fill)) {
        out.u8(0x00);
        writeColor(out, solid->color, hasAlphaColors(version));
    } else if (const auto* gradient = std::get_if<GradientFill>(&fill)) {
        out.u8(static_cast<uint8_t>(gradient->kind));
        writeGradient(out, *gradient, version);
    } else {
        const auto& bitmap = std::get<BitmapFill>(fill);
        out.u8(static_cast<uint8_t>(bitmap.kind));
        out.u16(bitmap.bitmapId);
        writeMatrix(out, bitmap.matrix);
    }
}

void writeLineStyle(BitWriter& out, const LineStyle& line, ShapeVersion version)
{
    out.u16(line.width);
    if (version != ShapeVersion::Shape4) {
        writeColor(out, line.color, hasAlphaColors(version));
        return;
    }
    out.u16(lineStyle2Flags(line));
    if (line.join == JoinStyle::Miter)
        out.u16(line.miterLimit);
    if (line.fill)
        writeFillStyle(out, *line.fill, version);
    else
        writeRgba(out, line.color);
}

void writeFillStyles(BitWriter& out, const std::vector<FillStyle>& fills, ShapeVersion version)
{
    writeStyleCount(out, fills.size(), version, version >= ShapeVersion::Shape2, "fill styles");
    for (const auto& fill : fills)
        writeFillStyle(out, fill, version);
}

void writeLineStyles(BitWriter& out, const std::vector<LineStyle>& lines, ShapeVersion version)
{
    writeStyleCount(out, lines.size(), version, true, "line styles");
    for (const auto& line : lines)
        writeLineStyle(out, line, version);
}

void writeShapeRecords(BitWriter& out, const std::vector<ShapeRecord>& records, int fillBits, int lineBits,
                       ShapeVersion version)
{
    for (const auto& record : records) {
        if (const auto* change = std::get_if<StyleChange>(&record))
            writeStyleChange(out, *change, fillBits, lineBits, version);
        else if (const auto* straight = std::get_if<StraightEdge>(&record))
            writeSplitStraightEdge(out, *straight);
        else
            writeCurvedEdge(out, std::get<CurvedEdge>(record));
    }
    out.ubits(0, 6); // end of shape
    out.align();
}

void writeShapeWithStyle(BitWriter& out, const Shape& shape, ShapeVersion version)
{
    writeFillStyles(out, shape.fills, version);
    writeLineStyles(out, shape.lines, version);
    const int fillBits = unsignedBitsFor(static_cast<uint32_t>(shape.fills.size()));
    const int lineBits = unsignedBitsFor(static_cast<uint32_t>(shape.lines.size()));
    out.ubits(static_cast<uint32_t>(fillBits), 4);
    out.ubits(static_cast<uint32_t>(lineBits), 4);
    writeShapeRecords(out, shape.records, fillBits, lineBits, version);
}

void writeGlyphShape(BitWriter& out, const std::vector<ShapeRecord>& records)
{
    out.ubits(1, 4);
    out.ubits(0, 4);
    writeShapeRecords(out, records, 1, 0, ShapeVersion::Shape1);
}

Rect Shape::edgeBounds() const
{
    BoundsTracker tracker;
    for (const auto& record : records) {
        if (const auto* change = std::get_if<StyleChange>(&record)) {
            if (change->moveTo) {
                tracker.x = change->moveTo->first;
                tracker.y = change->moveTo->second;
                tracker.include(tracker.x, tracker.y);
            }
        } else if (const auto* straight = std::get_if<StraightEdge>(&record)) {
            tracker.include(tracker.x, tracker.y);
            tracker.x += straight->dx;
            tracker.y += straight->dy;
            tracker.include(tracker.x, tracker.y);
        } else {
            const auto& curve = std::get<CurvedEdge>(record);
            tracker.include(tracker.x, tracker.y);
            tracker.include(tracker.x + curve.controlDx, tracker.y + curve.controlDy);
            tracker.x += curve.controlDx + curve.anchorDx;
            tracker.y += curve.controlDy + curve.anchorDy;
            tracker.include(tracker.x, tracker.y);
        }
    }
    return tracker.rect;
}

Rect Shape::bounds() const
{
    Rect rect = edgeBounds();
    int32_t widest = 0;
    for (const auto& line : lines)
        widest = std::max<int32_t>(widest, line.width);
    const int32_t half = widest / 2;
    return {rect.xMin - half, rect.xMax + half, rect.yMin - half, rect.yMax + half};
}

void writeTextBody(BitWriter& out, const Matrix& matrix, const std::vector<TextRecord>& records, bool withAlpha)
{
    int glyphBits = 0;
    int advanceBits = 0;
    for (const auto& record : records) {
        for (const auto& glyph : record.glyphs) {
            glyphBits = std::max(glyphBits, unsignedBitsFor(glyph.index));
            advanceBits = std::max(advanceBits, signedBitsFor(glyph.advance));
        }
    }
    writeMatrix(out, matrix);
    out.u8(static_cast<uint8_t>(glyphBits));
    out.u8(static_cast<uint8_t>(advanceBits));
    for (const auto& record : records) {
        if (record.glyphs.size() > 255)
            throw Error("a text record holds at most 255 glyphs");
        const uint8_t flags = static_cast<uint8_t>(0x80 | (record.fontId ? 0x08 : 0) | (record.color ? 0x04 : 0)
                                                   | (record.yOffset ? 0x02 : 0) | (record.xOffset ? 0x01 : 0));
        out.u8(flags);
        if (record.fontId)
            out.u16(*record.fontId);
        if (record.color)
            writeColor(out, *record.color, withAlpha);
        if (record.xOffset)
            out.s16(*record.xOffset);
        if (record.yOffset)
            out.s16(*record.yOffset);
        if (record.fontId)
            out.u16(record.textHeight);
        out.u8(static_cast<uint8_t>(record.glyphs.size()));
        for (const auto& glyph : record.glyphs) {
            out.ubits(glyph.index, glyphBits);
            out.sbits(glyph.advance, advanceBits);
        }
        out.align();
    }
    out.u8(0);
}

void writeButtonRecord(BitWriter& out, const ButtonRecord& record, bool button2)
{
    const bool filters = button2 && record.filterList;
    const bool blend = button2 && record.blendMode;
    out.u8(static_cast<uint8_t>((blend ? 0x20 : 0) | (filters ? 0x10 : 0) | (record.states & 0x0F)));
    out.u16(record.characterId);
    out.u16(record.depth);
    writeMatrix(out, record.matrix);
    if (!button2)
        return;
    writeColorTransform(out, record.cxform, true);
    if (filters)
        out.bytes(*record.filterList);
    if (blend)
        out.u8(*record.blendMode);
}

void writeSoundInfo(BitWriter& out, const SoundInfo& info)
{
    out.u8(static_cast<uint8_t>((info.syncStop ? 0x20 : 0) | (info.syncNoMultiple ? 0x10 : 0)
                                | (info.envelope ? 0x08 : 0) | (info.loopCount ? 0x04 : 0)
                                | (info.outPoint ? 0x02 : 0) | (info.inPoint ? 0x01 : 0)));
    if (info.inPoint)
        out.u32(*info.inPoint);
    if (info.outPoint)
        out.u32(*info.outPoint);
    if (info.loopCount)
        out.u16(*info.loopCount);
    if (info.envelope) {
        if (info.envelope->size() > 255)
            throw Error("a sound envelope has at most 255 points");
        out.u8(static_cast<uint8_t>(info.envelope->size()));
        for (const auto& point : *info.envelope) {
            out.u32(point.pos44);
            out.u16(point.leftLevel);
            out.u16(point.rightLevel);
        }
    }
}

namespace {

uint32_t unsignedFixed16(double value)
{
    return static_cast<uint32_t>(std::llround(value * 65536.0));
}

int32_t signedFixed16(double value)
{
    return static_cast<int32_t>(std::llround(value * 65536.0));
}

uint8_t filterFlags(const FilterRecord& f, bool withOnTop)
{
    const uint8_t passBits = withOnTop ? 0x0F : 0x1F;
    return static_cast<uint8_t>((f.inner ? 0x80 : 0) | (f.knockout ? 0x40 : 0) | (f.compositeSource ? 0x20 : 0)
                                | (withOnTop && f.onTop ? 0x10 : 0) | (f.passes & passBits));
}

// The fields from the blurs on: blurs, angle and distance when `withOffset`, strength and
// the flag byte.
void writeShadowTail(BitWriter& out, const FilterRecord& f, bool withOffset, bool withOnTop)
{
    out.u32(unsignedFixed16(f.blurX));
    out.u32(unsignedFixed16(f.blurY));
    if (withOffset) {
        out.s32(signedFixed16(f.angle));
        out.s32(signedFixed16(f.distance));
    }
    out.u16(static_cast<uint16_t>(std::lround(f.strength * 256.0)));
    out.u8(filterFlags(f, withOnTop));
}

} // namespace

void writeFilterList(BitWriter& out, const std::vector<FilterRecord>& filters)
{
    out.u8(static_cast<uint8_t>(filters.size()));
    for (const FilterRecord& f : filters) {
        out.u8(f.id);
        switch (f.id) {
        case 0:
            writeRgba(out, f.color);
            writeShadowTail(out, f, true, false);
            break;
        case 1:
            out.u32(unsignedFixed16(f.blurX));
            out.u32(unsignedFixed16(f.blurY));
            out.u8(static_cast<uint8_t>((f.passes & 0x1F) << 3));
            break;
        case 2:
            writeRgba(out, f.color);
            writeShadowTail(out, f, false, false);
            break;
        case 3:
            writeRgba(out, f.color);
            writeRgba(out, f.shadowColor);
            writeShadowTail(out, f, true, true);
            break;
        case 4:
        case 7:
            out.u8(static_cast<uint8_t>(f.colors.size()));
            for (const Rgba& c : f.colors)
                writeRgba(out, c);
            for (size_t i = 0; i < f.colors.size(); ++i)
                out.u8(i < f.ratios.size() ? f.ratios[i] : 0);
            writeShadowTail(out, f, true, true);
            break;
        case 5:
            out.u8(f.matrixX);
            out.u8(f.matrixY);
            out.f32(f.divisor);
            out.f32(f.bias);
            for (size_t i = 0; i < size_t(f.matrixX) * f.matrixY; ++i)
                out.f32(i < f.matrix.size() ? f.matrix[i] : 0.0f);
            writeRgba(out, f.color);
            out.u8(static_cast<uint8_t>((f.clamp ? 0x02 : 0) | (f.preserveAlpha ? 0x01 : 0)));
            break;
        case 6:
            for (size_t i = 0; i < 20; ++i)
                out.f32(i < f.matrix.size() ? f.matrix[i] : 0.0f);
            break;
        default:
            break;
        }
    }
}

std::vector<uint8_t> encodeFilterList(const std::vector<FilterRecord>& filters)
{
    BitWriter out;
    writeFilterList(out, filters);
    return out.take();
}

} // namespace swfgen
