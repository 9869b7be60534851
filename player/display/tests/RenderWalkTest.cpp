// The walk over a display tree and the render pass: nodes whose drawing is already
// built hand it to the stage raster, which records on each colour what it was given
// (prepared once added, the clip it paints under, the blend groups around it); static
// text records; the pass over the stage's dirty rectangles.
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/NodeStandIns.h"
#include "player/display/tests/TestDecompressor.h"
#include "player/display/SObject.h"
#include "player/display/Scale9Map.h"
#include "player/display/SubDisp.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"

#include "DisplayTestFixture.h"

#include "memory/SystemAlloc.h"
#include "render/gpu/tests/RecordingRenderInterface.h"
#include "render/software/Blend.h"
#include "render/software/Canvas.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/ShapeDrawer.h"

#include "render/gpu/tests/RecordingRenderInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace vello {
namespace {

using render::RColor;
using render::SRECT;

constexpr int32_t kSize = 64;

struct StageCanvas : render::Canvas {
    StageCanvas()
        : Canvas(nullptr, kSize, kSize, 8, 0)
    {
        m_pixels = reinterpret_cast<uint8_t*>(pixels.data());
        m_rowBytes = kSize * 4;
    }
    bool hasPixels() const override { return true; }
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kSize * kSize, 0x12345678u);
};

struct StageProvider : CanvasProvider {
    render::Canvas* canvas() override { return stage; }
    render::IGPURenderInterface* renderInterface() override { return gpu; }
    render::Canvas* stage = nullptr;
    render::IGPURenderInterface* gpu = nullptr;
};

// A node that counts its renders and the scale-9 records its drawing is given (their
// grids too: a record lives only while its owner draws); it may abort playback on its
// first render.
class RecordingNode : public SObject {
public:
    void buildEdges(const TransformBlock& state, const Scale9Map* scale9, bool measureOnly, bool forClip) override
    {
        builtWith.push_back(scale9);
        if (scale9)
            builtGrids.push_back(scale9->grid);
        SObject::buildEdges(state, scale9, measureOnly, forClip);
    }
    void render(render::RRaster* raster, TransformBlock& state, RColor* clip, const TextTarget* deviceText,
                const Scale9Map* scale9, bool surfacePass) override
    {
        ++renders;
        if (abortOnRender)
            player()->life().m_playbackAborted = true;
        SObject::render(raster, state, clip, deviceText, scale9, surfacePass);
    }
    int renders = 0;
    bool abortOnRender = false;
    std::vector<const Scale9Map*> builtWith;
    std::vector<SRECT> builtGrids;
};

struct BitmapSeams : DisplayObjectSeams {
    BitmapDisplay bitmapDisplay(SObject*) override { return shown; }
    BitmapDisplay shown;
};

struct PreRenderSeams : DisplayObjectSeams {
    void preRender(SObject* node, render::RRaster*, const TransformBlock&) override { ++counts[node]; }
    std::map<SObject*, int> counts;
};

class RenderWalkTest : public test::DisplayTest {
protected:
    RenderWalkTest()
    {
        list = DisplayList::create(nullptr, gc());
        list->player = &player();
        list->createRoot(gc());
        provider.stage = &canvas;
        list->setCanvasProvider(&provider);
        raster = list->stageSurface->raster();
        list->stageRaster = raster;
        bind();
        // No background (a list's own is white) and nothing dirty yet.
        std::memset(list->background, 0, sizeof list->background);
        list->stageSurface->dirtyCount = 0;
        render::rectSetEmpty(&list->stageSurface->dirtyUnion);
    }
    ~RenderWalkTest() override
    {
        player().hitTestSeams().install(nullptr);
        player().displayObjectSeams().install(nullptr);
        list->setCanvasProvider(nullptr);
        delete list;
    }

    // The raster painting the whole canvas at level 1.
    void bind()
    {
        raster->setCanvas(&canvas, nullptr, 1, 10, false);
        raster->resetBuckets();
    }

