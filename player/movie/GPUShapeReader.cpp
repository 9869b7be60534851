// Shape, morph-shape and glyph records read into the GPU shape builders.
#include "player/movie/GPUShapeReader.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vello {

using render::GPUBitmapFillStyle;
using render::GPUBitmapMorphFillStyle;
using render::GPUFillStyle;
using render::GPUFixedMatrix;
using render::GPUGradientFillStyle;
using render::GPUGradientMorphFillStyle;
using render::GPUMorphCurve;
using render::GPUMorphStrokeStyle;
using render::GPUSolidFillStyle;
using render::GPUSolidMorphFillStyle;
using render::GPUStrokeStyle;
using render::IGPUMorphShape;
using render::IGPUShape;
using render::SPOINT;

namespace {

constexpr uint16_t kDefineShape3 = 32;
constexpr uint16_t kDefineShape4 = 83;
constexpr uint16_t kDefineMorphShape = 46;
constexpr uint16_t kDefineMorphShape2 = 84;
// DefineShape4's flags byte: the shape fills by non-zero winding (from SWF 10).
constexpr uint8_t kShapeNonZeroWinding = 0x4;
constexpr int32_t kFirstWindingVersion = 10;
// From SWF 8 a morph's bitmap fill moves with the morph.
constexpr int32_t kFirstMovingMorphBitmapVersion = 8;
constexpr int32_t kSmallCoordinateLimit = 32767;

// A fill naming a missing bitmap shows in a colour no movie would pick by accident.
constexpr uint32_t kMissingBitmapRed = 0xFFFF0000;
constexpr uint32_t kMissingMorphBitmapBlue = 0xFF0000FF;

// Fill style types.
constexpr int32_t kSolidFill = 0x00;
constexpr int32_t kLinearGradient = 0x10;
constexpr int32_t kRadialGradient = 0x12;
constexpr int32_t kFocalGradient = 0x13;
constexpr int32_t kFirstBitmap = 0x40;
constexpr int32_t kLastBitmap = 0x43;
constexpr int32_t kClippedBitmapBit = 0x01;
constexpr int32_t kUnsmoothedBitmapBit = 0x02;
// A count byte of 255 is followed by the 16-bit count.
constexpr uint8_t kExtendedCount = 0xFF;

// Style-change record flags.
constexpr uint32_t kMoveTo = 0x01;
constexpr uint32_t kFill0 = 0x02;
constexpr uint32_t kFill1 = 0x04;
constexpr uint32_t kLine = 0x08;
constexpr uint32_t kNewStyles = 0x10;

// LINESTYLE2's first flags byte.
constexpr uint8_t kLineHasFill = 0x08;
constexpr uint8_t kLineNoScaleBits = 0x06;
constexpr int32_t kMiterJoin = 2;

// The gradient spread bits of SWF (1 reflect, 2 repeat) in the GPU path's codes (1 repeat,
// 2 reflect); 0 and the unused 3 pad.
int32_t gpuSpreadMode(uint8_t header)
{
    switch (header >> 6) {
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

uint32_t readColor(GPUShapeParser& parser)
{
    SRGB color;
    return parser.getColor(color, parser.hasAlpha).argb;
}

GPUFixedMatrix readMatrix(GPUShapeParser& parser)
{
    MATRIX matrix;
    parser.getMatrix(matrix);
    return render::matrixToFixed(matrix);
}

int32_t readStyleCount(GPUShapeParser& parser)
{
    const uint8_t count = parser.getByte();
    return count == kExtendedCount ? parser.getWord() : count;
}

int32_t swfVersionInForce(const ScriptPlayer* movie)
{
    if (const BitmapHost* host = movie->bitmapHost())
        return host->version().currentSwfVersion();
    return movie->getSwfVersion();
}

// The bitmap a fill names, prepared for drawing; null when the id names none.
SBitmapCore* findFillBitmap(GPUShapeParser& parser, uint16_t id)
{
    if (!parser.movie)
        return nullptr;
    SCharacter* character = parser.movie->findCharacter(id);
    if (!character || character->type != CharacterType::Bitmap || !character->area.bitmap.core)
        return nullptr;
    SBitmapCore* core = character->area.bitmap.core;
    core->prepareForDrawing(parser.movie->bitmapHost());
    return core;
}

template<typename BitmapFill>
void setBitmapFields(BitmapFill& fill, SBitmapCore* core, int32_t type)
{
    fill.bitmap = core;
    fill.translucent = core->hasAlpha();
    fill.repeat = (type & kClippedBitmapBit) == 0;
    fill.smooth = (type & kUnsmoothedBitmapBit) == 0;
}

// ---- Style records ------------------------------------------------------------------

std::unique_ptr<GPUFillStyle> readGradient(GPUShapeParser& parser, int32_t type)
{
    const int32_t gradientType = type == kLinearGradient ? 0 : type == kRadialGradient ? 1 : 2;
    const GPUFixedMatrix matrix = readMatrix(parser);
    const uint8_t header = parser.getByte();
    const int32_t count = header & 0x0F;
    uint32_t colors[GPUGradientFillStyle::kMaxStops];
    uint8_t ratios[GPUGradientFillStyle::kMaxStops];
    for (int32_t i = 0; i < count; ++i) {
        ratios[i] = parser.getByte();
        colors[i] = readColor(parser);
    }
    auto fill = std::make_unique<GPUGradientFillStyle>(gradientType);
    fill->setGradientMatrix(matrix);
    fill->setStops(count, colors, ratios);
    fill->setSpreadMode(gpuSpreadMode(header));
    fill->setInterpolation((header >> 4 & 3) == 1);
    if (type == kFocalGradient) {
        // 8.8 fixed; the divisor is 65,535, as the focal ratio always was.
        const auto focal = int16_t(parser.getWord());
        fill->setFocalPoint(float(focal * 256 / 65535.0));
    }
    return fill;
}

std::unique_ptr<GPUFillStyle> readBitmapFill(GPUShapeParser& parser, int32_t type)
{
    const uint16_t id = parser.getWord();
    const GPUFixedMatrix matrix = readMatrix(parser);
    SBitmapCore* core = findFillBitmap(parser, id);
    if (!core) {
        auto red = std::make_unique<GPUSolidFillStyle>();
        red->setColor(kMissingBitmapRed);
        return red;
    }
    auto fill = std::make_unique<GPUBitmapFillStyle>();
    setBitmapFields(*fill, core, type);
    fill->setMatrix(matrix);
    return fill;
}

// Null for a type outside the table.
std::unique_ptr<GPUFillStyle> readFillStyle(GPUShapeParser& parser)
{
    const uint8_t type = parser.getByte();
    if (type == kSolidFill) {
        auto fill = std::make_unique<GPUSolidFillStyle>();
        fill->setColor(readColor(parser));
        return fill;
    }
    if (type == kLinearGradient || type == kRadialGradient || type == kFocalGradient)
        return readGradient(parser, type);
    if (type >= kFirstBitmap && type <= kLastBitmap)
        return readBitmapFill(parser, type);
    return nullptr;
}

std::unique_ptr<GPUFillStyle> solidFill(uint32_t argb)
{
    auto fill = std::make_unique<GPUSolidFillStyle>();
    fill->setColor(argb);
    return fill;
}

std::unique_ptr<GPUFillStyle> solidMorphFill(GPUShapeParser& parser)
{
    auto fill = std::make_unique<GPUSolidMorphFillStyle>();
    fill->startColor = readColor(parser);
    fill->endColor = readColor(parser);
    fill->setColor(fill->startColor);
    return fill;
}

std::unique_ptr<GPUFillStyle> readMorphGradient(GPUShapeParser& parser, int32_t type)
{
    auto fill = std::make_unique<GPUGradientMorphFillStyle>(type == kLinearGradient ? 0 : 1);
    fill->startMatrix = readMatrix(parser);
    fill->endMatrix = readMatrix(parser);
    const uint8_t header = parser.getByte();
    const int32_t count = header & 0x0F;
    uint32_t startColors[GPUGradientFillStyle::kMaxStops];
    uint32_t endColors[GPUGradientFillStyle::kMaxStops];
    uint8_t startRatios[GPUGradientFillStyle::kMaxStops];
    uint8_t endRatios[GPUGradientFillStyle::kMaxStops];
    for (int32_t i = 0; i < count; ++i) {
        startRatios[i] = parser.getByte();
        startColors[i] = readColor(parser);
        endRatios[i] = parser.getByte();
        endColors[i] = readColor(parser);
    }
    fill->setMorphStops(count, startColors, startRatios, endColors, endRatios);
    // Morph gradients keep no interpolation mode.
    if (header & 0x40)
        fill->setSpreadMode(2);
    else if (header & 0x80)
        fill->setSpreadMode(1);
    return fill;
}

std::unique_ptr<GPUFillStyle> readMorphBitmapFill(GPUShapeParser& parser, int32_t type)
{
    const uint16_t id = parser.getWord();
    const GPUFixedMatrix start = readMatrix(parser);
    const GPUFixedMatrix end = readMatrix(parser);
    SBitmapCore* core = findFillBitmap(parser, id);
    if (!core) {
        auto blue = std::make_unique<GPUSolidMorphFillStyle>();
        blue->startColor = blue->endColor = kMissingMorphBitmapBlue;
        blue->setColor(kMissingMorphBitmapBlue);
        return blue;
    }
    auto fill = std::make_unique<GPUBitmapMorphFillStyle>();
    setBitmapFields(*fill, core, type);
    fill->startMatrix = start;
    // Before SWF 8 a morph's bitmap stays where the start shape puts it.
    fill->endMatrix = swfVersionInForce(parser.movie) >= kFirstMovingMorphBitmapVersion ? end : start;
    fill->setMatrix(start);
    return fill;
}

// Null for a type outside the table, the focal gradient included.
std::unique_ptr<GPUFillStyle> readMorphFillStyle(GPUShapeParser& parser)
{
    const uint8_t type = parser.getByte();
    if (type == kSolidFill)
        return solidMorphFill(parser);
    if (type == kLinearGradient || type == kRadialGradient)
        return readMorphGradient(parser, type);
    if (type >= kFirstBitmap && type <= kLastBitmap)
        return readMorphBitmapFill(parser, type);
    return nullptr;
}

// The two flags bytes of LINESTYLE2 and MORPHLINESTYLE2: caps, join and miter limit; the
// first byte is answered.
uint8_t readLineFlags(GPUShapeParser& parser, GPUStrokeStyle& stroke)
{
    const uint8_t flags1 = parser.getByte();
    const uint8_t flags2 = parser.getByte();
    stroke.join = flags1 >> 4 & 3;
    // A limit below 1.0 counts as 1.0: the joins other than the miter get that.
    stroke.setMiterLimit(stroke.join == kMiterJoin ? parser.getWord() : 0);
    stroke.startCap = flags1 >> 6;
    stroke.endCap = flags2 & 3;
    return flags1;
}

std::unique_ptr<GPUStrokeStyle> readLineStyle(GPUShapeParser& parser, bool lineStyle2)
{
    auto stroke = std::make_unique<GPUStrokeStyle>();
    stroke->setWidth(parser.getWord());
    if (!lineStyle2) {
        stroke->setFill(solidFill(readColor(parser)));
        return stroke;
    }
    const uint8_t flags1 = readLineFlags(parser, *stroke);
    stroke->noScaleFlags = flags1 & kLineNoScaleBits;
    if (flags1 & kLineHasFill) {
        std::unique_ptr<GPUFillStyle> fill = readFillStyle(parser);
        if (!fill)
            return nullptr;
        stroke->setFill(std::move(fill));
    } else {
        stroke->setFill(solidFill(readColor(parser)));
    }
    return stroke;
}

std::unique_ptr<GPUStrokeStyle> readMorphLineStyle(GPUShapeParser& parser, bool lineStyle2)
{
    auto stroke = std::make_unique<GPUMorphStrokeStyle>();
    stroke->startWidth = parser.getWord();
    stroke->endWidth = parser.getWord();
    stroke->setWidth(stroke->startWidth);
    if (lineStyle2 && (readLineFlags(parser, *stroke) & kLineHasFill)) {
        std::unique_ptr<GPUFillStyle> fill = readMorphFillStyle(parser);
        if (!fill)
            return nullptr;
        stroke->setFill(std::move(fill));
    } else {
        stroke->setFill(solidMorphFill(parser));
    }
    return stroke;
}

// Reads a style array into `out`; false when a style cannot be read or the data ran out
// (a truncated array stops at its first missing byte rather than reading on in zeros).
template<typename Style, typename ReadOne>
bool readStyleArray(GPUShapeParser& parser, std::vector<std::unique_ptr<Style>>& out, int32_t& count,
                    ReadOne readOne)
{
    out.clear();
    count = 0;
    const int32_t written = readStyleCount(parser);
    if (parser.readPastEnd())
        return false;
    out.reserve(size_t(written));
    for (int32_t i = 0; i < written; ++i) {
        std::unique_ptr<Style> style = readOne();
        if (!style || parser.readPastEnd())
            return false;
        out.push_back(std::move(style));
    }
    count = written;
    return true;
}

bool readShapeStyles(GPUShapeBuildContext& context, GPUShapeParser& parser, bool isShape4)
{
    return readStyleArray(parser, context.fills, context.fillCount, [&] { return readFillStyle(parser); })
        && readStyleArray(parser, context.lines, context.lineCount,
                          [&] { return readLineStyle(parser, isShape4); });
}

bool readMorphStyles(GPUShapeBuildContext& context, GPUShapeParser& parser, bool isMorphShape2)
{
    return readStyleArray(parser, context.fills, context.fillCount, [&] { return readMorphFillStyle(parser); })
        && readStyleArray(parser, context.lines, context.lineCount,
                          [&] { return readMorphLineStyle(parser, isMorphShape2); });
}

// ---- Edge records ---------------------------------------------------------------------

// Where one segment's edges ended, and what the next segment starts with.
struct SegmentState {
    SPOINT pen{0, 0};
    // The style-change flags of the new-styles record that ended the segment.
    uint32_t pending = 0;
    int32_t fill0 = 0;
    int32_t fill1 = 0;
    int32_t line = 0;
    bool done = false;
};

// Pens move by wrapping adds: edge deltas can walk a pen past the 32-bit range.
int32_t wrapAdd(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b));
}

// The record after its first bit: an edge's deltas. Straight edges give their anchor as
// both points.
struct EdgeDeltas {
    bool straight = true;
    SPOINT control{0, 0};
    SPOINT anchor{0, 0};
};

// `header` holds the five bits after an edge record's type bit: the straight flag, then
// the coordinate width less 2.
EdgeDeltas readEdge(GPUShapeParser& parser, const SPOINT& pen, uint32_t header)
{
    EdgeDeltas edge;
    edge.straight = (header & 0x10) != 0;
    const int32_t bits = int32_t(header & 0x0F) + 2;
    if (edge.straight) {
        int32_t dx = 0;
        int32_t dy = 0;
        if (parser.getBit()) {
            dx = parser.getSBits(bits);
            dy = parser.getSBits(bits);
        } else if (parser.getBit()) {
            dy = parser.getSBits(bits);
        } else {
            dx = parser.getSBits(bits);
        }
        edge.anchor = {wrapAdd(pen.x, dx), wrapAdd(pen.y, dy)};
        edge.control = edge.anchor;
        return edge;
    }
    const int32_t cx = parser.getSBits(bits);
    const int32_t cy = parser.getSBits(bits);
    const int32_t ax = parser.getSBits(bits);
    const int32_t ay = parser.getSBits(bits);
    edge.control = {wrapAdd(pen.x, cx), wrapAdd(pen.y, cy)};
    edge.anchor = {wrapAdd(edge.control.x, ax), wrapAdd(edge.control.y, ay)};
    return edge;
}

// The fields of a style-change record after its flags, read with the index widths.
struct StyleChange {
    uint32_t flags = 0;
    SPOINT move{0, 0};
    int32_t fill0 = 0;
    int32_t fill1 = 0;
    int32_t line = 0;
};

StyleChange readStyleChange(GPUShapeParser& parser, uint32_t flags, int32_t fillBits, int32_t lineBits)
{
    StyleChange change;
    change.flags = flags;
    if (flags & kMoveTo) {
        const int32_t bits = int32_t(parser.getBits(5));
        change.move.x = parser.getSBits(bits);
        change.move.y = parser.getSBits(bits);
    }
    if (flags & kFill0)
        change.fill0 = int32_t(parser.getBits(fillBits));
    if (flags & kFill1)
        change.fill1 = int32_t(parser.getBits(fillBits));
    if (flags & kLine)
        change.line = int32_t(parser.getBits(lineBits));
    return change;
}

void applyStyles(render::IGPUShapeBuilder* builder, uint32_t flags, int32_t fill0, int32_t fill1, int32_t line,
                 uint8_t evenOdd)
{
    if (flags & kFill0)
        builder->setFillStyle0(fill0, evenOdd);
    if (flags & kFill1)
        builder->setFillStyle1(fill1, evenOdd);
    if (flags & kLine)
        builder->setLineStyle(line);
}

// One segment's edges into one shape; `state` carries the pen and the pending styles in
// and out.
std::unique_ptr<IGPUShape> readShapeEdges(GPUShapeBuildContext& context, GPUShapeParser& parser,
                                          bool largeCoordinates, SegmentState& state)
{
    render::IGPUShapeBuilder* builder = context.builder;
    builder->setLargeCoordinates(largeCoordinates);
    parser.initBits();
    const int32_t fillBits = int32_t(parser.getBits(4));
    const int32_t lineBits = int32_t(parser.getBits(4));
    const bool drawsEdges = fillBits != 0 || lineBits != 0;

    builder->beginShape(context.fillCount, context.lineCount);
    applyStyles(builder, state.pending, state.fill0, state.fill1, state.line, context.evenOdd);
    state.pending = 0;
    builder->moveTo(state.pen.x, state.pen.y);

    state.done = false;
    while (!parser.readPastEnd()) {
        const uint32_t record = parser.getBits(6);
        if (record & 0x20) {
            const EdgeDeltas edge = readEdge(parser, state.pen, record & 0x1F);
            state.pen = edge.anchor;
            if (!drawsEdges)
                continue;
            if (edge.straight)
                builder->lineTo(edge.anchor.x, edge.anchor.y);
            else
                builder->curveTo(edge.control.x, edge.control.y, edge.anchor.x, edge.anchor.y);
            continue;
        }
        if (record == 0) {
            parser.alignToByte();
            state.done = true;
            return builder->endShape();
        }
        const StyleChange change = readStyleChange(parser, record, fillBits, lineBits);
        if (change.flags & kMoveTo)
            state.pen = change.move;
        if (change.flags & kNewStyles) {
            // The next segment selects these from the style arrays that follow.
            state.pending = change.flags;
            state.fill0 = change.fill0;
            state.fill1 = change.fill1;
            state.line = change.line;
            parser.alignToByte();
            state.done = parser.readPastEnd();
            return builder->endShape();
        }
        applyStyles(builder, change.flags, change.fill0, change.fill1, change.line, context.evenOdd);
        if (change.flags & kMoveTo)
            builder->moveTo(state.pen.x, state.pen.y);
    }
    parser.alignToByte();
    state.done = true;
    return builder->endShape();
}

// One side of a morph shape's paired edge lists.
struct MorphSide {
    GPUShapeParser* parser = nullptr;
    SPOINT pen{0, 0};
    // The first bit of the record being read: 1 for an edge.
    bool atEdge = false;

