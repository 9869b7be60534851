// Stroke geometry: body triangles, round caps and joins at the tessellation level, the
// per-draw square caps and miter tips in device pixels, turn-backs and hairlines.
#include "render/gpu/triangulation/TriangulationLineRecord.h"

#include "render/gpu/tests/TriangulationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace render {
namespace {

using namespace Triangulation;

struct Stroke {
    std::unique_ptr<IGPUShape> shape;
    TriangulationShape& triangulation() { return *test::asTriangulation(shape); }
    TriangulationLineRecord& record() { return *triangulation().lineRecords()[1]; }
    size_t vertices() { return triangulation().positions().size(); }
};

// The path under line style 1, laid out as the tessellation lays out straight edges.
Stroke stroke(const std::function<void(TriangulationShapeBuilder&)>& path)
{
    TriangulationShapeBuilder builder;
    builder.beginShape(0, 1);
    builder.setLineStyle(1);
    path(builder);
    Stroke s{builder.endShape()};
    test::layOutStraightEdges(s.triangulation());
    return s;
}

Stroke segment()
{
    return stroke([](auto& b) {
        b.moveTo(0, 0);
        b.lineTo(1000, 0);
    });
}

Stroke rectangle()
{
    return stroke([](auto& b) {
        b.moveTo(0, 0);
        b.lineTo(1000, 0);
        b.lineTo(1000, 600);
        b.lineTo(0, 600);
        b.lineTo(0, 0);
    });
}

TriangulationStrokeParameters parameters(float width, int32_t caps, int32_t join, float miterLimit = 4)
{
    return {width, miterLimit, caps, caps, join};
}

float length(FloatPoint v) { return std::hypot(v.x, v.y); }
FloatPoint minus(FloatPoint p, FloatPoint q) { return {p.x - q.x, p.y - q.y}; }

TEST(TriangulationStroke, RoundCapFansDeepenAsTheHalfWidthQuadruples)
{
    const struct {
        float halfWidth;
        float level;
        size_t capTriangles;
    } cases[] = {
        {0.5f, 1, 1}, {2, 1, 3}, {8, 1, 7}, {32, 1, 15}, {32, 64, 3},
    };
    for (const auto& c : cases) {
        Stroke s = segment();
        ASSERT_TRUE(s.record().tessellate(parameters(2 * c.halfWidth, kCapRound, kJoinRound), c.level, false));
        const auto& indexes = s.record().strokeIndexes;
        ASSERT_EQ(indexes.size(), 3 * (2 + 2 * c.capTriangles)) << c.halfWidth << " at " << c.level;
        EXPECT_EQ(std::vector<uint16_t>(indexes.begin(), indexes.begin() + 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}))
            << "the body between the points and their mirrored copies";
        EXPECT_TRUE(s.record().fullWidth);
        // Start cap: its centre triangle's normals n, -n and one pointing away from the
        // stroke; every fan vertex leans away too.
        const auto& normals = s.triangulation().normals();
        EXPECT_FLOAT_EQ(normals[4].y, 1000);
        EXPECT_FLOAT_EQ(normals[5].y, -1000);
        EXPECT_LT(normals[6].x, 0);
        const size_t capVertices = (s.vertices() - 4) / 2;
        for (size_t i = 7; i < 4 + capVertices; ++i)
            EXPECT_LE(normals[i].x, 0) << i;
        EXPECT_GT(normals[4 + capVertices + 2].x, 0) << "the end cap points past the end";
    }

    // Caps of style 1 add nothing; hairlines are index pairs without caps or joins.
    Stroke none = segment();
    none.record().tessellate(parameters(16, kCapNone, kJoinRound), 1, false);
    EXPECT_EQ(none.record().strokeIndexes.size(), 6u);
    EXPECT_EQ(none.vertices(), 4u);
    for (auto path : {segment, rectangle}) {
        Stroke hairline = path();
        const size_t before = hairline.vertices();
        hairline.record().tessellate(parameters(16, kCapRound, kJoinRound), 1, true);
        EXPECT_EQ(hairline.record().strokeIndexes.size(), 2 * hairline.record().edgeIndexes.size());
        EXPECT_EQ(hairline.record().strokeIndexes[0], 0);
        EXPECT_EQ(hairline.record().strokeIndexes[1], 1);
        EXPECT_EQ(hairline.vertices(), before) << "no caps, no joins";
        EXPECT_FALSE(hairline.record().fullWidth);
    }
}

