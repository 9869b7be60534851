#include "player/movie/ShapeParser.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "render/software/RColor.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vello {

namespace {

constexpr int32_t kSolidFill = 0x00;
constexpr int32_t kGradientBit = 0x10;
constexpr int32_t kRadialGradient = 0x12;
constexpr int32_t kFocalGradient = 0x13;
constexpr int32_t kBitmapBit = 0x40;
constexpr int32_t kBitmapNotSmoothed = 0x02;
constexpr int32_t kCountEscape = 0xff;
// Widths live in 16 bits; wider ones saturate rather than wrap.
constexpr int32_t kMaxWidth = 32767;
constexpr uint32_t kRed = 0xffff0000u;

// The midpoint of two device coordinates; their sum may pass the 32-bit range.
int32_t midway(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1);
}

int32_t clampByte(int32_t value)
{
    return std::clamp(value, 0, 255);
}

// One channel through a colour transform: with multipliers add + (c x mult >> 8), else
// c + add.
int32_t transformChannel(int32_t channel, int32_t multiplier, int32_t offset, bool multiply)
{
    return clampByte(multiply ? offset + (channel * multiplier >> 8) : channel + offset);
}

uint32_t transformArgb(uint32_t argb, const ColorTransform& cx)
{
    if (cx.flags == 0)
        return argb;
    const bool multiply = (cx.flags & ColorTransform::kHasMultiply) != 0;
    const int32_t a = transformChannel(static_cast<int32_t>(argb >> 24), cx.alphaMultiplier, cx.alphaOffset, multiply);
    const int32_t r = transformChannel(static_cast<int32_t>(argb >> 16 & 0xff), cx.redMultiplier, cx.redOffset, multiply);
    const int32_t g = transformChannel(static_cast<int32_t>(argb >> 8 & 0xff), cx.greenMultiplier, cx.greenOffset,
                                       multiply);
    const int32_t b = transformChannel(static_cast<int32_t>(argb & 0xff), cx.blueMultiplier, cx.blueOffset, multiply);
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8
        | static_cast<uint32_t>(b);
}

bool reducesAlpha(const ColorTransform& cx)
{
    return cx.flags != 0 && (cx.alphaMultiplier < 256 || cx.alphaOffset < 0);
}

// The lanes of a fill that is not a plain colour: opaque red until it is prepared.
void setMarkerLanes(render::RColor* colour)
{
    colour->m_colour = render::RPixel{0, 0, 255, 255};
}

// The fill's own matrix kept for the set-up, which makes the painters' matrix from it
// (perhaps more than once).
void attachSetupData(render::RColor* colour, const MATRIX& fill)
{
    auto* data = static_cast<FillSetupData*>(Gelmo::systemAlloc(sizeof(FillSetupData), Gelmo::AllocFlags::Zero));
    new (data) FillSetupData;
    data->fill = fill;
    colour->m_auxBuffer = data;
}

} // namespace

ShapeParser::ShapeParser(ScriptPlayer* movie, ShapeTarget* drawTarget, const uint8_t* data, int32_t start,
                         int32_t length, size_t dataSize, const MATRIX& shapeMatrix)
    : matrix(shapeMatrix), target(drawTarget), player(movie), fills(m_fillRoom), lines(m_lineRoom), m_data(data),
      m_length(length), m_dataSize(dataSize)
{
    cxform = ColorTransform{};
    render::matrixTransformPoint(matrix, point, &devicePoint);
    attach(data, start, length, dataSize);
    if ((start < 0 || (length >= 0 && length < start)) && movie && movie->host)
        movie->host->invalidData = true;
}

ShapeParser::~ShapeParser()
{
    if (!fillsInline())
        Gelmo::systemFree(fills);
    if (!linesInline())
        Gelmo::systemFree(lines);
    // The colours on the parser's own list are its own; an owner's list keeps them.
    render::RColor* colour = std::exchange(m_ownColours, nullptr);
    while (colour) {
        render::RColor* const following = colour->m_link;
        delete colour;
        colour = following;
    }
}

void ShapeParser::setTagCode(int32_t code)
{
    hasAlpha = code == 32 || code == 83 || code == 46 || code == 84;
    lineStyle2 = code == 83 || code == 84 ? 2 : 0;
}

