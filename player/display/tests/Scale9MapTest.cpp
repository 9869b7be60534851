// The scale-9 mapper and the touch-size geometry of the hit test.

#include "player/display/Scale9Map.h"

#include "render/software/RRaster.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

Scale9Map gridMap(const SRECT& grid)
{
    Scale9Map map;
    MATRIX identity;
    map.init(nullptr, identity);
    map.grid = grid;
    return map;
}

TEST(Scale9MapTest, GridEdgesBelongToTheOuterZones)
{
    const Scale9Map map = gridMap({100, 200, 300, 400});
    struct Row {
        SPOINT point;
        int32_t zone;
    };
    for (const Row& row : {Row{{100, 300}, 0}, Row{{101, 301}, 4}, Row{{199, 399}, 4}, Row{{200, 350}, 5},
                           Row{{150, 400}, 7}, Row{{200, 400}, 8}, Row{{50, 500}, 6}, Row{{250, 250}, 2}}) {
        EXPECT_EQ(map.cellOf(row.point), row.zone) << row.point.x << "," << row.point.y;
    }
}

TEST(Scale9MapTest, PointsGoThroughInnerZoneAndOuterMatrices)
{
    Scale9Map map = gridMap({100, 200, 100, 200});
    map.innerMatrix.tx = 10;
    // Zone 5 (right column, middle row) doubles x; the outer matrix moves down by 7.
    map.zoneMatrix[5]._fixed.a = 0x20000;
    map.outerMatrix.ty = 7;
    SPOINT out;
    map.mapPoint({195, 150}, &out);
    EXPECT_EQ(out.x, 410);
    EXPECT_EQ(out.y, 157);
    map.mapPoint({150, 150}, &out);
    EXPECT_EQ(out.x, 160) << "zone 4 keeps the identity";

    SPOINT c0;
    SPOINT c1;
    SPOINT c2;
    map.mapRectCorners({0, 190, 0, 150}, &c0, &c1, &c2);
    EXPECT_EQ(c0.x, 10);
    EXPECT_EQ(c1.x, 200) << "zone 2 keeps the identity";
    EXPECT_EQ(c2.y, 157);
    SRECT bounds;
    map.mapRectBounds({0, 190, 0, 150}, &bounds);
    EXPECT_EQ(bounds.xmin, 10);
    EXPECT_EQ(bounds.xmax, 400);
    EXPECT_EQ(bounds.ymin, 7);
    EXPECT_EQ(bounds.ymax, 157);
}

TEST(Scale9MapTest, ALengthNeverShrinksToZero)
{
    Scale9Map map = gridMap({});
    map.outerMatrix._fixed.a = 0x1999;
    map.outerMatrix._fixed.d = 0x1999;
    EXPECT_EQ(map.mapLength(1), 1) << "scale 0.1";
    EXPECT_EQ(map.mapLength(0), 0);
    map.outerMatrix._fixed.a = 0x20000;
    map.outerMatrix._fixed.d = 0x20000;
    EXPECT_EQ(map.mapLength(100), 200);
}

TEST(TouchGeometryTest, GrowRectToSizeWidensOnlyNarrowAxes)
{
    SRECT out;
    growRectToSize({0, 100, 0, 10}, 40, 40, &out);
    EXPECT_EQ(out.xmin, 0) << "wider than 2w: unchanged";
    EXPECT_EQ(out.xmax, 100);
    EXPECT_EQ(out.ymin, -35);
    EXPECT_EQ(out.ymax, 45);
    growRectToSize({0, 11, 0, 0}, 10, 0, &out);
    EXPECT_EQ(out.xmin, -5) << "halving truncates";
    EXPECT_EQ(out.xmax, 16);
}

TEST(TouchGeometryTest, MinimumSizesFollowTheMatrixScale)
{
    int32_t axes[2];
    MATRIX m;
    m._fixed = {0x20000, 0, 0, 0x8000};
    matrixAxisLengths(m, axes);
    EXPECT_EQ(axes[0], 0x20000);
    EXPECT_EQ(axes[1], 0x8000);
    MATRIX f;
    render::matrixIdentity(&f, render::MatrixForm::kFloat);
    f._fp.a = 3.0f;
    matrixAxisLengths(f, axes);
    EXPECT_EQ(axes[0], 0x30000);

    // Half-size 10 through x2 / x0.5: 20 on x, 5 on y around a point-sized rectangle.
    EXPECT_TRUE(pointInMinSizeRect(m, 10, {20, 0}, {0, 0, 0, 0}));
    EXPECT_FALSE(pointInMinSizeRect(m, 10, {21, 0}, {0, 0, 0, 0}));
    EXPECT_TRUE(pointInMinSizeRect(m, 10, {0, 5}, {0, 0, 0, 0}));
    EXPECT_FALSE(pointInMinSizeRect(m, 10, {0, 6}, {0, 0, 0, 0}));

    SPOINT clamped;
    EXPECT_EQ(clampPointToRect({0, 10, 0, 10}, {-5, 30}, &clamped), 10);
    EXPECT_EQ(clamped.x, 0);
}

TEST(TouchGeometryTest, NearestEndpointSkipsTheQueryPointItself)
{
    render::REdge second;
    second.x0 = 5;
    second.y0 = 0;
    second.x2 = 8;
    second.y2 = 9;
    render::REdge first;
    first.x0 = 0;
    first.y0 = 0;
    first.x2 = 3;
    first.y2 = 4;
    first.next = &second;
    SPOINT out;
    EXPECT_TRUE(nearestEndpoint(&first, {0, 0}, &out));
    EXPECT_EQ(out.x, 3) << "the coincident start is not taken";
    EXPECT_EQ(out.y, 4);
    // Equal distances: the first found wins.
    EXPECT_TRUE(nearestEndpoint(&first, {4, 2}, &out));
    EXPECT_EQ(out.x, 3);
    EXPECT_FALSE(nearestEndpoint(nullptr, {0, 0}, &out));

    NearestPoint candidate({0, 0}, 40);
    candidate.offer({30, 30});
    EXPECT_FALSE(candidate.found()) << "length 42 is beyond the radius";
    candidate.offer({20, 10});
    EXPECT_TRUE(candidate.found());
    EXPECT_EQ(candidate.bestX, 20);
    candidate.offer({40, 0});
    EXPECT_EQ(candidate.bestX, 20) << "one axis alone beyond the best";
}

} // namespace
} // namespace vello