TEST(TriangulationStroke, SquareCapsReachHalfTheDeviceWidthAtAnyZoom)
{
    Stroke s = segment();
    const TriangulationStrokeParameters square = parameters(40, kCapSquare, kJoinRound);
    s.record().tessellate(square, 1, false);
    EXPECT_EQ(s.record().strokeIndexes.size(), 6u) << "square caps are not stored";
    const struct {
        float zoom;
        float angle;
    } views[] = {{1, 0}, {3, 0}, {0.5f, 0.7f}, {2, 2.0f}};
    for (const auto& v : views) {
        // Twips to device pixels, 20 twips a pixel at zoom 1.
        const float k = v.zoom / 20;
        const TriangulationLinearMap matrix{k * std::cos(v.angle), k * std::sin(v.angle), -k * std::sin(v.angle),
                                            k * std::cos(v.angle)};
        const float det = matrix.a * matrix.d - matrix.b * matrix.c;
        const TriangulationLinearMap inverse{matrix.d / det, -matrix.b / det, -matrix.c / det, matrix.a / det};
        TriangulationScreenGeometry geometry;
        ASSERT_TRUE(s.record().addSquareCapsAndMiters(square, k, matrix, inverse, geometry));
        ASSERT_EQ(geometry.positions.size(), 8u);
        ASSERT_EQ(geometry.indexes.size(), 12u);
        for (size_t cap = 0; cap < 2; ++cap) {
            const FloatPoint delta = minus(geometry.positions[4 * cap + 2], geometry.positions[4 * cap]);
            EXPECT_NEAR(length(matrix.apply(delta)), v.zoom, 1e-3) << "zoom " << v.zoom << " cap " << cap;
            EXPECT_FLOAT_EQ(delta.x / std::fabs(delta.x), cap == 0 ? -1.0f : 1.0f) << "beyond the end";
            EXPECT_FLOAT_EQ(geometry.normals[4 * cap].y, -geometry.normals[4 * cap + 1].y);
        }
    }
}

TEST(TriangulationStroke, MiterTipsOfAClosedRectangleAndTheirClipAtTheLimit)
{
    Stroke s = rectangle();
    ASSERT_EQ(s.record().joins.size(), 4u);
    const TriangulationLinearMap identity;
    const float h = 20;
    const auto outside = [](FloatPoint p) { return p.x < 0 || p.x > 1000 || p.y < 0 || p.y > 600; };
    {
        TriangulationScreenGeometry geometry;
        ASSERT_TRUE(s.record().addSquareCapsAndMiters(parameters(40, kCapRound, kJoinMiter), 1, identity, identity,
                                                      geometry));
        ASSERT_EQ(geometry.positions.size(), 12u) << "four tips";
        ASSERT_EQ(geometry.indexes.size(), 12u);
        for (size_t j = 0; j < 4; ++j) {
            const FloatPoint vertex = geometry.positions[3 * j];
            const FloatPoint tip = geometry.positions[3 * j + 2];
            EXPECT_NEAR(length(minus(tip, vertex)), h * std::sqrt(2.0f), 1e-3) << j;
            EXPECT_TRUE(outside(tip)) << j;
        }
    }
    // Limit 1: each tip is cut flat at half the width along the bisector.
    TriangulationScreenGeometry geometry;
    ASSERT_TRUE(s.record().addSquareCapsAndMiters(parameters(40, kCapRound, kJoinMiter, 1), 1, identity, identity,
                                                  geometry));
    ASSERT_EQ(geometry.positions.size(), 16u);
    ASSERT_EQ(geometry.indexes.size(), 24u);
    for (size_t j = 0; j < 4; ++j) {
        const FloatPoint vertex = geometry.positions[4 * j];
        const FloatPoint c0 = geometry.positions[4 * j + 2];
        const FloatPoint c1 = geometry.positions[4 * j + 3];
        const FloatPoint middle{(c0.x + c1.x) / 2, (c0.y + c1.y) / 2};
        EXPECT_NEAR(length(minus(middle, vertex)), h, 1e-3) << j;
        EXPECT_NEAR(length(minus(c0, c1)) / 2, h * (std::sqrt(2.0f) - 1), 1e-3) << j;
        EXPECT_TRUE(outside(c0) && outside(c1)) << j;
    }
    // The stored part is the body and a bevel at each corner.
    s.record().tessellate(parameters(40, kCapRound, kJoinMiter), 1, false);
    EXPECT_EQ(s.record().strokeIndexes.size(), 3u * (4 * 2 + 4));
}