void ShapeParser::mapPoint(const SPOINT& in, SPOINT* out) const
{
    render::matrixTransformPoint(matrix, in, out);
}

int32_t ShapeParser::morphValue(int32_t start, int32_t end) const
{
    // Halves round up: bit 15 of the product is added.
    const int64_t product = static_cast<int64_t>(morphRatio) * (static_cast<int64_t>(end) - start);
    return static_cast<int32_t>(start + (product >> 16) + ((product >> 15) & 1));
}

render::RColor* ShapeParser::newColour(int32_t order)
{
    auto* const colour = new render::RColor(raster, raster == nullptr);
    colour->m_order = static_cast<uint32_t>(order);
    colour->m_link = *colourAnchor;
    colour->m_shapeLink = *colourAnchor;
    *colourAnchor = colour;
    return colour;
}

int32_t ShapeParser::readCount()
{
    const int32_t count = getByte();
    return count == kCountEscape ? getWord() : count;
}

void ShapeParser::useFillTable(int32_t entries)
{
    if (!fillsInline())
        Gelmo::systemFree(fills);
    fills = m_fillRoom;
    fillTableSize = kInlineFills + 1;
    if (entries > fillTableSize) {
        fills = static_cast<FillStyle*>(Gelmo::systemAlloc(sizeof(FillStyle) * static_cast<size_t>(entries),
                                                           Gelmo::AllocFlags::Zero));
        fillTableSize = entries;
    }
}

void ShapeParser::useLineTable(int32_t entries)
{
    if (!linesInline())
        Gelmo::systemFree(lines);
    lines = m_lineRoom;
    lineTableSize = kInlineLines + 1;
    if (entries > lineTableSize) {
        lines = static_cast<LineStyle*>(Gelmo::systemAlloc(sizeof(LineStyle) * static_cast<size_t>(entries),
                                                           Gelmo::AllocFlags::Zero));
        lineTableSize = entries;
    }
}

bool ShapeParser::getStyles()
{
    return readStyles(false, -1);
}

bool ShapeParser::getMorphStyles(int32_t endEdgesPos)
{
    return readStyles(true, endEdgesPos);
}

bool ShapeParser::readStyles(bool morph, int32_t endPos)
{
    const auto beyondEnd = [&] {
        if (morph && pos() >= endPos)
            m_readPastEnd = true;
        return readPastEnd();
    };
    alignToByte();
    fillCount = 0;
    lineCount = 0;
    const int32_t fillsWritten = readCount();
    if (beyondEnd())
        return false;
    useFillTable(fillsWritten + 1);
    fills[0] = FillStyle{};
    for (int32_t i = 1; i <= fillsWritten; ++i) {
        render::RColor* colour = newColour(i + styleBase);
        fills[i].color = colour;
        fillCount = i;
        readFill(colour, morph);
        if (beyondEnd())
            return false;
        setupFill(colour, prepareFills && !hasScale9(), nullptr, 0);
    }

    const int32_t linesWritten = readCount();
    if (beyondEnd())
        return false;
    useLineTable(linesWritten + 1);
    lines[0] = LineStyle{};
    for (int32_t i = 1; i <= linesWritten; ++i) {
        LineStyle& style = lines[i];
        style = LineStyle{};
        style.color = newColour(i + fillCount + styleBase);
        lineCount = i;
        if (!readLine(style, morph) || beyondEnd())
            return false;
        setupFill(style.color, prepareFills && !hasScale9(), nullptr, 0);
    }

    initBits();
    fillBits = static_cast<int32_t>(getBits(4));
    lineBits = static_cast<int32_t>(getBits(4));
    return !beyondEnd();
}

int32_t ShapeParser::scaleWidth(int32_t width, uint16_t flags) const
{
    const MATRIX& scaling = secondTransform ? *secondTransform : matrix;
    const uint16_t noScale = flags & (kNoHScale | kNoVScale);
    int32_t scaled = 0;
    if (scale9 && (!lineStyle2 || noScale == 0)) {
        scaled = scale9->mapLength(width);
    } else if (!lineStyle2 || noScale == 0) {
        scaled = render::matrixScaleLength(scaling, width);
    } else if (noScale == (kNoHScale | kNoVScale)) {
        const int32_t scale = target ? target->antiAliasScale : 4;
        scaled = std::max(width * scale / 20, 1);
    } else {
        SPOINT mapped;
        render::matrixTransformVector(matrix, {width, width}, &mapped);
        scaled = std::max(noScale == kNoVScale ? mapped.x : mapped.y, 1);
    }
    return std::min(scaled, kMaxWidth);
}

