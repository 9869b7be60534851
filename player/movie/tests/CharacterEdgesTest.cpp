// A node's edges over a movie's characters: a static text's records walked over the
// movie's font, each glyph's outline drawn by the shape reader in the record's colour, a
// clip layer's glyphs cutting one clip colour; a shape's edges as the point test meets
// them.
#include "player/movie/tests/TimelineFixture.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/StaticTextGlyphs.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"

#include "player/movie/GlyphShapes.h"
#include "render/gpu/GPUCache.h"
#include "render/gpu/tests/LoggingShapeBuilder.h"
#include "render/gpu/tests/RecordingRenderInterface.h"
#include "render/gpu/triangulation/TriangulationMorphShape.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

namespace vello {
namespace {

namespace tags = swfgen::tags;

class CharacterEdgesTest : public test::TimelineFixture {
protected:
    ~CharacterEdgesTest() override
    {
        // The nodes' edges and colours go back to the player's allocators and caches
        // before the player goes.
        for (SObject* node : m_drawn)
            node->releaseRenderCache();
        for (DisplayList* drawn : m_lists)
            drawn->dropRenderCaches();
    }

    // A font of one glyph, a 512-unit square of its 1024-unit em (with a layout of
    // ascent 800 and descent 200 when asked), and a text at 1024 twips high in red whose
    // first glyph names the glyph count (one past the last).
    SObject* textNode(bool withLayout = false)
    {
        tags::Font font;
        font.name = "Square";
        if (withLayout) {
            font.ascent = 800;
            font.descent = 200;
        }
        tags::Glyph square;
        swfgen::StyleChange start;
        start.moveTo = std::make_pair(0, -512);
        start.fill1 = 1;
        square.outline = {start, swfgen::StraightEdge{512, 0}, swfgen::StraightEdge{0, 512},
                          swfgen::StraightEdge{-512, 0}, swfgen::StraightEdge{0, -512}};
        square.code = 'a';
        square.advance = 600;
        font.glyphs = {square};
        swfgen::TextRecord record;
        record.fontId = 1;
        record.textHeight = 1024;
        record.color = swfgen::Rgba{255, 0, 0, 255};
        record.xOffset = 0;
        record.yOffset = 1000;
        record.glyphs = {{1, 4000}, {0, 600}};
        swfgen::Movie movie;
        movie.version = 10;
        movie.timeline.add(tags::defineFont2(1, font, false));
        movie.timeline.add(tags::defineText(2, swfgen::Rect{0, 2000, 0, 2000}, swfgen::Matrix{}, {record}, false));
        movie.timeline.showFrame();
        ScriptPlayer* loaded = load(movie.build());
        while (loaded->doTag() == 0) {
        }
        SCharacter* const text = loaded->findCharacter(2);
        EXPECT_NE(text, nullptr);
        list = loaded->display;
        list->player = &player();
        return nodeOf(text);
    }
    // A visible node of `character` on the list's stage surface.
    SObject* nodeOf(SCharacter* character)
    {
        auto* node = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
        node->setCharacter(character);
        node->flags |= kNodeVisible;
        node->setSurface(list->stageSurface);
        return node;
    }
    void build(SObject* node)
    {
        m_drawn.push_back(node);
        node->releaseRenderCache();
        ScopedTransformBlock state;
        TransformBlock::setIdentity(&state.block(), render::MatrixForm::kFixed);
        node->buildEdges(state.block(), nullptr, false, false);
    }

