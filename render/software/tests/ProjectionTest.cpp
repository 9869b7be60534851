// The perspective projection of bitmaps: projected bounds with their near and box clips
// and outward alignment, the mapping's texel limits and corners, the inverse mapping of a
// point, and bitmaps painted through a projection against a reference computed per pixel
// in double here (the view ray met with the bitmap's plane, then sampled).
#include "render/software/EdgeBuilder.h"
#include "render/software/Projection.h"
#include "render/software/ProjectedSpans.h"
#include "render/software/RColor.h"

#include "FillFixture.h"
#include "RasterScene.h"
#include "TexelReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace render;
using render::testing::PlainBitmap;
using render::testing::Scene;
using render::testing::TexelReference;
using render::testing::channelDistance;
using render::testing::smoothTexels;

// A view of `focal` grid units centred on (cx, cy) grid units: the projection of a
// viewport whose placement is a plain scale.
ViewProjection view(float focal, float cx, float cy, float pixelSize)
{
    ViewProjection v;
    v.projection.m[0] = focal;
    v.projection.m[5] = focal;
    v.projection.m[8] = cx;
    v.projection.m[9] = cy;
    v.projection.m[10] = 1;
    v.projection.m[11] = 1;
    v.pixelSize = pixelSize;
    v.focalLength = focal;
    return v;
}

// x' = x and y' = y with w 1: grid positions as the placement gives them.
ViewProjection flatView(float pixelSize)
{
    ViewProjection v;
    v.projection = matrix4x4Identity();
    v.pixelSize = pixelSize;
    return v;
}

TEST(Projection, BoundsClipAtTheNearPlaneAndAlignOutward)
{
    struct Case {
        const char* what;
        ViewProjection view;
        Matrix4x4 placement;
        bool drawn;
        SRECT bounds;
    };
    // 0..10 on both axes to 5.4..9.6.
    Matrix4x4 small;
    matrix4x4Scaling(&small, 0.42f, 0.42f, 1, true);
    matrix4x4Translation(&small, 5.4f, 5.4f, 0, false);
    Matrix4x4 behind;
    matrix4x4Translation(&behind, -5, -5, -50, true);
    Matrix4x4 ahead;
    matrix4x4Translation(&ahead, -5, -5, 100, true);
    Matrix4x4 straddling;
    matrix4x4AxisRotationByIndex(&straddling, 1, 1.4, true);
    matrix4x4Translation(&straddling, -5, -5, 10, false);
    Matrix4x4 huge;
    matrix4x4Scaling(&huge, 10000, 10000, 1, true);
    matrix4x4Translation(&huge, -40000, 0, 0, false);
    const Case cases[] = {
        {"aligned to k = 4", flatView(4), small, true, {4, 12, 4, 12}},
        {"k = 1 rounds only", flatView(1), small, true, {5, 10, 5, 10}},
        {"behind the near plane", view(100, 0, 0, 4), behind, false, {}},
        {"ahead: 100 grid units at 1:1", view(100, 0, 0, 4), ahead, true, {-8, 8, -8, 8}},
        {"cut by the near plane", view(100, 0, 0, 4), straddling, true, {}},
        {"cut to the clip box", flatView(2), huge, true, {-16382, 16382, 0, 16382}},
    };
    const SRECT rect{0, 10, 0, 10};
    for (const Case& c : cases) {
        SRECT bounds;
        ProjectedPolygon polygon;
        EXPECT_EQ(projectedBounds(c.view, c.placement, rect, &bounds, &polygon, 8, 8), c.drawn) << c.what;
        if (!c.drawn) {
            EXPECT_TRUE(rectIsEmpty(bounds)) << c.what;
            continue;
        }
        EXPECT_GE(polygon.count, 3) << c.what;
        EXPECT_LE(polygon.count, kMaxProjectedVertices) << c.what;
        for (int32_t i = 0; i < polygon.count; ++i) {
            EXPECT_GE(polygon.vertices[i].x, float(bounds.xmin)) << c.what;
            EXPECT_LE(polygon.vertices[i].x, float(bounds.xmax)) << c.what;
            EXPECT_GE(polygon.vertices[i].z, c.view.focalLength / 20) << c.what;
        }
        if (c.bounds.xmin == 0 && c.bounds.xmax == 0)
            continue;
        EXPECT_EQ(bounds.xmin, c.bounds.xmin) << c.what;
        EXPECT_EQ(bounds.xmax, c.bounds.xmax) << c.what;
        EXPECT_EQ(bounds.ymin, c.bounds.ymin) << c.what;
        EXPECT_EQ(bounds.ymax, c.bounds.ymax) << c.what;
    }
    SRECT bounds;
    EXPECT_FALSE(projectedBounds(flatView(1), small, SRECT{3, 3, 0, 10}, &bounds, nullptr, 0, 0)) << "an empty rectangle";

    ProjectedPolygon polygon;
    ASSERT_TRUE(projectedBounds(flatView(4), small, rect, &bounds, &polygon, 8, 8));
    offsetProjectedPolygon(&polygon, 3, -2);
    EXPECT_FLOAT_EQ(polygon.vertices[0].x, 8.4f);
    EXPECT_FLOAT_EQ(polygon.vertices[0].y, 3.4f);
}

