// A static text node's edges: its records walked over a movie's font, each glyph's
// outline drawn by the shape reader in the record's colour, and a clip layer's glyphs
// cutting one clip colour.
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

namespace vello {
namespace {

namespace tags = swfgen::tags;

class StaticTextEdgesTest : public test::TimelineFixture {
protected:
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
        node->releaseRenderCache();
        ScopedTransformBlock state;
        TransformBlock::setIdentity(&state.block(), render::MatrixForm::kFixed);
        node->buildEdges(state.block(), nullptr, false, false);
    }

    DisplayList* list = nullptr;
};

TEST_F(StaticTextEdgesTest, AGlyphIndexAtTheGlyphCountIsSkippedWithoutAdvancing)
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

TEST_F(StaticTextEdgesTest, AClipLayerTextBecomesOneClipColour)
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

} // namespace
} // namespace vello
