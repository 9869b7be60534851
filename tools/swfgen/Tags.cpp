#include "tools/swfgen/Tags.h"

#include "tools/swfgen/Error.h"

#include <algorithm>
#include <limits>

namespace swfgen {

namespace {

constexpr uint32_t kShortLengthLimit = 63;

Tag makeTag(TagCode code, BitWriter& body, bool longHeader = false)
{
    return Tag{static_cast<uint16_t>(code), body.take(), longHeader, std::nullopt};
}

void writeNamedIds(BitWriter& out, const std::vector<std::pair<uint16_t, std::string>>& entries)
{
    if (entries.size() > 0xFFFF)
        throw Error("too many entries for a 16-bit count");
    out.u16(static_cast<uint16_t>(entries.size()));
    for (const auto& [id, name] : entries) {
        out.u16(id);
        out.string(name);
    }
}

void writeFontName(BitWriter& out, const std::string& name)
{
    if (name.size() > 255)
        throw Error("a font name holds at most 255 bytes");
    out.u8(static_cast<uint8_t>(name.size()));
    out.bytes(std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

void writeMorphFill(BitWriter& out, const tags::MorphFill& fill)
{
    if (fill.start.index() != fill.end.index())
        throw Error("a morph fill starts and ends with the same kind of fill");
    if (const auto* solid = std::get_if<SolidFill>(&fill.start)) {
        out.u8(0x00);
        writeRgba(out, solid->color);
        writeRgba(out, std::get<SolidFill>(fill.end).color);
    } else if (const auto* gradient = std::get_if<GradientFill>(&fill.start)) {
        const auto& endGradient = std::get<GradientFill>(fill.end);
        if (gradient->stops.size() != endGradient.stops.size() || gradient->stops.empty() || gradient->stops.size() > 15)
            throw Error("a morph gradient has the same 1 to 15 stops at both ends");
        out.u8(static_cast<uint8_t>(gradient->kind));
        writeMatrix(out, gradient->matrix);
        writeMatrix(out, endGradient.matrix);
        out.ubits(gradient->spreadMode, 2);
        out.ubits(gradient->interpolationMode, 2);
        out.ubits(static_cast<uint32_t>(gradient->stops.size()), 4);
        for (size_t i = 0; i < gradient->stops.size(); ++i) {
            out.u8(gradient->stops[i].ratio);
            writeRgba(out, gradient->stops[i].color);
            out.u8(endGradient.stops[i].ratio);
            writeRgba(out, endGradient.stops[i].color);
        }
        if (gradient->kind == GradientKind::FocalRadial) {
            out.s16(gradient->focalPoint);
            out.s16(endGradient.focalPoint);
        }
    } else {
        const auto& bitmap = std::get<BitmapFill>(fill.start);
        out.u8(static_cast<uint8_t>(bitmap.kind));
        out.u16(bitmap.bitmapId);
        writeMatrix(out, bitmap.matrix);
        writeMatrix(out, std::get<BitmapFill>(fill.end).matrix);
    }
}

void writeMorphLine(BitWriter& out, const tags::MorphLine& line, bool version2)
{
    out.u16(line.start.width);
    out.u16(line.end.width);
    if (version2) {
        const LineStyle& style = line.start;
        const uint16_t low = static_cast<uint16_t>(static_cast<unsigned>(style.startCap) << 6
                                                   | static_cast<unsigned>(style.join) << 4
                                                   | (style.fill ? 0x08 : 0) | (style.noHScale ? 0x04 : 0)
                                                   | (style.noVScale ? 0x02 : 0) | (style.pixelHinting ? 0x01 : 0));
        const uint16_t high = static_cast<uint16_t>((style.noClose ? 0x04 : 0) | static_cast<unsigned>(style.endCap));
        out.u16(static_cast<uint16_t>(low | high << 8));
        if (style.join == JoinStyle::Miter)
            out.u16(style.miterLimit);
        if (style.fill) {
            if (!line.end.fill)
                throw Error("a filled morph line has a fill at both ends");
            writeMorphFill(out, {*style.fill, *line.end.fill});
            return;
        }
    }
    writeRgba(out, line.start.color);
    writeRgba(out, line.end.color);
}

void writeMorphCount(BitWriter& out, size_t count)
{
    if (count > 0xFFFF)
        throw Error("too many morph styles");
    if (count < 0xFF) {
        out.u8(static_cast<uint8_t>(count));
    } else {
        out.u8(0xFF);
        out.u16(static_cast<uint16_t>(count));
    }
}

void writeFontGlyphShapes(std::vector<std::vector<uint8_t>>& shapes, const std::vector<tags::Glyph>& glyphs)
{
    for (const auto& glyph : glyphs) {
        BitWriter shape;
        writeGlyphShape(shape, glyph.outline);
        shapes.push_back(shape.take());
    }
}

uint8_t fontInfoFlags(const tags::Font& font, bool version2)
{
    return static_cast<uint8_t>((font.smallText ? 0x20 : 0) | (font.shiftJis ? 0x10 : 0) | (font.ansi ? 0x08 : 0)
                                | (font.italic ? 0x04 : 0) | (font.bold ? 0x02 : 0)
                                | ((font.wideCodes || version2) ? 0x01 : 0));
}

} // namespace

void writeTag(BitWriter& out, const Tag& tag)
{
    if (tag.code > 0x3FF)
        throw Error("tag codes have 10 bits");
    const uint64_t realLength = tag.body.size();
    if (realLength > std::numeric_limits<uint32_t>::max())
        throw Error("tag body too large");
    const uint32_t length = tag.declaredLength.value_or(static_cast<uint32_t>(realLength));
    if (!tag.longHeader && length < kShortLengthLimit) {
        out.u16(static_cast<uint16_t>(tag.code << 6 | length));
    } else {
        out.u16(static_cast<uint16_t>(tag.code << 6 | kShortLengthLimit));
        out.u32(length);
    }
    out.bytes(tag.body);
}

std::vector<uint8_t> encodeTags(const std::vector<Tag>& tags)
{
    BitWriter out;
    for (const auto& tag : tags)
        writeTag(out, tag);
    return out.take();
}

Tag rawTag(uint16_t code, std::vector<uint8_t> body, bool longHeader)
{
    return Tag{code, std::move(body), longHeader, std::nullopt};
}

namespace tags {

uint8_t SoundFormat::byte() const
{
    return static_cast<uint8_t>(static_cast<unsigned>(compression) << 4 | (rate & 3u) << 2 | (sixteenBit ? 2 : 0)
                                | (stereo ? 1 : 0));
}

Tag end()
{
    return Tag{static_cast<uint16_t>(TagCode::End), {}, false, std::nullopt};
}

Tag showFrame()
{
    return Tag{static_cast<uint16_t>(TagCode::ShowFrame), {}, false, std::nullopt};
}

Tag setBackgroundColor(const Rgba& color)
{
    BitWriter body;
    writeRgb(body, color);
    return makeTag(TagCode::SetBackgroundColor, body);
}

Tag frameLabel(const std::string& name, bool namedAnchor)
{
    BitWriter body;
    body.string(name);
    if (namedAnchor)
        body.u8(1);
    return makeTag(TagCode::FrameLabel, body);
}

Tag fileAttributes(uint32_t flags)
{
    BitWriter body;
    body.u32(flags);
    return makeTag(TagCode::FileAttributes, body);
}

Tag scriptLimits(uint16_t maxRecursionDepth, uint16_t timeoutSeconds)
{
    BitWriter body;
    body.u16(maxRecursionDepth);
    body.u16(timeoutSeconds);
    return makeTag(TagCode::ScriptLimits, body);
}

Tag setTabIndex(uint16_t depth, uint16_t tabIndex)
{
    BitWriter body;
    body.u16(depth);
    body.u16(tabIndex);
    return makeTag(TagCode::SetTabIndex, body);
}

Tag debugID(const std::vector<uint8_t>& uuid)
{
    BitWriter body;
    body.bytes(uuid);
    return makeTag(TagCode::DebugID, body);
}

Tag enableDebugger2(const std::string& passwordDigest)
{
    BitWriter body;
    body.u16(0);
    body.string(passwordDigest);
    return makeTag(TagCode::EnableDebugger2, body);
}

Tag placeObject(uint16_t characterId, uint16_t depth, const Matrix& matrix, const std::optional<ColorTransform>& cxform)
{
    BitWriter body;
    body.u16(characterId);
    body.u16(depth);
    writeMatrix(body, matrix);
    if (cxform)
        writeColorTransform(body, *cxform, false);
    return makeTag(TagCode::PlaceObject, body);
}

namespace {

void writePlacementTail(BitWriter& body, const Placement& p, bool version3)
{
    if (p.characterId)
        body.u16(*p.characterId);
    if (p.matrix)
        writeMatrix(body, *p.matrix);
    if (p.cxform)
        writeColorTransform(body, *p.cxform, true);
    if (p.ratio)
        body.u16(*p.ratio);
    if (p.name)
        body.string(*p.name);
    if (p.clipDepth)
        body.u16(*p.clipDepth);
    if (version3) {
        if (p.filterList)
            body.bytes(*p.filterList);
        if (p.blendMode)
            body.u8(*p.blendMode);
        if (p.bitmapCache)
            body.u8(*p.bitmapCache);
        if (p.visible)
            body.u8(*p.visible);
        if (p.opaqueBackground)
            writeRgba(body, *p.opaqueBackground);
    }
    if (p.clipActions)
        body.bytes(*p.clipActions);
}

uint8_t placementFlags(const Placement& p)
{
    return static_cast<uint8_t>((p.clipActions ? 0x80 : 0) | (p.clipDepth ? 0x40 : 0) | (p.name ? 0x20 : 0)
                                | (p.ratio ? 0x10 : 0) | (p.cxform ? 0x08 : 0) | (p.matrix ? 0x04 : 0)
                                | (p.characterId ? 0x02 : 0) | (p.move ? 0x01 : 0));
}

} // namespace

Tag placeObject2(const Placement& p)
{
    BitWriter body;
    body.u8(placementFlags(p));
    body.u16(p.depth);
    writePlacementTail(body, p, false);
    return makeTag(TagCode::PlaceObject2, body);
}

Tag placeObject3(const Placement& p)
{
    BitWriter body;
    body.u8(placementFlags(p));
    body.u8(static_cast<uint8_t>((p.opaqueBackground ? 0x40 : 0) | (p.visible ? 0x20 : 0) | (p.hasImage ? 0x10 : 0)
                                 | (p.className ? 0x08 : 0) | (p.bitmapCache ? 0x04 : 0) | (p.blendMode ? 0x02 : 0)
                                 | (p.filterList ? 0x01 : 0)));
    body.u16(p.depth);
    if (p.className)
        body.string(*p.className);
    writePlacementTail(body, p, true);
    return makeTag(TagCode::PlaceObject3, body);
}

Tag removeObject(uint16_t characterId, uint16_t depth)
{
    BitWriter body;
    body.u16(characterId);
    body.u16(depth);
    return makeTag(TagCode::RemoveObject, body);
}

Tag removeObject2(uint16_t depth)
{
    BitWriter body;
    body.u16(depth);
    return makeTag(TagCode::RemoveObject2, body);
}

Tag placeBitmap(uint16_t bitmapId, uint16_t depth, const Rect& bounds)
{
    BitWriter body;
    body.u16(bitmapId);
    body.u16(depth);
    writeRect(body, bounds);
    return makeTag(TagCode::PlaceBitmap, body);
}

Tag freeCharacter(uint16_t characterId)
{
    BitWriter body;
    body.u16(characterId);
    return makeTag(TagCode::FreeCharacter, body);
}

Tag doAction(const std::vector<uint8_t>& actions)
{
    BitWriter body;
    body.bytes(actions);
    return makeTag(TagCode::DoAction, body);
}

Tag doInitAction(uint16_t spriteId, const std::vector<uint8_t>& actions)
{
    BitWriter body;
    body.u16(spriteId);
    body.bytes(actions);
    return makeTag(TagCode::DoInitAction, body);
}

Tag doABC(uint32_t flags, const std::string& name, const std::vector<uint8_t>& abc)
{
    BitWriter body;
    body.u32(flags);
    body.string(name);
    body.bytes(abc);
    return makeTag(TagCode::DoABC, body);
}

Tag doABCPlain(const std::vector<uint8_t>& abc)
{
    BitWriter body;
    body.bytes(abc);
    return makeTag(TagCode::DoABCPlain, body);
}

Tag symbolClass(const std::vector<std::pair<uint16_t, std::string>>& symbols)
{
    BitWriter body;
    writeNamedIds(body, symbols);
    return makeTag(TagCode::SymbolClass, body);
}

Tag exportAssets(const std::vector<std::pair<uint16_t, std::string>>& exports)
{
    BitWriter body;
    writeNamedIds(body, exports);
    return makeTag(TagCode::ExportAssets, body);
}

Tag importAssets(const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& imports)
{
    BitWriter body;
    body.string(url);
    writeNamedIds(body, imports);
    return makeTag(TagCode::ImportAssets, body);
}

Tag importAssets2(const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& imports,
                  uint8_t reserved)
{
    BitWriter body;
    body.string(url);
    body.u8(reserved);
    body.u8(0); // reserved, must be 0
    writeNamedIds(body, imports);
    return makeTag(TagCode::ImportAssets2, body);
}

Tag defineSceneAndFrameLabelData(const std::vector<Scene>& scenes, const std::vector<FrameLabelEntry>& labels)
{
    BitWriter body;
    body.encodedU32(static_cast<uint32_t>(scenes.size()));
    for (const auto& scene : scenes) {
        body.encodedU32(scene.offset);
        body.string(scene.name);
    }
    body.encodedU32(static_cast<uint32_t>(labels.size()));
    for (const auto& label : labels) {
        body.encodedU32(label.frame);
        body.string(label.label);
    }
    return makeTag(TagCode::DefineSceneAndFrameLabelData, body);
}

Tag defineBinaryData(uint16_t id, const std::vector<uint8_t>& data)
{
    BitWriter body;
    body.u16(id);
    body.u32(0);
    body.bytes(data);
    return makeTag(TagCode::DefineBinaryData, body, true);
}

Tag defineShape(uint16_t id, const Shape& shape, ShapeVersion version, std::optional<Rect> bounds, uint8_t shape4Flags)
{
    static constexpr TagCode codes[] = {TagCode::DefineShape, TagCode::DefineShape2, TagCode::DefineShape3,
                                        TagCode::DefineShape4};
    BitWriter body;
    body.u16(id);
    writeRect(body, bounds.value_or(shape.bounds()));
    if (version == ShapeVersion::Shape4) {
        writeRect(body, shape.edgeBounds());
        body.u8(shape4Flags);
    }
    writeShapeWithStyle(body, shape, version);
    return makeTag(codes[static_cast<int>(version) - 1], body);
}

Tag defineMorphShape(uint16_t id, const MorphShape& morph, bool version2, uint8_t morph2Flags)
{
    Shape start{{}, {}, morph.startEdges};
    Shape end{{}, {}, morph.endEdges};
    int32_t widestStart = 0;
    int32_t widestEnd = 0;
    for (const auto& line : morph.lines) {
        widestStart = std::max<int32_t>(widestStart, line.start.width);
        widestEnd = std::max<int32_t>(widestEnd, line.end.width);
    }
    auto grow = [](Rect r, int32_t width) {
        return Rect{r.xMin - width / 2, r.xMax + width / 2, r.yMin - width / 2, r.yMax + width / 2};
    };
    BitWriter body;
    body.u16(id);
    writeRect(body, grow(start.edgeBounds(), widestStart));
    writeRect(body, grow(end.edgeBounds(), widestEnd));
    if (version2) {
        writeRect(body, start.edgeBounds());
        writeRect(body, end.edgeBounds());
        body.u8(morph2Flags);
    }
    BitWriter styles;
    writeMorphCount(styles, morph.fills.size());
    for (const auto& fill : morph.fills)
        writeMorphFill(styles, fill);
    writeMorphCount(styles, morph.lines.size());
    for (const auto& line : morph.lines)
        writeMorphLine(styles, line, version2);
    const int fillBits = unsignedBitsFor(static_cast<uint32_t>(morph.fills.size()));
    const int lineBits = unsignedBitsFor(static_cast<uint32_t>(morph.lines.size()));
    const ShapeVersion version = version2 ? ShapeVersion::Shape4 : ShapeVersion::Shape3;
    styles.ubits(static_cast<uint32_t>(fillBits), 4);
    styles.ubits(static_cast<uint32_t>(lineBits), 4);
    writeShapeRecords(styles, morph.startEdges, fillBits, lineBits, version);
    const auto& beforeEnd = styles.bytes();
    body.u32(static_cast<uint32_t>(beforeEnd.size())); // Offset: from after this field to the end edges
    body.bytes(beforeEnd);
    body.ubits(static_cast<uint32_t>(fillBits), 4);
    body.ubits(static_cast<uint32_t>(lineBits), 4);
    writeShapeRecords(body, morph.endEdges, fillBits, lineBits, version);
    return makeTag(version2 ? TagCode::DefineMorphShape2 : TagCode::DefineMorphShape, body);
}

Tag defineScalingGrid(uint16_t characterId, const Rect& splitter)
{
    BitWriter body;
    body.u16(characterId);
    writeRect(body, splitter);
    return makeTag(TagCode::DefineScalingGrid, body);
}

// Bitmap tags always take the long header: the bitmap store re-reads the tag from a
// fixed distance before the character id.
Tag jpegTables(const std::vector<uint8_t>& tables)
{
    BitWriter body;
    body.bytes(tables);
    return makeTag(TagCode::JPEGTables, body, true);
}

Tag defineBits(uint16_t id, const std::vector<uint8_t>& jpegWithoutTables)
{
    BitWriter body;
    body.u16(id);
    body.bytes(jpegWithoutTables);
    return makeTag(TagCode::DefineBits, body, true);
}

Tag defineBitsJPEG2(uint16_t id, const std::vector<uint8_t>& jpeg)
{
    BitWriter body;
    body.u16(id);
    body.bytes(jpeg);
    return makeTag(TagCode::DefineBitsJPEG2, body, true);
}

Tag defineBitsJPEG3(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& zlibAlpha)
{
    BitWriter body;
    body.u16(id);
    body.u32(static_cast<uint32_t>(jpeg.size()));
    body.bytes(jpeg);
    body.bytes(zlibAlpha);
    return makeTag(TagCode::DefineBitsJPEG3, body, true);
}

Tag defineBitsJPEG4(uint16_t id, const std::vector<uint8_t>& jpeg, uint16_t deblocking,
                    const std::vector<uint8_t>& zlibAlpha)
{
    BitWriter body;
    body.u16(id);
    body.u32(static_cast<uint32_t>(jpeg.size()));
    body.u16(deblocking);
    body.bytes(jpeg);
    body.bytes(zlibAlpha);
    return makeTag(TagCode::DefineBitsJPEG4, body, true);
}

Tag defineBitsLossless(uint16_t id, uint8_t format, uint16_t width, uint16_t height,
                       std::optional<uint8_t> colorTableSize, const std::vector<uint8_t>& zlibData, bool withAlpha)
{
    BitWriter body;
    body.u16(id);
    body.u8(format);
    body.u16(width);
    body.u16(height);
    if (format == 3) {
        if (!colorTableSize)
            throw Error("a colour-mapped bitmap needs its colour table size");
        body.u8(*colorTableSize);
    }
    body.bytes(zlibData);
    return makeTag(withAlpha ? TagCode::DefineBitsLossless2 : TagCode::DefineBitsLossless, body, true);
}

Tag defineFont(uint16_t id, const Font& font)
{
    std::vector<std::vector<uint8_t>> shapes;
    writeFontGlyphShapes(shapes, font.glyphs);
    BitWriter body;
    body.u16(id);
    uint32_t offset = static_cast<uint32_t>(2 * shapes.size());
    for (const auto& shape : shapes) {
        if (offset > 0xFFFF)
            throw Error("DefineFont glyph offsets have 16 bits");
        body.u16(static_cast<uint16_t>(offset));
        offset += static_cast<uint32_t>(shape.size());
    }
    for (const auto& shape : shapes)
        body.bytes(shape);
    return makeTag(TagCode::DefineFont, body);
}

Tag defineFontInfo(uint16_t id, const Font& font, bool version2)
{
    BitWriter body;
    body.u16(id);
    writeFontName(body, font.name);
    body.u8(fontInfoFlags(font, version2));
    if (version2)
        body.u8(font.languageCode);
    for (const auto& glyph : font.glyphs) {
        if (font.wideCodes || version2)
            body.u16(glyph.code);
        else
            body.u8(static_cast<uint8_t>(glyph.code));
    }
    return makeTag(version2 ? TagCode::DefineFontInfo2 : TagCode::DefineFontInfo, body);
}

Tag defineFont2(uint16_t id, const Font& font, bool font3)
{
    std::vector<std::vector<uint8_t>> shapes;
    writeFontGlyphShapes(shapes, font.glyphs);
    const size_t count = shapes.size();
    if (count > 0xFFFF)
        throw Error("too many glyphs");
    size_t shapeBytes = 0;
    for (const auto& shape : shapes)
        shapeBytes += shape.size();
    // Offsets count from the start of the offset table, which holds count + 1 entries
    // (the last one is the code table offset).
    const bool wideOffsets = 2 * (count + 1) + shapeBytes > 0xFFFF;
    const size_t entrySize = wideOffsets ? 4 : 2;
    const bool hasLayout = font.ascent.has_value();

    BitWriter body;
    body.u16(id);
    body.u8(static_cast<uint8_t>((hasLayout ? 0x80 : 0) | (font.shiftJis ? 0x40 : 0) | (font.smallText ? 0x20 : 0)
                                 | (font.ansi ? 0x10 : 0) | (wideOffsets ? 0x08 : 0) | (font.wideCodes ? 0x04 : 0)
                                 | (font.italic ? 0x02 : 0) | (font.bold ? 0x01 : 0)));
    body.u8(font.languageCode);
    writeFontName(body, font.name);
    body.u16(static_cast<uint16_t>(count));
    size_t offset = entrySize * (count + 1);
    auto writeOffset = [&](size_t value) {
        if (wideOffsets)
            body.u32(static_cast<uint32_t>(value));
        else
            body.u16(static_cast<uint16_t>(value));
    };
    for (const auto& shape : shapes) {
        writeOffset(offset);
        offset += shape.size();
    }
    writeOffset(offset); // CodeTableOffset
    for (const auto& shape : shapes)
        body.bytes(shape);
    for (const auto& glyph : font.glyphs) {
        if (font.wideCodes)
            body.u16(glyph.code);
        else
            body.u8(static_cast<uint8_t>(glyph.code));
    }
    if (hasLayout) {
        body.s16(*font.ascent);
        body.s16(font.descent);
        body.s16(font.leading);
        for (const auto& glyph : font.glyphs)
            body.s16(glyph.advance);
        for (const auto& glyph : font.glyphs)
            writeRect(body, glyph.bounds);
        body.u16(static_cast<uint16_t>(font.kerning.size()));
        for (const auto& pair : font.kerning) {
            if (font.wideCodes) {
                body.u16(pair.code1);
                body.u16(pair.code2);
            } else {
                body.u8(static_cast<uint8_t>(pair.code1));
                body.u8(static_cast<uint8_t>(pair.code2));
            }
            body.s16(pair.adjustment);
        }
    }
    return makeTag(font3 ? TagCode::DefineFont3 : TagCode::DefineFont2, body);
}

Tag defineFont4(uint16_t id, const std::string& name, bool bold, bool italic, const std::vector<uint8_t>& cffData)
{
    BitWriter body;
    body.u16(id);
    body.u8(static_cast<uint8_t>((cffData.empty() ? 0 : 0x04) | (italic ? 0x02 : 0) | (bold ? 0x01 : 0)));
    body.string(name);
    body.bytes(cffData);
    return makeTag(TagCode::DefineFont4, body);
}

Tag defineFontAlignZones(uint16_t fontId, uint8_t csmTableHint, const std::vector<AlignZone>& zones)
{
    BitWriter body;
    body.u16(fontId);
    body.u8(static_cast<uint8_t>(csmTableHint << 6));
    for (const auto& zone : zones) {
        body.u8(2);
        body.u16(zone.coordinate0);
        body.u16(zone.range0);
        body.u16(zone.coordinate1);
        body.u16(zone.range1);
        body.u8(zone.mask);
    }
    return makeTag(TagCode::DefineFontAlignZones, body);
}

Tag csmTextSettings(uint16_t textId, uint8_t useFlashType, uint8_t gridFit, float thickness, float sharpness)
{
    BitWriter body;
    body.u16(textId);
    body.ubits(useFlashType, 2);
    body.ubits(gridFit, 3);
    body.ubits(0, 3);
    body.f32(thickness);
    body.f32(sharpness);
    body.u8(0);
    return makeTag(TagCode::CSMTextSettings, body);
}

Tag defineText(uint16_t id, const Rect& bounds, const Matrix& matrix, const std::vector<TextRecord>& records,
               bool version2)
{
    BitWriter body;
    body.u16(id);
    writeRect(body, bounds);
    writeTextBody(body, matrix, records, version2);
    return makeTag(version2 ? TagCode::DefineText2 : TagCode::DefineText, body);
}

Tag defineEditText(uint16_t id, const EditText& t)
{
    BitWriter body;
    body.u16(id);
    writeRect(body, t.bounds);
    body.u8(static_cast<uint8_t>((t.initialText ? 0x80 : 0) | (t.wordWrap ? 0x40 : 0) | (t.multiline ? 0x20 : 0)
                                 | (t.password ? 0x10 : 0) | (t.readOnly ? 0x08 : 0) | (t.textColor ? 0x04 : 0)
                                 | (t.maxLength ? 0x02 : 0) | (t.fontId ? 0x01 : 0)));
    body.u8(static_cast<uint8_t>((t.fontClass ? 0x80 : 0) | (t.autoSize ? 0x40 : 0) | (t.align ? 0x20 : 0)
                                 | (t.noSelect ? 0x10 : 0) | (t.border ? 0x08 : 0) | (t.wasStatic ? 0x04 : 0)
                                 | (t.html ? 0x02 : 0) | (t.useOutlines ? 0x01 : 0)));
    if (t.fontId)
        body.u16(*t.fontId);
    if (t.fontClass)
        body.string(*t.fontClass);
    if (t.fontId || t.fontClass)
        body.u16(t.fontHeight);
    if (t.textColor)
        writeRgba(body, *t.textColor);
    if (t.maxLength)
        body.u16(*t.maxLength);
    if (t.align) {
        body.u8(*t.align);
        body.u16(t.leftMargin);
        body.u16(t.rightMargin);
        body.u16(t.indent);
        body.s16(t.leading);
    }
    body.string(t.variableName);
    if (t.initialText)
        body.string(*t.initialText);
    return makeTag(TagCode::DefineEditText, body);
}

Tag defineButton(uint16_t id, const std::vector<ButtonRecord>& records, const std::vector<uint8_t>& actions)
{
    BitWriter body;
    body.u16(id);
    for (const auto& record : records)
        writeButtonRecord(body, record, false);
    body.u8(0);
    body.bytes(actions);
    if (actions.empty() || actions.back() != 0)
        body.u8(0); // ActionEndFlag
    return makeTag(TagCode::DefineButton, body);
}

Tag defineButton2(uint16_t id, bool trackAsMenu, const std::vector<ButtonRecord>& records,
                  const std::vector<ButtonCondAction>& actions)
{
    BitWriter characters;
    for (const auto& record : records)
        writeButtonRecord(characters, record, true);
    characters.u8(0);
    const auto& recordBytes = characters.bytes();

    BitWriter body;
    body.u16(id);
    body.u8(trackAsMenu ? 1 : 0);
    body.u16(actions.empty() ? 0 : static_cast<uint16_t>(2 + recordBytes.size()));
    body.bytes(recordBytes);
    for (size_t i = 0; i < actions.size(); ++i) {
        const auto& action = actions[i];
        const bool last = i + 1 == actions.size();
        body.u16(last ? 0 : static_cast<uint16_t>(4 + action.actions.size()));
        body.ubits(action.conditions, 16);
        body.bytes(action.actions);
    }
    return makeTag(TagCode::DefineButton2, body);
}

Tag defineButtonSound(uint16_t buttonId, const std::vector<ButtonSound>& sounds)
{
    if (sounds.size() != 4)
        throw Error("DefineButtonSound names four transitions");
    BitWriter body;
    body.u16(buttonId);
    for (const auto& sound : sounds) {
        body.u16(sound.soundId);
        if (sound.soundId != 0)
            writeSoundInfo(body, sound.info);
    }
    return makeTag(TagCode::DefineButtonSound, body);
}

Tag defineButtonCxform(uint16_t buttonId, const ColorTransform& cxform)
{
    BitWriter body;
    body.u16(buttonId);
    writeColorTransform(body, cxform, false);
    return makeTag(TagCode::DefineButtonCxform, body);
}

Tag defineSound(uint16_t id, const SoundFormat& format, uint32_t sampleCount, const std::vector<uint8_t>& data,
                int16_t seekSamples)
{
    BitWriter body;
    body.u16(id);
    body.u8(format.byte());
    body.u32(sampleCount);
    if (format.compression == SoundCompression::Mp3)
        body.s16(seekSamples);
    body.bytes(data);
    return makeTag(TagCode::DefineSound, body, true);
}

Tag startSound(uint16_t soundId, const SoundInfo& info)
{
    BitWriter body;
    body.u16(soundId);
    writeSoundInfo(body, info);
    return makeTag(TagCode::StartSound, body);
}

Tag startSound2(const std::string& className, const SoundInfo& info)
{
    BitWriter body;
    body.string(className);
    writeSoundInfo(body, info);
    return makeTag(TagCode::StartSound2, body);
}

Tag soundStreamHead(const SoundFormat& playback, const SoundFormat& stream, uint16_t samplesPerBlock,
                    int16_t latencySeek, bool version2)
{
    BitWriter body;
    body.u8(static_cast<uint8_t>(playback.byte() & 0x0F));
    body.u8(stream.byte());
    body.u16(samplesPerBlock);
    if (stream.compression == SoundCompression::Mp3)
        body.s16(latencySeek);
    return makeTag(version2 ? TagCode::SoundStreamHead2 : TagCode::SoundStreamHead, body);
}

Tag soundStreamBlock(const std::vector<uint8_t>& data)
{
    BitWriter body;
    body.bytes(data);
    return makeTag(TagCode::SoundStreamBlock, body, true);
}

Tag defineVideoStream(uint16_t id, uint16_t numFrames, uint16_t width, uint16_t height, uint8_t flags, uint8_t codec)
{
    BitWriter body;
    body.u16(id);
    body.u16(numFrames);
    body.u16(width);
    body.u16(height);
    body.u8(flags);
    body.u8(codec);
    return makeTag(TagCode::DefineVideoStream, body);
}

Tag videoFrame(uint16_t streamId, uint16_t frameNumber, const std::vector<uint8_t>& data)
{
    BitWriter body;
    body.u16(streamId);
    body.u16(frameNumber);
    body.bytes(data);
    return makeTag(TagCode::VideoFrame, body, true);
}

Tag defineSprite(uint16_t id, uint16_t frameCount, const std::vector<Tag>& controlTags)
{
    BitWriter body;
    body.u16(id);
    body.u16(frameCount);
    for (const auto& tag : controlTags)
        writeTag(body, tag);
    if (controlTags.empty() || controlTags.back().code != static_cast<uint16_t>(TagCode::End))
        writeTag(body, end());
    return makeTag(TagCode::DefineSprite, body);
}

} // namespace tags
} // namespace swfgen