TEST(Projection, ClippingKeepsAVertexOnThePlane)
{
    const Vector4 square[4] = {{0, 0, 0, 1}, {10, 0, 0, 1}, {10, 10, 0, 1}, {0, 10, 0, 1}};
    Vector4 out[kMaxProjectedVertices];
    EXPECT_EQ(clipPolygon(square, 4, 0, 10, false, out, kMaxProjectedVertices), 4) << "x <= 10: on the plane is in";
    EXPECT_EQ(clipPolygon(square, 4, 0, 0, true, out, kMaxProjectedVertices), 4) << "x >= 0: on the plane is in";

    // A corner cut off: five vertices, the two new ones on the plane.
    const Vector4 tilted[4] = {{0, 0, 0, 1}, {10, 0, 0, 3}, {10, 10, 0, 5}, {0, 10, 0, 7}};
    int32_t n = clipPolygon(tilted, 4, 1, 4, false, out, kMaxProjectedVertices);
    ASSERT_EQ(n, 4);
    EXPECT_FLOAT_EQ(out[2].y, 4);
    EXPECT_FLOAT_EQ(out[2].x, 10);
    EXPECT_FLOAT_EQ(out[2].w, 3 + 0.4f * 2) << "the fourth value is carried along";
    const Vector4 diamond[4] = {{5, 0, 0, 1}, {10, 5, 0, 1}, {5, 10, 0, 1}, {0, 5, 0, 1}};
    n = clipPolygon(diamond, 4, 0, 8, false, out, kMaxProjectedVertices);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(clipPolygon(diamond, 4, 0, 8, false, out, 3), 3) << "never past the room given";
    EXPECT_EQ(clipPolygon(diamond, 4, 2, 1, true, out, kMaxProjectedVertices), 0) << "wholly outside";
}

TEST(Projection, TheMappingSendsTheCornersToTheBitmapsCorners)
{
    EXPECT_EQ(projectedTexelLimit(1), 0);
    EXPECT_EQ(projectedTexelLimit(2), 65535);
    EXPECT_EQ(projectedTexelLimit(32767), 32766 * 65536 - 1);
    EXPECT_EQ(projectedTexelLimit(32768), 0);

    const ViewProjection v = view(400, 240, 200, 4);
    Matrix4x4 placement;
    matrix4x4AxisRotationByIndex(&placement, 1, 0.6, true);
    matrix4x4PrependAxisRotation(&placement, 0, 0.3);
    matrix4x4Translation(&placement, -150, -100, 500, false);
    SRECT bounds;
    ProjectedPolygon polygon;
    ASSERT_TRUE(projectedBounds(v, placement, SRECT{0, 300, 0, 200}, &bounds, &polygon, 64, 2));
    const PerspectiveMapping& m = polygon.mapping;
    EXPECT_EQ(m.maxU, 63 * 65536 - 1);
    EXPECT_EQ(m.maxV, 65535);
    struct Corner {
        float x, y;
        double u, v;
    };
    const Corner corners[] = {{0, 0, 0, 0}, {300, 0, 63 * 65536.0, 0}, {0, 200, 0, 65536.0}, {300, 200, 63 * 65536.0, 65536.0}};
    for (const Corner& c : corners) {
        // Where the corner shows, in canvas pixels.
        Vector4 eye;
        matrix4x4TransformPoint4(placement, &eye, {c.x, c.y, 0});
        Vector4 grid;
        matrix4x4ProjectPoint(v.projection, &grid, {eye.x, eye.y, eye.z});
        const double px = grid.x / 4;
        const double py = grid.y / 4;
        const double w = m.w[0] * px + m.w[1] * py + m.w[2];
        EXPECT_NEAR((m.u[0] * px + m.u[1] * py + m.u[2]) / w, c.u, 40) << "corner " << c.x << ", " << c.y;
        EXPECT_NEAR((m.v[0] * px + m.v[1] * py + m.v[2]) / w, c.v, 40) << "corner " << c.x << ", " << c.y;
    }

    // Width 1 (or a flat quad) maps everything to texel 0.
    ASSERT_TRUE(projectedBounds(v, placement, SRECT{0, 300, 0, 200}, &bounds, &polygon, 1, 40000));
    EXPECT_EQ(polygon.mapping.maxU, 0);
    EXPECT_EQ(polygon.mapping.maxV, 0);
}

