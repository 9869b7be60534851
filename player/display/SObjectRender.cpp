// Drawing a display tree in software: each node builds its edges and colours through
// the state its parent hands it, and the walk gives them to the rasteriser with the
// clips of the masks above and the blend groups (layers) the node sits in.
#include "player/display/SObject.h"

#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplaySeams.h"
#include "player/display/EditTextEngine.h"
#include "player/display/GraphicsData.h"
#include "player/display/GraphicsGPU.h"
#include "player/display/NodeStandIns.h"
#include "player/display/VideoDecompressor.h"
#include "player/display/RectEdges.h"
#include "player/display/Scale9Map.h"
#include "player/display/StaticTextGlyphs.h"
#include "player/display/TextGlyphs.h"
#include "player/display/StaticTextRecords_p.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"

#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUStyles.h"
#include "render/software/FillMatrix.h"
#include "render/software/GlyphSpans.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/ShapeDrawer.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace vello {

namespace {

constexpr int32_t kShapeType = int32_t(CharacterType::Shape);
constexpr int32_t kMorphType = int32_t(CharacterType::MorphShape);
constexpr int32_t kTextType = int32_t(CharacterType::Text);
constexpr int32_t kEditTextType = int32_t(CharacterType::EditText);
constexpr int32_t kBitmapObjectType = int32_t(CharacterType::ScriptBitmap);
constexpr int32_t kSpriteType = int32_t(CharacterType::Sprite);
constexpr int32_t kVideoType = int32_t(CharacterType::Video);

constexpr uint16_t kDefineFont4 = detail::kDefineFont4Tag;
// The blend modes at or below this one draw straight into the level below.
constexpr uint8_t kBlendNormal = 1;
constexpr uint8_t kBlendLayer = 2;
constexpr uint8_t kBlendShader = 15;
// A bit of the parent's attribute flags: bitmap fills below it are smoothed.
constexpr uint32_t kSmoothChildren = 0x10;
// A font whose offset table has 32-bit entries.
constexpr uint8_t kFontWideOffsets = 0x8;
// Devices bounds whose xmin holds this are empty.
constexpr int32_t kEmptyBounds = 0x7ffffff;

render::RColor* clipChainEnd()
{
    return reinterpret_cast<render::RColor*>(render::kClipChainEnd);
}

bool playbackAborted(const DisplayHost* owner)
{
    return owner && owner->life().m_playbackAborted;
}

// A static text on the GPU, drawn when its walk is done in the order the painters give
// the software path: every selected glyph's highlight (its box grown by the selection
// margin, in the selection's colour) under every glyph, then the outlines. The glyph
// renderer's images follow when the renderer ends, after this.
class GpuStaticText {
public:
    GpuStaticText(SObject* node, render::IGPURenderInterface* gpu, const render::ColorTransform& colorTransform)
        : m_node(node)
        , m_gpu(gpu)
        , m_colorTransform(colorTransform)
    {
    }
    ~GpuStaticText()
    {
        for (const Highlight& highlight : m_highlights) {
            render::GPUSolidFillStyle fill;
            fill.setColor(highlight.argb);
            render::GPUDrawParameters parameters;
            parameters.matrix = highlight.matrix;
            const SRECT& box = highlight.box;
            if (m_gpu->prepareFill(&parameters, nullptr, &fill, false, 0, 0, 0, nullptr, false))
                m_gpu->fillRect(float(box.xmin), float(box.ymin), float(box.xmax), float(box.ymax));
        }
        for (const Outline& outline : m_outlines)
            m_node->drawGlyphOutlineGpu(outline.font, outline.offset, outline.matrix, outline.argb, m_colorTransform);
    }
    GpuStaticText(const GpuStaticText&) = delete;
    GpuStaticText& operator=(const GpuStaticText&) = delete;