    void nextRecord() { atEdge = parser->getBit() != 0; }
};

// Both sides of an edge pair: straight edges become curves through their midpoint.
GPUMorphCurve readMorphEdge(MorphSide& side, bool& straight)
{
    const SPOINT start = side.pen;
    const EdgeDeltas edge = readEdge(*side.parser, start, side.parser->getBits(5));
    side.pen = edge.anchor;
    straight = edge.straight;
    GPUMorphCurve curve;
    curve.anchorX = edge.anchor.x;
    curve.anchorY = edge.anchor.y;
    if (edge.straight) {
        curve.controlX = int32_t((int64_t(start.x) + edge.anchor.x) >> 1);
        curve.controlY = int32_t((int64_t(start.y) + edge.anchor.y) >> 1);
    } else {
        curve.controlX = edge.control.x;
        curve.controlY = edge.control.y;
    }
    return curve;
}

std::unique_ptr<IGPUMorphShape> readMorphEdges(GPUShapeBuildContext& context, GPUShapeParser& startParser,
                                               GPUShapeParser& endParser, bool largeCoordinates)
{
    render::IGPUMorphShapeBuilder* builder = context.morphBuilder;
    builder->setLargeCoordinates(largeCoordinates);
    startParser.initBits();
    endParser.initBits();
    const int32_t fillBits = int32_t(startParser.getBits(4));
    const int32_t lineBits = int32_t(startParser.getBits(4));
    // The end shape's index widths are unused: its style changes carry only moves.
    endParser.getBits(8);
    const bool drawsEdges = fillBits != 0 || lineBits != 0;

    builder->beginShape(context.fillCount, context.lineCount);
    builder->moveTo({0, 0}, {0, 0});
    MorphSide start{&startParser};
    MorphSide end{&endParser};
    bool movePending = false;
    start.nextRecord();
    end.nextRecord();
    for (;;) {
        if (!start.atEdge || !end.atEdge) {
            MorphSide& side = !start.atEdge ? start : end;
            const uint32_t flags = side.parser->getBits(5);
            if (flags == 0 || (flags & kNewStyles))
                break;
            const StyleChange change = readStyleChange(*side.parser, flags, fillBits, lineBits);
            if (flags & kMoveTo) {
                side.pen = change.move;
                movePending = true;
            }
            if (&side == &start) {
                if (flags & kFill0)
                    builder->setFillStyle0(change.fill0);
                if (flags & kFill1)
                    builder->setFillStyle1(change.fill1);
                if (flags & kLine)
                    builder->setLineStyle(change.line);
            }
            side.nextRecord();
            continue;
        }
        if (movePending) {
            builder->moveTo(start.pen, end.pen);
            movePending = false;
        }
        bool startStraight = false;
        bool endStraight = false;
        const GPUMorphCurve startCurve = readMorphEdge(start, startStraight);
        const GPUMorphCurve endCurve = readMorphEdge(end, endStraight);
        if (drawsEdges) {
            if (startStraight && endStraight)
                builder->lineTo({startCurve.anchorX, startCurve.anchorY}, {endCurve.anchorX, endCurve.anchorY});
            else
                builder->curveTo(startCurve, endCurve);
        }
        start.nextRecord();
        end.nextRecord();
    }
    return builder->endShape();
}

// Hands the style arrays to the shape made with them, style i + 1 from entry i.
template<typename Shape>
void installStyles(Shape& shape, GPUShapeBuildContext& context)
{
    for (int32_t i = 0; i < context.fillCount; ++i)
        shape.setFillStyle(i + 1, std::move(context.fills[size_t(i)]));
    for (int32_t i = 0; i < context.lineCount; ++i)
        shape.setLineStyle(i + 1, std::move(context.lines[size_t(i)]));
}

} // namespace