TEST(Projection, APointOfTheViewMapsBackOntoThePlane)
{
    Matrix4x4 placement;
    matrix4x4AxisRotationByIndex(&placement, 1, 0.5, true);
    matrix4x4Translation(&placement, -30, 20, 900, false);
    const Vector3 local{420, -160, 0};
    Vector4 eye;
    matrix4x4TransformPoint4(placement, &eye, local);
    const float focal = 480;
    const FloatPoint shown{float(250 + focal * eye.x / eye.z), float(250 + focal * eye.y / eye.z)};
    FloatPoint back;
    ASSERT_TRUE(inverseProjectPoint(placement, 250, 250, focal, shown, &back));
    EXPECT_NEAR(back.x, 420.0 / 20, 1e-3);
    EXPECT_NEAR(back.y, -160.0 / 20, 1e-3);

    // Seen edge on, no point of the plane shows.
    Matrix4x4 edgeOn;
    matrix4x4AxisRotationByIndex(&edgeOn, 1, std::acos(0.0), true);
    edgeOn.m[0] = 0;
    edgeOn.m[2] = -1;
    EXPECT_FALSE(inverseProjectPoint(edgeOn, 0, 0, focal, FloatPoint{0, 0}, &back));
}

// ---- Painting -------------------------------------------------------------------------------

constexpr int32_t kWidth = 120;
constexpr int32_t kHeight = 100;
constexpr int32_t kFactor = 4;

// Paints `polygon` (grid units) in `colour` on a clear canvas.
void paintPolygon(Scene& scene, const Vector4* vertices, int32_t count, RColor* colour)
{
    EdgePool pool;
    EdgeTargetSettings settings;
    settings.sampleFactor = kFactor;
    REdge* head = nullptr;
    EdgeBuilder builder;
    builder.init(10, &pool, &settings, &head);
    builder.setFill(colour, nullptr, 1);
    for (int32_t i = 0; i < count; ++i) {
        const Vector4& a = vertices[i];
        const Vector4& b = vertices[(i + 1) % count];
        CURVE side;
        curveSetLineFromFloats(&side, FloatPoint{a.x, a.y}, FloatPoint{b.x, b.y});
        builder.addCurve(side);
    }
    scene.shape(head, colour);
    scene.raster.paint();
}