bool ShapeParser::readLine(LineStyle& style, bool morph)
{
    int32_t width = getWordGuarded();
    if (morph)
        width = morphValue(width, getWordGuarded());
    style.miterLimit = kDefaultMiterLimit;
    if (lineStyle2) {
        style.flags = getWord();
        if ((style.flags & kJoinMask) == kJoinMiter)
            style.miterLimit = static_cast<int16_t>(std::clamp<int32_t>(getWord(), 256, 32767));
    }
    style.width = static_cast<int16_t>(scaleWidth(width, style.flags));
    if (lineStyle2 && (style.flags & kHasFill)) {
        readFill(style.color, morph);
    } else {
        const uint32_t argb = readColor(morph, hasAlpha || lineStyle2);
        style.color->setSolid(argb, &cxform);
    }
    return !readPastEnd();
}

uint32_t ShapeParser::readColor(bool morph, bool withAlpha)
{
    SRGB start;
    getColor(start, withAlpha || morph);
    if (!morph)
        return start.argb;
    SRGB end;
    getColor(end, true);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t s = static_cast<int32_t>(start.argb >> shift & 0xff);
        const int32_t e = static_cast<int32_t>(end.argb >> shift & 0xff);
        out |= static_cast<uint32_t>(clampByte(morphValue(s, e))) << shift;
    }
    return out;
}

void ShapeParser::readMatrix(MATRIX& out, bool morph)
{
    getMatrix(out);
    if (!morph)
        return;
    MATRIX end;
    getMatrix(end);
    out._fixed = {morphValue(out._fixed.a, end._fixed.a), morphValue(out._fixed.b, end._fixed.b),
                  morphValue(out._fixed.c, end._fixed.c), morphValue(out._fixed.d, end._fixed.d)};
    out.tx = morphValue(out.tx, end.tx);
    out.ty = morphValue(out.ty, end.ty);
}

void ShapeParser::getFillStyle(render::RColor* colour)
{
    readFill(colour, false);
}

void ShapeParser::getMorphFillStyle(render::RColor* colour)
{
    readFill(colour, true);
}

void ShapeParser::readFill(render::RColor* colour, bool morph)
{
    const int32_t fillType = getByte();
    if (fillType == kSolidFill)
        colour->setSolid(readColor(morph, hasAlpha), &cxform);
    else if (fillType & kGradientBit)
        readGradient(colour, fillType, morph);
    else if (fillType & kBitmapBit)
        readBitmapFill(colour, fillType, morph);
    else
        m_readPastEnd = true;
    if (pastData())
        m_readPastEnd = true;
}

void ShapeParser::readGradient(render::RColor* colour, int32_t fillType, bool morph)
{
    MATRIX gradientMatrix;
    readMatrix(gradientMatrix, morph);
    const int32_t header = getByte();
    const int32_t count = header & 0x0f;
    if (count == 0 || fillType > kFocalGradient) {
        // A ramp of no colours (or an unknown gradient kind) cannot be drawn.
        m_readPastEnd = true;
        return;
    }
    colour->setKind(render::RColor::kGradient);
    setMarkerLanes(colour);
    attachSetupData(colour, gradientMatrix);
    render::GradientFillRecord* record = colour->gradientRecord();
    record->matrix = gradientMatrix;
    record->flags = static_cast<uint8_t>(header >> 4);
    bool transparent = false;
    record->stops.count = static_cast<uint8_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        int32_t ratio = getByte();
        SRGB start;
        getColor(start, hasAlpha || morph);
        uint32_t argb = start.argb;
        if (morph) {
            const int32_t endRatio = getByte();
            SRGB end;
            getColor(end, true);
            transparent |= (start.argb >> 24) != 255 || (end.argb >> 24) != 255;
            ratio = clampByte(morphValue(ratio, endRatio));
            argb = 0;
            for (int shift = 0; shift < 32; shift += 8)
                argb |= static_cast<uint32_t>(clampByte(
                            morphValue(static_cast<int32_t>(start.argb >> shift & 0xff),
                                       static_cast<int32_t>(end.argb >> shift & 0xff))))
                    << shift;
        }
        argb = transformArgb(argb, cxform);
        transparent |= (argb >> 24) != 255;
        record->stops.ratios[i] = static_cast<uint8_t>(ratio);
        record->stops.colours[i] = argb;
    }
    transparent |= reducesAlpha(cxform);
    int32_t type = fillType;
    int16_t focal = 0;
    if (fillType == kFocalGradient) {
        focal = static_cast<int16_t>(getWord());
        if (morph)
            focal = static_cast<int16_t>(morphValue(focal, static_cast<int16_t>(getWord())));
    } else if (fillType == kRadialGradient && (record->flags >> 2 & 3) != 0) {
        // Only the focal painter reflects and repeats radial ramps.
        type = kFocalGradient;
    }
    record->type = type;
    record->focal = focal;
    colour->m_blend = transparent ? 1 : 0;
}