    // A visible node below `parent` at `depth` (children kept in depth order) whose
    // drawing is a rectangle in one colour: a clip colour for a clip layer.
    template <class Node = SObject>
    Node* node(SObject* parent, int32_t depth, const SRECT& area, uint16_t clipDepth = 0)
    {
        auto* made = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) Node();
        made->setCharacter(nullptr);
        made->depth = depth;
        made->flags |= kNodeVisible;
        made->parent = parent;
        Gelmo::WriteBarrier<SObject>* link = &parent->firstChild;
        while (link->value())
            link = &link->value()->nextSibling;
        *link = made;
        made->setSurface(list->stageSurface);
        if (clipDepth)
            made->setClipDepth(clipDepth);
        giveDrawing(made, area);
        return made;
    }
    // The node's drawing: a rectangle in one colour, a clip colour for a clip layer.
    void giveDrawing(SObject* made, const SRECT& area)
    {
        if (made->attr().clipDepth) {
            render::createClipColour(raster, &made->colors);
        } else {
            made->colors = new RColor(raster, false);
            made->colors->setSolid(0xff00ff00u, nullptr);
        }
        MATRIX identity;
        DisplayList::addRectEdges(area, identity, made->colors, list, &made->edges, &player(), nullptr);
        made->devBounds = area;
    }
    static bool added(const SObject* node) { return node->colors && (node->colors->m_flags & RColor::kPrepared); }

    void drawRoot(const TransformBlock* base = nullptr)
    {
        list->root.value()->draw(raster, base ? *base : list->baseTransform, nullptr, nullptr, nullptr, false);
    }

    StageCanvas canvas;
    StageProvider provider;
    DisplayList* list = nullptr;
    render::RRaster* raster = nullptr;
    const SRECT inside{0, 20, 0, 20};
    const SRECT outside{1000, 1100, 1000, 1100};
};

TEST_F(RenderWalkTest, AStackOf24LevelsTakesNoFurtherLevel)
{
    SObject* const shape = node(list->root.value(), 1, inside);
    shape->setBlendMode(3);
    ScopedTransformBlock base;
    TransformBlock::copy(&base.block(), list->baseTransform);
    base->layerCount = TransformBlock::kMaxLevels;
    for (int32_t i = 0; i < TransformBlock::kMaxLevels; ++i)
        base->blendMode[i] = 2;
    drawRoot(&base.block());
    ASSERT_TRUE(added(shape));
    const render::GroupRecord* groups = shape->colors->m_groupRecord;
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->levelCount, TransformBlock::kMaxLevels);
    EXPECT_EQ(groups->levels[TransformBlock::kMaxLevels - 1].blendMode, 2) << "the node's own mode was not pushed";

    // One level below the limit the node's mode is the top level.
    TransformBlock::release(&base.block());
    // The root takes a level of its own (a stack is open), the node the last one.
    base->layerCount = TransformBlock::kMaxLevels - 2;
    shape->colors->m_flags = 0;
    bind();
    drawRoot(&base.block());
    ASSERT_NE(shape->colors->m_groupRecord, nullptr);
    EXPECT_EQ(shape->colors->m_groupRecord->levelCount, TransformBlock::kMaxLevels);
    EXPECT_EQ(shape->colors->m_groupRecord->levels[TransformBlock::kMaxLevels - 1].blendMode, 3);
}

// On the GPU each node's own drawing blends with the innermost mode of its levels other
// than normal and layer: the children of a multiply sprite multiply, a screen child
// screens, a layer sibling draws normally.
TEST_F(RenderWalkTest, OnTheGpuANodeDrawsWithTheInnermostBlendModeAboveLayer)
{
    SObject* const root = list->root.value();
    SObject* const multiplied = node(root, 1, inside);
    multiplied->setBlendMode(render::kBlendMultiply);
    node(multiplied, 1, inside);
    node(multiplied, 2, inside)->setBlendMode(render::kBlendScreen);
    node(root, 2, inside)->setBlendMode(render::kBlendLayer);
    render::test::RecordingRenderInterface gpu;
    provider.gpu = &gpu;
    drawRoot();
    const std::vector<int32_t> modes = {0, render::kBlendMultiply, render::kBlendMultiply, render::kBlendScreen, 0};
    EXPECT_EQ(gpu.nodeBlendModes, modes);
    provider.gpu = nullptr;
}

TEST_F(RenderWalkTest, AnInvisibleNodeDrawsNothingOfItsOwnButItsChildrenAndIsMarkedDrawn)
{
    SObject* const faded = node(list->root.value(), 1, inside);
    auto* const child = node<RecordingNode>(faded, 1, inside);
    ColorTransform clear;
    clear.alphaMultiplier = 0;
    clear.flags = ColorTransform::kHasMultiply;
    faded->setColorTransform(clear);
    drawRoot();
    EXPECT_FALSE(added(faded));
    EXPECT_TRUE(faded->flags & kNodeDrawn);
    EXPECT_EQ(child->renders, 1) << "the children are walked";
    EXPECT_TRUE(child->flags & kNodeDrawn);
}

