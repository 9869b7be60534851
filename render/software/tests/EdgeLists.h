// Edge lists as values, for tests that compare what a builder or drawer made.
#pragma once

#include "render/software/RRaster.h"

#include <cstdint>
#include <vector>

namespace render::testing {

// The list from its head, in list order (the builders push on the front: last first).
inline std::vector<REdge> edgesOf(const REdge* head)
{
    std::vector<REdge> out;
    for (const REdge* e = head; e; e = e->next)
        out.push_back(*e);
    return out;
}

// The signed crossings of the row just below y: zero on every row for a closed outline.
inline int32_t windingAcross(const std::vector<REdge>& edges, int32_t y)
{
    int32_t sum = 0;
    for (const REdge& e : edges)
        if (e.y0 <= y && y < e.y2)
            sum += e.direction;
    return sum;
}

} // namespace render::testing