void ShapeParser::readBitmapFill(render::RColor* colour, int32_t fillType, bool morph)
{
    const uint16_t id = getWord();
    MATRIX fillMatrix;
    readMatrix(fillMatrix, morph);
    SCharacter* character = player ? player->findCharacter(id) : nullptr;
    if (!character || character->type != CharacterType::Bitmap || !character->area.bitmap.core) {
        // A fill whose bitmap is missing shows as plain red.
        colour->setSolid(kRed, nullptr);
        return;
    }
    SBitmapCore* core = character->area.bitmap.core;
    // The header tells whether the fill blends: read before the fill is set up.
    core->prepareForDrawing(player->bitmapHost());
    const bool smooth = forceSmooth || !(fillType & kBitmapNotSmoothed);
    colour->setBitmap(cxform, core, fillMatrix, (fillType & 1) != 0, smooth);
    attachSetupData(colour, fillMatrix);
    setMarkerLanes(colour);
    if (player->host && player->host->invalidData)
        m_readPastEnd = true;
}

int32_t ShapeParser::getEdge(ShapeEdge* edge, ShapeEdge* second)
{
    if (getBit()) {
        edge->start = devicePoint;
        const bool straight = getBit() != 0;
        const int32_t bits = static_cast<int32_t>(getBits(4)) + 2;
        SPOINT control = point;
        if (straight) {
            if (getBit()) {
                point.x += getSBits(bits);
                point.y += getSBits(bits);
            } else if (getBit()) {
                point.y += getSBits(bits);
            } else {
                point.x += getSBits(bits);
            }
        } else {
            control.x += getSBits(bits);
            control.y += getSBits(bits);
            point.x = control.x + getSBits(bits);
            point.y = control.y + getSBits(bits);
        }
        const auto place = [&](auto map, ShapeEdge* out, SPOINT& current) {
            out->start = current;
            map(point, &out->anchor);
            if (straight)
                out->control = {midway(out->start.x, out->anchor.x), midway(out->start.y, out->anchor.y)};
            else
                map(control, &out->control);
            out->isLine = straight;
            current = out->anchor;
        };
        place([this](const SPOINT& in, SPOINT* out) { mapPoint(in, out); }, edge, devicePoint);
        if (second && hasScale9())
            place([this](const SPOINT& in, SPOINT* out) { mapSecond(in, out); }, second, secondPoint);
        return kEdge;
    }

    const uint32_t flags = getBits(5);
    if (flags == 0)
        return kEndOfShape;
    if (flags & kMoveTo) {
        const int32_t bits = static_cast<int32_t>(getBits(5));
        point.x = getSBits(bits);
        point.y = getSBits(bits);
        mapPoint(point, &devicePoint);
        if (hasScale9())
            mapSecond(point, &secondPoint);
    }
    if (flags & kFill0)
        fill0 = static_cast<int32_t>(getBits(fillBits));
    if (flags & kFill1)
        fill1 = static_cast<int32_t>(getBits(fillBits));
    if (flags & kLine)
        line = static_cast<int32_t>(getBits(lineBits));
    if (flags & kNewStyles) {
        styleBase += fillCount + lineCount;
        getStyles();
    }
    const auto checkIndex = [this](int32_t& index, int32_t count) {
        if (index < 0 || index > count) {
            index = 0;
            if (!lenientIndices)
                m_readPastEnd = true;
        }
    };
    checkIndex(fill0, fillCount);
    checkIndex(fill1, fillCount);
    checkIndex(line, lineCount);
    return static_cast<int32_t>(flags);
}