TEST_F(RenderWalkTest, AChildlessMaskAwayFromTheDirtyAreaSkipsExactlyTheSiblingsItClips)
{
    SObject* const root = list->root.value();
    SObject* const mask = node(root, 1, outside, 3);
    SObject* const second = node(root, 2, inside);
    SObject* const third = node(root, 3, inside);
    SObject* const fourth = node(root, 4, inside);
    drawRoot();
    EXPECT_FALSE(mask->flags & kNodeDrawn);
    EXPECT_FALSE(added(second));
    EXPECT_FALSE(added(third));
    ASSERT_TRUE(added(fourth));
    EXPECT_EQ(fourth->colors->m_clipParent, nullptr) << "drawn unclipped";
}

TEST_F(RenderWalkTest, NestedMasksCarryTheOuterClipColour)
{
    SObject* const root = list->root.value();
    SObject* const outer = node(root, 1, inside, 5);
    SObject* const inner = node(root, 2, inside, 4);
    SObject* const masked = node(root, 3, inside);
    SObject* const underOuter = node(root, 5, inside);
    SObject* const free = node(root, 6, inside);
    drawRoot();
    ASSERT_TRUE(added(outer));
    EXPECT_EQ(outer->colors->m_clipParent, reinterpret_cast<RColor*>(render::kClipChainEnd));
    ASSERT_TRUE(added(inner));
    EXPECT_EQ(inner->colors->m_clipParent, outer->colors);
    EXPECT_EQ(masked->colors->m_clipParent, inner->colors);
    EXPECT_EQ(underOuter->colors->m_clipParent, outer->colors);
    EXPECT_EQ(free->colors->m_clipParent, nullptr);
}

TEST_F(RenderWalkTest, AScriptedMaskIsNeverDrawnInPlace)
{
    SObject* const root = list->root.value();
    SObject* const masked = node(root, 1, inside);
    SObject* const mask = node(root, 2, inside);
    ASSERT_TRUE(masked->setMask(mask));
    // Pairing dropped both drawings.
    giveDrawing(masked, inside);
    giveDrawing(mask, inside);
    drawRoot();
    ASSERT_NE(mask->colors, nullptr);
    EXPECT_EQ(mask->colors->m_kind, RColor::kClip) << "its drawing became the clip colour";
    for (const render::REdge* edge = mask->edges; edge; edge = edge->next)
        EXPECT_EQ(edge->colour0, mask->colors);
    ASSERT_TRUE(added(masked));
    EXPECT_EQ(masked->colors->m_clipParent, mask->colors);
}

TEST_F(RenderWalkTest, BelowAScale9SpriteShapesGetTheRecordAndASpriteChildDoesNot)
{
    SObject* const sprite = node(list->root.value(), 1, inside);
    sprite->characterType = int32_t(CharacterType::Sprite);
    // A grid maps only under a positive scale.
    render::matrixIdentity(&sprite->matrix, render::MatrixForm::kFixed);
    // What the grid divides: the first child's character.
    auto* const content = static_cast<SCharacter*>(Gelmo::systemAlloc(sizeof(SCharacter), Gelmo::AllocFlags::Zero));
    content->init(CharacterType::Shape, 1, 2, nullptr);
    content->edgeBounds = {0, 400, 0, 400};
    content->bounds = content->edgeBounds;
    const SRECT grid{100, 300, 100, 300};
    sprite->setScale9Grid(grid);
    const CharacterType kinds[] = {CharacterType::Shape, CharacterType::MorphShape, CharacterType::Sprite};
    std::vector<RecordingNode*> children;
    for (CharacterType kind : kinds) {
        RecordingNode* const child = node<RecordingNode>(sprite, int32_t(children.size()) + 1, inside);
        child->characterType = int32_t(kind);
        children.push_back(child);
    }
    children[0]->character = content;
    drawRoot();
    for (int i : {0, 1}) {
        ASSERT_EQ(children[i]->builtWith.size(), 1u);
        ASSERT_NE(children[i]->builtWith[0], nullptr) << "child " << i;
        ASSERT_EQ(children[i]->builtGrids.size(), 1u);
        EXPECT_TRUE(render::rectNearlyEqual(children[i]->builtGrids[0], grid, 0)) << "child " << i;
    }
    EXPECT_EQ(children[2]->builtWith[0], nullptr);
    children[0]->character = nullptr;
    Gelmo::systemFree(content);
}

