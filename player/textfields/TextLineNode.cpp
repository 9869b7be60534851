#include "player/textfields/TextLineNode.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/LayoutGlyph.h"
#include "player/display/TransformBlock.h"
#include "player/glyphs/GlyphListGpu.h"
#include "player/glyphs/SADFPath.h"
#include "player/glyphs/SSaffronRenderer.h"
#include "player/glyphs/Vavuviz.h"
#include "player/textfields/TextFieldHost.h"

#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUStyles.h"
#include "render/software/Canvas.h"
#include "render/software/GlyphSpans.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vello {

namespace {

// The canvas of the temporary bitmap: 32-bit, premultiplied, for text.
constexpr int32_t kTempCanvasFormat = 8;
constexpr uint32_t kTempCanvasFlags = 0x100;
// The 16-bit canvas formats, which device text cannot draw into directly.
constexpr int32_t kFormat16First = 4;
constexpr int32_t kFormat16Last = 5;
// The largest glyphs the renderers draw (pixels); larger ones are outlines.
constexpr double kMaxGlyphRendererSize = 256;
constexpr double kMaxLineRendererSize = 5120;
// Anti-aliasing settings from this one on ask for outlines.
constexpr int32_t kOutlineAntiAliasing = 256;
// Glyph positions are in this fraction of a pixel.
constexpr double kGlyphUnits = 2048;
constexpr double kTwipsPerPixel = 20;
// The glyph-shape character's units to the em, over 1,024.
constexpr double kShapeUnitsPerEm = 1024;
// Synthetic italic leans by this much of the em.
constexpr double kSyntheticSlant = 0.2;
// The anti-aliasing type of the distance-field renderer; the others are normal.
constexpr int32_t kAdvancedAntiAliasing = 1;

// A clip colour of a mask's shape: the drawing cannot follow it with a rectangle.
bool isClipShape(const render::RColor* clip)
{
    return reinterpret_cast<uintptr_t>(clip) > render::kClipChainEnd;
}

// An offset turned by quarter turns, y up.
DeviceGlyph turned(int32_t x, int32_t y, int32_t rotation)
{
    switch (rotation & 3) {
    case 1:
        return {-y, x, 0};
    case 2:
        return {-x, -y, 0};
    case 3:
        return {y, -x, 0};
    default:
        return {x, y, 0};
    }
}

// The quarter turns as matrix coefficients a, b, c, d, y down.
constexpr int32_t kTurns[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};

// Floor and ceiling of a division by a positive `s`.
int32_t floorDiv(int32_t v, int32_t s)
{
    return v >= 0 ? v / s : -((-v + s - 1) / s);
}
int32_t ceilDiv(int32_t v, int32_t s)
{
    return -floorDiv(-v, s);
}

render::SRECT toPixels(const render::SRECT& device, int32_t s)
{
    return {floorDiv(device.xmin, s), ceilDiv(device.xmax, s), floorDiv(device.ymin, s), ceilDiv(device.ymax, s)};
}

// The run colour through the record's colour transform, premultiplied unless a GPU takes
// it straight.
uint32_t runColour(uint32_t argb, const render::ColorTransform& transform, bool premultiply)
{
    uint32_t colour = transform.flags ? transformColor(render::SRGB{argb}, transform).argb : argb;
    const uint32_t a = colour >> 24;
    if (!premultiply || a == 255)
        return colour;
    const auto scaled = [a](uint32_t channel) { return (channel * (a + 1)) >> 8; };
    return a << 24 | scaled(colour >> 16 & 0xff) << 16 | scaled(colour >> 8 & 0xff) << 8 | scaled(colour & 0xff);
}

} // namespace

// ---- The cache item ----

TextSObjectTempBitmapCacheItem::TextSObjectTempBitmapCacheItem(TextFieldHost* player, TextSObject* node,
                                                               render::Canvas* canvas)
    : BitmapCacheItem(&player->render().bitmapStoreCache(), kTextBitmap)
    , m_player(player)
    , m_node(node)
    , m_canvas(canvas)
{
}

uint32_t TextSObjectTempBitmapCacheItem::byteSize() const
{
    return uint32_t(m_canvas->byteSize());
}

