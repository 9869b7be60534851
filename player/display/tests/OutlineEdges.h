// Hand-built edges for the hit test's edge source, shared by its tests and its benchmark:
// closed outlines through a node's matrix, every side that is not horizontal one straight
// edge stored top to bottom with the direction it was drawn in.
#pragma once

#include "render/software/Geometry.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vello::test {

// Appends the edges of the closed outline `points` (the character's space) through
// `matrix`, of edge kind `kind` and first colour `colour`, to `out`.
inline void appendOutlineEdges(const std::vector<render::SPOINT>& points, const render::MATRIX& matrix, uint8_t kind,
                               render::RColor* colour, std::vector<render::REdge>* out)
{
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        render::SPOINT p;
        render::SPOINT q;
        render::matrixTransformPoint(matrix, points[i], &p);
        render::matrixTransformPoint(matrix, points[(i + 1) % n], &q);
        if (p.y == q.y)
            continue;
        const bool down = p.y < q.y;
        const render::SPOINT& top = down ? p : q;
        const render::SPOINT& bottom = down ? q : p;
        render::REdge& edge = out->emplace_back();
        edge.x0 = int16_t(top.x);
        edge.y0 = int16_t(top.y);
        edge.x2 = int16_t(bottom.x);
        edge.y2 = int16_t(bottom.y);
        edge.x1 = int16_t((top.x + bottom.x) / 2);
        edge.y1 = int16_t((top.y + bottom.y) / 2);
        edge.kind = kind;
        edge.direction = down ? 1 : -1;
        edge.colour0 = colour;
    }
}

// Links the edges of `edges` into one list, the last appended first; null when empty. The
// vector must not grow afterwards.
inline render::REdge* linkEdges(std::vector<render::REdge>* edges)
{
    render::REdge* head = nullptr;
    for (render::REdge& edge : *edges) {
        edge.next = head;
        head = &edge;
    }
    return head;
}

} // namespace vello::test
