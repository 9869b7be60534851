// Morph shapes rebuilt by ratio through the shape builder, and the raw triangles shape of
// drawTriangles with its index rules.
#include "render/gpu/GPUStyles.h"
#include "render/gpu/RawTrianglesShape.h"
#include "render/gpu/tests/RecordingRenderInterface.h"
#include "render/gpu/triangulation/TriangulationMorphShape.h"
#include "render/gpu/triangulation/TriangulationShapeBuilder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace render::test {
namespace {

using Triangulation::TriangulationMorphShape;
using Triangulation::TriangulationMorphShapeBuilder;
using Triangulation::TriangulationShapeBuilder;

// Passes everything on to a real builder and keeps what it was given.
class LoggingShapeBuilder final : public IGPUShapeBuilder {
public:
    void beginShape(int32_t fills, int32_t lines) override
    {
        ++builds;
        points.clear();
        styles.clear();
        real.beginShape(fills, lines);
    }
    std::unique_ptr<IGPUShape> endShape() override { return real.endShape(); }
    void setFillStyle0(int32_t index, uint8_t evenOdd) override
    {
        styles.push_back(index);
        real.setFillStyle0(index, evenOdd);
    }
    void setFillStyle1(int32_t index, uint8_t evenOdd) override
    {
        styles.push_back(index);
        real.setFillStyle1(index, evenOdd);
    }
    void setLineStyle(int32_t index) override
    {
        styles.push_back(index);
        real.setLineStyle(index);
    }
    void moveTo(int32_t x, int32_t y) override
    {
        points.push_back({x, y});
        real.moveTo(x, y);
    }
    void lineTo(int32_t x, int32_t y) override
    {
        points.push_back({x, y});
        real.lineTo(x, y);
    }
    void curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) override
    {
        points.push_back({cx, cy});
        points.push_back({x, y});
        real.curveTo(cx, cy, x, y);
    }
    void setLargeCoordinates(bool) override {}
    void setMaskMode(bool) override {}
    void setFillRuleOverride(bool, uint8_t) override {}
    void setStreamingMode(bool on) override
    {
        streaming = on;
        real.setStreamingMode(on);
    }

    TriangulationShapeBuilder real;
    int32_t builds = 0;
    bool streaming = false;
    std::vector<SPOINT> points;
    std::vector<int32_t> styles;
};

// Counts its deletions.
class CountedFill final : public GPUSolidFillStyle {
public:
    explicit CountedFill(int32_t* deleted) : m_deleted(deleted) {}
    ~CountedFill() override { ++*m_deleted; }
    void setMorphRatio(float r) override { ratio = r; }
    float ratio = -1;

private:
    int32_t* m_deleted;
};

std::unique_ptr<IGPUMorphShape> morphSquare(TriangulationMorphShapeBuilder& builder, int32_t fillIndex)
{
    builder.beginShape(fillIndex, 0);
    builder.setFillStyle1(fillIndex);
    builder.moveTo({0, 0}, {0, 0});
    builder.lineTo({0, 0}, {3, -3});
    builder.lineTo({1000, 0}, {1000, 0});
    builder.curveTo({1000, 500, 1000, 1000}, {1200, 500, 1000, 1000});
    builder.lineTo({0, 1000}, {0, 1000});
    builder.lineTo({0, 0}, {0, 0});
    return builder.endShape();
}

