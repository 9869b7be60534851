// The vector data of drawPath and drawTriangles: the arrays' exact growth, path bounds
// with their margins and the commands that end a path, sub-paths that fill only from two
// drawing commands on, the triangles' indexes, culling and texture-coordinate counts, and
// the texture mapping against its formulas in double.
#include "player/display/VectorData.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/display/GraphicsData.h"

#include "render/software/RColor.h"

#include "GraphicsTestFixture.h"

#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace vello {
namespace {

using render::RColor;
using render::SRECT;

using test::expectRect;

// A store holding one path of `commands` over `coordinates` (twips).
struct OnePath {
    OnePath(const std::vector<int32_t>& commands, const std::vector<float>& coordinates)
    {
        vectorDataCreate(&store, nullptr);
        int32_t* c = vectorDataAppendInts(&store, uint32_t(commands.size()), &range.commandFirst, &range.commandEnd);
        std::copy(commands.begin(), commands.end(), c);
        float* v = vectorDataAppendCoords(&store, uint32_t(coordinates.size()), &range.coordFirst, &range.coordEnd);
        std::copy(coordinates.begin(), coordinates.end(), v);
    }
    VectorDataStore store;
    PathRange range;
};

class VectorDataTest : public test::GraphicsTest {
protected:
    // The distinct fill colours the node's edges carry.
    static size_t edgeColours(const SObject* node)
    {
        std::set<const RColor*> colours;
        for (const render::REdge* edge : edgesOf(node))
            colours.insert(edge->colour0);
        return colours.size();
    }
};

TEST_F(VectorDataTest, ArraysGrowToExactlyTheCountAskedFor)
{
    VectorDataStore store;
    vectorDataCreate(&store, nullptr);
    EXPECT_EQ(store.ints.capacity, 128u);
    uint32_t before = 99;
    uint32_t after = 99;
    vectorDataAppendInts(&store, 128, &before, &after);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, 128u);
    EXPECT_EQ(store.ints.capacity, 128u) << "a full array is not grown early";
    int32_t* added = vectorDataAppendInts(&store, 5, &before, &after);
    EXPECT_EQ(store.ints.capacity, 133u) << "no headroom";
    EXPECT_EQ(before, 128u);
    EXPECT_EQ(after, 133u);
    EXPECT_EQ(added[4], 0) << "the last new value";
    vectorDataAppendInts(&store, 0, &before, &after);
    EXPECT_EQ(after, 133u);
    vectorDataClear(&store);
    EXPECT_EQ(store.ints.count, 0u);
    EXPECT_EQ(store.ints.capacity, 133u);
    const std::unique_ptr<VectorDataStore> clone = vectorDataClone(store);
    EXPECT_EQ(clone->ints.count, 0u);
}

TEST_F(VectorDataTest, PathBoundsReadEachCommandsPairsAndStopAtABadOne)
{
    struct Case {
        const char* name;
        std::vector<int32_t> commands;
        std::vector<float> coordinates;
        int32_t width;
        int32_t miter;
        SRECT geometry;
        SRECT strokes;
    };
    const Case cases[] = {
        {"margin of a round line", {1, 2}, {0, 0, 100, 0}, 20, 0, {0, 100, 0, 0}, {-10, 110, -10, 10}},
        {"margin of a mitre of limit 3", {1, 2}, {0, 0, 100, 0}, 20, 768, {0, 100, 0, 0}, {-40, 140, -40, 40}},
        {"a wide line ends at its second pair", {1, 5}, {0, 0, 999, 999, 100, 50}, 0, 0, {0, 100, 0, 50},
         {0, 100, 0, 50}},
        {"a wide move moves to its second pair", {4, 2}, {999, 999, 10, 10, 100, 50}, 0, 0, {10, 100, 10, 50},
         {10, 100, 10, 50}},
        {"a cubic command ends the path", {1, 2, 6, 2}, {0, 0, 100, 0, 100, 100, 0, 100}, 0, 0, {0, 100, 0, 0},
         {0, 100, 0, 0}},
        {"pairs running out end the path", {1, 2, 2}, {0, 0, 100, 0, 100}, 0, 0, {0, 100, 0, 0}, {0, 100, 0, 0}},
        {"a curve by its extremes", {1, 3}, {0, 0, 50, 100, 100, 0}, 0, 0, {0, 100, 0, 50}, {0, 100, 0, 50}},
        {"the pen starts at the origin", {2}, {100, 100}, 0, 0, {0, 100, 0, 100}, {0, 100, 0, 100}},
    };
    for (const Case& c : cases) {
        OnePath path(c.commands, c.coordinates);
        SRECT geometry;
        SRECT strokes;
        pathBounds(path.store, path.range, c.width, c.miter, &geometry, &strokes);
        expectRect(geometry, c.geometry, c.name);
        expectRect(strokes, c.strokes, c.name);
    }
    OnePath two({1, 2, 2, 1}, {0, 0, 1, 1, 2, 2, 0, 0});
    EXPECT_FALSE(pathStartsFill(two.store, 0, 4));
    EXPECT_TRUE(pathStartsFill(two.store, 1, 4));
    EXPECT_FALSE(pathStartsFill(two.store, 2, 4)) << "a move follows";
    EXPECT_FALSE(pathStartsFill(two.store, 1, 2)) << "one command left";
}

