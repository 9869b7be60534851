// A node's edges over a movie's characters: a static text's records walked over the
// movie's font, each glyph's outline drawn by the shape reader in the record's colour, a
// clip layer's glyphs cutting one clip colour; a shape's edges as the point test meets
// them.
#include "player/movie/tests/TimelineFixture.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"

#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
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

    // A font of one glyph, a 512-unit square of its 1024-unit em, and a text at 1024
    // twips high in red whose first glyph names the glyph count (one past the last).
    SObject* textNode()
    {
        tags::Font font;
        font.name = "Square";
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
        auto* node = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
        node->setCharacter(text);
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

} // namespace
} // namespace vello
