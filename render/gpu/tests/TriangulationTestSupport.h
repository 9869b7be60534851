// What the triangulation tests share: outlines fed to a shape builder, the area of a
// batch's trapezoids, the software rasteriser's coverage of the same outline, and a
// stand-in for the tessellation that lays out straight stroked edges.
#pragma once

#include "render/gpu/triangulation/TriangulationShape.h"
#include "render/gpu/triangulation/TriangulationShapeBuilder.h"
#include "render/software/tests/RasterScene.h"

#include <cmath>
#include <memory>
#include <vector>

namespace render::test {

using Outline = std::vector<SPOINT>;

// Each outline a closed polygon of fill style 1 (on its right side) by the given rule.
inline std::unique_ptr<Triangulation::TriangulationShape> fillOutlines(Triangulation::TriangulationShapeBuilder& builder,
                                                                        const std::vector<Outline>& outlines,
                                                                        bool evenOdd)
{
    builder.beginShape(1, 0);
    builder.setFillStyle1(1, evenOdd);
    for (const Outline& outline : outlines) {
        builder.moveTo(outline[0].x, outline[0].y);
        for (size_t i = 1; i <= outline.size(); ++i)
            builder.lineTo(outline[i % outline.size()].x, outline[i % outline.size()].y);
    }
    std::unique_ptr<IGPUShape> shape = builder.endShape();
    return std::unique_ptr<Triangulation::TriangulationShape>(
        static_cast<Triangulation::TriangulationShape*>(shape.release()));
}

inline double trapezoidArea(const Triangulation::TriangulationFillBatch& batch)
{
    double area = 0;
    for (const auto& t : batch.trapezoids) {
        area += double(t.xRight - t.xLeft) *
                (double(t.yUpperLeft) - t.yLowerLeft + double(t.yUpperRight) - t.yLowerRight) / 2;
    }
    return area;
}

// One twip of tolerance along every edge of the outlines.
inline double perimeter(const std::vector<Outline>& outlines)
{
    double length = 0;
    for (const Outline& outline : outlines) {
        for (size_t i = 0; i < outline.size(); ++i) {
            const SPOINT& p = outline[i];
            const SPOINT& q = outline[(i + 1) % outline.size()];
            length += std::hypot(double(q.x) - p.x, double(q.y) - p.y);
        }
    }
    return length;
}

// The software rasteriser's coverage of the outlines in twips^2: twips are its grid units
// (a quarter pixel on a 256 x 256 canvas), so outlines stay within 0 to 1023.
inline double rasterArea(const std::vector<Outline>& outlines, bool evenOdd)
{
    testing::Scene scene(4, 10, 0, nullptr, 256, 256);
    RColor* colour = scene.colour(0xFFFFFFFF);
    REdge* head = nullptr;
    for (const Outline& outline : outlines) {
        for (size_t i = 0; i < outline.size(); ++i) {
            const SPOINT& p = outline[i];
            const SPOINT& q = outline[(i + 1) % outline.size()];
            if (p.y == q.y)
                continue;
            const uint8_t kind = evenOdd ? 1 : 2;
            REdge* e = p.y < q.y ? scene.edge(colour, p.x, p.y, q.x, q.y, kind, 1)
                                 : scene.edge(colour, q.x, q.y, p.x, p.y, kind, -1);
            e->next = head;
            head = e;
        }
    }
    scene.shape(head, colour);
    scene.raster.paint();
    double area = 0;
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x)
            area += double(scene.at(x, y) >> 24) / 255.0 * 16.0;
    }
    return area;
}

// What the tessellation gives a straight stroked edge: its two ends with the edge's
// normal, then the mirrored copy with the normal negated.
inline void layOutStraightEdges(Triangulation::TriangulationShape& shape)
{
    for (auto& e : shape.edges()) {
        e.firstVertex = uint32_t(shape.positions().size());
        e.pointCount = 2;
        const FloatPoint n = Triangulation::perpendicular({e.x0, e.y0}, {e.x1, e.y1});
        for (float side : {1.0f, -1.0f}) {
            shape.addStrokeVertex({float(e.x0), float(e.y0)}, {n.x * side, n.y * side});
            shape.addStrokeVertex({float(e.x1), float(e.y1)}, {n.x * side, n.y * side});
        }
    }
}

inline Triangulation::TriangulationShape* asTriangulation(const std::unique_ptr<IGPUShape>& shape)
{
    return static_cast<Triangulation::TriangulationShape*>(shape.get());
}

} // namespace render::test