TEST_F(VectorDataTest, ASubPathFillsOnlyFromTwoDrawingCommandsOn)
{
    for (bool twoLines : {false, true}) {
        GraphicsData* data = drawing();
        data->beginFill(0xff0000, 100, false);
        data->lineStyle(2, 0x000000, 100, false, 0, 0);
        const int32_t commands[] = {1, 2, 2};
        const double coordinates[] = {0, 0, 50, 50, 0, 100};
        data->drawPath(commands, twoLines ? 3 : 2, coordinates, twoLines ? 6 : 4, 1);
        replay(data);
        int32_t red = 0;
        int32_t black = 0;
        for (const render::REdge* edge : edgesOf(data->owner())) {
            const render::RPixel& c = edge->colour0->m_colour;
            if (c.r == 255)
                ++red;
            else
                ++black;
        }
        EXPECT_GT(black, 0) << "the line is stroked either way";
        EXPECT_EQ(red > 0, twoLines) << (twoLines ? "two lines" : "one line");
    }
}

TEST_F(VectorDataTest, TrianglesStopAtABadIndexAndCullByTheirWinding)
{
    // Three vertices; the second triangle names vertex 3, one past the last.
    GraphicsData* data = drawing();
    data->beginFill(0x00ff00, 100, false);
    const double vertices[] = {0, 0, 5, 2.5, 0, 5};
    const int32_t indexes[] = {0, 1, 2, 1, 2, 3};
    data->drawTriangles(vertices, 6, indexes, 6, nullptr, 0, 0);
    replay(data);
    EXPECT_EQ(edgesOf(data->owner()).size(), 3u) << "the first triangle stays";
    EXPECT_EQ(edgeColours(data->owner()), 1u);

    // Clockwise on the screen (y down) has a positive cross product.
    const double twoWays[] = {0, 0, 5, 0, 0, 5, 10, 0, 10, 5, 15, 0};
    struct Case {
        int32_t culling;
        size_t drawn;
    };
    for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{-1, 1}}) {
        GraphicsData* culled = drawing();
        culled->beginFill(0x00ff00, 100, false);
        culled->drawTriangles(twoWays, 12, nullptr, 0, nullptr, 0, c.culling);
        replay(culled);
        EXPECT_EQ(edgeColours(culled->owner()), c.drawn) << "culling " << c.culling;
        const std::vector<render::REdge*> edges = edgesOf(culled->owner());
        const bool firstDrawn =
            std::any_of(edges.begin(), edges.end(), [](const render::REdge* e) { return e->x0 < 150 && e->x2 < 150; });
        if (c.culling != 0) {
            EXPECT_EQ(firstDrawn, c.culling == -1) << "culling " << c.culling;
        }
    }
}