    void addHighlight(SCharacter* font, uint32_t index, const MATRIX& glyphMatrix, uint32_t argb)
    {
        SRECT box;
        if (!SObject::glyphBox(font, index, &box))
            return;
        render::rectInflate(kSelectionMargin, &box);
        m_highlights.push_back({box, glyphMatrix, argb});
    }
    void addOutline(SCharacter* font, int32_t offset, const MATRIX& glyphMatrix, uint32_t argb)
    {
        m_outlines.push_back({font, offset, glyphMatrix, argb});
    }

private:
    struct Highlight {
        SRECT box;
        MATRIX matrix;
        uint32_t argb;
    };
    struct Outline {
        SCharacter* font;
        int32_t offset;
        MATRIX matrix;
        uint32_t argb;
    };
    SObject* m_node;
    render::IGPURenderInterface* m_gpu;
    render::ColorTransform m_colorTransform;
    std::vector<Highlight> m_highlights;
    std::vector<Outline> m_outlines;
};

// A stencil level of the render interface, popped when the masked drawing is done.
struct GpuMaskLevel {
    render::IGPURenderInterface* gpu = nullptr;
    GpuMaskLevel() = default;
    GpuMaskLevel(const GpuMaskLevel&) = delete;
    GpuMaskLevel& operator=(const GpuMaskLevel&) = delete;
    ~GpuMaskLevel()
    {
        if (gpu)
            gpu->popMask();
    }
};

void abortPlayback(DisplayHost* owner)
{
    if (owner)
        owner->life().m_playbackAborted = true;
}


MATRIX concat(const MATRIX& first, const MATRIX& then)
{
    MATRIX a = first;
    MATRIX b = then;
    MATRIX out;
    render::matrixConcat(&a, &b, &out);
    return out;
}

double term(const MATRIX& m, int i)
{
    if (render::matrixIsFloat(m)) {
        const float terms[4] = {m._fp.a, m._fp.b, m._fp.c, m._fp.d};
        return terms[i];
    }
    const int32_t terms[4] = {m._fixed.a, m._fixed.b, m._fixed.c, m._fixed.d};
    return terms[i] / 65536.0;
}

// A matrix that folds the plane onto a line: nothing it maps has an area.
bool isDegenerate(const MATRIX& m)
{
    return (term(m, 0) == 0 && term(m, 1) == 0) || (term(m, 2) == 0 && term(m, 3) == 0);
}

// The colours of a node's list are the shape's colours for the rasteriser too.
void linkShapeColours(render::RColor* colours)
{
    for (render::RColor* colour = colours; colour; colour = colour->m_link)
        colour->m_shapeLink = colour->m_link;
}

// The state's layer stack as the rasteriser's blend groups.
void toGroups(const TransformBlock& state, render::GroupStack* out)
{
    out->count = std::min<int32_t>(state.layerCount, render::kMaxGroupLevels);
    for (int32_t i = 0; i < out->count; ++i) {
        render::GroupLevel& level = out->levels[i];
        level = render::GroupLevel{};
        level.groupId = state.layerId[i];
        level.blendMode = state.blendMode[i];
        if (const LevelColorTransform* own = state.levelColorTransform[i])
            level.transform = own->colorTransform;
    }
}

// A zero-filled level colour transform set to the identity, from the plain allocator.
LevelColorTransform* newLevelColorTransform(const ColorTransform& value)
{
    auto* level = static_cast<LevelColorTransform*>(Gelmo::systemAlloc(sizeof(LevelColorTransform), Gelmo::AllocFlags::Zero));
    level->colorTransform = ColorTransform{};
    level->colorTransform = value;
    level->auxiliary = nullptr;
    return level;
}

// Steps 9 and 10 of a node's state: the parent's levels copied (each with a private
// colour transform), then a level for the node's own blend mode.
void copyAndPushLevels(const SObject& node, const TransformBlock& parentState, bool withColour,
                       render::IGPURenderInterface* gpu, render::RRaster* raster, TransformBlock* state)
{
    const int32_t count = std::min<int32_t>(parentState.layerCount, TransformBlock::kMaxLevels);
    state->layerCount = uint8_t(count);
    state->stateFlags = parentState.stateFlags;
    for (int32_t i = 0; i < count; ++i) {
        state->layerId[i] = parentState.layerId[i];
        state->blendMode[i] = parentState.blendMode[i];
        state->levelColorTransform[i] = parentState.levelColorTransform[i]
            ? newLevelColorTransform(parentState.levelColorTransform[i]->colorTransform)
            : nullptr;
        state->levelShader[i] = parentState.levelShader[i];
    }
    const SObjectAttributes& attributes = node.attr();
    const uint8_t mode = attributes.blendMode;
    if ((mode <= kBlendNormal && state->layerCount == 0) || state->layerCount >= TransformBlock::kMaxLevels)
        return;
    const int32_t top = state->layerCount++;
    // Each level gets a number of its own, so that two groups never read as one.
    state->layerId[top] = 0;
    if (raster)
        raster->openLayer(&state->layerId[top]);
    state->blendMode[top] = mode;
    state->levelColorTransform[top] = nullptr;
    state->levelShader[top] = mode == kBlendShader ? attributes.blendShader.get() : nullptr;
    if (withColour && state->colorTransform.flags != 0 && node.firstChild.value() && mode > kBlendNormal) {
        // The composited level takes the accumulated transform once, not each child.
        state->levelColorTransform[top] = newLevelColorTransform(state->colorTransform);
        if (!gpu)
            state->colorTransform = ColorTransform{};
    }
}

// The node's own state from its parent's: its matrix after the parent's, its colour
// transform applied first.
void deriveState(const SObject& node, const TransformBlock& parentState, TransformBlock* state)
{
    state->matrix = concat(node.matrix, parentState.matrix);
    state->colorTransform = parentState.colorTransform;
    combineColorTransform(&state->colorTransform, node.attr().colorTransform);
}

// A matrix that draws a bitmap pixel for canvas pixel at raster scale `s`: no turn, no
// mirror, and both scales within 2^-16 of a pixel's units.
bool isOneToOne(const MATRIX& m, int32_t s)
{
    const double unit = double(s) / 20;
    return render::matrixIsPositiveScale(m) && std::fabs(term(m, 0) - unit) <= 0.000152587890625
        && std::fabs(term(m, 3) - unit) <= 0.000152587890625;
}

// A bitmap's translation moved onto whole pixels when its snapping asks for it.
void snapBitmapMatrix(MATRIX* m, int32_t s, uint8_t snapping, bool oneToOne)
{
    if (s > 1 && (snapping == BitmapDisplay::kSnapAlways || (snapping == BitmapDisplay::kSnapAuto && oneToOne))) {
        m->tx = (m->tx + s / 2) & -s;
        m->ty = (m->ty + s / 2) & -s;
    }
}

render::RColor* newColourOnList(render::RRaster* raster, render::RColor** head)
{
    auto* colour = new render::RColor(raster, false);
    colour->m_link = *head;
    colour->m_shapeLink = *head;
    *head = colour;
    return colour;
}

MATRIX toFixedFillMatrix(const MATRIX& m)
{
    if (!render::matrixIsFloat(m))
        return m;
    MATRIX out;
    out._fixed = {int32_t(std::lround(double(m._fp.a) * 65536)), int32_t(std::lround(double(m._fp.b) * 65536)),
                  int32_t(std::lround(double(m._fp.c) * 65536)), int32_t(std::lround(double(m._fp.d) * 65536))};
    out.tx = int32_t(std::lround(double(m.tx) * 65536));
    out.ty = int32_t(std::lround(double(m.ty) * 65536));
    out.flags = MATRIX::kFixedForm;
    return out;
}

// The blend mode a node's own drawing takes on the GPU: the innermost level's other than
// normal and layer, each shape blending by itself rather than the level's composite.
int32_t gpuBlendModeOf(const TransformBlock& state)
{
    for (int32_t i = std::min<int32_t>(state.layerCount, TransformBlock::kMaxLevels); i-- > 0;) {
        const int32_t mode = state.blendMode[i];
        if (mode > kBlendLayer && mode < kBlendShader)
            return mode;
    }
    return 0;
}

// A bitmap node on the GPU: its bounds filled with the bitmap at a pixel per 20 twips,
// through the node's matrix (snapped onto whole pixels as the software path snaps it) and
// colour transform. A clip layer's rectangle cuts its mask through the same fill.
void drawBitmapGpu(render::IGPURenderInterface& gpu, const BitmapDisplay& shown, const render::SRECT& bounds,
                   const TransformBlock& state, int32_t s)
{
    render::GPUBitmapFillStyle fill;
    fill.bitmap = shown.bitmap;
    fill.smooth = shown.smoothing;
    fill.translucent = shown.bitmap->hasAlpha();
    fill.setMatrixFloat({20, 0, 0, 20, 0, 0});
    render::GPUDrawParameters parameters;
    parameters.matrix = state.matrix;
    snapBitmapMatrix(&parameters.matrix, s, shown.pixelSnapping, isOneToOne(parameters.matrix, s));
    parameters.colorTransform = state.colorTransform;
    if (gpu.prepareFill(&parameters, nullptr, &fill, false, 0, 0, 0, nullptr, false))
        gpu.fillRect(float(bounds.xmin), float(bounds.ymin), float(bounds.xmax), float(bounds.ymax));
}

} // namespace