TEST(TriangulationStroke, JoinsByStyleAndTurn)
{
    const auto corner = [](SPOINT next) {
        return stroke([next](auto& b) {
            b.moveTo(0, 0);
            b.lineTo(1000, 0);
            b.lineTo(next.x, next.y);
        });
    };
    const struct {
        const char* name;
        SPOINT next;
        int32_t join;
        size_t joinTriangles;
    } cases[] = {
        {"a right angle, round: bevel and a fan of depth 2", {1000, 1000}, kJoinRound, 1 + 3},
        {"a sharp turn, round: bevel, the bisector and two fans", {0, 100}, kJoinRound, 1 + 1 + 2 * 3},
        {"a right angle, bevel", {1000, 1000}, kJoinBevel, 1},
        {"a right angle, miter: the stored bevel", {1000, 1000}, kJoinMiter, 1},
        {"a straight continuation: a flat bevel", {2000, 0}, kJoinRound, 1 + 0},
        {"a turn-back, round: a half-disc", {500, 0}, kJoinRound, 1 + 2 * 3},
        {"a turn-back, bevel: nothing", {500, 0}, kJoinBevel, 0},
        {"a turn-back, miter: nothing", {500, 0}, kJoinMiter, 0},
    };
    for (const auto& c : cases) {
        Stroke s = corner(c.next);
        ASSERT_TRUE(s.record().tessellate(parameters(16, kCapNone, c.join), 1, false)) << c.name;
        EXPECT_EQ(s.record().strokeIndexes.size(), 3 * (4 + c.joinTriangles)) << c.name;
        TriangulationScreenGeometry geometry;
        s.record().addSquareCapsAndMiters(parameters(16, kCapNone, c.join), 1, {}, {}, geometry);
        const bool tip = c.join == kJoinMiter && c.next.x == 1000;
        EXPECT_EQ(geometry.positions.size(), tip ? 3u : 0u) << c.name;
    }
    // The half-disc of a turn-back points past the vertex.
    Stroke back = corner({500, 0});
    back.record().tessellate(parameters(16, kCapNone, kJoinRound), 1, false);
    EXPECT_GT(back.triangulation().normals()[8 + 2].x, 0);
}

TEST(TriangulationStroke, StrokesPastTheMeshLimitKeepNoIndexes)
{
    // Thousands of wide round-capped dashes at the finest level: caps of 513 vertices.
    Stroke s = stroke([](auto& b) {
        for (int32_t i = 0; i < 2000; ++i) {
            b.moveTo(i * 10, 0);
            b.lineTo(i * 10, 5);
        }
    });
    EXPECT_FALSE(s.record().tessellate(parameters(65535, kCapRound, kJoinRound), 1, false));
    EXPECT_TRUE(s.record().strokeIndexes.empty());
    EXPECT_LT(s.vertices(), size_t(TriangulationShape::kMaxVertices) + 1024);
}

} // namespace
} // namespace render
