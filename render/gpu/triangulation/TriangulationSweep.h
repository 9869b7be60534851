// The sweep that decomposes one fill batch into trapezoids: a line moving left to right
// over the batch's edge starts, ends and crossings (a min-heap of events), with the edges
// it cuts kept bottom to top in an active list. Wherever the integer part of the sweep x
// changes, the slab behind it is closed: each active edge is evaluated at the slab's
// sides, the order is repaired where crossings were missed, and the fill rule pairs the
// edges into trapezoids, which are linked to the previous slab's.
//
// Edge geometry is integer (twips) with 64-bit intermediates, crossing points are floats;
// coordinates anywhere in the 32-bit range stay free of overflow.
#pragma once

#include "render/gpu/triangulation/TriangulationEdge.h"
#include "render/gpu/triangulation/TriangulationFillBatch.h"
#include "render/gpu/triangulation/TriangulationList.h"
#include "render/software/Geometry.h"

#include <cstdint>

namespace render::Triangulation {

enum TriangulationEventKind : int32_t {
    kEventEnd = 1,
    kEventCrossing = 2,
    kEventStart = 3,
};

// A direction that orders events at one point (64 bits: coordinate differences take 33).
struct TriangulationDirection {
    int64_t dx = 0;
    int64_t dy = 0;
};

struct TriangulationSweepEvent {
    float x = 0;
    int32_t y = 0;
    TriangulationDirection direction;
    int32_t kind = 0;
    // The edge of a start or end; the lower edge of a crossing.
    const TriangulationEdge* edgeA = nullptr;
    // The upper edge of a crossing.
    const TriangulationEdge* edgeB = nullptr;
};

struct TriangulationActiveEdge {
    // y at the slab's left side, at the sweep x and at the slab's middle.
    int32_t yLeft = 0;
    int32_t yRight = 0;
    int32_t yMiddle = 0;
    TriangulationDirection direction;
    int32_t kind = 0;
    const TriangulationEdge* edge = nullptr;
};

// A point of 24.8 fixed-point chord walks.
struct TriangulationChordPoint {
    int64_t x = 0;
    int64_t y = 0;
};

struct TriangulationYAndSlope {
    int32_t y = 0;
    TriangulationDirection direction;
};

class TriangulationSweep {
public:
    static constexpr size_t kEventsPerEdge = 8;
    static constexpr size_t kActiveCapacity = 256;
    // Halvings of a curve before edgeYAt answers the nearer end.
    static constexpr int32_t kMaxBisections = 64;
    static constexpr int32_t kMaxCrossings = 4;

    explicit TriangulationSweep(TriangulationFillBatch& batch);

    // The whole sweep of the batch's edges; false when the trapezoids outgrow their links.
    bool run();

    // One event of the main loop, the slab closing at it included.
    void processEvent(const TriangulationSweepEvent& event);
    void pushEvent(const TriangulationSweepEvent& event);
    // The earliest event, with the crossings of the same pair at the same point after it.
    TriangulationSweepEvent popEvent();
    size_t pendingEvents() const { return m_heap.size(); }
    const TriangulationList<TriangulationActiveEdge>& activeEdges() const { return m_active; }
    TriangulationList<TriangulationActiveEdge>& activeEdges() { return m_active; }
    bool overflowed() const { return m_overflow; }

    // Event order: whether a comes after b.
    static bool compareEvents(const TriangulationSweepEvent& a, const TriangulationSweepEvent& b);
    // Active-list order, the event order at equal x: whether a lies above b.
    static bool compareActive(const TriangulationActiveEdge& a, const TriangulationActiveEdge& b);
    static TriangulationSweepEvent startEvent(const TriangulationEdge& edge);
    static TriangulationSweepEvent endEvent(const TriangulationEdge& edge);
    // The first chord of a sixteen-step subdivision, in 24.8 fixed point.
    static TriangulationDirection curveStartChord(const TriangulationEdge& edge);

    // The points of an edge flattened to within sqrt(tolerance) twips, appended to
    // `points`: a line's two ends, a curve's ends with the midpoints of the halves a
    // subdivision at most `depth` levels deep leaves (the curve's own midpoint never).
    static void flattenEdge(const TriangulationEdge& edge, float tolerance, int32_t depth,
                            TriangulationList<FloatPoint>& points);
    // The same points, each with the left normal of the curve's direction there.
    static void flattenEdgeWithNormals(const TriangulationEdge& edge, float tolerance, int32_t depth,
                                       TriangulationList<FloatPoint>& points, TriangulationList<FloatPoint>& normals);

    static int32_t edgeYAt(const TriangulationEdge& edge, int32_t x);
    static float edgeYAtFloat(const TriangulationEdge& edge, int32_t x);
    // With the edge's direction at x.
    static TriangulationYAndSlope edgeYAndSlopeAt(const TriangulationEdge& edge, int32_t x);

    // Up to four crossing points of two edges, by increasing x; the same whatever the order
    // of the arguments.
    static int32_t intersectEdges(const TriangulationEdge* a, const TriangulationEdge* b, FloatPoint* points);
    static int32_t intersectLineCurve(const TriangulationEdge& line, const TriangulationEdge& curve,
                                      FloatPoint* points);
    static int32_t intersectCurves(const TriangulationEdge& first, const TriangulationEdge& second,
                                   FloatPoint* points);
    // Whether chords a and b cross, with the parameters along both (16.16, rounded).
    static bool intersectChords(const TriangulationChordPoint& a0, const TriangulationChordPoint& a1,
                                const TriangulationChordPoint& b0, const TriangulationChordPoint& b1, int32_t* ua,
                                int32_t* ub);

    // Where a start event's edge goes in the active list; inserted there.
    size_t insertActiveEdge(const TriangulationSweepEvent& start);
    // The entry of `edge`, or -1.
    int64_t findActiveEdge(const TriangulationEdge* edge) const;
    // Swaps neighbours whose middles are out of order, scheduling the new neighbours'
    // crossings.
    void reorderActiveEdges();
    // Links the trapezoids from `firstNew` on to those of the previous slab.
    void linkTrapezoids(size_t firstNew);

private:
    void closeSlab(int32_t xLeft, int32_t xRight);
    void emitTrapezoids(int32_t xLeft, int32_t xRight);
    void emitTrapezoid(int32_t xLeft, int32_t xRight, const TriangulationActiveEdge& lower,
                       const TriangulationActiveEdge& upper);
    void lookForCrossing(size_t lower, size_t upper);
    void processStart(const TriangulationSweepEvent& event);
    void processEnd(const TriangulationSweepEvent& event);
    void processCrossing(const TriangulationSweepEvent& event);

    TriangulationFillBatch& m_batch;
    TriangulationList<TriangulationSweepEvent> m_heap;
    TriangulationList<TriangulationActiveEdge> m_active;
    // The x of the event being processed: crossings are looked for right of it.
    float m_x = 0;
    int32_t m_boundary = 0;
    bool m_started = false;
    // The trapezoids of the previous slab run from here to the end of the list.
    size_t m_previousSlab = 0;
    bool m_overflow = false;
};

} // namespace render::Triangulation
