// One fill style of a triangulated shape: the edges that border it, and after the sweep
// the trapezoids that cover it, bounded left and right by vertical lines at integer x and
// below and above by pieces of two edges. Trapezoids that continue each other across a
// vertical line are linked into chains, so their corners are shared along the chain.
#pragma once

#include "render/gpu/triangulation/TriangulationEdge.h"
#include "render/gpu/triangulation/TriangulationList.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace render {
class IGPUVertexData;
}

namespace render::Triangulation {

class TriangulationShape;
struct TriangulationActiveEdge;
struct TriangulationSweepEvent;

struct TriangulationTrapezoid {
    static constexpr uint16_t kNoLink = 0xFFFF;

    int32_t xLeft = 0;
    int32_t yLowerLeft = 0;
    int32_t xRight = 0;
    int32_t yLowerRight = 0;
    int32_t yUpperRight = 0;
    int32_t yUpperLeft = 0;
    // The trapezoid continued on the left, and the one continuing this on the right.
    uint16_t leftLink = kNoLink;
    uint16_t rightLink = kNoLink;
    const TriangulationEdge* upperEdge = nullptr;
    const TriangulationEdge* lowerEdge = nullptr;
    // The first of the trapezoid's corner vertices once tessellated.
    uint16_t firstVertex = kNoLink;
};

// The crossings of one edge pair, sorted by x; a bucket whose first edge is null is empty.
struct TriangulationIntersectionBucket {
    const TriangulationEdge* edgeA = nullptr;
    const TriangulationEdge* edgeB = nullptr;
    FloatPoint points[4];
    int32_t count = 0;
};

class TriangulationFillBatch {
public:
    static constexpr size_t kCacheBuckets = 16;
    // Links are 16 bits wide and 0xFFFF means none: a batch holds fewer trapezoids.
    static constexpr size_t kMaxTrapezoids = TriangulationTrapezoid::kNoLink;

    TriangulationFillBatch(TriangulationShape* owner, int32_t index, bool rule);
    ~TriangulationFillBatch();
    TriangulationFillBatch(const TriangulationFillBatch&) = delete;
    TriangulationFillBatch& operator=(const TriangulationFillBatch&) = delete;

    // Decomposes the bordering edges into trapezoids by the batch's fill rule, once: the
    // edge indexes are consumed. False, with no trapezoids kept, when the decomposition
    // needs more trapezoids than links can name; the style then fills nothing.
    bool sweep();
    // The first crossing of the two entries' edges strictly right of `x`, as a crossing
    // event with `lower`'s edge first.
    std::optional<TriangulationSweepEvent> nextIntersection(const TriangulationActiveEdge& lower,
                                                            const TriangulationActiveEdge& upper, float x);

    // The triangle indexes of the trapezoid chains over the shape's tessellated vertices:
    // each chain's strip between the flattened points of its upper and lower edges, and
    // the slivers where an edge runs on past the chain's right end.
    void triangulate();
    // Monotone strip triangulation between two chains of vertex indexes ordered by x.
    void triangulateStrip(const TriangulationList<uint16_t>& upper, const TriangulationList<uint16_t>& lower);
    // Appends the flattened points of `edge` beyond the chain's last point (greater x, or
    // equal x and greater y).
    void collectChain(TriangulationList<uint16_t>& chain, const TriangulationEdge& edge) const;
    // (a - p) x (b - p) <= 0.
    static bool isClockwise(FloatPoint a, FloatPoint p, FloatPoint b);
    void addTriangle(uint16_t a, uint16_t b, uint16_t c);
    // The triangle between an edge's flattened points and the chain's right corner where
    // the edge runs on past x.
    void closeSliver(const TriangulationEdge& edge, int32_t x, uint16_t corner, bool lowerSide);

    TriangulationIntersectionBucket intersectionCache[kCacheBuckets];
    int32_t styleIndex = 0;
    TriangulationShape* shape = nullptr;
    TriangulationList<uint16_t> edgeIndexes;
    // Three vertex indexes per triangle, made when the shape is tessellated.
    TriangulationList<uint16_t> triangleIndexes;
    std::unique_ptr<IGPUVertexData> indexBuffer;
    TriangulationList<TriangulationTrapezoid> trapezoids;
    bool evenOdd = false;
};

} // namespace render::Triangulation