TEST(ProjectedPainting, ABitmapThroughAPerspectiveMatchesTheRayTracedReference)
{
    constexpr int32_t kTexW = 32;
    constexpr int32_t kTexH = 24;
    const std::vector<uint32_t> texels = smoothTexels(kTexW, kTexH);
    PlainBitmap bitmap(kTexW, kTexH, texels, false);
    const ViewProjection v = view(300, 240, 200, kFactor);
    // The bitmap's rectangle (grid units) turned away about y and tipped about x.
    Matrix4x4 placement;
    matrix4x4AxisRotationByIndex(&placement, 1, 0.7, true);
    matrix4x4PrependAxisRotation(&placement, 0, 0.35);
    matrix4x4Translation(&placement, -170, -120, 320, false);
    const SRECT rect{0, 310, 0, 230};

    for (bool smoothed : {true, false}) {
        SCOPED_TRACE(smoothed ? "smoothed" : "nearest");
        SRECT bounds;
        ProjectedPolygon polygon;
        ASSERT_TRUE(projectedBounds(v, placement, rect, &bounds, &polygon, kTexW, kTexH));
        Scene scene(kFactor, 10, 0, nullptr, kWidth, kHeight);
        RColor colour(&scene.raster, false);
        colour.setKind(RColor::kProjectedBitmap);
        ProjectedBitmapRecord* r = colour.projectedRecord();
        r->bitmap = &bitmap;
        r->fillType = smoothed ? 0x41 : 0x43;
        r->mapping = polygon.mapping;
        paintPolygon(scene, polygon.vertices, polygon.count, &colour);
        EXPECT_EQ(colour.m_paintSpan, projectedPaintSpan);

        // The plane and its edges in eye space, in double.
        Vector4 corner[3];
        matrix4x4TransformPoint4(placement, &corner[0], {0, 0, 0});
        matrix4x4TransformPoint4(placement, &corner[1], {310, 0, 0});
        matrix4x4TransformPoint4(placement, &corner[2], {0, 230, 0});
        const double o[3] = {corner[0].x, corner[0].y, corner[0].z};
        const double e1[3] = {corner[1].x - o[0], corner[1].y - o[1], corner[1].z - o[2]};
        const double e2[3] = {corner[2].x - o[0], corner[2].y - o[1], corner[2].z - o[2]};
        const TexelReference reference{texels, kTexW, kTexH, smoothed};
        int32_t compared = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t painted = scene.at(x, y);
                if ((painted >> 24) != 255)
                    continue;
                // o + a e1 + b e2 = t ray, by Cramer's rule.
                const double ray[3] = {(x * kFactor - 240.0) / 300, (y * kFactor - 200.0) / 300, 1};
                const auto det3 = [](const double* p, const double* q, const double* s) {
                    return p[0] * (q[1] * s[2] - q[2] * s[1]) - p[1] * (q[0] * s[2] - q[2] * s[0]) +
                           p[2] * (q[0] * s[1] - q[1] * s[0]);
                };
                const double minusE1[3] = {-e1[0], -e1[1], -e1[2]};
                const double minusE2[3] = {-e2[0], -e2[1], -e2[2]};
                const double d = det3(ray, minusE1, minusE2);
                const double a = det3(ray, o, minusE2) / d;
                const double b = det3(ray, minusE1, o) / d;
                bool clear = true;
                const uint32_t expected = reference.at(a * (kTexW - 1), b * (kTexH - 1), &clear);
                if (!clear)
                    continue;
                ++compared;
                EXPECT_LE(channelDistance(painted, expected), 2) << "pixel " << x << ", " << y << ": " << std::hex << painted << " for "
                                       << expected;
            }
        }
        EXPECT_GT(compared, 2500) << "the projected bitmap covers much of the canvas";
        EXPECT_EQ(scene.at(0, 0), 0u) << "outside the polygon nothing is painted";
        colour.releaseCache();
        EXPECT_EQ(bitmap.m_locks, 0);
    }
}

TEST(ProjectedPainting, SamplesStayInsideTheBitmapTheyPaint)
{
    // A mapping made for a 64 x 64 bitmap painting an 8 x 4 one, with texel positions
    // running far outside it and a W of 0 on the first column: every sample lands in the
    // bitmap, on its edge.
    const std::vector<uint32_t> texels = smoothTexels(8, 4);
    PlainBitmap bitmap(8, 4, texels, false);
    struct Case {
        const char* what;
        uint16_t fillType;
        bool normalised;
        int32_t tolerance;
    };
    const Case cases[] = {
        {"smoothed", 0x41, false, 2},
        {"nearest", 0x43, false, 0},
        {"normalised", 0x43, true, 0},
    };
    for (const Case& c : cases) {
        Scene scene(1, 10, 0, nullptr, 64, 8);
        RColor colour(&scene.raster, false);
        colour.setKind(RColor::kProjectedBitmap);
        ProjectedBitmapRecord* r = colour.projectedRecord();
        r->bitmap = &bitmap;
        r->fillType = c.fillType;
        r->normalised = c.normalised;
        PerspectiveMapping& m = r->mapping;
        m.maxU = c.normalised ? 63 : projectedTexelLimit(64);
        m.maxV = c.normalised ? 63 : projectedTexelLimit(64);
        // U and V below 0 up to pixel 2 and row 2, far above the bitmap after them.
        m.u[0] = 4e8f;
        m.u[2] = -1e9f;
        m.v[1] = 4e8f;
        m.v[2] = -1e9f;
        m.w[0] = 0.01f;
        colour.prepare();
        ASSERT_EQ(colour.m_kind, RColor::kProjectedBitmap) << c.what;
        EXPECT_EQ(r->limitU, c.normalised ? 7 : projectedTexelLimit(8)) << c.what;
        std::vector<RPixel> out(64);
        for (int32_t y = 0; y < 8; ++y) {
            selectRow(&scene.raster, y);
            colour.m_buildSpan(&colour, 0, 64, out.data());
            for (int32_t x = 0; x < 64; ++x) {
                const uint32_t expected = texels[size_t((y >= 3 ? 3 : 0) * 8 + (x >= 3 ? 7 : 0))];
                EXPECT_LE(channelDistance(packArgbPixel(out[size_t(x)]), expected), c.tolerance)
                    << c.what << " at " << x << ", " << y;
            }
        }
        colour.releaseCache();
    }
}

} // namespace
