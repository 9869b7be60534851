// The node's script geometry: width, height, scales and rotation rebuilt into the
// matrix, the bounds in the parent's space, the device bounds of strokes and the scale-9
// mapping of float points.

#include "player/display/DisplayList.h"
#include "player/display/NodeStandIns.h"
#include "CountingTextEngine.h"
#include "player/display/SObject.h"
#include "player/display/Scale9Map.h"
#include "player/display/Surface.h"
#include "player/movie/ScriptPlayer.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vello {
namespace {

class NodeGeometryTest : public test::DisplayTest {
protected:
    NodeGeometryTest() { list = DisplayList::create(nullptr, gc()); }
    ~NodeGeometryTest() override { delete list; }

    // A node of `type` whose character covers `bounds` (twips, strokes and edges alike),
    // drawing into the stage surface.
    SObject* shown(CharacterType type, const SRECT& bounds, int version = 10)
    {
        SObject* node = typed(type);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player());
        movie->swfVersion = version;
        node->character->movie = movie;
        node->character->bounds = bounds;
        node->character->edgeBounds = bounds;
        node->setSurface(list->stageSurface);
        node->refreshTransformCache();
        return node;
    }

    DisplayList* list;
};

// 40 by 20 pixels.
constexpr SRECT kShape{0, 800, 0, 400};

TEST_F(NodeGeometryTest, GeometryPropertiesRebuildTheMatrixFromTheCache)
{
    struct Step {
        int32_t code;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double xScale, yScale, rotation;
        // The matrix's a and d afterwards.
        double a, d;
    } cases[] = {
        {"width 100 on 40 by 20", {{SObject::kWidthProperty, 100}}, 250, 100, 0, 2.5, 1},
        {"height 5 on 40 by 20", {{SObject::kHeightProperty, 5}}, 100, 25, 0, 1, 0.25},
        {"width 0 keeps the rotation",
         {{SObject::kRotationProperty, 30}, {SObject::kWidthProperty, 0}},
         0,
         100,
         30,
         0,
         std::cos(30 * M_PI / 180)},
        {"x scale 50", {{SObject::kXScaleProperty, 50}}, 50, 100, 0, 0.5, 1},
        {"a quarter turn", {{SObject::kRotationProperty, 90}}, 100, 100, 90, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SObject* node = shown(CharacterType::Shape, kShape);
        for (const Step& step : c.steps)
            node->setGeometryProperty(step.code, step.value);
        EXPECT_NEAR(node->xScale, c.xScale, 1e-6);
        EXPECT_NEAR(node->yScale, c.yScale, 1e-6);
        EXPECT_NEAR(node->rotation, c.rotation, 1e-6);
        EXPECT_NEAR(render::matrixGetA(node->matrix), c.a, 1e-4);
        EXPECT_NEAR(render::matrixGetD(node->matrix), c.d, 1e-4);
    }
}

TEST_F(NodeGeometryTest, AChangedWidthMarksTheNodeAndAnUnchangedOneDoesNot)
{
    SObject* node = shown(CharacterType::Shape, kShape);
    node->flags = 0;
    node->setGeometryProperty(SObject::kWidthProperty, 40);
    EXPECT_FALSE(node->flags & kNodeChanged);
    node->setGeometryProperty(SObject::kWidthProperty, 80);
    EXPECT_TRUE(node->flags & kNodeChanged);
}

TEST_F(NodeGeometryTest, AnEditTextsWidthIsItsFieldsSizeNotItsMatrix)
{
    SObject* field = shown(CharacterType::EditText, {0, 0, 0, 0});
    auto* engine = test::CountingTextEngine::linkedTo(field);
    engine->m_bounds = {100, 900, 40, 440};
    const MATRIX before = field->matrix;
    field->flags = 0;
    field->setGeometryProperty(SObject::kWidthProperty, 12.99);
    field->setGeometryProperty(SObject::kHeightProperty, 3);
    EXPECT_EQ(engine->m_bounds.xmax, 100 + 259) << "left edge + the width in twips, truncated";
    EXPECT_EQ(engine->m_bounds.ymax, 40 + 60);
    EXPECT_EQ(engine->boundsNotices, 2u);
    EXPECT_TRUE(field->flags & kNodeChanged);
    EXPECT_EQ(std::memcmp(&field->matrix, &before, sizeof before), 0) << "the matrix stays";
    field->setTextEditor(nullptr);
}

TEST_F(NodeGeometryTest, ScalesOutsideTheIntegerRangeSaturate)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double value;
        double a;
    } cases[] = {
        {"infinite", inf, 32768.0},
        {"minus infinite", -inf, -32768.0},
        {"NaN counts as 0", nan, 0},
        {"too large for 16.16", 1e12, 32768.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SObject* node = shown(CharacterType::Shape, kShape);
        node->setGeometryProperty(SObject::kXScaleProperty, c.value);
        EXPECT_NEAR(render::matrixGetA(node->matrix), c.a, 0.01);
    }
}