TEST_F(RenderWalkTest, StaticTextGlyphBitsAbovePlaybackAbortAndAFlatNodeFromSwf8BuildsNothing)
{
    struct Case {
        const char* what;
        uint8_t glyphBits;
        bool flat;
        bool aborts;
    };
    const Case cases[] = {
        {"32 glyph bits are read", 32, false, false},
        {"33 glyph bits are damaged data", 33, false, true},
        {"a node of no width reads nothing", 33, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player().life().m_playbackAborted = false;
        // A DefineText body: an identity matrix (no scale, skew or translation bits),
        // the glyph and advance bit counts, the end of the records.
        const uint8_t body[] = {0, c.glyphBits, 8, 0};
        SObject* const text = typed(CharacterType::Text);
        text->character->data = body;
        text->character->length = sizeof(body);
        text->character->tagCode = 11;
        text->characterType = int32_t(CharacterType::Text);
        text->setSurface(list->stageSurface);
        ScopedTransformBlock state;
        TransformBlock::copy(&state.block(), list->baseTransform);
        if (c.flat) {
            state->matrix._fixed.a = 0;
            state->matrix._fixed.b = 0;
        }
        text->buildEdges(state.block(), nullptr, false, false);
        EXPECT_EQ(player().life().m_playbackAborted, c.aborts);
        EXPECT_EQ(text->edges, nullptr);
        text->character->data = nullptr;
    }
    player().life().m_playbackAborted = false;
}

TEST_F(RenderWalkTest, A1To1BitmapAtScale4IsMovedOntoWholePixelsWhenItSnaps)
{
    struct Case {
        const char* what;
        uint8_t snapping;
        int32_t left;
        int32_t right;
    };
    // At 1:1 a 10-pixel bitmap is 40 grid units wide; its translation of 6 rounds to 8
    // when it snaps, else its rectangle's sides only move inwards onto whole pixels.
    const Case cases[] = {
        {"auto", BitmapDisplay::kSnapAuto, 8, 48},
        {"always", BitmapDisplay::kSnapAlways, 8, 48},
        {"never", BitmapDisplay::kSnapNever, 8, 44},
    };
    SBitmapCore bitmap;
    BitmapSeams seams;
    seams.shown.bitmap = &bitmap;
    player().displayObjectSeams().install(&seams);
    raster->setCanvas(&canvas, nullptr, 4, 10, false);
    list->stageSurface->scaleLevel = 4;
    SObject* const shown = typed(CharacterType::ScriptBitmap);
    shown->character->bounds = SRECT{0, 200, 0, 200};
    shown->characterType = int32_t(CharacterType::ScriptBitmap);
    shown->setSurface(list->stageSurface);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seams.shown.pixelSnapping = c.snapping;
        shown->releaseRenderCache();
        ScopedTransformBlock state;
        TransformBlock::setIdentity(&state.block(), render::MatrixForm::kFixed);
        render::matrixSetScaleFixed(0x10000 / 5, 0x10000 / 5, &state->matrix);
        state->matrix.tx = 6;
        state->matrix.ty = 6;
        shown->buildEdges(state.block(), nullptr, false, false);
        ASSERT_NE(shown->edges, nullptr);
        ASSERT_NE(shown->edges->next, nullptr);
        const int32_t a = shown->edges->x0;
        const int32_t b = shown->edges->next->x0;
        EXPECT_EQ(std::min(a, b), c.left);
        EXPECT_EQ(std::max(a, b), c.right);
        ASSERT_NE(shown->colors, nullptr);
        EXPECT_NE(shown->colors->m_kind, RColor::kClip) << "not a clip layer";
    }
    shown->releaseRenderCache();
}