uint32_t glyphColour(uint32_t argb, const render::ColorTransform& transform, bool premultiply)
{
    const auto channel = [](uint32_t value, int32_t multiplier, int32_t offset) {
        return uint32_t(std::clamp<int32_t>(offset + ((int32_t(value) * multiplier) >> 8), 0, 255));
    };
    const uint32_t a = channel(argb >> 24, transform.alphaMultiplier, transform.alphaOffset);
    uint32_t r = channel((argb >> 16) & 0xff, transform.redMultiplier, transform.redOffset);
    uint32_t g = channel((argb >> 8) & 0xff, transform.greenMultiplier, transform.greenOffset);
    uint32_t b = channel(argb & 0xff, transform.blueMultiplier, transform.blueOffset);
    if (premultiply && a != 255) {
        r = (r * (a + 1)) >> 8;
        g = (g * (a + 1)) >> 8;
        b = (b * (a + 1)) >> 8;
    }
    return a << 24 | r << 16 | g << 8 | b;
}

void SObject::addShapeInLayers(render::RRaster* raster, render::REdge* edges, render::RColor* colours,
                               render::RColor* clip, TransformBlock& state)
{
    linkShapeColours(colours);
    if (state.layerCount == 0) {
        raster->addShape(edges, colours, clip, nullptr);
        return;
    }
    render::GroupStack groups;
    toGroups(state, &groups);
    raster->addShape(edges, colours, clip, &groups);
    state.layerId[state.layerCount - 1] = uint16_t(groups.levels[state.layerCount - 1].groupId);
}

// ---- Building edges ------------------------------------------------------------------

void SObject::buildEdges(const TransformBlock& state, const Scale9Map* scale9, bool measureOnly, bool forClip)
{
    DisplayHost* const owner = player();
    render::IGPURenderInterface* const gpu = renderInterface();
    render::RRaster* const raster = owner && getDisplayList() ? getRaster() : nullptr;
    EditTextEngine* const engine = characterType == kEditTextType ? attr().textEditor.value() : nullptr;
    // A text engine's lists belong to the same drawing as the node's edges: they go
    // together, or the next build would find the lists and draw no text.
    const auto dropDrawing = [this, engine] {
        releaseRenderCache();
        if (engine)
            engine->releaseCachedSurfaces();
    };
    // Colours made before the node had a raster are made again for it.
    if (colors && !colors->m_raster && raster)
        dropDrawing();
    if (edges) {
        if (!measureOnly && (flags & kNodeMeasureEdges)) {
            dropDrawing();
            flags &= ~kNodeMeasureEdges;
        }
    } else if (measureOnly) {
        flags |= kNodeMeasureEdges;
    } else {
        flags &= ~kNodeMeasureEdges;
    }
    if (!gpu && (edges || colors))
        return;
    // A text engine whose lists still hold the last drawing has nothing new to build.
    if (!gpu && engine && !engine->hasNoEdges())
        return;
    if (swfVersion() > 7 && isDegenerate(state.matrix))
        return;
    if (!owner || !character)
        return;

    // With a GPU a drawing, shape or morph shape draws its cached list through the render
    // interface as it is built; measuring still builds edges.
    const bool throughGpu = gpu && !measureOnly;
    switch (characterType) {
    case kShapeType:
    case kSpriteType:
    case int32_t(CharacterType::Reserved97):
    case int32_t(CharacterType::Reserved98):
        if (GraphicsData* const data = graphics()) {
            if (throughGpu)
                drawGraphicsGPU(*data, gpu, state.matrix, scale9, &state.colorTransform);
            else
                buildGraphicsEdges(*data, state, measureOnly, forClip, scale9, false);
            return;
        }
        if (characterType != kShapeType)
            return;
        [[fallthrough]];
    case kMorphType: {
        CharacterOutline request;
        request.kind = characterType == kMorphType ? CharacterOutline::Kind::kMorph : CharacterOutline::Kind::kShape;
        request.character = character;
        request.matrix = state.matrix;
        request.colorTransform = state.colorTransform;
        request.scale9 = scale9;
        request.raster = raster;
        request.list = getDisplayList();
        request.edges = &edges;
        request.colours = &colors;
        request.ratio = attr().ratio;
        request.prepareColours = !measureOnly;
        request.clipLayer = attr().clipDepth != 0;
        request.skipStrokes = forClip;
        const SObject* const up = parent.value();
        request.forceSmooth = up && (up->attr().flags & kSmoothChildren);
        if (throughGpu)
            owner->drawCharacterGpu(request, gpu);
        else if (!owner->drawCharacterOutline(request))
            abortPlayback(owner);
        return;
    }
    case kTextType:
        buildStaticTextEdges(state, raster, measureOnly);
        return;
    case kBitmapObjectType:
        if (throughGpu) {
            // Nothing of the node's own is kept: the bitmap draws at once.
            const BitmapDisplay shown = owner->displayObjectSeams()->bitmapDisplay(this);
            if (shown.bitmap)
                drawBitmapGpu(*gpu, shown, character->bounds, state, raster ? std::max(raster->m_antiAlias, 1) : 1);
            return;
        }
        buildBitmapEdges(state, raster, measureOnly);
        return;
    case kEditTextType:
        // The engine draws its text into the node's edges and its background, border and
        // clip into its own lists, through the state's colours. On the GPU it draws
        // through the render interface, which only a frame draws into: a measuring
        // build (a hit test's) draws nothing.
        if (engine && !measureOnly)
            engine->updateNativeEditorRect();
        if (engine && !(gpu && measureOnly)) {
            engine->m_colorTransform = state.colorTransform;
            if (engine->m_editFlags & EditTextEngine::kUseOutlines)
                engine->draw(nullptr, nullptr, nullptr, nullptr);
        }
        return;
    case kVideoType:
        buildVideoEdges(state, raster, measureOnly);
        return;
    default:
        return;
    }
}

