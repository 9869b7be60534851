// The scale-9 records of placed sprites with a DefineScalingGrid: where the grid's zones
// carry the content under the sprite's scale, when a node gets no record, and which
// children draw through their parent's.
#include "player/movie/tests/TimelineFixture.h"
#include "player/display/tests/StaticTextMovie.h"

#include "player/display/Scale9Map.h"
#include "player/display/TransformBlock.h"

#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

// A 100 x 60 panel (twips 0-2000, 0-1200) whose grid lies 10 pixels in from each side,
// placed at several scales; the plain panel's grid touches its left edge.
constexpr const char* kPanels = R"(movie version=10 width=400 height=300 rate=24
shape frame
  fill solid #203080
  rect 0 0 100 60
end
shape centre
  fill solid #c0d0f0
  rect 10 10 80 40
end
edittext label width=30 height=20 color=#000000 text="Hi"
sprite panel
  place frame depth=1
  place centre depth=2 x=0 y=0
  place label depth=3 x=35 y=20
  frame
end
scalinggrid panel 10 10 80 40
sprite plain
  place frame depth=1
  frame
end
scalinggrid plain 0 10 90 40
place panel depth=1 name=natural x=10 y=10
place panel depth=2 name=wide x=10 y=90 sx=3 sy=1.5
place panel depth=3 name=narrow x=340 y=10 sx=0.1
place panel depth=4 name=turned x=200 y=190 rotate=10
place plain depth=5 name=plain x=10 y=200 sx=2
place panel depth=6 name=mirrored x=300 y=100 sx=-1
frame
)";

class Scale9GridTest : public test::TimelineFixture {
protected:
    Scale9GridTest()
    {
        ScriptPlayer* const movie = load(swfgen::movieFromDescription(kPanels, {}).build());
        EXPECT_EQ(movie->buildFrame(0), 0);
        m_root = rootOf(movie);
        TransformBlock::setIdentity(&m_stage, render::MatrixForm::kFloat);
    }
    ~Scale9GridTest() override { TransformBlock::release(&m_stage); }

    SObject* at(int32_t depth) const { return test::childAtDepth(m_root, depth); }
    // Where the record of the panel at `depth` carries a point of its content.
    render::SPOINT mapped(const Scale9Map& record, int32_t x, int32_t y)
    {
        render::SPOINT out;
        record.mapPoint({x, y}, &out);
        return out;
    }

    SObject* m_root = nullptr;
    TransformBlock m_stage;
};

TEST_F(Scale9GridTest, TheCornersKeepTheirSizeAndShrinkInProportionBelowTheMargins)
{
    struct Case {
        const char* what;
        int32_t depth;
        // Content points and where they go: the content's corner, the grid's corners,
        // the far corner of the content.
        render::SPOINT corner;
        render::SPOINT gridLow;
        render::SPOINT gridHigh;
        render::SPOINT far;
    };
    const Case cases[] = {
        {"at its own size every zone is the node's matrix", 1, {200, 200}, {400, 400}, {2000, 1200}, {2200, 1400}},
        {"stretched, the margins keep their 200 twips", 2, {200, 1800}, {400, 2000}, {6000, 3400}, {6200, 3600}},
        // 200 twips wide for 400 twips of margins: each shrinks to about half.
        {"shrunk below its margins, the corners halve", 3, {6800, 200}, {6900, 400}, {6900, 1200}, {7000, 1400}},
    };
    for (const Case& c : cases) {
        SObject* const panel = at(c.depth);
        ASSERT_NE(panel, nullptr) << c.what;
        Scale9Map record;
        const Scale9Map* const built = panel->scale9For(m_stage, &record, nullptr);
        ASSERT_EQ(built, &record) << c.what;
        EXPECT_TRUE(render::rectNearlyEqual(record.grid, SRECT{200, 1800, 200, 1000}, 0)) << c.what;
        const render::SPOINT corner = mapped(record, 0, 0);
        const render::SPOINT gridLow = mapped(record, 200, 200);
        const render::SPOINT gridHigh = mapped(record, 1800, 1000);
        const render::SPOINT far = mapped(record, 2000, 1200);
        EXPECT_EQ(corner.x, c.corner.x) << c.what;
        EXPECT_EQ(corner.y, c.corner.y) << c.what;
        EXPECT_NEAR(gridLow.x, c.gridLow.x, 1) << c.what;
        EXPECT_NEAR(gridLow.y, c.gridLow.y, 1) << c.what;
        EXPECT_NEAR(gridHigh.x, c.gridHigh.x, 1) << c.what;
        EXPECT_NEAR(gridHigh.y, c.gridHigh.y, 1) << c.what;
        EXPECT_EQ(far.x, c.far.x) << c.what;
        EXPECT_EQ(far.y, c.far.y) << c.what;
    }
}

TEST_F(Scale9GridTest, NoRecordForATurnedOrMirroredNodeOrAGridOnTheContentsEdge)
{
    const struct {
        const char* what;
        int32_t depth;
    } cases[] = {{"a turned node draws unmapped", 4}, {"a grid touching the content's edge", 5}, {"a mirrored node", 6}};
    for (const auto& c : cases) {
        SObject* const node = at(c.depth);
        ASSERT_NE(node, nullptr) << c.what;
        EXPECT_FALSE(render::rectIsEmpty(node->attr().scale9Grid)) << c.what << ": the grid is read at placement";
        Scale9Map record;
        EXPECT_EQ(node->scale9For(m_stage, &record, nullptr), nullptr) << c.what;
    }
    SRECT grid;
    SObject::readScalingGrid(at(5)->character, &grid);
    EXPECT_TRUE(render::rectNearlyEqual(grid, SRECT{0, 1800, 200, 1000}, 0));
    SObject::readScalingGrid(at(5)->firstChild->character, &grid);
    EXPECT_TRUE(render::rectIsEmpty(grid)) << "a character without a grid";
}

TEST_F(Scale9GridTest, ShapesBelowTheSpriteMapThroughItsRecordAndATextFieldDoesNot)
{
    SObject* const panel = at(2);
    Scale9Map record;
    ASSERT_NE(panel->scale9For(m_stage, &record, nullptr), nullptr);
    ScopedTransformBlock inside;
    TransformBlock::copy(&inside.block(), m_stage);
    inside->matrix = panel->matrix;
    SObject* const frame = panel->firstChild.value();
    SObject* const centre = frame->nextSibling.value();
    SObject* const label = centre->nextSibling.value();
    ASSERT_EQ(label->characterType, int32_t(CharacterType::EditText));
    centre->matrix.tx = 100;
    centre->matrix.ty = 100;
    Scale9Map carried;
    ASSERT_EQ(centre->scale9For(inside.block(), &carried, &record), &carried);
    // The shape's own matrix comes first: its point (100, 100) is the panel's (200, 200).
    const render::SPOINT point = mapped(carried, 100, 100);
    EXPECT_NEAR(point.x, 400, 1);
    EXPECT_NEAR(point.y, 2000, 1);
    Scale9Map none;
    EXPECT_EQ(label->scale9For(inside.block(), &none, &record), nullptr);
}

} // namespace
} // namespace vello
