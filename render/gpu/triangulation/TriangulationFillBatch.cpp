#include "render/gpu/triangulation/TriangulationFillBatch.h"

#include "render/gpu/VertexData.h"
#include "render/gpu/triangulation/TriangulationShape.h"
#include "render/gpu/triangulation/TriangulationSweep.h"

#include <cstdint>
#include <functional>
#include <vector>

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

namespace {

// Whether q lies beyond p along a chain: greater x, or equal x and greater y.
bool beyond(FloatPoint q, FloatPoint p) { return q.x > p.x || (q.x == p.x && q.y > p.y); }

// p x q about r.
float crossAbout(FloatPoint r, FloatPoint p, FloatPoint q) { return (p.x - r.x) * (q.y - r.y) - (q.x - r.x) * (p.y - r.y); }

} // namespace

bool TriangulationFillBatch::isClockwise(FloatPoint a, FloatPoint p, FloatPoint b)
{
    return (a.x - p.x) * (b.y - p.y) <= (b.x - p.x) * (a.y - p.y);
}

void TriangulationFillBatch::addTriangle(uint16_t a, uint16_t b, uint16_t c)
{
    triangleIndexes.push_back(a);
    triangleIndexes.push_back(b);
    triangleIndexes.push_back(c);
}

void TriangulationFillBatch::collectChain(TriangulationList<uint16_t>& chain, const TriangulationEdge& edge) const
{
    const auto& positions = shape->positions();
    const uint32_t end = edge.firstVertex + edge.pointCount;
    uint32_t i = edge.firstVertex;
    const FloatPoint last = positions[chain.back()];
    while (i < end && !beyond(positions[i], last))
        ++i;
    chain.reserve(chain.size() + (end - i));
    for (; i < end; ++i)
        chain.push_back(uint16_t(i));
}

void TriangulationFillBatch::triangulate()
{
    triangleIndexes.clear();
    triangleIndexes.reserve(2 * trapezoids.size());
    const auto& positions = shape->positions();
    // Sized to the data: a chain past several finely flattened curves holds thousands.
    TriangulationList<uint16_t> upper;
    TriangulationList<uint16_t> lower;
    for (const TriangulationTrapezoid& head : trapezoids) {
        if (head.leftLink != TriangulationTrapezoid::kNoLink || head.firstVertex == TriangulationTrapezoid::kNoLink)
            continue;
        upper.clear();
        lower.clear();
        upper.push_back(head.firstVertex);
        lower.push_back(uint16_t(head.firstVertex + 1));
        collectChain(upper, *head.upperEdge);
        collectChain(lower, *head.lowerEdge);
        const TriangulationTrapezoid* last = &head;
        while (last->rightLink != TriangulationTrapezoid::kNoLink) {
            const TriangulationTrapezoid* next = &trapezoids[last->rightLink];
            if (next->upperEdge != last->upperEdge)
                collectChain(upper, *next->upperEdge);
            if (next->lowerEdge != last->lowerEdge)
                collectChain(lower, *next->lowerEdge);
            last = next;
        }
        const uint16_t rightCorner = last == &head ? uint16_t(head.firstVertex + 2) : last->firstVertex;
        const FloatPoint upperRight = positions[rightCorner];
        const FloatPoint lowerRight = positions[rightCorner + 1];
        // The corners themselves end each chain; the head's left corner always stays.
        while (upper.size() > 1 && !beyond(upperRight, positions[upper.back()]))
            upper.pop_back();
        while (lower.size() > 1 && !beyond(lowerRight, positions[lower.back()]))
            lower.pop_back();
        upper.push_back(rightCorner);
        lower.push_back(uint16_t(rightCorner + 1));
        triangulateStrip(upper, lower);
        closeSliver(*last->lowerEdge, last->xRight, uint16_t(rightCorner + 1), true);
        closeSliver(*last->upperEdge, last->xRight, rightCorner, false);
    }
}

void TriangulationFillBatch::closeSliver(const TriangulationEdge& edge, int32_t x, uint16_t corner, bool lowerSide)
{
    if (edge.x1 <= x || edge.pointCount < 2)
        return;
    const auto& positions = shape->positions();
    const uint32_t end = edge.firstVertex + edge.pointCount;
    uint32_t p = edge.firstVertex;
    while (p + 2 < end && positions[p + 1].x <= float(x))
        ++p;
    if (positions[p].x > float(x))
        return;
    const float turn = crossAbout(positions[corner], positions[p], positions[p + 1]);
    if (lowerSide ? turn > 0 : turn <= 0)
        addTriangle(uint16_t(p), corner, uint16_t(p + 1));
}

void TriangulationFillBatch::triangulateStrip(const TriangulationList<uint16_t>& upper,
                                              const TriangulationList<uint16_t>& lower)
{
    const size_t total = upper.size() + lower.size();
    if (upper.empty() || lower.empty() || total < 3)
        return;
    triangleIndexes.reserve(triangleIndexes.size() + 3 * total);
    const auto& positions = shape->positions();
    struct Stacked {
        uint16_t index;
        bool upper;
    };
    std::vector<Stacked> stack;
    stack.reserve(total);
    size_t u = 0;
    size_t l = 0;
    for (size_t n = 0; n < total; ++n) {
        bool takeUpper;
        if (u == upper.size()) {
            takeUpper = false;
        } else if (l == lower.size()) {
            takeUpper = true;
        } else {
            const float xu = positions[upper[u]].x;
            const float xl = positions[lower[l]].x;
            takeUpper = xu < xl || (xu == xl && stack.size() >= 2 && stack.back().upper);
        }
        const Stacked v{takeUpper ? upper[u++] : lower[l++], takeUpper};
        if (stack.size() < 2) {
            stack.push_back(v);
            continue;
        }
        // The last vertex closes the strip's right side: it sees every stacked vertex.
        if (v.upper != stack.back().upper || n + 1 == total) {
            for (size_t k = 0; k + 1 < stack.size(); ++k)
                addTriangle(stack[k].index, stack[k + 1].index, v.index);
            const Stacked top = stack.back();
            stack.clear();
            stack.push_back(top);
            stack.push_back(v);
            continue;
        }
        const FloatPoint pv = positions[v.index];
        Stacked last = stack.back();
        stack.pop_back();
        while (!stack.empty()) {
            const FloatPoint top = positions[stack.back().index];
            const FloatPoint middle = positions[last.index];
            // The middle vertex bulges away from the strip's inside.
            const bool convex = v.upper ? !isClockwise(pv, top, middle) : !isClockwise(middle, top, pv);
            if (!convex)
                break;
            addTriangle(stack.back().index, last.index, v.index);
            last = stack.back();
            stack.pop_back();
        }
        stack.push_back(last);
        stack.push_back(v);
    }
}

} // namespace render::Triangulation