bool TextSObjectTempBitmapCacheItem::canFree() const
{
    // A drawing into bitmap data may be drawing this very node.
    return m_player->render().m_bitmapDrawDepth == 0;
}

void TextSObjectTempBitmapCacheItem::freeMemory()
{
    m_node->releaseTempCanvas();
}

// ---- The glyph batch ----

TextGlyphBatch::TextGlyphBatch(Mode passMode, int32_t expected)
    : mode(passMode)
    , glyphs(m_inline)
    , m_capacity(kInlineGlyphs)
{
    if (expected > kInlineGlyphs) {
        m_heap = std::make_unique<DeviceGlyph[]>(size_t(expected));
        glyphs = m_heap.get();
        m_capacity = expected;
    }
}

// ---- The node ----

TextSObject* TextSObject::construct(TextFieldHost* player, TextLine* line)
{
    return new (player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        TextSObject(player, line);
}

TextSObject::TextSObject(TextFieldHost* player, TextLine* line)
    : m_device(nullptr, player)
    , m_line(line)
{
    characterType = kTextLineType;
    render::matrixIdentity(&matrix, render::MatrixForm::kFixed);
    flags |= kNodeVisible;
    xScale = 100.0;
    yScale = 100.0;
    player->makeInstanceName(name);
}

TextSObject::~TextSObject()
{
    releaseDrawing();
}

void TextSObject::releaseDrawing()
{
    releaseTempCanvas();
    releaseBitmapFill();
    m_tempBitmap.reset();
    releaseRectEdges();
}

void TextSObject::releaseBitmapFill()
{
    if (m_bitmapFill)
        m_bitmapFill->freeKindData();
    m_bitmapFill.reset();
}

void TextSObject::releaseRectEdges()
{
    DisplayList::releaseEdges(nullptr, m_rectEdges);
    m_rectEdges = nullptr;
}

void TextSObject::releaseTempCanvas()
{
    if (m_tempBitmap)
        m_tempBitmap->attachCanvas(nullptr, 0, 0);
    m_tempItem.reset();
    if (m_tempCanvas && m_canvasLocked)
        m_tempCanvas->unlock(false);
    m_canvasLocked = false;
    m_tempCanvas.reset();
}

void TextSObject::updateBounds(int32_t, render::SRECT* out)
{
    *out = m_line->bounds;
}

void TextSObject::getTextLineBounds(render::SRECT* out)
{
    *out = m_line->inkBounds;
}

void TextSObject::calcCharacterBounds(const MATRIX& m, render::SRECT* out)
{
    render::matrixTransformRect(m, m_line->bounds, out);
}

size_t TextSObject::memorySize() const
{
    size_t bytes = sizeof(TextSObject);
    if (m_tempCanvas)
        bytes += kCanvasPixelBytes * size_t(m_tempCanvas->width()) * size_t(m_tempCanvas->height());
    if (m_tempBitmap)
        bytes += sizeof(SBitmapCore);
    if (m_bitmapFill)
        bytes += sizeof(render::RColor);
    for (const render::REdge* edge = m_rectEdges; edge; edge = edge->next)
        bytes += sizeof(render::REdge);
    return bytes;
}

// ---- Drawing ----

void TextSObject::render(render::RRaster* raster, TransformBlock& state, render::RColor* clip,
                         const TextTarget* deviceText, const Scale9Map* scale9, bool surfacePass)
{
    render::SRECT device;
    render::matrixTransformRect(state.matrix, m_line->bounds, &device);
    const bool visible = raster && render::rectTestOverlap(device, raster->m_gridClip);
    if (!surfacePass) {
        if (!visible) {
            if (!firstChild.value())
                return;
            if (raster && state.layerCount >= 1 && state.layerCount <= TransformBlock::kMaxLevels)
                raster->openLayer(&state.layerId[state.layerCount - 1]);
        } else {
            drawDeviceRuns(raster, state, clip, deviceText);
            drawEmbeddedRuns(raster, state, clip);
            flags |= kNodeDrawn;
        }
    }
    drawChildren(raster, state, clip, deviceText, scale9, surfacePass);
}

bool TextSObject::drawDeviceRuns(render::RRaster* raster, TransformBlock& state, render::RColor* clip,
                                 const TextTarget* deviceText)
{
    if (m_line->deviceGlyphCount == 0 || m_line->deviceOutlines)
        return false;
    render::Canvas* const canvas = deviceText ? deviceText->canvas : nullptr;
    // What the raster holds lies under the text: it is painted first.
    const auto paintPending = [raster, canvas] {
        if (raster && canvas && raster->m_canvas == canvas)
            raster->beginPaint();
    };
    const bool format16 = canvas && canvas->format() >= kFormat16First && canvas->format() <= kFormat16Last;
    // A blend group, a mask's shape or a canvas of its own kind: the text becomes pixels
    // the rasteriser composites like the rest.
    if (renderInterface() || format16 || state.layerCount > 0 || isClipShape(clip)) {
        if (canvas && canvas->compositingInterface())
            paintPending();
        drawThroughTempBitmap(raster, state, clip);
        return true;
    }
    // Without a context the display list's device-text pass draws the runs later.
    if (!canvas || !canvas->graphicsContext())
        return false;

    render::SRECT area;
    render::matrixTransformRect(state.matrix, m_line->bounds, &area);
    clipToAncestorScrollRects(&area);
    if (raster)
        render::rectIntersect(area, raster->m_gridClip, &area);
    if (render::rectIsEmpty(area))
        return true;
    paintPending();
    const int32_t s = raster ? std::max(raster->m_antiAlias, 1) : 1;
    const render::SRECT pixels = toPixels(area, s);
    const TextDrawPass pass{canvas, nullptr};
    m_device.beginDraw(&pass);
    m_device.clipText(pixels.xmin, pixels.ymin, pixels.xmax, pixels.ymax);
    TextGlyphBatch batch(TextGlyphBatch::kDeviceRuns, m_line->deviceGlyphCount);
    batch.state = &state;
    batch.raster = raster;
    batch.clip = clip;
    forEachRun(batch);
    m_device.endDraw();
    return true;
}

render::Canvas* TextSObject::tempCanvasOf(int32_t width, int32_t height)
{
    if (m_tempCanvas && m_tempCanvas->width() == width && m_tempCanvas->height() == height)
        return m_tempCanvas.get();
    releaseTempCanvas();
    auto* const owner = TextFieldHost::fromGCObject(this);
    m_tempCanvas.reset(owner->createBitmapCanvas(nullptr, width, height, kTempCanvasFormat, kTempCanvasFlags));
    if (!m_tempCanvas || !m_tempCanvas->hasPixels() || !m_tempCanvas->lock(nullptr)) {
        m_tempCanvas.reset();
        return nullptr;
    }
    m_canvasLocked = true;
    m_tempItem = std::make_unique<TextSObjectTempBitmapCacheItem>(owner, this, m_tempCanvas.get());
    m_tempItem->addToCache();
    return m_tempCanvas.get();
}

void TextSObject::drawThroughTempBitmap(render::RRaster* raster, TransformBlock& state, render::RColor* clip)
{
    if (!raster)
        return;
    const int32_t s = std::max(raster->m_antiAlias, 1);
    render::SRECT device;
    render::matrixTransformRect(state.matrix, m_line->bounds, &device);
    render::SRECT area = toPixels(device, s);
    render::rectInflate(1, &area);
    render::rectIntersect(area, toPixels(raster->m_gridClip, s), &area);
    if (render::rectIsEmpty(area))
        return;
    const int32_t width = area.xmax - area.xmin;
    const int32_t height = area.ymax - area.ymin;
    render::Canvas* const canvas = tempCanvasOf(width, height);
    if (!canvas)
        return;
    m_tempArea = area;
    m_tempItem->m_cache->touch(m_tempItem.get());

    const render::SRECT whole{0, width, 0, height};
    canvas->clearRect(&whole);
    DeviceClipScope scope;
    CTEDevice::clipToRect(scope, canvas, &whole);
    const TextDrawPass pass{canvas, nullptr};
    m_device.beginDraw(&pass);
    // The runs land where they would on the target, less the area's corner.
    ScopedTransformBlock moved;
    TransformBlock::copy(&moved.block(), state);
    moved->matrix.tx -= area.xmin * s;
    moved->matrix.ty -= area.ymin * s;
    TextGlyphBatch batch(TextGlyphBatch::kDeviceRuns, m_line->deviceGlyphCount);
    batch.state = &moved.block();
    batch.raster = raster;
    forEachRun(batch);
    m_device.endDraw();
    CTEDevice::restoreGraphicsState(scope);

    if (!m_tempBitmap)
        m_tempBitmap = std::make_unique<SBitmapCore>();
    m_tempBitmap->attachCanvas(canvas, width, height);
    if (render::IGPURenderInterface* const gpu = renderInterface()) {
        drawTempBitmapGpu(*gpu, area, s);
        return;
    }

    if (!m_bitmapFill || m_bitmapFill->m_raster != raster) {
        releaseBitmapFill();
        m_bitmapFill = std::make_unique<render::RColor>(raster, false);
    }
    // Canvas pixels to the bitmap's: the area's corner is its origin.
    MATRIX fill;
    render::matrixIdentity(&fill, render::MatrixForm::kFixed);
    fill.tx = -(area.xmin << 16);
    fill.ty = -(area.ymin << 16);
    m_bitmapFill->setBitmap(render::ColorTransform{}, m_tempBitmap.get(), fill, true, true);
    m_bitmapFill->prepare();
    releaseRectEdges();
    MATRIX toRaster;
    render::matrixSetScaleFixed(s << 16, s << 16, &toRaster);
    DisplayList::addRectEdges(area, toRaster, m_bitmapFill.get(), getDisplayList(), &m_rectEdges, player(),
                              m_tempBitmap.get());
    addShapeInLayers(raster, m_rectEdges, m_bitmapFill.get(), clip, state);
}

void TextSObject::drawTempBitmapGpu(render::IGPURenderInterface& gpu, const render::SRECT& area, int32_t s)
{
    // The canvas was drawn again: its texture is uploaded anew.
    m_tempBitmap->notifyModified(0);
    render::GPUBitmapFillStyle fill;
    fill.bitmap = m_tempBitmap.get();
    fill.translucent = m_tempBitmap->hasAlpha();
    fill.setMatrixFloat({1, 0, 0, 1, 0, 0});
    // Canvas pixels onto the raster's grid, the canvas's corner on the area's.
    render::GPUDrawParameters parameters;
    render::matrixSetScaleFixed(s << 16, s << 16, &parameters.matrix);
    parameters.matrix.tx = area.xmin * s;
    parameters.matrix.ty = area.ymin * s;
    if (gpu.prepareFill(&parameters, nullptr, &fill, false, 0, 0, 0, nullptr, false))
        gpu.fillRect(0, 0, float(area.xmax - area.xmin), float(area.ymax - area.ymin));
}

bool TextSObject::drawEmbeddedRuns(render::RRaster* raster, TransformBlock& state, render::RColor* clip)
{
    const int32_t count = m_line->embeddedGlyphCount + (m_line->deviceOutlines ? m_line->deviceGlyphCount : 0);
    if (count == 0)
        return false;
    if (!edges && !colors)
        buildGlyphEdges(state, raster);
    if (!renderInterface() && raster)
        addShapeInLayers(raster, edges, colors, clip, state);
    return true;
}

void TextSObject::buildEdges(const TransformBlock& state, const Scale9Map*, bool measureOnly, bool)
{
    // On the GPU the glyphs draw through the render interface, which only a frame draws
    // into: a measuring build (a hit test's) draws nothing.
    if (edges || colors || (measureOnly && renderInterface()))
        return;
    buildGlyphEdges(state, getDisplayList() ? getRaster() : nullptr);
}

void TextSObject::buildGlyphEdges(const TransformBlock& state, render::RRaster* raster)
{
    const bool allOutlines = m_line->deviceOutlines;
    const int32_t expected = m_line->embeddedGlyphCount + (allOutlines ? m_line->deviceGlyphCount : 0);
    TextGlyphBatch batch(allOutlines ? TextGlyphBatch::kAllAsOutlines : TextGlyphBatch::kEmbeddedRuns, expected);
    batch.state = &state;
    batch.raster = raster;
    forEachRun(batch);
}

// ---- The run walk ----

void TextSObject::forEachRun(TextGlyphBatch& batch)
{
    int32_t error = 0;
    if (!walkRuns(batch, *m_line, 0, 0, 0, &error))
        m_line->reportRunError(error);
    flushBatch(batch);
}

bool TextSObject::walkRuns(TextGlyphBatch& batch, const TextLineRuns& runs, int32_t originX, int32_t originY,
                           int32_t rotation, int32_t* error)
{
    TextLineRun run;
    for (int32_t i = 0; runs.runAt(i, &run, error); ++i) {
        if (run.element) {
            flushBatch(batch);
            const DeviceGlyph offset = turned(run.x, run.y, rotation);
            if (!walkRuns(batch, *run.element, originX + offset.x, originY + offset.y, (rotation + run.rotation) & 3,
                          error))
                return false;
            continue;
        }
        const TextGlyphBatch::Key key{run.font, run.size, run.argb, run.antiAliasing, (rotation + run.rotation) & 3};
        if (!batch.hasKey || !(key == batch.key)) {
            flushBatch(batch);
            batch.key = key;
            batch.hasKey = true;
            const bool device = run.font && run.font->isDevice();
            batch.taking = batch.mode == TextGlyphBatch::kAllAsOutlines
                           || (batch.mode == TextGlyphBatch::kDeviceRuns ? device : !device);
        }
        if (!batch.taking || !run.glyphs)
            continue;
        for (int32_t g = 0; g < run.glyphCount; ++g) {
            // A line with more glyphs than it said draws them in more batches.
            if (batch.count == batch.capacity())
                flushBatch(batch);
            const DeviceGlyph offset = turned(run.glyphs[g].x, run.glyphs[g].y, rotation);
            batch.glyphs[batch.count++] = {originX + offset.x, originY + offset.y, run.glyphs[g].glyph};
        }
    }
    return *error == 0;
}

void TextSObject::flushBatch(TextGlyphBatch& batch)
{
    if (batch.count == 0)
        return;
    if (batch.mode == TextGlyphBatch::kDeviceRuns) {
        DeviceGlyphRun run;
        run.font = batch.key.font ? batch.key.font->device : nullptr;
        run.size = batch.key.size;
        run.color = render::SRGB{batch.key.argb};
        run.orientation = batch.key.rotation;
        const GlyphRenderRecord record{batch.state->matrix, batch.state->colorTransform};
        m_device.drawGlyphRun(batch.raster, record, nullptr, run, 0, batch.count, batch.glyphs);
    } else {
        drawGlyphBatch(batch);
    }
    batch.count = 0;
}

bool TextSObject::antiAliasedGlyphs(const TextGlyphBatch& batch) const
{
    if (!renderInterface() && batch.key.antiAliasing >= kOutlineAntiAliasing)
        return false;
    for (const SObject* at = this; at; at = at->parent.value()) {
        if (((at->flags & kNodeIsMask) && at->attr().mask.value()) || at->attr().cacheSuppressCount)
            return false;
    }
    return true;
}

void TextSObject::drawGlyphBatch(TextGlyphBatch& batch)
{
    const TextLineFont* const font = batch.key.font;
    SCharacter* const shapes = font ? font->glyphShapes : nullptr;
    if (!shapes || !batch.raster)
        return;
    const TransformBlock& state = *batch.state;
    const double emScale = batch.key.size / kGlyphUnits;
    const double unit = emScale / kShapeUnitsPerEm;
    const double slant = font->syntheticItalic ? kSyntheticSlant * unit : 0;
    const int32_t* const turn = kTurns[batch.key.rotation & 3];
    const bool gpu = renderInterface() != nullptr;
    const uint32_t argb = runColour(batch.key.argb, state.colorTransform, !gpu);
    const int32_t heightTwips = int32_t(std::lround(emScale * kTwipsPerPixel));
    const auto twips = [](int32_t units) { return units * kTwipsPerPixel / kGlyphUnits; };
    // A font the text engine lays out (DefineFont4): its glyph numbers are the engine's.
    const bool engineFont = shapes->tagCode == SCharacter::kDefineFont4Tag;

    // Normal anti-aliasing of an engine font in software: the engine's own images of the
    // glyphs, turned and slanted as the run is, on the node's engine-glyph colour.
    if (engineFont && !gpu && antiAliasedGlyphs(batch) && (batch.key.antiAliasing & 0xff) != kAdvancedAntiAliasing
        && drawEngineImages(batch, argb))
        return;

    // Unslanted glyphs of a size the renderers take go through them: in software onto a
    // glyph colour of the node, on the GPU through the glyph atlas once the batch is
    // queued. Other glyphs draw their outlines (on the GPU, their cached ones). A turned
    // run's renderer takes the turn into its matrix and the glyphs' positions back out.
    if (slant == 0 && antiAliasedGlyphs(batch)) {
        MATRIX turned = state.matrix;
        if (batch.key.rotation != 0) {
            MATRIX quarter;
            render::matrixSetABCD(&quarter, turn[0], turn[1], turn[2], turn[3], 0, 0);
            MATRIX device = state.matrix;
            render::matrixConcat(&quarter, &device, &turned);
        }
        const auto along = [turn, &twips](const DeviceGlyph& g) {
            const double x = twips(g.x), y = -twips(g.y);
            return std::make_pair(float(turn[0] * x + turn[1] * y), float(turn[2] * x + turn[3] * y));
        };
        saffron::SSaffronRenderer renderer(saffron::Vavuviz::forPlayer(player()), this, &turned, &state.matrix);
        std::optional<saffron::GpuGlyphList> gpuGlyphs;
        if (render::RRaster* const own = gpu ? getRaster() : nullptr) {
            // Pixels of the raster the renderer places the glyphs on.
            gpuGlyphs.emplace(renderInterface(), std::max(own->m_antiAlias, 1));
            renderer.prepareList(gpuGlyphs->list());
        }
        if (gpuGlyphs || (!gpu && renderer.prepare(false, false, nullptr, false))) {
            const double limit = m_line->lineRenderer ? kMaxLineRendererSize : kMaxGlyphRendererSize;
            const double scale = std::max(renderer.scaleX(), renderer.scaleY());
            if (scale > 0 && emScale * scale <= limit) {
                const uint32_t hash = engineFont ? saffron::fontHash(shapes) : 0;
                for (int32_t i = 0; i < batch.count; ++i) {
                    const DeviceGlyph& g = batch.glyphs[i];
                    const auto [x, y] = along(g);
                    if (engineFont) {
                        renderer.drawGlyph(shapes, colors, hash, g.glyph, render::SRGB{argb}, heightTwips, x, y,
                                           false);
                    } else if (!saffron::drawGlyphByIndex(renderer, shapes, colors, uint32_t(g.glyph),
                                                          render::SRGB{argb}, heightTwips, x, y, false)) {
                        return;
                    }
                }
                return;
            }
        }
    }

    uint32_t order = 1;
    // On the GPU an engine font's outline glyphs are collected on a glyph colour after a
    // text colour of the batch's own (straight, as the fill takes it) and drawn at the end.
    render::RColor* engineColours = nullptr;
    render::RColor* const colour =
        gpu ? (engineFont ? render::createTextColour(batch.raster, &engineColours,
                                                     runColour(batch.key.argb, state.colorTransform, false), nullptr,
                                                     order)
                          : nullptr)
            : render::createTextColour(batch.raster, &colors, batch.key.argb,
                                       state.colorTransform.flags ? &state.colorTransform : nullptr, order);
    if (!colour && (!gpu || engineFont))
        return;
    const uint32_t glyphCount = engineFont ? 0 : shapes->area.font.glyphCount;
    MATRIX placement;
    placement.flags = state.matrix.flags;
    for (int32_t i = 0; i < batch.count; ++i) {
        const DeviceGlyph& g = batch.glyphs[i];
        if (glyphCount && uint32_t(g.glyph) >= glyphCount)
            continue;
        render::matrixSetABCD(&placement, turn[0] * unit, turn[1] * unit, -turn[0] * slant + turn[2] * unit,
                              -turn[1] * slant + turn[3] * unit, int32_t(twips(g.x) + 0.5), int32_t(-twips(g.y) + 0.5));
        if (engineFont) {
            // The engine's outline at 1,024 pixels an em is in the glyph shapes' units.
            MATRIX glyphMatrix;
            MATRIX device = state.matrix;
            render::matrixConcat(&placement, &device, &glyphMatrix);
            addLayoutGlyph(shapes, player(), getDisplayList(), &edges, colour, g.glyph, glyphMatrix);
        } else if (gpu) {
            MATRIX glyphMatrix;
            MATRIX device = state.matrix;
            render::matrixConcat(&placement, &device, &glyphMatrix);
            if (!drawGlyphGpu(shapes, uint32_t(g.glyph), glyphMatrix, batch.key.argb, state.colorTransform))
                return;
        } else if (!drawGlyph(shapes, uint32_t(g.glyph), placement, state.matrix, batch.raster, colour, false)) {
            return;
        }
    }
    if (engineColours) {
        for (render::RColor* at = engineColours; at; at = at->m_link) {
            render::RDensityInfo* const records = at->m_kind == render::RColor::kGlyphText ? at->densityInfo() : nullptr;
            if (records)
                saffron::drawGlyphListGpu(*records, renderInterface(), 1);
        }
        DisplayList::releaseColours(getDisplayList(), engineColours);
    }
}

bool TextSObject::drawEngineImages(TextGlyphBatch& batch, uint32_t argb)
{
    const TransformBlock& state = *batch.state;
    render::RRaster* const raster = getRaster();
    const double s = raster && raster->m_antiAlias > 0 ? raster->m_antiAlias : 1;
    // The em in twips, turned and slanted as the run is (y down), then to pixels.
    const double em = batch.key.size / kGlyphUnits * kTwipsPerPixel;
    const double lean = batch.key.font->syntheticItalic ? kSyntheticSlant * em : 0;
    const int32_t* const turn = kTurns[batch.key.rotation & 3];
    const double pa = turn[0] * em, pb = turn[1] * em;
    const double pc = -turn[0] * lean + turn[2] * em, pd = -turn[1] * lean + turn[3] * em;
    const double da = render::matrixGetA(state.matrix) / s, db = render::matrixGetB(state.matrix) / s;
    const double dc = render::matrixGetC(state.matrix) / s, dd = render::matrixGetD(state.matrix) / s;
    const double ga = pa * da + pb * dc, gb = pa * db + pb * dd;
    const double gc = pc * da + pd * dc, gd = pc * db + pd * dd;
    const double perEm = std::max(std::hypot(ga, gb), std::hypot(gc, gd));
    if (!(perEm > 0) || perEm > kMaxGlyphRendererSize)
        return false;
    saffron::Vavuviz* const front = saffron::Vavuviz::forPlayer(player());
    if (!front)
        return false;
    front->prepareEngineColour(this, state.matrix, false);
    // The engine's transform points y up: the em's and the device's y axes are flipped.
    const auto fixed = [](double v) {
        return int32_t(std::lrint(std::clamp(v * 65536.0, -2147483647.0, 2147483647.0)));
    };
    MATRIX glyphMatrix;
    glyphMatrix._fixed = {fixed(ga), fixed(-gb), fixed(-gc), fixed(gd)};
    const double tx = double(state.matrix.tx) / s, ty = double(state.matrix.ty) / s;
    const auto twips = [](int32_t units) { return units * kTwipsPerPixel / kGlyphUnits; };
    for (int32_t i = 0; i < batch.count; ++i) {
        const DeviceGlyph& g = batch.glyphs[i];
        const double x = twips(g.x), y = -twips(g.y);
        glyphMatrix.tx = fixed(da * x + dc * y + tx);
        glyphMatrix.ty = fixed(-(db * x + dd * y + ty));
        front->renderEngineGlyph(this, batch.key.font->glyphShapes, g.glyph, glyphMatrix, render::SRGB{argb}, false,
                                 false);
    }
    return true;
}

} // namespace vello
