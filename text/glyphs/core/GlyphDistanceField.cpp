#include "text/glyphs/core/GlyphDistanceField.h"

#include "text/glyphs/core/CoreAlloc_p.h"
#include "text/glyphs/core/FixedMath.h"

#include <bit>
#include <cmath>
#include <initializer_list>

namespace saffron {

namespace {

// The padding factor 1.4 (more exactly 91750 / 65536): the glyph's larger extent maps
// to 1/1.4 of the unit square, leaving a margin for the distance band around it.
constexpr Fixed kFieldPadding = 0x16666;
constexpr float kUnitLimit = 32768.0f;
constexpr uint32_t kMaxElements = (UINT32_MAX - kGlyphFieldHeaderBytes) / kGlyphFieldElementBytes;

struct FieldBox {
    Fixed xmin, ymin, xmax, ymax;
};

// The source bounds in 16.16, widened by half the stroke for stroked glyphs.
FieldBox widenedBox(const GlyphOutlineSource* source)
{
    FieldBox box{floatToFixed(source->xmin), floatToFixed(source->ymin), floatToFixed(source->xmax),
                 floatToFixed(source->ymax)};
    if (source->kind == kStrokedGlyph) {
        const Fixed half = floatToFixed(source->strokeWidth) >> 1;
        box.xmin = fixedSub(box.xmin, half);
        box.ymin = fixedSub(box.ymin, half);
        box.xmax = fixedAdd(box.xmax, half);
        box.ymax = fixedAdd(box.ymax, half);
    }
    return box;
}

bool inUnitRange(float v)
{
    return std::isfinite(v) && std::fabs(v) < kUnitLimit;
}

struct FieldTransform {
    Fixed scale, xOffset, yOffset, emSize;
};

FieldTransform fieldTransform(const GlyphOutlineSource* source)
{
    const FieldBox box = widenedBox(source);
    const Fixed width = fixedSub(box.xmax, box.xmin);
    const Fixed height = fixedSub(box.ymax, box.ymin);
    Fixed extent = width > height ? width : height;
    if (extent == 0)
        extent = kFixedOne;
    const Fixed padded = fixedMul(extent, kFieldPadding);
    int status = 0;
    FieldTransform t{};
    t.scale = fixedDiv(kFixedOne, padded, &status);
    if (t.scale != 0) {
        t.xOffset = fixedMul(fixedSub(fixedSub(padded, width) >> 1, box.xmin), t.scale);
        t.yOffset = fixedMul(fixedSub(fixedSub(padded, height) >> 1, box.ymin), t.scale);
    }
    t.emSize = fixedMul(floatToFixed(source->emSize), t.scale);
    return t;
}

Fixed mapCoordinate(float v, Fixed scale, Fixed offset)
{
    return fixedAdd(fixedMul(floatToFixed(v), scale), offset);
}

} // namespace

bool glyphOutlineSourceSupported(const GlyphOutlineSource* source)
{
    if (!source || source->elementCount < 0 || uint32_t(source->elementCount) > kMaxElements)
        return false;
    if (source->elementCount > 0 && !source->elements)
        return false;
    if (!inUnitRange(source->xmin) || !inUnitRange(source->ymin) || !inUnitRange(source->xmax)
        || !inUnitRange(source->ymax) || !std::isfinite(source->emSize))
        return false;
    if (source->kind == kStrokedGlyph && !inUnitRange(source->strokeWidth))
        return false;
    for (int32_t i = 0; i < source->elementCount; ++i) {
        const OutlineElement& e = source->elements[i];
        if (!inUnitRange(e.x1) || !inUnitRange(e.y1))
            return false;
        if (e.type == kCurveTo && (!inUnitRange(e.x2) || !inUnitRange(e.y2)))
            return false;
    }
    // The padded extent 1.4 * max(width, height) must itself be a 16.16 value.
    const FieldBox box = widenedBox(source);
    for (const int64_t extent : {int64_t(box.xmax) - box.xmin, int64_t(box.ymax) - box.ymin}) {
        const int64_t magnitude = extent < 0 ? -extent : extent;
        if ((magnitude * kFieldPadding >> 16) > INT32_MAX)
            return false;
    }
    return true;
}

void computeFieldTransform(const GlyphOutlineSource* source, float* scale, float* xOffset, float* yOffset,
                           float* emSize)
{
    const FieldTransform t = fieldTransform(source);
    *scale = fixedToFloat(t.scale);
    *xOffset = fixedToFloat(t.xOffset);
    *yOffset = fixedToFloat(t.yOffset);
    *emSize = fixedToFloat(t.emSize);
}

GlyphDistanceField* createGlyphDistanceField(SaffronContext*, const GlyphOutlineSource* source)
{
    if (!glyphOutlineSourceSupported(source))
        return nullptr;
    const auto count = static_cast<uint32_t>(source->elementCount);
    const uint32_t total = kGlyphFieldHeaderBytes + kGlyphFieldElementBytes * count;
    auto* field = static_cast<GlyphDistanceField*>(
        detail::coreAlloc(sizeof(GlyphDistanceField) + sizeof(OutlineElement) * size_t(count)));
    if (!field)
        return nullptr;

    field->tag = kGlyphFieldTag;
    field->totalSize = total;
    field->elementOffset = sizeof(GlyphDistanceField);
    field->elementCount = count;
    field->characterCode = source->characterCode;
    computeFieldTransform(source, &field->scale, &field->xOffset, &field->yOffset, &field->emSize);

    // The mapping uses the transform as stored, so the record and its header agree.
    const Fixed s = floatToFixed(field->scale);
    const Fixed xo = floatToFixed(field->xOffset);
    const Fixed yo = floatToFixed(field->yOffset);
    FieldBox box{mapCoordinate(source->xmin, s, xo), mapCoordinate(source->ymin, s, yo),
                 mapCoordinate(source->xmax, s, xo), mapCoordinate(source->ymax, s, yo)};
    field->kind = source->kind;
    field->strokeWidth = 0.0f;
    if (source->kind == kStrokedGlyph) {
        const Fixed w = fixedMul(floatToFixed(source->strokeWidth), s);
        field->strokeWidth = fixedToFloat(w);
        const Fixed half = w >> 1;
        box.xmin = fixedSub(box.xmin, half);
        box.ymin = fixedSub(box.ymin, half);
        box.xmax = fixedAdd(box.xmax, half);
        box.ymax = fixedAdd(box.ymax, half);
    }

    for (float& a : field->alignment)
        a = 0.0f;
    unpackAlignmentValues(source, field);

    OutlineElement* out = field->elements();
    for (uint32_t i = 0; i < count; ++i) {
        const OutlineElement& in = source->elements[i];
        OutlineElement& e = out[i];
        e.type = in.type;
        e.x1 = fixedToFloat(mapCoordinate(in.x1, s, xo));
        e.y1 = fixedToFloat(mapCoordinate(in.y1, s, yo));
        e.x2 = 0.0f;
        e.y2 = 0.0f;
        if (in.type == kCurveTo) {
            e.x2 = fixedToFloat(mapCoordinate(in.x2, s, xo));
            e.y2 = fixedToFloat(mapCoordinate(in.y2, s, yo));
        }
    }

    field->xmin = fixedToFloat(box.xmin);
    field->ymin = fixedToFloat(box.ymin);
    field->xmax = fixedToFloat(box.xmax);
    field->ymax = fixedToFloat(box.ymax);
    return field;
}

uint32_t glyphDistanceFieldSize(const GlyphDistanceField* field)
{
    return field ? field->totalSize : 0;
}

void freeGlyphDistanceField(SaffronContext*, GlyphDistanceField* field)
{
    detail::coreFree(field);
}

void unpackAlignmentValues(const GlyphOutlineSource* source, GlyphDistanceField* header)
{
    const int32_t flags = source->alignmentFlags;
    if (flags & 1) {
        header->alignment[0] = unpackCompactFloat(source->alignment[0]);
        header->alignment[2] = unpackCompactFloat(source->alignment[2]);
    } else {
        header->alignment[2] = 0.0f;
    }
    if (flags & 2) {
        header->alignment[1] = unpackCompactFloat(source->alignment[1]);
        header->alignment[3] = unpackCompactFloat(source->alignment[3]);
    } else {
        header->alignment[3] = 0.0f;
    }
    header->alignmentFlags = flags;
}

void packAlignmentValues(const float values[4], GlyphOutlineSource* source, int32_t flags)
{
    for (int i = 0; i < 4; ++i) {
        uint16_t packed = 0;
        if (packCompactFloat(values[i], &packed) != 0)
            packed = 0;
        source->alignment[i] = packed;
    }
    source->alignmentFlags = flags;
}

int packCompactFloat(float value, uint16_t* out)
{
    const auto bits = std::bit_cast<uint32_t>(value);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    if (exponent == 0) {
        *out = 0;
        return 0;
    }
    if (exponent < 110) {
        *out = 0;
        return -1;
    }
    if (exponent >= 142)
        return 1;
    const uint32_t sign = (bits >> 16) & 0x8000u;
    *out = static_cast<uint16_t>(sign | (exponent - 110) << 10 | 0x200u | ((bits & 0x7FFFFFu) >> 14));
    return 0;
}

float unpackCompactFloat(uint16_t compact)
{
    if ((compact & 0x3FFu) == 0)
        return 0.0f;
    const uint32_t sign = uint32_t(compact & 0x8000u) << 16;
    const uint32_t exponent = ((compact >> 10) & 0x1Fu) + 110;
    return std::bit_cast<float>(sign | exponent << 23 | uint32_t(compact & 0x1FFu) << 14);
}

} // namespace saffron