// On the GPU a bitmap fills its bounds at once, at a pixel per 20 twips through the
// snapped matrix, and keeps no edges or colours: a second frame draws it the same way.
TEST_F(RenderWalkTest, OnTheGpuABitmapFillsItsBoundsAtOnceEveryFrameAndKeepsNoDrawing)
{
    SBitmapCore bitmap;
    BitmapSeams seams;
    seams.shown.bitmap = &bitmap;
    seams.shown.smoothing = true;
    seams.shown.pixelSnapping = BitmapDisplay::kSnapAlways;
    player().displayObjectSeams().install(&seams);
    render::test::RecordingRenderInterface gpu;
    provider.gpu = &gpu;
    raster->setCanvas(&canvas, nullptr, 4, 10, false);
    SObject* const shown = typed(CharacterType::ScriptBitmap);
    shown->character->bounds = SRECT{0, 200, 0, 200};
    shown->characterType = int32_t(CharacterType::ScriptBitmap);
    shown->setSurface(list->stageSurface);
    ScopedTransformBlock state;
    TransformBlock::setIdentity(&state.block(), render::MatrixForm::kFixed);
    render::matrixSetScaleFixed(0x10000 / 5, 0x10000 / 5, &state->matrix);
    state->matrix.tx = 6;
    state->matrix.ty = 6;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        gpu.reset();
        gpu.filledRects.clear();
        shown->buildEdges(state.block(), nullptr, false, false);
        EXPECT_EQ(shown->edges, nullptr);
        EXPECT_EQ(shown->colors, nullptr);
        ASSERT_EQ(gpu.prepared.size(), 1u);
        EXPECT_EQ(gpu.prepared[0].bitmap, &bitmap);
        EXPECT_TRUE(gpu.prepared[0].smooth);
        ASSERT_TRUE(gpu.prepared[0].matrix.has_value());
        EXPECT_EQ(gpu.prepared[0].matrix->tx, 8) << "snapped onto a whole pixel";
        EXPECT_EQ(gpu.prepared[0].matrix->ty, 8);
        const std::vector<std::array<float, 4>> bounds = {{0, 0, 200, 200}};
        EXPECT_EQ(gpu.filledRects, bounds);
    }
    provider.gpu = nullptr;
}

// ---- The pass ------------------------------------------------------------------------

TEST_F(RenderWalkTest, AnAllZeroBackgroundIsNotCleared)
{
    list->displayChanged = 0;
    list->invalidateRect(SRECT{0, 40, 0, 40});
    list->updateScreen();
    EXPECT_EQ(canvas.pixels[5 * kSize + 5], 0x12345678u) << "nothing drawn over the old pixels";
    EXPECT_EQ(list->stageSurface->dirtyCount, 0);

    const uint8_t blue[4] = {0, 0, 255, 255};
    std::memcpy(list->background, blue, 4);
    list->invalidateRect(SRECT{0, 40, 0, 40});
    list->updateScreen();
    EXPECT_EQ(canvas.pixels[5 * kSize + 5] & 0xffffffu, 0x0000ffu);
}

TEST_F(RenderWalkTest, TwoDirtyRectanglesDrawTheRootTwiceAndEmptyTheList)
{
    auto* child = node<RecordingNode>(list->root.value(), 1, SRECT{0, kSize, 0, kSize});
    list->displayChanged = 0;
    list->invalidateRect(SRECT{2, 6, 2, 6});
    list->invalidateRect(SRECT{50, 60, 50, 60});
    ASSERT_EQ(list->stageSurface->dirtyCount, 2);
    list->updateScreen();
    EXPECT_EQ(child->renders, 2);
    EXPECT_EQ(list->stageSurface->dirtyCount, 0);
    EXPECT_TRUE(render::rectIsEmpty(list->stageSurface->dirtyUnion));
    EXPECT_EQ(canvas.pixels[4 * kSize + 4] & 0xffffffu, 0x00ff00u) << "the child's green";
    EXPECT_EQ(canvas.pixels[30 * kSize + 30], 0x12345678u) << "between the rectangles nothing is painted";
}

TEST_F(RenderWalkTest, AnAbortStopsThePassAfterTheCurrentRectangle)
{
    auto* child = node<RecordingNode>(list->root.value(), 1, SRECT{0, kSize, 0, kSize});
    child->abortOnRender = true;
    list->displayChanged = 0;
    list->invalidateRect(SRECT{2, 6, 2, 6});
    list->invalidateRect(SRECT{50, 60, 50, 60});
    list->updateScreen();
    EXPECT_EQ(child->renders, 1);
    EXPECT_EQ(list->stageSurface->dirtyCount, 0);
    player().life().m_playbackAborted = false;
}