void ShapeParser::mapSecond(const SPOINT& in, SPOINT* out) const
{
    if (scale9)
        scale9->mapPoint(in, out);
    else if (secondTransform)
        render::matrixTransformPoint(*secondTransform, in, out);
    else
        mapPoint(in, out);
}

// ---- The drawers' record source ------------------------------------------------------

namespace {

render::CURVE toCurve(const ShapeEdge& edge)
{
    render::CURVE curve;
    curve.anchor1 = edge.start;
    curve.control = edge.control;
    curve.anchor2 = edge.anchor;
    curve.isLine = edge.isLine ? 1 : 0;
    return curve;
}

} // namespace

void ShapeParser::readIndexWidths()
{
    initBits();
    fillBits = static_cast<int32_t>(getBits(4));
    lineBits = static_cast<int32_t>(getBits(4));
    if (bytePosition() > readableEnd())
        m_readPastEnd = true;
}

bool ShapeParser::readMorphStyleArrays(int32_t endEdgesOffset)
{
    return getMorphStyles(m_endEdgesBase + endEdgesOffset);
}

int32_t ShapeParser::nextRecord(render::CURVE* plain, render::CURVE* mapped)
{
    ShapeEdge edge;
    ShapeEdge second;
    const int32_t result = getEdge(&edge, &second);
    // Bits past the data read as zeros: a record that needed them is damage.
    if (bytePosition() > readableEnd())
        m_readPastEnd = true;
    if (result == kEdge) {
        *plain = toCurve(edge);
        *mapped = hasScale9() ? toCurve(second) : *plain;
    }
    return result;
}

render::RColor* ShapeParser::fillColour(int32_t index) const
{
    return index > 0 && index <= fillCount ? fills[index].color : nullptr;
}

render::ShapeLineStyle ShapeParser::lineStyle(int32_t index) const
{
    render::ShapeLineStyle style;
    if (index <= 0 || index > lineCount)
        return style;
    const LineStyle& line = lines[index];
    style.colour = line.color;
    style.width = line.width;
    style.mitreLimit = static_cast<uint16_t>(line.miterLimit);
    style.flags = line.flags;
    return style;
}

void ShapeParser::resetStyles(bool clip)
{
    if (clip) {
        if (!m_clipColour)
            m_clipColour = render::createClipColour(raster, colourAnchor);
        for (int32_t i = 1; i <= fillCount; ++i)
            fills[i].color = m_clipColour;
    }
    for (int32_t i = 1; i <= lineCount; ++i)
        lines[i].color = nullptr;
}

void ShapeParser::finishColour(render::RColor* colour, const MATRIX* extra, bool extraInDevice)
{
    setupFill(colour, prepareFills, extra, extraInDevice ? 1 : 0);
}

void ShapeParser::finishRecords()
{
    alignToByte();
    if (pos() > readableEnd())
        m_readPastEnd = true;
}

uint32_t ShapeParser::readEndEdgesOffset()
{
    const uint32_t offset = getUInt32();
    m_endEdgesBase = pos();
    return offset;
}

int64_t ShapeParser::dataLength() const
{
    return readableEnd() - pos();
}

std::unique_ptr<render::ShapeRecordSource> ShapeParser::openEndEdges(uint32_t offset)
{
    const int64_t start = int64_t(m_endEdgesBase) + offset;
    auto end = std::make_unique<ShapeParser>(player, target, m_data,
                                             static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX)), m_length,
                                             m_dataSize, matrix);
    end->hasAlpha = hasAlpha;
    end->lineStyle2 = lineStyle2;
    end->lenientIndices = true;
    end->secondTransform = secondTransform;
    end->scale9 = scale9;
    end->raster = raster;
    return end;
}

void ShapeParser::markBadData()
{
    if (BitmapHost* host = player ? player->bitmapHost() : nullptr)
        host->render().markFontsChanged();
}

} // namespace vello
