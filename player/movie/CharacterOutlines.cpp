// A node's outline records read by the movie's shape reader and drawn by the shape and
// morph drawers into the node's edge and colour lists, and a glyph's records read for the
// glyph renderer's outlines.
#include "player/movie/MovieHost.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/Scale9Map.h"
#include "player/movie/GPUShapeReader.h"
#include "player/movie/GlyphShapes.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"

#include "render/gpu/GPUCache.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUStyles.h"
#include "render/software/RRaster.h"
#include "render/software/ShapeDrawer.h"

#include <algorithm>

namespace vello {

namespace {

constexpr uint16_t kDefineShape4 = 83;
// DefineShape4's flags byte: the shape fills by non-zero winding.
constexpr uint8_t kShapeNonZeroWinding = 0x4;
constexpr int kFirstWindingVersion = 10;

} // namespace

bool MovieHost::drawCharacterOutline(const CharacterOutline& request)
{
    SCharacter* const character = request.character;
    if (!character || !character->movie || !request.edges || !request.colours)
        return true;
    auto* const movie = static_cast<ScriptPlayer*>(character->movie);
    const bool glyph = request.kind == CharacterOutline::Kind::kGlyph;
    const uint8_t* const data = glyph ? request.glyphData : character->data;
    const int32_t length = glyph ? request.glyphDataLength : character->length;
    if (!data || length <= 0 || !character->hasData())
        return true;

    ShapeTarget target;
    render::RRaster* const raster = request.raster;
    target.antiAliasScale = raster ? std::max(raster->m_antiAlias, 1) : 1;
    ShapeParser parser(movie, &target, data, glyph ? request.glyphOffset : 0, length, size_t(length), request.matrix);
    parser.setTagCode(character->tagCode);
    parser.cxform = request.colorTransform;
    parser.colourAnchor = request.colours;
    parser.scale9 = request.scale9;
    parser.raster = raster;
    parser.prepareFills = request.prepareColours;
    parser.forceSmooth = request.forceSmooth;
    parser.morphRatio = request.ratio;

    const int32_t version = movie->getSwfVersion();
    render::ShapeDrawTarget draw;
    draw.swfVersion = version;
    draw.allocator = &m_edgeAllocator;
    if (request.list) {
        // The list's settings follow the raster the node paints with.
        request.list->edgeSettings.sampleFactor = target.antiAliasScale;
        draw.settings = &request.list->edgeSettings;
    }
    draw.edgeList = request.edges;
    draw.clipLayer = request.clipLayer;

    switch (request.kind) {
    case CharacterOutline::Kind::kShape:
        parser.windingFill = character->tagCode == kDefineShape4
            && (character->area.shape.flags & kShapeNonZeroWinding) != 0 && version >= kFirstWindingVersion;
        render::buildShapeEdges(&parser, draw, true, request.skipStrokes);
        break;
    case CharacterOutline::Kind::kMorph:
        render::buildMorphShapeEdges(&parser, draw);
        break;
    case CharacterOutline::Kind::kGlyph:
        // A glyph's one fill is the text colour; it makes no colour of its own.
        parser.fills[1].color = request.glyphColour;
        parser.fillCount = 1;
        draw.clipLayer = false;
        render::buildShapeEdges(&parser, draw, false, true);
        break;
    case CharacterOutline::Kind::kEngineGlyph:
        // Its edges come from the text engine's outline (`addLayoutGlyph`), not from records.
        return false;
    }
    return !parser.failed();
}

namespace {

// The list in `slot`, read from the character's records when it is empty and handed to
// the render interface's GPU cache; null when none can be read.
template <class List, class Build>
List* cachedList(List*& slot, SCharacter* character, render::IGPURenderInterface* renderInterface, Build build)
{
    if (slot)
        return slot;
    std::unique_ptr<List> built = build();
    if (!built)
        return nullptr;
    built->evictCallback = &SCharacter::forgetShapeList;
    built->evictContext = character;
    slot = built.release();
    List* const list = slot;
    // The cache evicts from its oldest end and keeps the newest item.
    if (render::GPUCache* cache = renderInterface->getGPUCache())
        cache->add(list);
    return list;
}

// A channel through a colour transform: offset + value x multiplier / 256, clamped.
uint32_t transformedChannel(uint32_t value, int32_t multiplier, int32_t offset)
{
    return uint32_t(std::clamp<int32_t>(offset + ((int32_t(value) * multiplier) >> 8), 0, 255));
}

// The glyph's colour through the transform, straight: the fill premultiplies it.
uint32_t glyphFillColour(uint32_t argb, const ColorTransform& transform)
{
    if (!transform.flags)
        return argb;
    return transformedChannel(argb >> 24, transform.alphaMultiplier, transform.alphaOffset) << 24
        | transformedChannel(argb >> 16 & 0xff, transform.redMultiplier, transform.redOffset) << 16
        | transformedChannel(argb >> 8 & 0xff, transform.greenMultiplier, transform.greenOffset) << 8
        | transformedChannel(argb & 0xff, transform.blueMultiplier, transform.blueOffset);
}

// A glyph's outline, triangulated the first time and cached in its font by its offset,
// filled with the request's colour.
void drawGlyphGpu(const CharacterOutline& request, render::IGPURenderInterface* renderInterface)
{
    SCharacter* const font = request.character;
    if (font->type != CharacterType::Font || request.glyphOffset < 0 || request.glyphOffset >= font->length)
        return;
    const auto key = uint32_t(request.glyphOffset);
    render::IGPUShape* shape = findCachedGlyphShape(font, key);
    if (!shape) {
        GPUShapeParser reader(static_cast<ScriptPlayer*>(font->movie), font->data, request.glyphOffset,
                              font->length);
        GPUShapeBuildContext context;
        std::unique_ptr<render::IGPUShape> built =
            buildGlyphShape(context, renderInterface->getShapeBuilder(), reader, false);
        // An empty outline (a space) is neither cached nor drawn.
        if (!built || built->isEmpty())
            return;
        shape = built.get();
        if (!cacheGlyphShape(font, renderInterface, key, std::move(built)))
            return;
    }
    render::GPUSolidFillStyle fill;
    fill.setColor(glyphFillColour(request.glyphArgb, request.colorTransform));
    shape->drawWithFillStyle(renderInterface, request.matrix, nullptr, &fill);
}

// A text-engine glyph's outline at 1,024 pixels an em, triangulated the first time and
// cached in its font by its glyph number.
void drawEngineGlyphGpu(const CharacterOutline& request, render::IGPURenderInterface* renderInterface)
{
    SCharacter* const font = request.character;
    if (font->type != CharacterType::Font || request.glyphOffset < 0 || request.glyphOffset > 0xFFFF)
        return;
    const auto key = uint32_t(request.glyphOffset);
    render::IGPUShape* shape = findCachedGlyphShape(font, key);
    if (!shape) {
        render::IGPUShapeBuilder* const builder = renderInterface->getShapeBuilder();
        if (!builder)
            return;
        MATRIX scale;
        render::matrixSetScaleFixed(1024 << 16, 1024 << 16, &scale);
        font->loadGlyphOutline(uint16_t(key), &scale);
        builder->setLargeCoordinates(true);
        builder->beginShape(1, 0);
        builder->setFillStyle1(1, 0);
        render::CURVE curve;
        for (;;) {
            const int32_t kind = font->nextPathSegment(nullptr, &curve);
            if (kind == SCharacter::kPathEnd)
                break;
            if (kind == SCharacter::kPathMove)
                builder->moveTo(curve.anchor2.x, curve.anchor2.y);
            else if (curve.isLine)
                builder->lineTo(curve.anchor2.x, curve.anchor2.y);
            else
                builder->curveTo(curve.control.x, curve.control.y, curve.anchor2.x, curve.anchor2.y);
        }
        std::unique_ptr<render::IGPUShape> built = builder->endShape();
        // An empty outline (a space) is neither cached nor drawn.
        if (!built || built->isEmpty())
            return;
        shape = built.get();
        if (!cacheGlyphShape(font, renderInterface, key, std::move(built)))
            return;
    }
    render::GPUSolidFillStyle fill;
    fill.setColor(request.glyphArgb);
    shape->drawWithFillStyle(renderInterface, request.matrix, nullptr, &fill);
}

} // namespace

void MovieHost::drawCharacterGpu(const CharacterOutline& request, render::IGPURenderInterface* renderInterface)
{
    SCharacter* const character = request.character;
    if (request.kind == CharacterOutline::Kind::kEngineGlyph) {
        if (renderInterface && character)
            drawEngineGlyphGpu(request, renderInterface);
        return;
    }
    if (!renderInterface || !character || !character->movie || !character->data || !character->hasData()
        || character->length <= 0)
        return;
    if (request.kind == CharacterOutline::Kind::kGlyph) {
        drawGlyphGpu(request, renderInterface);
        return;
    }
    const bool morph = request.kind == CharacterOutline::Kind::kMorph;
    if (morph ? character->type != CharacterType::MorphShape : character->type != CharacterType::Shape)
        return;
    auto* const movie = static_cast<ScriptPlayer*>(character->movie);
    const GPUShapeReadSettings settings = gpuShapeReadSettings(*character, movie->getSwfVersion());
    const auto configure = [&](GPUShapeParser& reader) {
        reader.hasAlpha = settings.hasAlpha;
        reader.nonZeroWinding = settings.nonZeroWinding;
    };
    // Drawing into a mask has a list of its own.
    const int slot = renderInterface->isDrawingMask() ? 1 : 0;
    if (morph) {
        render::GPUMorphShapeList* const list =
            cachedList(character->area.morph.gpuLists[slot], character, renderInterface, [&] {
                GPUShapeParser reader(movie, character->data, 0, character->length);
                configure(reader);
                GPUShapeBuildContext context;
                return buildGPUMorphShapeList(context, renderInterface->getMorphShapeBuilder(), reader,
                                              settings.version2Lines, settings.largeCoordinates);
            });
        if (list)
            list->draw(renderInterface, request.matrix, request.scale9, float(request.ratio) / 65536.0f,
                       &request.colorTransform);
        return;
    }
    render::GPUShapeList* const list =
        cachedList(character->area.shape.gpuLists[slot], character, renderInterface, [&] {
            GPUShapeParser reader(movie, character->data, 0, character->length);
            configure(reader);
            GPUShapeBuildContext context;
            return buildGPUShapeList(context, renderInterface->getShapeBuilder(), reader, settings.version2Lines,
                                     settings.largeCoordinates);
        });
    if (list)
        list->draw(renderInterface, request.matrix, request.scale9, &request.colorTransform);
}

bool MovieHost::readGlyphRecords(SCharacter* font, int32_t offset, GlyphRecordSink& sink)
{
    if (!font || !font->movie || !font->data || !font->hasData() || offset < 0 || offset > font->length)
        return false;
    auto* const movie = static_cast<ScriptPlayer*>(font->movie);
    ShapeTarget target;
    target.antiAliasScale = 1;
    MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFixed);
    ShapeParser parser(movie, &target, font->data, offset, font->length, size_t(font->length), identity);
    parser.setTagCode(font->tagCode);
    parser.resetStyles(false);
    // A glyph's records fill with its one style, which the font does not store.
    parser.fillCount = 1;
    parser.readIndexWidths();
    if (parser.failed())
        return false;
    for (;;) {
        render::CURVE plain;
        render::CURVE mapped;
        const int32_t result = parser.nextRecord(&plain, &mapped);
        if (parser.failed())
            return false;
        if (result == ShapeParser::kEdge)
            sink.edge(plain);
        else
            sink.move(parser.point, result == ShapeParser::kEndOfShape);
        if (result == ShapeParser::kEndOfShape)
            return true;
    }
}

} // namespace vello