void SObject::decodeEmbeddedVideo(VideoDecompressor* decoder)
{
    const VideoFields& video = character->area.video;
    if (video.codec < 2 || video.codec > 5 || video.numFrames == 0 || !video.frameData || !video.frameSizes)
        return;
    const auto hasData = [&video](int32_t i) { return video.frameData[i] != 0 && video.frameSizes[i] != 0; };
    const auto data = [&video](int32_t i) { return reinterpret_cast<const uint8_t*>(video.frameData[i]); };
    const auto size = [&video](int32_t i) { return int32_t(std::min<uintptr_t>(video.frameSizes[i], INT32_MAX)); };
    // The character's own frame number while it names none (-1), else the ratio the
    // placement gives.
    const uint16_t named = uint16_t(video.lastFrame) == 0xFFFF ? attr().ratio : uint16_t(video.lastFrame);
    int32_t wanted = named % video.numFrames;
    while (wanted >= 0 && !hasData(wanted))
        --wanted;
    if (wanted < 0)
        return;
    const uint16_t shownFrame = attr().videoFrame;
    const int32_t last = shownFrame == SObjectAttributes::kNoVideoFrame ? -2 : int32_t(shownFrame);
    if (last == wanted)
        return;
    int32_t start = -1;
    for (int32_t i = wanted; i >= 0; --i) {
        if (last >= i - 1 && last < wanted) {
            start = last + 1;
            while (start <= wanted && !hasData(start))
                ++start;
            break;
        }
        if (hasData(i) && decoder->isKeyFrame(this, data(i), size(i))) {
            start = i;
            break;
        }
    }
    if (start < 0 || start > wanted)
        return;
    VideoPlaybackState& playback = decoder->playbackState();
    for (int32_t i = start; i <= wanted; ++i) {
        if (!hasData(i) || !playback.acceptFrame(this, data(i), size(i)))
            continue;
        const bool decoded = decoder->decodeFrame(this, data(i), size(i));
        playback.noteDecoded(decoded);
        if (decoded)
            setVideoFrame(uint16_t(i));
    }
}

void SObject::buildVideoEdges(const TransformBlock& state, render::RRaster* raster, bool measureOnly)
{
    SBitmapCore* const bitmap = videoBitmapOf(this);
    if (!bitmap)
        return;
    VideoDecompressor* const decoder = attr().videoSource;
    if (decoder)
        decodeEmbeddedVideo(decoder);
    if (!bitmap->hasPixels() && bitmap->m_format != SBitmapCore::kVideo)
        return;
    if (bitmap->m_width <= 0 || bitmap->m_height <= 0)
        return;
    render::IGPURenderInterface* const gpu = renderInterface();
    // Frames that go to a GPU video texture are drawn by the render pass itself.
    if (gpu && !measureOnly && decoder && decoder->videoTexture())
        return;
    const SRECT& bounds = character->bounds;
    if (render::rectIsEmpty(bounds))
        return;
    const float scaleX = float(bounds.xmax - bounds.xmin) / float(bitmap->m_width);
    const float scaleY = float(bounds.ymax - bounds.ymin) / float(bitmap->m_height);
    // Bit 0 of the video flags asks for the frame to be smoothed when it is scaled.
    const bool smoothed = character->type == CharacterType::Video && (character->area.video.videoFlags & 1) != 0;
    if (gpu) {
        if (measureOnly)
            return;
        render::GPUBitmapFillStyle fill;
        fill.bitmap = bitmap;
        fill.smooth = smoothed;
        fill.translucent = bitmap->hasAlpha();
        fill.setMatrixFloat({scaleX, 0, 0, scaleY, float(bounds.xmin), float(bounds.ymin)});
        render::GPUDrawParameters parameters;
        parameters.matrix = state.matrix;
        parameters.colorTransform = state.colorTransform;
        bitmap->lockBits(false);
        if (gpu->prepareFill(&parameters, nullptr, &fill, false, 0, 0, 0, nullptr, false))
            gpu->fillRect(float(bounds.xmin), float(bounds.ymin), float(bounds.xmax), float(bounds.ymax));
        bitmap->unlockBits();
        return;
    }
    if (!raster)
        return;
    DisplayHost* const owner = player();
    const bool clipLayer = attr().clipDepth != 0;
    render::RColor* const colour = newColourOnList(raster, &colors);
    const int32_t s = std::max(raster->m_antiAlias, 1);
    if (clipLayer) {
        colour->setKind(render::RColor::kClip);
        colour->m_blend = 1;
    } else {
        MATRIX frameToBounds;
        render::matrixSetScaleFixed(int32_t(scaleX * 65536.0f), int32_t(scaleY * 65536.0f), &frameToBounds);
        frameToBounds.tx = bounds.xmin;
        frameToBounds.ty = bounds.ymin;
        MATRIX inverse;
        render::computeFillMatrix(state.matrix, frameToBounds, s, &inverse,
                                  render::matrixFormFor(owner->useSwf8Features()));
        colour->setBitmap(state.colorTransform, bitmap, toFixedFillMatrix(inverse), true, smoothed);
    }
    if (!measureOnly)
        colour->prepare();
    DisplayList::addRectEdges(bounds, state.matrix, colour, getDisplayList(), &edges, owner, bitmap);
    snapRectEdges(edges, s);
}