TEST_F(NodeGeometryTest, BoundsUniteTheChildrenInTheParentsOrTheStagesSpace)
{
    SObject* root = list->root.value();
    SObject* parent = shown(CharacterType::Sprite, {0, 0, 0, 0});
    render::rectSetEmpty(&parent->character->bounds);
    render::rectSetEmpty(&parent->character->edgeBounds);
    adopt(root, parent);
    render::matrixSetScaleFixed(0x20000, 0x20000, &parent->matrix);
    parent->matrix.tx = 1000;
    SObject* child = shown(CharacterType::Shape, kShape);
    adopt(parent, child);
    child->matrix.tx = 200;

    SRECT local;
    parent->computeBounds(&local, false, false);
    EXPECT_EQ(local.xmin, 1000 + 400);
    EXPECT_EQ(local.xmax, 1000 + 2000);
    EXPECT_EQ(local.ymax, 800);

    SRECT stage;
    child->computeBounds(&stage, true, false);
    EXPECT_EQ(stage.xmin, 1000 + 400) << "through the parent's matrix";
    EXPECT_EQ(stage.xmax, 1000 + 2000);

    coreplayer::Surface* const cache = DisplayList::ensureCacheSurface(&player(), parent);
    cache->settings.flags |= coreplayer::Surface::kScrollRect;
    cache->settings.scrollWidth = 100;
    cache->settings.scrollHeight = 60;
    SRECT scrolled;
    parent->computeBounds(&scrolled, false, false);
    EXPECT_EQ(scrolled.xmin, 1000);
    EXPECT_EQ(scrolled.xmax, 1000 + 200) << "the scroll rectangle bounds the subtree";
    EXPECT_EQ(scrolled.ymax, 120);
}

MATRIX fixedScale(int32_t s)
{
    MATRIX m;
    render::matrixSetScaleFixed(s, s, &m);
    return m;
}

MATRIX turned45()
{
    MATRIX m;
    render::matrixIdentity(&m, render::MatrixForm::kFloat);
    const float h = float(std::sqrt(0.5));
    m._fp = {h, h, -h, h};
    return m;
}

TEST_F(NodeGeometryTest, StrokeDeviceBoundsGrowTheMappedEdgesByTheStrokeMargin)
{
    // Edges 0..2000 x 0..1000 with strokes 100 twips out on every side.
    constexpr SRECT kEdges{0, 2000, 0, 1000};
    constexpr SRECT kStrokes{-100, 2100, -100, 1100};
    struct Case {
        const char* name;
        MATRIX matrix;
        uint8_t strokeFlags;
        int versionInForce;
        int32_t samplingFactor;
        bool scale9;
        int32_t margin;
        // The extra growth of the right and bottom edges.
        int32_t extra;
    } cases[] = {
        {"scaling lines, axis aligned", fixedScale(0x10000), 1, 8, 1, false, 100, 0},
        {"a turn grows the margin by 1.42", turned45(), 1, 8, 1, false, 142, 0},
        {"SWF 9 grows right and bottom by (factor + 1) / 2", fixedScale(0x10000), 1, 9, 4, false, 100, 2},
        {"SWF 9 with one sample", fixedScale(0x10000), 1, 9, 1, false, 100, 1},
        {"scaling lines shrink with the node", fixedScale(6554), 1, 8, 4, false, 10, 0},
        {"lines that keep their width keep their device width", fixedScale(6554), 2, 8, 4, false, 20, 0},
        {"a scale-9 grid keeps the lines' width", fixedScale(6554), 1, 8, 4, true, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SObject* node = shown(CharacterType::Shape, kEdges);
        list->stageSurface->scaleLevel = c.samplingFactor;
        player().version().setCurrentSwfVersion(c.versionInForce);
        if (c.scale9)
            node->setScale9Grid({100, 1900, 100, 900});
        SRECT mapped;
        render::matrixTransformRect(c.matrix, kEdges, &mapped);
        SRECT out;
        node->computeStrokeDeviceBounds(kEdges, kStrokes, c.matrix, &out, c.strokeFlags);
        EXPECT_EQ(mapped.xmin - out.xmin, c.margin);
        EXPECT_EQ(mapped.ymin - out.ymin, c.margin);
        EXPECT_EQ(out.xmax - mapped.xmax, c.margin + c.extra);
        EXPECT_EQ(out.ymax - mapped.ymax, c.margin + c.extra);
    }
    player().version().setCurrentSwfVersion(0);
}

TEST_F(NodeGeometryTest, Scale9FloatPointsPassTheZoneOfTheirRoundedPosition)
{
    Scale9Map map;
    map.init(&player(), fixedScale(0x10000));
    map.grid = {100, 200, 100, 200};
    for (MATRIX& zone : map.zoneMatrix)
        render::matrixIdentity(&zone, render::MatrixForm::kFloat);
    // The centre zone doubles, the last matrix moves by 10.
    render::matrixSetScaleFixed(0x20000, 0x20000, &map.zoneMatrix[4]);
    map.outerMatrix.tx = 10;
    struct Case {
        const char* name;
        render::FloatPoint point;
        render::FloatPoint mapped;
    } cases[] = {
        {"a corner stays", {50.25f, 60.5f}, {60.25f, 60.5f}},
        {"the centre stretches", {150.5f, 120.25f}, {311.0f, 240.5f}},
        {"rounding picks the zone: 100.4 is on the grid's edge", {100.4f, 150.0f}, {110.4f, 150.0f}},
        {"100.6 rounds into the centre", {100.6f, 150.0f}, {211.2f, 300.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::FloatPoint out;
        scale9MapFloatPoint(map, c.point, &out);
        EXPECT_NEAR(out.x, c.mapped.x, 1e-3);
        EXPECT_NEAR(out.y, c.mapped.y, 1e-3);
    }
}

} // namespace
} // namespace vello
