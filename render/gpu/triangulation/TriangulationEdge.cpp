#include "render/gpu/triangulation/TriangulationEdge.h"

#include <utility>

namespace render::Triangulation {

namespace {

constexpr int64_t kOne = 65536;

// The extremum's parameter along one coordinate (16.16), from the start, control and
// end values; `degenerate` when the denominator is zero.
struct ExtremumParameter {
    bool degenerate = false;
    int64_t t = 0;
};

ExtremumParameter extremumParameter(int32_t p0, int32_t c, int32_t p1)
{
    const int64_t d = 2 * int64_t(c) - p1 - p0;
    if (d == 0)
        return {true, 0};
    return {false, (int64_t(c) - p0) * kOne / d};
}

// One coordinate of the split: the two control values (16 fraction bits) and the point at t.
struct SplitCoordinate {
    int64_t first = 0;
    int64_t second = 0;
    int32_t middle = 0;
};

SplitCoordinate splitCoordinate(int32_t p0, int32_t c, int32_t p1, int64_t t)
{
    SplitCoordinate out;
    out.first = (int64_t(c) - p0) * t + int64_t(p0) * kOne;
    out.second = (int64_t(p1) - c) * t + int64_t(c) * kOne;
    // Intermediate products reach 2^65 for coordinates far apart; the point itself lies
    // between the ends.
    const __int128 m = __int128(out.second - out.first) * t + __int128(out.first) * kOne;
    out.middle = int32_t(m >> 32);
    return out;
}

void setStraightWhenFlat(TriangulationEdge& edge)
{
    if (isFlatCurve(edge))
        edge.flags |= kEdgeStraight;
    else
        edge.flags &= uint16_t(~kEdgeStraight);
}

} // namespace

void normalizeEdgeDirection(TriangulationEdge& edge)
{
    if (edge.x1 < edge.x0 || (edge.x1 == edge.x0 && edge.y1 < edge.y0)) {
        std::swap(edge.x0, edge.x1);
        std::swap(edge.y0, edge.y1);
        edge.flags ^= kEdgeReversed | kEdgeWindingDown;
    }
}

bool isFlatCurve(const TriangulationEdge& e)
{
    const bool atStart = e.cx == e.x0 && e.cy == e.y0;
    const bool atEnd = e.cx == e.x1 && e.cy == e.y1;
    if (atStart || atEnd)
        return true;
    if (e.cx == (int64_t(e.x0) + e.x1) / 2 && e.cy == (int64_t(e.y0) + e.y1) / 2)
        return true;
    // Exactly on the chord, strictly between the ends: the products need 66 bits.
    const __int128 cross = __int128(int64_t(e.cx) - e.x0) * (int64_t(e.y1) - e.y0) -
                           __int128(int64_t(e.x1) - e.x0) * (int64_t(e.cy) - e.y0);
    if (cross != 0)
        return false;
    const auto within = [](int32_t v, int32_t a, int32_t b) { return a <= b ? a <= v && v <= b : b <= v && v <= a; };
    return within(e.cx, e.x0, e.x1) && within(e.cy, e.y0, e.y1);
}

void splitCurveAt(TriangulationEdge& edge, int64_t t, TriangulationEdge* second)
{
    const SplitCoordinate x = splitCoordinate(edge.x0, edge.cx, edge.x1, t);
    const SplitCoordinate y = splitCoordinate(edge.y0, edge.cy, edge.y1, t);
    *second = edge;
    second->x0 = x.middle;
    second->y0 = y.middle;
    second->cx = int32_t(x.second >> 16);
    second->cy = int32_t(y.second >> 16);
    edge.x1 = x.middle;
    edge.y1 = y.middle;
    edge.cx = int32_t(x.first >> 16);
    edge.cy = int32_t(y.first >> 16);
    // Only the piece at the path-order start keeps the start flag, and likewise the end.
    if (edge.reversed()) {
        second->flags &= uint16_t(~kEdgeSubpathEnd);
        edge.flags &= uint16_t(~kEdgeSubpathStart);
    } else {
        second->flags &= uint16_t(~kEdgeSubpathStart);
        edge.flags &= uint16_t(~kEdgeSubpathEnd);
    }
    setStraightWhenFlat(edge);
    setStraightWhenFlat(*second);
}

ExtremumSplit splitAtXExtremum(TriangulationEdge& edge, TriangulationEdge* second)
{
    const ExtremumParameter p = extremumParameter(edge.x0, edge.cx, edge.x1);
    if (p.degenerate || p.t <= 0 || p.t >= kOne) {
        edge.cx = p.degenerate || p.t == 0 ? edge.x0 : edge.x1;
        edge.flags |= kEdgeStraight;
        return ExtremumSplit::kClamped;
    }
    splitCurveAt(edge, p.t, second);
    // The tangent is vertical at an x extremum.
    edge.cx = edge.x1;
    second->cx = second->x0;
    if (edge.cy == edge.y1)
        edge.flags |= kEdgeStraight;
    if (second->cy == second->y0)
        second->flags |= kEdgeStraight;
    return ExtremumSplit::kSplit;
}

ExtremumSplit splitAtYExtremum(TriangulationEdge& edge, TriangulationEdge* second)
{
    const ExtremumParameter p = extremumParameter(edge.y0, edge.cy, edge.y1);
    if (p.degenerate || p.t <= 0 || p.t >= kOne) {
        edge.cy = p.degenerate || p.t == 0 ? edge.y0 : edge.y1;
        return ExtremumSplit::kClamped;
    }
    splitCurveAt(edge, p.t, second);
    return ExtremumSplit::kSplit;
}

} // namespace render::Triangulation