void SObject::renderVideoFrame(const TransformBlock& state)
{
    if (characterType != kVideoType)
        return;
    render::IGPURenderInterface* const gpu = renderInterface();
    VideoDecompressor* const decoder = attr().videoSource;
    // No decoder of this system presents frames through a platform decoder, and the
    // software path draws the frame bitmap in its build.
    if (!gpu || !decoder || !character || !decoder->videoTexture())
        return;
    render::Canvas* const texture = decoder->getDecoder(this);
    auto* const frame = dynamic_cast<render::IGPUTextureInterface*>(texture);
    if (!frame || texture->width() <= 0 || texture->height() <= 0)
        return;
    const SRECT& bounds = character->bounds;
    if (render::rectIsEmpty(bounds))
        return;
    render::GPUBitmapFillStyle fill;
    fill.bitmap = frame;
    fill.setMatrixFloat(render::GPUMatrix{float(bounds.xmax - bounds.xmin) / float(texture->width()), 0, 0,
                                          float(bounds.ymax - bounds.ymin) / float(texture->height()),
                                          float(bounds.xmin), float(bounds.ymin)});
    render::GPUDrawParameters parameters;
    parameters.matrix = state.matrix;
    parameters.colorTransform = state.colorTransform;
    if (gpu->prepareFill(&parameters, nullptr, &fill, false, 0, 0, kBlendNormal, nullptr, false))
        gpu->fillRect(float(bounds.xmin), float(bounds.ymin), float(bounds.xmax), float(bounds.ymax));
}

void SObject::buildBitmapEdges(const TransformBlock& state, render::RRaster* raster, bool measureOnly)
{
    DisplayHost* const owner = player();
    const BitmapDisplay shown = owner->displayObjectSeams()->bitmapDisplay(this);
    SBitmapCore* const bitmap = shown.bitmap;
    if (!bitmap || !raster)
        return;
    const bool clipLayer = attr().clipDepth != 0;
    render::RColor* const colour = newColourOnList(raster, &colors);
    MATRIX device = state.matrix;
    const int32_t s = std::max(raster->m_antiAlias, 1);
    const MATRIX fill = [&] {
        MATRIX inverse;
        if (clipLayer || measureOnly) {
            render::matrixIdentity(&inverse, render::MatrixForm::kFixed);
            return inverse;
        }
        const bool unscaled = isOneToOne(device, s);
        snapBitmapMatrix(&device, s, shown.pixelSnapping, unscaled);
        if (unscaled) {
            // Canvas pixels to bitmap pixels is a translation alone.
            render::matrixIdentity(&inverse, render::MatrixForm::kFixed);
            inverse.tx = int32_t(-(int64_t(device.tx) * 65536 / s));
            inverse.ty = int32_t(-(int64_t(device.ty) * 65536 / s));
            return inverse;
        }
        MATRIX twipsPerPixel;
        render::matrixSetScaleFixed(0x140000, 0x140000, &twipsPerPixel);
        render::computeFillMatrix(device, twipsPerPixel, s, &inverse, render::matrixFormFor(owner->useSwf8Features()));
        return toFixedFillMatrix(inverse);
    }();
    if (clipLayer) {
        colour->setKind(render::RColor::kClip);
        colour->m_blend = 1;
    } else {
        colour->setBitmap(state.colorTransform, bitmap, fill, true, shown.smoothing);
    }
    if (!measureOnly)
        colour->prepare();
    DisplayList::addRectEdges(character->bounds, device, colour, getDisplayList(), &edges, owner, bitmap);
    snapRectEdges(edges, s);
}

void SObject::buildStaticTextEdges(const TransformBlock& state, render::RRaster* raster, bool measureOnly)
{
    DisplayHost* const owner = player();
    DisplayMovie* const movie = character->movie;
    detail::StaticTextRecords records;
    if (!records.open(*character))
        return;
    const MATRIX device = concat(records.textMatrix, state.matrix);
    if (records.bitsDamaged()) {
        abortPlayback(owner);
        return;
    }
    // Fonts are the movie's characters: without it no glyph can be found.
    if (!movie)
        return;
    DisplayList* const list = getDisplayList();
    const bool clipLayer = attr().clipDepth != 0;
    // On the GPU the glyphs draw through the render interface in the record's colour,
    // their cached outlines or, through the glyph renderer, their images in the glyph
    // atlas: no edges, no colours.
    render::IGPURenderInterface* const gpu = measureOnly ? nullptr : renderInterface();
    const bool throughGpu = gpu != nullptr;
    uint32_t recordArgb = 0;
    // A clip layer's glyphs all cut one mask.
    render::RColor* textColour = clipLayer && !throughGpu ? DisplayList::newClipColour(list, &colors) : nullptr;
    uint32_t order = 1;
    const bool floatForm = owner->useSwf8Features();
    // Selected glyphs lie on their highlight, below every glyph; the node's colour
    // transform leaves the selection colour as it is.
    const TextSelection* const selection = clipLayer ? nullptr : attr().textSelection.get();
    const bool highlights = selection && selection->selectedCount > 0;
    render::RColor* const highlight = highlights && !throughGpu
        ? render::createTextColour(raster, &colors, selection->colour, nullptr, order)
        : nullptr;
    // Text that asks for advanced anti-aliasing draws its glyphs as distance-field images.
    const std::unique_ptr<StaticTextRenderer> glyphRenderer =
        clipLayer ? nullptr : owner->advancedTextRenderer(this, device, state.matrix, measureOnly);
    // Made after the renderer, it draws before the renderer's images.
    std::optional<GpuStaticText> gpuText;
    if (throughGpu)
        gpuText.emplace(this, gpu, state.colorTransform);
    uint32_t glyphArgb = 0;
    int32_t glyphNumber = 0;

    SCharacter* font = nullptr;
    bool skipGlyphs = false;
    while (!playbackAborted(owner) && records.nextRecord()) {
        if (records.flags & detail::StaticTextRecords::kHasFont) {
            font = movie->findCharacter(records.fontId);
            if (font && font->type != CharacterType::Font)
                font = nullptr;
            skipGlyphs = font && font->tagCode == kDefineFont4;
        }
        if (records.flags & detail::StaticTextRecords::kHasColour) {
            recordArgb = records.colour.argb;
            if (glyphRenderer)
                glyphArgb = glyphColour(records.colour.argb, state.colorTransform, !throughGpu);
            if (!clipLayer && !throughGpu)
                textColour = render::createTextColour(raster, &colors, records.colour.argb, &state.colorTransform, order);
        }
        const int32_t height = records.height;
        for (int32_t i = 0; i < records.glyphCount && !records.readFailed(); ++i, ++glyphNumber) {
            uint32_t index = 0;
            int32_t advance = 0;
            records.readGlyph(&index, &advance);
            if (!font)
                continue;
            const FontFields& fields = font->area.font;
            if (fields.glyphCount && index >= fields.glyphCount)
                continue;
            const MATRIX placement = detail::glyphPlacement(height, detail::emSquareOf(font), floatForm, records.x, records.y);
            const bool selected = highlights && glyphNumber < selection->count && selection->selected[glyphNumber];
            if (selected && gpuText)
                gpuText->addHighlight(font, index, concat(placement, device), selection->colour);
            else if (selected && highlight)
                addGlyphHighlight(font, index, concat(placement, device), highlight);
            if (glyphRenderer && !skipGlyphs
                && float(height) * glyphRenderer->scale() <= StaticTextRenderer::kMaxRenderedHeight) {
                if (!glyphRenderer->drawGlyph(font, index, glyphArgb, height, float(records.x), float(records.y)))
                    return;
                records.x = render::wrapAdd(records.x, advance);
                continue;
            }
            if (gpuText) {
                if (!skipGlyphs) {
                    const int64_t offset = glyphOutlineOffset(*font, index);
                    // An outline outside the font's data ends the text.
                    if (offset < 0)
                        return;
                    gpuText->addOutline(font, int32_t(offset), concat(placement, device), recordArgb);
                }
                records.x = render::wrapAdd(records.x, advance);
                continue;
            }
            if (!skipGlyphs && textColour && !drawGlyph(font, index, placement, device, raster, textColour, measureOnly))
                return;
            records.x = render::wrapAdd(records.x, advance);
        }
        records.endRecord();
    }
}

