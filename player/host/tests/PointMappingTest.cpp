// The player's point mappings between a node's coordinates and the stage: through the
// matrices of the node and its ancestors, there and back again, and a matrix without an
// inverse leaving the point.
#include "player/display/tests/DisplayTestFixture.h"

#include "render/software/Geometry.h"

#include <gtest/gtest.h>

namespace vello::test {
namespace {

using PointMappingTest = DisplayTest;

MATRIX floatMatrix(float a, float b, float c, float d, int32_t tx, int32_t ty)
{
    MATRIX m;
    render::matrixIdentity(&m, render::MatrixForm::kFloat);
    m._fp = {a, b, c, d};
    m.tx = tx;
    m.ty = ty;
    return m;
}

TEST_F(PointMappingTest, LocalToGlobalGoesThroughEveryAncestorAndGlobalToLocalReturns)
{
    SObject* parent = newNode();
    SObject* child = newNode();
    adopt(parent, child);
    parent->matrix = floatMatrix(2, 0, 0, 2, 1000, 400);
    child->matrix = floatMatrix(1, 0, 0, 1, 100, 0);
    struct Case {
        render::SPOINT local;
        render::SPOINT global;
    };
    const Case cases[] = {
        {{0, 0}, {1200, 400}},
        {{10, 20}, {1220, 440}},
        {{-60, 5}, {1080, 410}},
    };
    for (const Case& c : cases) {
        render::SPOINT point = c.local;
        player().localToGlobal(child, &point, false);
        EXPECT_EQ(point.x, c.global.x) << c.local.x << "," << c.local.y;
        EXPECT_EQ(point.y, c.global.y) << c.local.x << "," << c.local.y;
        player().globalToLocal(child, &point, false);
        EXPECT_EQ(point.x, c.local.x) << "back again";
        EXPECT_EQ(point.y, c.local.y) << "back again";
    }
}

TEST_F(PointMappingTest, ASingularMatrixLeavesThePointOfGlobalToLocal)
{
    SObject* node = newNode();
    node->matrix = floatMatrix(0, 0, 0, 0, 40, 60);
    render::SPOINT point{300, 500};
    player().globalToLocal(node, &point, false);
    EXPECT_EQ(point.x, 300);
    EXPECT_EQ(point.y, 500);
}

} // namespace
} // namespace vello::test