GPUShapeParser::GPUShapeParser(ScriptPlayer* owner, const uint8_t* data, int32_t start, int32_t length)
    : movie(owner)
{
    attach(data, start, length, data && length > 0 ? size_t(length) : 0);
}

GPUShapeReadSettings gpuShapeReadSettings(const SCharacter& character, int32_t swfVersion)
{
    GPUShapeReadSettings settings;
    const uint16_t code = character.tagCode;
    settings.hasAlpha =
        code == kDefineShape3 || code == kDefineShape4 || code == kDefineMorphShape || code == kDefineMorphShape2;
    settings.version2Lines = code == kDefineShape4 || code == kDefineMorphShape2;
    settings.nonZeroWinding = code == kDefineShape4 && swfVersion >= kFirstWindingVersion
        && (character.area.shape.flags & kShapeNonZeroWinding) != 0;
    const auto beyond = [](const SRECT& r) {
        return r.xmin < -kSmallCoordinateLimit || r.ymin < -kSmallCoordinateLimit || r.xmax > kSmallCoordinateLimit
            || r.ymax > kSmallCoordinateLimit;
    };
    settings.largeCoordinates = beyond(character.bounds)
        || (character.type == CharacterType::MorphShape && beyond(character.area.morph.endBounds));
    return settings;
}