void SObject::addGlyphHighlight(SCharacter* font, uint32_t index, const MATRIX& glyphMatrix, render::RColor* colour)
{
    SRECT box;
    if (!glyphBox(font, index, &box))
        return;
    render::rectInflate(kSelectionMargin, &box);
    DisplayList::addRectEdges(box, glyphMatrix, colour, getDisplayList(), &edges, player(), nullptr);
}

int64_t SObject::glyphOutlineOffset(const SCharacter& font, uint32_t index)
{
    const FontFields& fields = font.area.font;
    const bool wide = fields.fontFlags & kFontWideOffsets;
    const int64_t width = wide ? 4 : 2;
    const int64_t at = int64_t(index) * width;
    if (!font.data || at + width > font.length)
        return -1;
    const uint8_t* const p = font.data + at;
    const int64_t offset = wide ? int64_t(int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                                  | uint32_t(p[3]) << 24))
                                : int64_t(p[0] | p[1] << 8);
    return offset < 0 || offset >= font.length ? -1 : offset;
}

void SObject::drawGlyphOutlineGpu(SCharacter* font, int32_t offset, const MATRIX& matrix, uint32_t argb,
                                  const ColorTransform& colorTransform)
{
    DisplayHost* const owner = player();
    render::IGPURenderInterface* const gpu = renderInterface();
    if (!owner || !gpu || !font)
        return;
    CharacterOutline request;
    request.kind = CharacterOutline::Kind::kGlyph;
    request.character = font;
    request.glyphData = font->data;
    request.glyphOffset = offset;
    request.glyphDataLength = font->length;
    request.glyphArgb = argb;
    request.matrix = matrix;
    request.colorTransform = colorTransform;
    request.list = getDisplayList();
    owner->drawCharacterGpu(request, gpu);
}

bool SObject::drawGlyphGpu(SCharacter* font, uint32_t index, const MATRIX& glyphMatrix, uint32_t argb,
                           const ColorTransform& colorTransform)
{
    const int64_t offset = glyphOutlineOffset(*font, index);
    // An outline outside the font's data ends the text.
    if (offset < 0)
        return false;
    drawGlyphOutlineGpu(font, int32_t(offset), glyphMatrix, argb, colorTransform);
    return true;
}

bool SObject::drawGlyph(SCharacter* font, uint32_t index, const MATRIX& placement, const MATRIX& device,
                        render::RRaster* raster, render::RColor* colour, bool measureOnly)
{
    const int64_t offset = glyphOutlineOffset(*font, index);
    // An outline outside the font's data ends the text.
    if (offset < 0)
        return false;
    CharacterOutline request;
    request.kind = CharacterOutline::Kind::kGlyph;
    request.character = font;
    request.glyphData = font->data;
    request.glyphOffset = int32_t(offset);
    request.glyphDataLength = font->length;
    request.glyphColour = colour;
    request.matrix = concat(placement, device);
    request.raster = raster;
    request.list = getDisplayList();
    request.edges = &edges;
    request.colours = &colors;
    request.prepareColours = !measureOnly;
    request.skipStrokes = true;
    if (!player()->drawCharacterOutline(request))
        return false;
    return true;
}

// ---- Bitmap display objects copied straight into the canvas ---------------------------