    DisplayList* list = nullptr;
    // What the test drew: nodes and the trees of lists.
    std::vector<SObject*> m_drawn;
    std::vector<DisplayList*> m_lists;
};

TEST_F(CharacterEdgesTest, AGlyphIndexAtTheGlyphCountIsSkippedWithoutAdvancing)
{
    SObject* const node = textNode();
    build(node);
    ASSERT_NE(node->edges, nullptr);
    int32_t xmin = INT_MAX;
    int32_t xmax = INT_MIN;
    for (const render::REdge* edge = node->edges; edge; edge = edge->next) {
        xmin = std::min<int32_t>({xmin, edge->x0, edge->x2});
        xmax = std::max<int32_t>({xmax, edge->x0, edge->x2});
        ASSERT_NE(edge->colour0, nullptr);
        EXPECT_EQ(edge->colour0->m_kind, render::RColor::kSolid);
    }
    // The one glyph drawn stands where the pen started.
    EXPECT_EQ(xmin, 0);
    EXPECT_EQ(xmax, 512);
    EXPECT_FALSE(player().life().m_playbackAborted);
}

TEST_F(CharacterEdgesTest, AClipLayerTextBecomesOneClipColour)
{
    SObject* const node = textNode();
    node->setClipDepth(5);
    build(node);
    ASSERT_NE(node->colors, nullptr);
    EXPECT_EQ(node->colors->m_kind, render::RColor::kClip);
    EXPECT_EQ(node->colors->m_link, nullptr) << "no text colour beside it";
    ASSERT_NE(node->edges, nullptr);
    for (const render::REdge* edge = node->edges; edge; edge = edge->next)
        EXPECT_EQ(edge->colour0, node->colors);
}

// A node's edges built for measuring are what the display list's point test meets: a
// circle of radius 1000 twips, in a sprite, is found at its centre and not at a corner
// of its bounds.
TEST_F(CharacterEdgesTest, APointTestMeetsACircleItsEdgesDrawAndNotTheCornerOfItsBounds)
{
    swfgen::Shape circle;
    circle.fills = {swfgen::SolidFill{{0, 0, 255, 255}}};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(1000, 0);
    start.fill1 = 1;
    // Eight quadratic arcs round the centre (0, 0): control points at 1000 / cos(22.5 deg).
    circle.records = {start,
                      swfgen::CurvedEdge{0, 414, -293, 293},
                      swfgen::CurvedEdge{-293, 293, -414, 0},
                      swfgen::CurvedEdge{-414, 0, -293, -293},
                      swfgen::CurvedEdge{-293, -293, 0, -414},
                      swfgen::CurvedEdge{0, -414, 293, -293},
                      swfgen::CurvedEdge{293, -293, 414, 0},
                      swfgen::CurvedEdge{414, 0, 293, 293},
                      swfgen::CurvedEdge{293, 293, 0, 414}};
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(tags::defineShape(1, circle, swfgen::ShapeVersion::Shape3));
    swfgen::Matrix at;
    at.translateX = 2000;
    at.translateY = 2000;
    movie.timeline.add(tags::defineSprite(2, 1, {tags::placeObject(1, 1, swfgen::Matrix{}), tags::showFrame()}));
    movie.timeline.add(tags::placeObject(2, 1, at));
    movie.timeline.showFrame();
    ScriptPlayer* loaded = load(movie.build());
    ASSERT_EQ(loaded->buildFrame(0), 0);
    DisplayList* const stage = loaded->display;
    stage->player = &player();
    m_lists.push_back(stage);
    SObject* const sprite = rootOf(loaded)->firstChild.value();
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->firstChild.value(), nullptr);
    EXPECT_EQ(stage->objectUnderPoint(render::SPOINT{2000, 2000}), sprite->firstChild.value());
    EXPECT_EQ(stage->objectUnderPoint(render::SPOINT{2000 + 950, 2000 + 950}), nullptr) << "inside the bounds, outside the circle";
    EXPECT_EQ(stage->objectUnderPoint(render::SPOINT{2000 + 600, 2000 + 600}), sprite->firstChild.value());
}

// With a GPU a shape or morph shape draws its cached list of the mask state: read once,
// a second list while a mask is drawn, read again after the cache evicted it, and gone
// from the cache with its character. No software edges are built.
TEST_F(CharacterEdgesTest, ShapesDrawTheirCachedListsThroughTheGpu)
{
    swfgen::Shape square;
    square.fills = {swfgen::SolidFill{{0, 0, 255, 255}}};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill1 = 1;
    square.records = {start, swfgen::StraightEdge{400, 0}, swfgen::StraightEdge{0, 400},
                      swfgen::StraightEdge{-400, 0}, swfgen::StraightEdge{0, -400}};
    tags::MorphShape morph;
    morph.fills = {{swfgen::SolidFill{{255, 0, 0, 255}}, swfgen::SolidFill{{0, 0, 255, 255}}}};
    morph.startEdges = {start, swfgen::StraightEdge{200, 0}, swfgen::StraightEdge{0, 200},
                        swfgen::StraightEdge{-200, 0}, swfgen::StraightEdge{0, -200}};
    swfgen::StyleChange endStart;
    endStart.moveTo = std::make_pair(0, 0);
    morph.endEdges = {endStart, swfgen::StraightEdge{400, 0}, swfgen::StraightEdge{0, 400},
                      swfgen::StraightEdge{-400, 0}, swfgen::StraightEdge{0, -400}};
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(tags::defineShape(1, square, swfgen::ShapeVersion::Shape3));
    movie.timeline.add(tags::defineMorphShape(2, morph, false));
    movie.timeline.showFrame();
    ScriptPlayer* loaded = load(movie.build());
    while (loaded->doTag() == 0) {
    }
    list = loaded->display;
    list->player = &player();

    render::test::LoggingShapeBuilder builder;
    render::Triangulation::TriangulationMorphShapeBuilder morphBuilder;
    morphBuilder.setShapeBuilder(&builder.real);
    render::GPUCache cache;
    render::test::RecordingRenderInterface gpu;
    gpu.shapeBuilder = &builder;
    gpu.morphShapeBuilder = &morphBuilder;
    gpu.gpuCache = &cache;
    struct Provider : CanvasProvider {
        render::Canvas* canvas() override { return nullptr; }
        render::IGPURenderInterface* renderInterface() override { return gpu; }
        render::IGPURenderInterface* gpu = nullptr;
    } provider;
    provider.gpu = &gpu;
    list->setCanvasProvider(&provider);

    SCharacter* const shape = loaded->findCharacter(1);
    ASSERT_NE(shape, nullptr);
    SObject* const node = nodeOf(shape);
    const auto begins = [&builder] { return std::count(builder.log.begin(), builder.log.end(), "begin 1 0"); };

    build(node);
    render::GPUShapeList* const first = shape->area.shape.gpuLists[0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.head, first);
    EXPECT_EQ(node->edges, nullptr) << "no software edges";
    const size_t draws = gpu.calls.size();
    EXPECT_GT(draws, 0u);
    build(node);
    EXPECT_EQ(shape->area.shape.gpuLists[0], first);
    EXPECT_EQ(begins(), 1) << "read once";
    EXPECT_EQ(gpu.calls.size(), 2 * draws);

    gpu.drawingMask = true;
    build(node);
    EXPECT_NE(shape->area.shape.gpuLists[1], nullptr);
    EXPECT_NE(shape->area.shape.gpuLists[1], first);
    EXPECT_EQ(begins(), 2);
    gpu.drawingMask = false;

    cache.clear();
    EXPECT_EQ(shape->area.shape.gpuLists[0], nullptr);
    EXPECT_EQ(shape->area.shape.gpuLists[1], nullptr);
    build(node);
    EXPECT_NE(shape->area.shape.gpuLists[0], nullptr);
    EXPECT_EQ(begins(), 3) << "an evicted list is read again";
    shape->releaseGpuShapeLists();
    EXPECT_EQ(shape->area.shape.gpuLists[0], nullptr);
    EXPECT_EQ(cache.head, nullptr);
    EXPECT_EQ(cache.totalBytes, 0u);

    SCharacter* const morphing = loaded->findCharacter(2);
    ASSERT_NE(morphing, nullptr);
    build(nodeOf(morphing));
    EXPECT_NE(morphing->area.morph.gpuLists[0], nullptr);
    EXPECT_EQ(cache.head, morphing->area.morph.gpuLists[0]);
    morphing->releaseGpuShapeLists();
    EXPECT_EQ(cache.head, nullptr);
    list->setCanvasProvider(nullptr);
}

// With a GPU a static text's glyph draws its outline, read once into the font's table of
// shapes in the GPU cache, with a solid fill of the record's colour; an evicted glyph
// leaves the table and is read again, and a released font takes its glyphs out of the
// cache. No software edges are built.
TEST_F(CharacterEdgesTest, StaticTextGlyphsDrawTheirCachedOutlinesThroughTheGpu)
{
    SObject* const node = textNode();
    render::test::LoggingShapeBuilder builder;
    render::GPUCache cache;
    render::test::RecordingRenderInterface gpu;
    gpu.shapeBuilder = &builder;
    gpu.gpuCache = &cache;
    struct Provider : CanvasProvider {
        render::Canvas* canvas() override { return nullptr; }
        render::IGPURenderInterface* renderInterface() override { return gpu; }
        render::IGPURenderInterface* gpu = nullptr;
    } provider;
    provider.gpu = &gpu;
    list->setCanvasProvider(&provider);
    SCharacter* const font = node->character->movie ? static_cast<ScriptPlayer*>(node->character->movie)->findCharacter(1)
                                                    : nullptr;
    ASSERT_NE(font, nullptr);
    const auto begins = [&builder] {
        return std::count_if(builder.log.begin(), builder.log.end(),
                             [](const std::string& line) { return line.rfind("begin ", 0) == 0; });
    };

    build(node);
    EXPECT_EQ(node->edges, nullptr) << "no software edges";
    ASSERT_NE(font->area.font.glyphShapes.get(), nullptr);
    EXPECT_EQ(font->area.font.glyphShapes->numItems(), 1);
    ASSERT_NE(cache.head, nullptr);
    EXPECT_EQ(cache.head->evictContext, font);
    ASSERT_FALSE(gpu.prepared.empty());
    EXPECT_EQ(gpu.prepared.back().solidColor, 0xFFFF0000u) << "the record's red";
    const size_t draws = gpu.calls.size();
    EXPECT_GT(draws, 0u);
    build(node);
    EXPECT_EQ(begins(), 1) << "read once";
    EXPECT_EQ(gpu.calls.size(), 2 * draws);

    cache.clear();
    EXPECT_EQ(font->area.font.glyphShapes->numItems(), 0) << "the evicted glyph left the table";
    build(node);
    EXPECT_EQ(begins(), 2) << "an evicted glyph is read again";
    releaseGlyphShapes(font);
    EXPECT_EQ(font->area.font.glyphShapes.get(), nullptr);
    EXPECT_EQ(cache.head, nullptr);
    EXPECT_EQ(cache.totalBytes, 0u);
    list->setCanvasProvider(nullptr);
}

// A selected glyph's highlight on the GPU: its box grown by the selection margin, filled
// in the selection's colour through the glyph's matrix before any glyph is drawn, as the
// software path paints it under the text. The glyph index past the font has no box.
TEST_F(CharacterEdgesTest, OnTheGpuASelectedGlyphsHighlightIsFilledBeforeTheGlyphs)
{
    SObject* const node = textNode(true);
    node->setTextSelectionRange(2, 0, 1, true);
    render::test::LoggingShapeBuilder builder;
    render::GPUCache cache;
    render::test::RecordingRenderInterface gpu;
    gpu.shapeBuilder = &builder;
    gpu.gpuCache = &cache;
    struct Provider : CanvasProvider {
        render::Canvas* canvas() override { return nullptr; }
        render::IGPURenderInterface* renderInterface() override { return gpu; }
        render::IGPURenderInterface* gpu = nullptr;
    } provider;
    provider.gpu = &gpu;
    list->setCanvasProvider(&provider);
    SCharacter* const font = static_cast<ScriptPlayer*>(node->character->movie)->findCharacter(1);
    ASSERT_NE(font, nullptr);

    build(node);
    ASSERT_EQ(gpu.filledRects.size(), 1u) << "one glyph with a box";
    SRECT box;
    ASSERT_TRUE(SObject::glyphBox(font, 0, &box));
    const auto& filled = gpu.filledRects[0];
    EXPECT_EQ(filled[0], float(box.xmin - kSelectionMargin));
    EXPECT_EQ(filled[1], float(box.ymin - kSelectionMargin));
    EXPECT_EQ(filled[2], float(box.xmax + kSelectionMargin));
    EXPECT_EQ(filled[3], float(box.ymax + kSelectionMargin));
    ASSERT_GE(gpu.prepared.size(), 2u);
    EXPECT_EQ(gpu.prepared[0].solidColor, 0xFFFFFF00u) << "the selection's yellow, first";
    ASSERT_TRUE(gpu.prepared[0].matrix.has_value());
    EXPECT_EQ(gpu.prepared[0].matrix->tx, 0) << "the glyph drawn at the pen's start";
    EXPECT_EQ(gpu.prepared[0].matrix->ty, 1000);
    EXPECT_EQ(gpu.prepared.back().solidColor, 0xFFFF0000u) << "the glyph in the record's red, after it";

    node->freeTextSelection();
    gpu.reset();
    build(node);
    EXPECT_TRUE(gpu.filledRects.empty()) << "nothing selected, no highlight";
    releaseGlyphShapes(font);
    list->setCanvasProvider(nullptr);
}

} // namespace
} // namespace vello
