// The edge record of a triangulated shape and the integer curve arithmetic that makes its
// curves monotone: every stored edge runs towards larger x (towards larger y when
// vertical), and a curve's control point lies inside the box of its ends, so the sweep can
// evaluate any edge at any x by bisection.
#pragma once

#include <cstdint>

namespace render::Triangulation {

enum TriangulationEdgeFlags : uint16_t {
    kEdgeStraight = 1,
    // The edge carries a line style.
    kEdgeStroked = 2,
    // Start and end were swapped so that the edge runs towards larger x.
    kEdgeReversed = 4,
    // A start cap goes at the edge's path-order start.
    kEdgeSubpathStart = 8,
    // An end cap goes at the edge's path-order end.
    kEdgeSubpathEnd = 16,
    // Toggled with kEdgeReversed: the edge counts -1 in the non-zero rule.
    kEdgeWindingDown = 32,
};

struct TriangulationEdge {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    // A line's control point is a copy of its start.
    int32_t cx = 0;
    int32_t cy = 0;
    uint16_t flags = 0;
    // The flattened points of the edge in the shape's vertex arrays; none until the shape
    // is tessellated.
    uint16_t pointCount = 0;
    uint32_t firstVertex = 0;

    bool straight() const { return flags & kEdgeStraight; }
    bool reversed() const { return flags & kEdgeReversed; }
    // y0 + y1 - 2 cy: how the curve bends, 0 for a line.
    int64_t curvature() const { return straight() ? 0 : int64_t(y0) + y1 - 2 * int64_t(cy); }
};

// Swaps start and end when the edge runs towards smaller x (or, vertical, smaller y),
// toggling kEdgeReversed and kEdgeWindingDown together.
void normalizeEdgeDirection(TriangulationEdge& edge);

// Whether a curve is as good as straight: its control point is the truncated midpoint of
// the ends, lies on the chord strictly between them, or is one of them.
bool isFlatCurve(const TriangulationEdge& edge);

enum class ExtremumSplit {
    // The control coordinate was moved onto an end instead (the edge may now be straight).
    kClamped,
    kSplit,
};

// Cuts a curve at its x (or y) extremum into `edge` (the first half) and `second`; a
// parameter outside (0, 1) clamps the control coordinate instead. At an x extremum both
// halves get a vertical tangent there.
ExtremumSplit splitAtXExtremum(TriangulationEdge& edge, TriangulationEdge* second);
ExtremumSplit splitAtYExtremum(TriangulationEdge& edge, TriangulationEdge* second);

// De Casteljau at parameter t (16.16, 0 < t < 65536) in 64-bit fixed point: `edge` keeps
// the first half, `second` gets the other; the cap flags stay with the pieces that hold
// the path-order ends, and each piece is tested for flatness.
void splitCurveAt(TriangulationEdge& edge, int64_t t, TriangulationEdge* second);

} // namespace render::Triangulation