bool SObject::renderBitmapDirect(render::RRaster* raster, const TransformBlock& record, const render::RColor* clip)
{
    DisplayHost* const owner = player();
    if (!owner || !raster || !raster->m_canvas)
        return false;
    const BitmapDisplay shown = owner->displayObjectSeams()->bitmapDisplay(this);
    SBitmapCore* const bitmap = shown.bitmap;
    SBitmapCore* const library = bitmap && bitmap->m_sharing ? bitmap->m_sharing->source : nullptr;
    if (characterType != kBitmapObjectType || !bitmap || (!bitmap->m_canvas && !library))
        return true;
    if (renderInterface())
        return false;
    MATRIX m = record.matrix;
    const int32_t s = std::max(raster->m_antiAlias, 1);
    const bool unscaled = isOneToOne(m, s);
    snapBitmapMatrix(&m, s, shown.pixelSnapping, unscaled);
    if (!unscaled)
        return false;
    if (m.tx % s != 0 || m.ty % s != 0 || record.colorTransform.flags != 0 || clip || attr().cacheSuppressCount != 0
        || (flags & kNodeIsMask) || record.layerCount != 0 || raster->m_canvas->format() < render::kFormat555)
        return false;
    PixelSource from;
    if (bitmap->m_canvas)
        from.initFromCanvas(bitmap->m_canvas.get());
    else
        from.initFromBitmap(library);
    const auto done = [&from, library](bool result) {
        if (library && !from.m_canvas)
            from.release();
        return result;
    };
    if (from.m_format == 0)
        return done(false);
    const SRECT& view = raster->m_pixelClip;
    const SRECT dest{m.tx / s, m.tx / s + from.m_width, m.ty / s, m.ty / s + from.m_height};
    if (!render::rectTestOverlap(dest, view))
        return done(true);
    const bool opaque = from.m_format == render::kFormat32 || (library && !library->m_hasAlpha);
    if (!opaque && raster->m_canvas->format() < render::kFormat32)
        return done(false);
    raster->beginPaint();
    const SRECT clipped{std::max(dest.xmin, view.xmin), std::min(dest.xmax, view.xmax), std::max(dest.ymin, view.ymin),
                        std::min(dest.ymax, view.ymax)};
    if (clipped.xmin >= clipped.xmax || clipped.ymin >= clipped.ymax)
        return done(true);
    const SRECT source{clipped.xmin - dest.xmin, clipped.xmax - dest.xmin, clipped.ymin - dest.ymin,
                       clipped.ymax - dest.ymin};
    SBitmapCore::copyPixels(owner, from, raster->m_canvas, source, render::SPOINT{clipped.xmin, clipped.ymin}, nullptr,
                            nullptr, false, nullptr);
    return done(true);
}

// ---- The walk ---------------------------------------------------------------------------

void SObject::draw(render::RRaster* raster, const TransformBlock& parentState, render::RColor* clip,
                   const TextTarget* deviceText, const Scale9Map* scale9, bool surfacePass)
{
    DisplayHost* const owner = player();
    if (SObject* const up = parent.value()) {
        coreplayer::Surface* const target = up->childTargetSurface(this);
        setSurface(target ? target : up->getSurface());
    }
    if (!(flags & kNodeVisible) || (flags & kNodeIsMask) || playbackAborted(owner))
        return;

    render::IGPURenderInterface* const gpu = renderInterface();
    // On the GPU only a flat node whose surface keeps a bitmap goes through its cache
    // (a render target, drawn through its filters); the others draw straight.
    const bool throughCache = wantsCacheSurface() && attr().clipDepth == 0
        && (!gpu || drawsCachedOnGpu(*gpu, raster ? raster->m_canvas : nullptr));
    // A cached node's mask cuts its composite the same way: a cached mask by its bitmap,
    // any other on the GPU as a stencil level, popped when the node is drawn.
    GpuMaskLevel maskLevel;
    if (SObject* const mask = attr().mask.value();
        mask && !surfacePass && !(throughCache && (gpu ? gpuBitmapMask() : bitmapMask()))) {
        buildMaskClip(raster, mask, &clip, nullptr);
        if (gpu)
            maskLevel.gpu = gpu;
    }

    ScopedTransformBlock state;
    deriveState(*this, parentState, &state.block());
    Scale9Map ownRecord;
    const Scale9Map* const ownScale9 = scale9For(parentState, &ownRecord, scale9);

    if (throughCache) {
        copyAndPushLevels(*this, parentState, false, gpu, nullptr, &state.block());
        if (!surfacePass
            && (gpu ? drawCachedGpu(*gpu, raster, state.block()) : drawCached(raster, state.block(), clip, ownScale9)))
            return;
        if (!surfacePass && has3DMatrix() && wantsCacheSurface()) {
            // Its own content is in the projected cache: the 3-D children come after it.
            drawChildren(raster, state.block(), clip, deviceText, ownScale9, surfacePass);
            return;
        }
        TransformBlock::release(&state.block());
        state->layerCount = 0;
        if (!(flags & kNodeVisible))
            return;
    }
    copyAndPushLevels(*this, parentState, true, gpu, raster, &state.block());
    if (throughCache && !surfacePass && !gpu)
        drawUncached(raster, state.block(), &clip);
    render(raster, state.block(), clip, deviceText, ownScale9, surfacePass);
}

void SObject::render(render::RRaster* raster, TransformBlock& state, render::RColor* clip, const TextTarget* deviceText,
                     const Scale9Map* scale9, bool surfacePass)
{
    DisplayHost* const owner = player();
    const bool inView = raster && render::rectTestOverlap(devBounds, raster->m_gridClip);
    if (render::IGPURenderInterface* const gpu = surfacePass ? nullptr : renderInterface())
        gpu->setNodeBlendMode(gpuBlendModeOf(state));
    if (!surfacePass) {
        if (!inView) {
            if (!firstChild.value())
                return;
            if (state.layerCount >= 1 && state.layerCount <= TransformBlock::kMaxLevels)
                raster->openLayer(&state.layerId[state.layerCount - 1]);
        } else if (characterType == kEditTextType) {
            render::GroupStack groups;
            toGroups(state, &groups);
            drawEditTextIntoRaster(raster, state, state.layerCount ? &groups : nullptr, clip, deviceText, scale9);
            flags |= kNodeDrawn;
        } else {
            const ColorTransform& colour = state.colorTransform;
            const bool invisible = colour.flags != 0 && colour.alphaMultiplier == 0 && colour.alphaOffset == 0;
            if (!invisible && !(characterType == kBitmapObjectType && renderBitmapDirect(raster, state, clip))) {
                renderVideoFrame(state);
                buildEdges(state, scale9, false, false);
                if (playbackAborted(owner))
                    return;
                if (!renderInterface())
                    addShapeInLayers(raster, edges, colors, clip, state);
            }
            flags |= kNodeDrawn;
        }
    }

    drawChildren(raster, state, clip, deviceText, scale9, surfacePass);
}