TEST(TriangulationMorphShapeTest, RebuildsOnlyWhenTheRatioChanges)
{
    LoggingShapeBuilder shapes;
    TriangulationMorphShapeBuilder builder;
    builder.setShapeBuilder(&shapes);
    int32_t deleted = 0;
    {
        std::unique_ptr<IGPUMorphShape> morph = morphSquare(builder, 300);
        ASSERT_EQ(morph->getFillStyleCount(), 301);
        auto fill = std::make_unique<CountedFill>(&deleted);
        CountedFill* style = fill.get();
        morph->setFillStyle(300, std::move(fill));
        RecordingRenderInterface ri;
        const struct {
            float ratio;
            int32_t builds;
        } steps[] = {{0.5f, 1}, {0.5f, 1}, {0.25f, 2}, {0.25f, 2}, {1, 3}};
        for (const auto& step : steps) {
            ri.reset();
            EXPECT_TRUE(morph->draw(&ri, MATRIX{}, nullptr, step.ratio)) << step.ratio;
            EXPECT_EQ(shapes.builds, step.builds) << step.ratio;
            EXPECT_EQ(style->ratio, step.ratio);
            ASSERT_EQ(ri.prepared.size(), 1u);
            EXPECT_EQ(ri.prepared[0].fill, style);
        }
        EXPECT_FALSE(shapes.streaming);
        // The four-byte form replays as it was given, by the even-odd rule.
        EXPECT_EQ(shapes.styles, std::vector<int32_t>{300});
        auto* cached = static_cast<Triangulation::TriangulationShape*>(
            static_cast<TriangulationMorphShape*>(morph.get())->cached());
        EXPECT_TRUE(cached->fillBatches()[0]->evenOdd);
        EXPECT_TRUE(cached->clientArrays());
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(TriangulationMorphShapeTest, CoordinatesTruncateTowardsZero)
{
    LoggingShapeBuilder shapes;
    TriangulationMorphShapeBuilder builder;
    builder.setShapeBuilder(&shapes);
    std::unique_ptr<IGPUMorphShape> morph = morphSquare(builder, 1);
    auto* recorded = static_cast<TriangulationMorphShape*>(morph.get());
    ASSERT_NE(recorded->prepare(0.5f), nullptr);
    ASSERT_GE(shapes.points.size(), 5u);
    // 0 -> 3 and 0 -> -3 at one half.
    EXPECT_EQ(shapes.points[1].x, 1);
    EXPECT_EQ(shapes.points[1].y, -1);
    // The curve's control point, 1000 -> 1200.
    EXPECT_EQ(shapes.points[3].x, 1100);
    EXPECT_EQ(TriangulationMorphShape::interpolate(0, -3, 0.5f), -1);
    EXPECT_EQ(TriangulationMorphShape::interpolate(-2147483647 - 1, 2147483647, 1), 2147483647);
    // A shape without a builder keeps what it has.
    TriangulationMorphShapeBuilder unbound;
    std::unique_ptr<IGPUMorphShape> orphan = morphSquare(unbound, 1);
    RecordingRenderInterface ri;
    EXPECT_FALSE(orphan->draw(&ri, MATRIX{}, nullptr, 0.5f));
}

// Six vertices and the uvt of two values each.
struct Mesh {
    std::vector<float> vertices;
    std::vector<float> uvt;
    GPUBitmapFillStyle fill;

    explicit Mesh(int32_t count, int32_t components = 0)
    {
        for (int32_t i = 0; i < count; ++i) {
            vertices.push_back(float(i));
            vertices.push_back(float(2 * i));
            for (int32_t k = 0; k < components; ++k)
                uvt.push_back(float(10 * i + k));
        }
        fill.repeat = true;
        fill.setMatrixFloat({2, 0, 0, 2, 5, 5});
    }
    std::unique_ptr<RawTrianglesShape> build(const std::vector<int32_t>& indices, int32_t components = 0)
    {
        RawTrianglesData request;
        request.setVertices(vertices.data(), int32_t(vertices.size() / 2));
        request.setIndices(indices.empty() ? nullptr : indices.data(), int32_t(indices.size()));
        if (components)
            request.setUVT(uvt.data(), components);
        request.setCulling(-1);
        request.setFill(&fill);
        return buildRawTrianglesShape(request);
    }
};

TEST(RawTrianglesShapeTest, IndexesStopAtTheFirstBadOne)
{
    const struct {
        const char* name;
        int32_t vertices;
        std::vector<int32_t> indices;
        bool indexed;
        int32_t indexCount;
        int32_t vertexCount;
    } cases[] = {
        {"9 is out of range", 6, {0, 1, 2, 3, 4, 9}, true, 3, 6},
        {"a first index of -1", 6, {-1, 1, 2}, true, 0, 6},
        {"no indexes: in order", 6, {}, false, 0, 6},
        {"70,000 vertices expand 30 indexes", 70000, std::vector<int32_t>(30, 69999), false, 0, 30},
        {"70,000 vertices, a bad index", 70000, {1, 2, 3, 4, 70000, 5}, false, 0, 3},
        {"70,000 vertices, none", 70000, {}, false, 0, 70000},
    };
    for (const auto& c : cases) {
        Mesh mesh(c.vertices);
        std::unique_ptr<RawTrianglesShape> shape = mesh.build(c.indices);
        ASSERT_NE(shape, nullptr) << c.name;
        EXPECT_EQ(shape->indices() != nullptr, c.indexed) << c.name;
        EXPECT_EQ(shape->indexCount(), c.indexCount) << c.name;
        EXPECT_EQ(shape->vertexCount(), c.vertexCount) << c.name;
        EXPECT_FALSE(shape->isEmpty()) << c.name;
        RecordingRenderInterface ri;
        EXPECT_TRUE(shape->draw(&ri, MATRIX{}, nullptr)) << c.name;
        ASSERT_EQ(ri.calls.size(), 1u) << c.name;
        EXPECT_EQ(ri.calls[0].kind, RecordingRenderInterface::Draw::kTrianglesUVT);
        EXPECT_EQ(ri.calls[0].indices.size(), size_t(c.indexCount)) << c.name;
        EXPECT_EQ(ri.calls[0].culling, -1);
    }
    Mesh big(70000);
    std::unique_ptr<RawTrianglesShape> expanded = big.build(std::vector<int32_t>(30, 69999));
    EXPECT_EQ(expanded->vertices()[29].x, 69999.0f);
}

TEST(RawTrianglesShapeTest, CoordinatesFillAndSize)
{
    Mesh two(4, 2);
    std::unique_ptr<RawTrianglesShape> shape = two.build({0, 1, 2, 2, 3, 0}, 2);
    EXPECT_EQ(shape->vertices()[1].u, 10.0f);
    EXPECT_EQ(shape->vertices()[1].v, 11.0f);
    EXPECT_EQ(shape->vertices()[1].t, 1.0f);
    EXPECT_TRUE(shape->fill()->perVertexUV);
    EXPECT_TRUE(shape->fill()->hasTextureMatrix);
    EXPECT_TRUE(shape->fill()->repeat);
    EXPECT_EQ(shape->getMemorySize(), 92u);
    EXPECT_EQ(shape->getFillStyleCount(), 1);

    Mesh three(4, 3);
    EXPECT_EQ(three.build({}, 3)->vertices()[2].t, 22.0f);
    Mesh plain(1);
    std::unique_ptr<RawTrianglesShape> single = plain.build({});
    EXPECT_FALSE(single->isEmpty());
    EXPECT_FALSE(single->fill()->perVertexUV);
    EXPECT_EQ(single->fill()->matrix.a, 2.0f);
    EXPECT_EQ(single->fill()->matrix.tx, 5.0f);

    RawTrianglesData none;
    none.setFill(&plain.fill);
    EXPECT_EQ(buildRawTrianglesShape(none), nullptr);
}

} // namespace
} // namespace render::test