std::unique_ptr<render::GPUShapeList> buildGPUShapeList(GPUShapeBuildContext& context,
                                                        render::IGPUShapeBuilder* builder, GPUShapeParser& parser,
                                                        bool isShape4, bool largeCoordinates)
{
    context.builder = builder;
    if (!builder)
        return nullptr;
    context.evenOdd = parser.nonZeroWinding ? 0 : 1;
    std::unique_ptr<render::GPUShapeList> list;
    SegmentState state;
    for (;;) {
        if (!readShapeStyles(context, parser, isShape4))
            return nullptr;
        std::unique_ptr<IGPUShape> shape = readShapeEdges(context, parser, largeCoordinates, state);
        if (!shape || parser.readPastEnd())
            return nullptr;
        installStyles(*shape, context);
        if (!list)
            list = std::make_unique<render::GPUShapeList>();
        list->addShape(std::move(shape));
        if (state.done)
            return list;
    }
}

std::unique_ptr<render::GPUMorphShapeList> buildGPUMorphShapeList(GPUShapeBuildContext& context,
                                                                  render::IGPUMorphShapeBuilder* morphBuilder,
                                                                  GPUShapeParser& parser, bool isMorphShape2,
                                                                  bool largeCoordinates)
{
    context.morphBuilder = morphBuilder;
    if (!morphBuilder)
        return nullptr;
    const uint32_t offset = parser.getUInt32();
    context.evenOdd = 1;
    if (parser.readPastEnd())
        return nullptr;
    GPUShapeParser endParser(parser.movie, nullptr, 0, 0);
    endParser.hasAlpha = parser.hasAlpha;
    const int64_t endStart = int64_t(parser.pos()) + offset;
    endParser.attachShared(parser.buffer(), int32_t(std::min<int64_t>(endStart, std::numeric_limits<int32_t>::max())),
                           parser.tagEnd());
    if (!readMorphStyles(context, parser, isMorphShape2))
        return nullptr;
    std::unique_ptr<IGPUMorphShape> shape = readMorphEdges(context, parser, endParser, largeCoordinates);
    if (!shape || parser.readPastEnd())
        return nullptr;
    installStyles(*shape, context);
    auto list = std::make_unique<render::GPUMorphShapeList>();
    list->addShape(std::move(shape));
    return list;
}

std::unique_ptr<IGPUShape> buildGlyphShape(GPUShapeBuildContext& context, render::IGPUShapeBuilder* builder,
                                           GPUShapeParser& parser, bool largeCoordinates)
{
    context.builder = builder;
    if (!builder)
        return nullptr;
    context.evenOdd = 0;
    context.fills.clear();
    context.lines.clear();
    context.fillCount = 1;
    context.lineCount = 0;
    SegmentState state;
    std::unique_ptr<IGPUShape> shape = readShapeEdges(context, parser, largeCoordinates, state);
    return parser.readPastEnd() ? nullptr : std::move(shape);
}

} // namespace vello