void SObject::drawChildren(render::RRaster* raster, TransformBlock& state, render::RColor* clip,
                           const TextTarget* deviceText, const Scale9Map* scale9, bool surfacePass)
{
    DisplayHost* const owner = player();
    // A projected 3-D node caches its flat children and draws its 3-D ones after its cache.
    const coreplayer::Surface* const cache = attr().cacheSurface;
    const coreplayer::Surface3D* const projection =
        cache && has3DMatrix() && wantsCacheSurface() && !(getDisplayList() && getDisplayList()->noCaching)
            && cache->transform3D->m_projectionMode == coreplayer::Surface3D::kProjected
        ? cache->transform3D.get()
        : nullptr;
    for (SObject* child = firstChild.value(); child;) {
        if (projection && child->attr().cacheSuppressCount == 0 && !(child->flags & kNodeIsMask)
            && child->has3DMatrix() == projection->m_renderingFlat) {
            child = child->nextSibling.value();
            continue;
        }
        if (child->attr().clipDepth != 0) {
            child = child->drawClipLayer(raster, state, clip, deviceText, surfacePass);
        } else {
            if (owner && owner->hostActionsPending())
                return;
            child->draw(raster, state, clip, deviceText, scale9, surfacePass);
            child = child->nextSibling.value();
        }
        if (playbackAborted(owner))
            return;
    }
}

SObject* SObject::drawClipLayer(render::RRaster* raster, const TransformBlock& parentState, render::RColor* clip,
                                const TextTarget* deviceText, bool surfacePass)
{
    DisplayHost* const owner = player();
    if (owner && owner->hostActionsPending())
        return nullptr;
    render::IGPURenderInterface* const gpu = renderInterface();
    if (!gpu)
        deviceText = nullptr;
    const int32_t clipDepth = attr().clipDepth;
    SObject* const next = nextSibling.value();

    render::RColor* maskColours = clip;
    GpuMaskLevel maskLevel;
    if (gpu && !surfacePass) {
        // The mask and its subtree into the stencil; what it clips is drawn inside it.
        ScopedTransformBlock state;
        TransformBlock::copy(&state.block(), parentState);
        gpu->beginMask();
        maskLevel.gpu = gpu;
        addSubtreeToClip(raster, state.block(), nullptr);
        gpu->endMask();
    } else if (!surfacePass) {
        if (firstChild.value()) {
            maskColours = clip;
            buildMaskClip(raster, this, &maskColours, &parentState);
        } else {
            if (devBounds.xmin != kEmptyBounds && raster && !render::rectTestOverlap(devBounds, raster->m_gridClip)) {
                SObject* after = next;
                while (after && after->depth <= clipDepth)
                    after = after->nextSibling.value();
                return after;
            }
            ScopedTransformBlock state;
            TransformBlock::copy(&state.block(), parentState);
            deriveState(*this, parentState, &state.block());
            buildEdges(state.block(), nullptr, false, false);
            if (!colors || colors->m_kind != render::RColor::kClip)
                return next;
            flags |= kNodeDrawn;
            linkShapeColours(colors);
            raster->addShape(edges, colors, clip ? clip : clipChainEnd(), nullptr);
            maskColours = colors;
        }
    }

    SObject* sibling = next;
    while (sibling && sibling->depth <= clipDepth) {
        if (sibling->attr().clipDepth != 0) {
            sibling = sibling->drawClipLayer(raster, parentState, maskColours, deviceText, surfacePass);
        } else {
            sibling->draw(raster, parentState, maskColours, deviceText, nullptr, surfacePass);
            sibling = sibling->nextSibling.value();
        }
        if (playbackAborted(owner))
            return nullptr;
    }
    return sibling;
}

void SObject::buildMaskClip(render::RRaster* raster, SObject* maskNode, render::RColor** clipInOut,
                            const TransformBlock* parentState)
{
    ScopedTransformBlock state;
    if (parentState) {
        TransformBlock::copy(&state.block(), *parentState);
    } else {
        // From the stage: the mask's own chain, moved by the cache surfaces' origins.
        maskNode->surfaceMatrix(maskNode, &state.block(), false, false, false);
        render::SPOINT maskOrigin{0, 0};
        render::SPOINT ownOrigin{0, 0};
        maskNode->cacheOffset(&maskOrigin);
        cacheOffset(&ownOrigin);
        state->matrix.tx += maskOrigin.x - ownOrigin.x;
        state->matrix.ty += maskOrigin.y - ownOrigin.y;
    }
    if (render::IGPURenderInterface* const gpu = renderInterface()) {
        // The mask's subtree into a new stencil level, which the caller pops.
        gpu->beginMask();
        maskNode->addSubtreeToClip(raster, state.block(), nullptr);
        gpu->endMask();
        return;
    }
    DisplayList* const list = getDisplayList();
    // The mask cuts what this raster paints.
    render::RColor* fresh = nullptr;
    render::RColor* const clipColour = render::createClipColour(raster, &fresh);
    ScopedTransformBlock subtree;
    TransformBlock::copy(&subtree.block(), state.block());
    maskNode->addSubtreeToClip(raster, subtree.block(), clipColour);
    DisplayList::releaseColours(list, maskNode->colors);
    maskNode->colors = fresh;
    if (!raster)
        return;
    raster->addShape(nullptr, clipColour, *clipInOut ? *clipInOut : clipChainEnd(), nullptr);
    *clipInOut = clipColour;
}

void SObject::addSubtreeToClip(render::RRaster* raster, TransformBlock& state, render::RColor* clipColour)
{
    flags |= kNodeDrawn;
    state.matrix = concat(matrix, state.matrix);
    combineColorTransform(&state.colorTransform, attr().colorTransform);
    buildEdges(state, nullptr, false, true);
    if (!renderInterface()) {
        for (render::REdge* edge = edges; edge; edge = edge->next) {
            edge->colour0 = clipColour;
            if (edge->colour1)
                edge->colour1 = clipColour;
            edge->kind = 2;
        }
        if (raster && edges)
            raster->addEdges(edges, true);
        // The edges now fill a clip colour the next mask pass frees: drawn any other
        // way, they are built again first.
        if (edges)
            flags |= kNodeMeasureEdges;
    }
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value()) {
        ScopedTransformBlock childState;
        TransformBlock::copy(&childState.block(), state);
        child->addSubtreeToClip(raster, childState.block(), clipColour);
    }
}

} // namespace vello
