#include "render/gpu/triangulation/TriangulationFillBatch.h"

#include "render/gpu/VertexData.h"
#include "render/gpu/triangulation/TriangulationSweep.h"

#include <cstdint>
#include <functional>

namespace render::Triangulation {

TriangulationFillBatch::TriangulationFillBatch(TriangulationShape* owner, int32_t index, bool rule)
    : styleIndex(index), shape(owner), evenOdd(rule)
{
}

TriangulationFillBatch::~TriangulationFillBatch() = default;

bool TriangulationFillBatch::sweep()
{
    TriangulationSweep sweep(*this);
    return sweep.run();
}

std::optional<TriangulationSweepEvent> TriangulationFillBatch::nextIntersection(const TriangulationActiveEdge& lower,
                                                                                const TriangulationActiveEdge& upper,
                                                                                float x)
{
    const TriangulationEdge* a = lower.edge;
    const TriangulationEdge* b = upper.edge;
    auto hash = ((uintptr_t(a) >> 2) + (uintptr_t(b) >> 2)) * 9;
    hash ^= hash >> 11;
    TriangulationIntersectionBucket& bucket = intersectionCache[hash & (kCacheBuckets - 1)];
    // Buckets hold their pair in increasing address order, as the crossings are computed.
    const bool ascending = std::less<const TriangulationEdge*>()(a, b);
    const TriangulationEdge* first = ascending ? a : b;
    const TriangulationEdge* second = ascending ? b : a;
    if (bucket.edgeA != first || bucket.edgeB != second) {
        bucket.edgeA = first;
        bucket.edgeB = second;
        bucket.count = TriangulationSweep::intersectEdges(first, second, bucket.points);
    }
    for (int32_t i = 0; i < bucket.count; ++i) {
        const FloatPoint& point = bucket.points[i];
        if (point.x > x) {
            TriangulationSweepEvent event;
            event.x = point.x;
            event.y = sat_cast<int32_t>(point.y);
            event.direction = {0, -1};
            event.kind = kEventCrossing;
            event.edgeA = a;
            event.edgeB = b;
            return event;
        }
    }
    return std::nullopt;
}

} // namespace render::Triangulation