TEST_F(VectorDataTest, TextureCoordinatesMapOnlyWithABitmapAndTwoOrThreeAVertex)
{
    SBitmapCore bitmap;
    ASSERT_TRUE(bitmap.allocPixels(SBitmapCore::kArgb32, 8, 4, nullptr, false, true));
    // The hold of its BitmapData, which outlives the fills.
    bitmap.addUser(nullptr);
    struct Case {
        const char* name;
        bool bitmapFill;
        uint32_t uvtCount;
        size_t projected;
        size_t plainTriangles;
    };
    const Case cases[] = {
        {"12 values map with t = 1", true, 12, 2, 0},
        {"18 values map with their t", true, 18, 2, 0},
        {"13 values draw plain clones", true, 13, 0, 2},
        {"a plain fill with values draws nothing", false, 12, 0, 0},
        {"a plain fill without values", false, 0, 0, 2},
    };
    const double vertices[] = {0, 0, 5, 0, 0, 5, 10, 0, 10, 5, 15, 5};
    std::vector<double> uvt(18);
    for (size_t i = 0; i < uvt.size(); ++i)
        uvt[i] = 0.05 * double(i);
    for (const Case& c : cases) {
        GraphicsData* data = drawing();
        if (c.bitmapFill) {
            auto* use = static_cast<BitmapUse*>(Gelmo::systemAlloc(sizeof(BitmapUse), Gelmo::AllocFlags::Zero));
            BitmapUse::initEntry(use, &bitmap, data->owner(), nullptr);
            MATRIX m;
            render::matrixSetScaleFixed(20 << 16, 20 << 16, &m);
            data->beginBitmapFill(use, m, false, true, false);
        } else {
            data->beginFill(0x0000ff, 100, false);
        }
        data->drawTriangles(vertices, 12, nullptr, 0, uvt.data(), c.uvtCount, 0);
        replay(data);
        size_t projected = 0;
        std::set<const RColor*> fills;
        for (const render::REdge* edge : edgesOf(data->owner()))
            fills.insert(edge->colour0);
        for (const RColor* colour : fills)
            projected += colour->m_kind == RColor::kProjectedBitmap;
        EXPECT_EQ(projected, c.projected) << c.name;
        EXPECT_EQ(fills.size() - projected, c.plainTriangles) << c.name;
        // The colours and the fill's use name the bitmap, which goes before the nodes do.
        data->owner()->releaseRenderCache();
        data->clear(false);
    }
}

TEST_F(VectorDataTest, TheTextureMappingSolvesTheTrianglesGradients)
{
    const render::FloatPoint screen[3] = {{10.5f, 20}, {110, 30.25f}, {40, 140}};
    const float texture[3][3] = {{0.1f * 2, 0.2f * 2, 2}, {0.9f, 0.3f, 1}, {0.4f * 0.5f, 0.8f * 0.5f, 0.5f}};
    struct Case {
        bool normalised;
        int32_t width;
        int32_t height;
        double su;
        double sv;
        int32_t maxU;
        int32_t maxV;
    };
    const Case cases[] = {
        {false, 64, 32, 63 * 65536.0, 31 * 65536.0, 63 * 65536 - 1, 31 * 65536 - 1},
        {true, 64, 32, 65536.0, 65536.0, 63, 31},
        {false, 1, 40000, 1, 1, 0, 0},
        {true, 8192, 2, 65536.0, 65536.0, 0, 1},
    };
    const double x0 = screen[0].x, y0 = screen[0].y;
    const double det = (screen[1].x - x0) * (screen[2].y - y0) - (screen[1].y - y0) * (screen[2].x - x0);
    for (const Case& c : cases) {
        render::PerspectiveMapping mapping;
        triangleTextureMapping(screen, texture, c.width, c.height, &mapping, c.normalised);
        const std::string name = std::string(c.normalised ? "normalised " : "scaled ") + std::to_string(c.width);
        EXPECT_EQ(mapping.maxU, c.maxU) << name;
        EXPECT_EQ(mapping.maxV, c.maxV) << name;
        const float* rows[3] = {mapping.u, mapping.v, mapping.w};
        const double scales[3] = {c.su, c.sv, 1};
        for (int q = 0; q < 3; ++q) {
            const double q0 = texture[0][q], q1 = texture[1][q], q2 = texture[2][q];
            const double dx = ((screen[2].y - y0) * (q1 - q0) - (screen[1].y - y0) * (q2 - q0)) / det;
            const double dy = ((screen[1].x - x0) * (q2 - q0) - (screen[2].x - x0) * (q1 - q0)) / det;
            const double origin = q0 - x0 * dx - y0 * dy;
            const double expected[3] = {scales[q] * dx, scales[q] * dy, scales[q] * origin};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(rows[q][k], expected[k], std::fabs(expected[k]) * 1e-6 + 1e-9)
                    << name << " row " << q << " term " << k;
            EXPECT_EQ(rows[q][3], 0.0f);
        }
        EXPECT_EQ(mapping.offsetX, 0);
        EXPECT_EQ(mapping.offsetY, 0);
    }
}

} // namespace
} // namespace vello