TEST_F(RenderWalkTest, AStageScaleChangeQueuesEachPreRenderedObjectOnce)
{
    PreRenderSeams seams;
    player().displayObjectSeams().install(&seams);
    SObject* const a = node(list->root.value(), 1, inside);
    SObject* const b = node(list->root.value(), 2, inside);
    list->queuePreRender(a);
    list->queuePreRender(b);
    ScopedTransformBlock pass;
    TransformBlock::setIdentity(&pass.block(), render::MatrixForm::kFixed);
    list->preRender(raster, pass.block());
    list->preRender(raster, pass.block());
    EXPECT_EQ(seams.counts[a], 1);
    EXPECT_EQ(seams.counts[b], 1);
    list->baseTransform.matrix._fixed.a *= 2;
    list->preRender(raster, pass.block());
    list->preRender(raster, pass.block());
    EXPECT_EQ(seams.counts[a], 2);
    EXPECT_EQ(seams.counts[b], 2);
    EXPECT_EQ(list->preRendered.length(), 2u);
}

// A decompressor whose frames go to a GPU video texture of 32 x 24.
class TexturedDecompressor : public test::TestDecompressor {
public:
    struct FrameTexture : render::Canvas, render::IGPUTextureInterface {
        FrameTexture()
            : Canvas(nullptr, 32, 24, 7, 0x1000)
        {
        }
        bool hasPixels() const override { return true; }
        bool bindTexture(render::IGPURenderInterface*, int32_t, int32_t) override { return true; }
        void unbindTexture(render::IGPURenderInterface*, int32_t) override {}
        void releaseTexture(render::IGPURenderInterface*, bool) override {}
        int32_t getTextureWidth() const override { return 32; }
        int32_t getTextureHeight() const override { return 24; }
        uint32_t getTextureFlags(render::IGPURenderInterface*) const override { return 0; }
    };
    explicit TexturedDecompressor(bool textured)
    {
        if (textured)
            m_videoTexture = std::make_unique<FrameTexture>();
    }
    render::IGPUTextureInterface* texture() const { return dynamic_cast<FrameTexture*>(m_videoTexture.get()); }
};

TEST_F(RenderWalkTest, AVideoNodeDrawsItsGpuVideoTextureOverItsBounds)
{
    const struct Case {
        const char* what;
        bool gpu;
        bool decompressor;
        bool textured;
        bool drawn;
    } cases[] = {
        {"software: the frame bitmap is the build's", false, true, true, false},
        {"GPU without a decompressor", true, false, false, false},
        {"GPU, frames converted into the bitmap", true, true, false, false},
        {"GPU with a video texture", true, true, true, true},
    };
    auto* const video = static_cast<SCharacter*>(Gelmo::systemAlloc(sizeof(SCharacter), Gelmo::AllocFlags::Zero));
    video->init(CharacterType::Video, 1, 3, nullptr);
    video->bounds = {0, 640, 0, 480};
    render::test::RecordingRenderInterface gpu;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SObject* const shown = node(list->root.value(), 1, inside);
        shown->characterType = int32_t(CharacterType::Video);
        shown->character = video;
        render::matrixIdentity(&shown->matrix, render::MatrixForm::kFixed);
        ColorTransform half;
        half.flags = ColorTransform::kHasMultiply;
        half.alphaMultiplier = 128;
        shown->setColorTransform(half);
        auto* const decompressor = new TexturedDecompressor(c.textured);
        decompressor->addRef();
        if (c.decompressor)
            shown->storeVideoDecompressor(decompressor);
        provider.gpu = c.gpu ? &gpu : nullptr;
        gpu.reset();

        drawRoot();
        ASSERT_EQ(gpu.prepared.size(), c.drawn ? 1u : 0u);
        ASSERT_EQ(gpu.filledRects.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            const auto& drawn = gpu.prepared[0];
            EXPECT_EQ(drawn.bitmap, decompressor->texture());
            // The frame's rows top-down over the bounds, 20 twips a pixel.
            const render::GPUMatrix& m = drawn.bitmapMatrix;
            EXPECT_FLOAT_EQ(m.a, 20);
            EXPECT_FLOAT_EQ(m.d, 20);
            EXPECT_FLOAT_EQ(m.b + m.c + m.tx + m.ty, 0);
            EXPECT_EQ(gpu.filledRects[0], (std::array<float, 4>{0, 0, 640, 480}));
            ASSERT_TRUE(drawn.matrix.has_value());
            EXPECT_EQ(drawn.colorTransform.alphaMultiplier, 128) << "the node's colour transform";
        }
        shown->storeVideoDecompressor(nullptr);
        // Its edges go back to the player's allocator before the node leaves the list.
        shown->releaseRenderCache();
        list->root.value()->firstChild = nullptr;
        decompressor->release();
    }
    provider.gpu = nullptr;
    Gelmo::systemFree(video);
}

} // namespace
} // namespace vello
