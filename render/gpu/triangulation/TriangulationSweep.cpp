#include "render/gpu/triangulation/TriangulationSweep.h"

#include "render/gpu/triangulation/TriangulationShape.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace render::Triangulation {

namespace {

// Chord walks cut a curve into eight chords of 24.8 fixed-point points.
constexpr int32_t kChords = 8;
constexpr int64_t kChordScale = 256;

TriangulationDirection normalized(TriangulationDirection d)
{
    if (d.dx < 0) {
        d.dx = -d.dx;
        d.dy = -d.dy;
    }
    if (d.dx == 0 && d.dy == 0)
        d.dy = 1;
    return d;
}

// The order of two things at one x: by y, kind, direction, then curvature.
bool laterAtSameX(int32_t ya, int32_t kindA, TriangulationDirection da, int64_t curvatureA, int32_t yb,
                  int32_t kindB, TriangulationDirection db, int64_t curvatureB)
{
    if (ya != yb)
        return ya > yb;
    if (kindA != kindB)
        return kindA > kindB;
    da = normalized(da);
    db = normalized(db);
    const __int128 p = __int128(db.dx) * da.dy;
    const __int128 q = __int128(da.dx) * db.dy;
    if (p != q)
        return p > q;
    if (p == 0 && da.dy != db.dy)
        return da.dy > db.dy;
    return curvatureA > curvatureB;
}

int64_t curvatureOf(const TriangulationEdge* edge) { return edge ? edge->curvature() : 0; }

// A piece of a monotone curve being bisected towards one x: x in integers, y in Y.
template <typename Y>
struct CurvePiece {
    int64_t x0;
    int64_t cx;
    int64_t x1;
    Y y0;
    Y cy;
    Y y1;
};

int64_t quarterSum(int64_t a, int64_t c, int64_t b) { return (a + 2 * c + b) / 4; }
float quarterSum(float a, float c, float b) { return (a + 2 * c + b) * 0.25f; }
int64_t halfSum(int64_t a, int64_t b) { return (a + b) / 2; }
float halfSum(float a, float b) { return (a + b) * 0.5f; }

template <typename Y>
CurvePiece<Y> pieceOf(const TriangulationEdge& e)
{
    return {e.x0, e.cx, e.x1, Y(e.y0), Y(e.cy), Y(e.y1)};
}

// Halves the piece until its midpoint lies at x (strictly inside the piece); the piece
// whose midpoint it is stays in `piece`. After kMaxBisections the nearer end answers.
template <typename Y>
Y bisectTo(CurvePiece<Y>& piece, int64_t x)
{
    for (int32_t i = 0; i < TriangulationSweep::kMaxBisections; ++i) {
        const int64_t mx = quarterSum(piece.x0, piece.cx, piece.x1);
        const Y my = quarterSum(piece.y0, piece.cy, piece.y1);
        if (mx == x)
            return my;
        if (x < mx) {
            piece.cx = halfSum(piece.cx, piece.x0);
            piece.cy = halfSum(piece.cy, piece.y0);
            piece.x1 = mx;
            piece.y1 = my;
        } else {
            piece.cx = halfSum(piece.cx, piece.x1);
            piece.cy = halfSum(piece.cy, piece.y1);
            piece.x0 = mx;
            piece.y0 = my;
        }
    }
    return x - piece.x0 <= piece.x1 - x ? piece.y0 : piece.y1;
}

// The nine points of a curve's eight chords (24.8), by forward differencing: exact, so
// the last is the curve's end.
void chordPoints(const TriangulationEdge& e, TriangulationChordPoint* points)
{
    const int64_t ax = int64_t(e.x0) - 2 * int64_t(e.cx) + e.x1;
    const int64_t ay = int64_t(e.y0) - 2 * int64_t(e.cy) + e.y1;
    int64_t d1x = ((int64_t(e.cx) - e.x0) * kChordScale >> 2) + (ax * kChordScale >> 6);
    int64_t d1y = ((int64_t(e.cy) - e.y0) * kChordScale >> 2) + (ay * kChordScale >> 6);
    const int64_t d2x = ax * kChordScale >> 5;
    const int64_t d2y = ay * kChordScale >> 5;
    points[0] = {e.x0 * kChordScale, e.y0 * kChordScale};
    for (int32_t k = 1; k < kChords; ++k) {
        points[k] = {points[k - 1].x + d1x, points[k - 1].y + d1y};
        d1x += d2x;
        d1y += d2y;
    }
    points[kChords] = {e.x1 * kChordScale, e.y1 * kChordScale};
}

FloatPoint curvePointAt(const TriangulationEdge& e, float t)
{
    const float s = 1 - t;
    return {s * s * float(e.x0) + 2 * t * s * float(e.cx) + t * t * float(e.x1),
            s * s * float(e.y0) + 2 * t * s * float(e.cy) + t * t * float(e.y1)};
}

float chordParameter(int32_t chord, int32_t u) { return float(int64_t(chord) * 65536 + u) / 524288.0f; }

// The common x range of two edges in 24.8.
struct ChordRange {
    int64_t xmin;
    int64_t xmax;
};

ChordRange commonRange(const TriangulationEdge& a, const TriangulationEdge& b)
{
    return {std::max(a.x0, b.x0) * kChordScale, std::min(a.x1, b.x1) * kChordScale};
}

// Chord walks skip the chords left of the common range and stop at the first right of it.
enum class ChordPlace { kLeft, kInside, kRight };

ChordPlace placeOf(const TriangulationChordPoint* chords, int32_t k, const ChordRange& range)
{
    if (chords[k + 1].x < range.xmin)
        return ChordPlace::kLeft;
    return chords[k].x > range.xmax ? ChordPlace::kRight : ChordPlace::kInside;
}

__int128 cross(const TriangulationChordPoint& o, const TriangulationChordPoint& a, const TriangulationChordPoint& b)
{
    return __int128(a.x - o.x) * (b.y - o.y) - __int128(a.y - o.y) * (b.x - o.x);
}

float crossFloat(float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; }

int32_t intersectLines(const TriangulationEdge& a, const TriangulationEdge& b, FloatPoint* points)
{
    if ((a.x0 == b.x0 && a.y0 == b.y0) || (a.x1 == b.x1 && a.y1 == b.y1))
        return 0;
    const float ax = float(a.x0), ay = float(a.y0), bx = float(b.x0), by = float(b.y0);
    const float rx = float(a.x1) - ax, ry = float(a.y1) - ay;
    const float sx = float(b.x1) - bx, sy = float(b.y1) - by;
    const float c1 = crossFloat(rx, ry, bx - ax, by - ay);
    const float c2 = crossFloat(rx, ry, float(b.x1) - ax, float(b.y1) - ay);
    if ((c1 < 0) == (c2 < 0))
        return 0;
    const float c3 = crossFloat(sx, sy, ax - bx, ay - by);
    const float c4 = crossFloat(sx, sy, float(a.x1) - bx, float(a.y1) - by);
    if ((c3 < 0) == (c4 < 0))
        return 0;
    const float denominator = crossFloat(rx, ry, sx, sy);
    if (denominator == 0)
        return 0;
    const float t = crossFloat(bx - ax, by - ay, sx, sy) / denominator;
    points[0] = {ax + rx * t, ay + ry * t};
    return 1;
}

} // namespace

TriangulationSweep::TriangulationSweep(TriangulationFillBatch& batch) : m_batch(batch) {}

// ---- Events ---------------------------------------------------------------------------

bool TriangulationSweep::compareEvents(const TriangulationSweepEvent& a, const TriangulationSweepEvent& b)
{
    if (a.x != b.x)
        return a.x > b.x;
    return laterAtSameX(a.y, a.kind, a.direction, curvatureOf(a.edgeA), b.y, b.kind, b.direction,
                        curvatureOf(b.edgeA));
}

bool TriangulationSweep::compareActive(const TriangulationActiveEdge& a, const TriangulationActiveEdge& b)
{
    return laterAtSameX(a.yRight, a.kind, a.direction, curvatureOf(a.edge), b.yRight, b.kind, b.direction,
                        curvatureOf(b.edge));
}

TriangulationDirection TriangulationSweep::curveStartChord(const TriangulationEdge& e)
{
    const auto chord = [](int64_t p0, int64_t c, int64_t p1) { return (32 * (c - p0) + (p0 - 2 * c + p1)) >> 8; };
    return {chord(e.x0, e.cx, e.x1), chord(e.y0, e.cy, e.y1)};
}

TriangulationSweepEvent TriangulationSweep::startEvent(const TriangulationEdge& e)
{
    TriangulationSweepEvent event;
    event.x = float(e.x0);
    event.y = e.y0;
    event.direction = e.straight() ? TriangulationDirection{int64_t(e.x1) - e.x0, int64_t(e.y1) - e.y0}
                                   : curveStartChord(e);
    event.kind = kEventStart;
    event.edgeA = &e;
    return event;
}

TriangulationSweepEvent TriangulationSweep::endEvent(const TriangulationEdge& e)
{
    TriangulationSweepEvent event;
    event.x = float(e.x1);
    event.y = e.y1;
    event.direction = e.straight() ? TriangulationDirection{int64_t(e.x0) - e.x1, int64_t(e.y0) - e.y1}
                                   : TriangulationDirection{int64_t(e.x1) - e.cx, int64_t(e.y1) - e.cy};
    event.kind = kEventEnd;
    event.edgeA = &e;
    return event;
}

void TriangulationSweep::pushEvent(const TriangulationSweepEvent& event)
{
    // Grown past the first room of kEventsPerEdge when crossings keep coming.
    m_heap.push_back(event);
    size_t i = m_heap.size() - 1;
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!compareEvents(m_heap[parent], m_heap[i]))
            break;
        std::swap(m_heap[parent], m_heap[i]);
        i = parent;
    }
}

TriangulationSweepEvent TriangulationSweep::popEvent()
{
    const auto popTop = [this] {
        TriangulationSweepEvent top = m_heap[0];
        m_heap[0] = m_heap.back();
        m_heap.pop_back();
        const size_t n = m_heap.size();
        size_t i = 0;
        for (;;) {
            const size_t left = 2 * i + 1;
            if (left >= n)
                break;
            size_t child = left;
            if (left + 1 < n && compareEvents(m_heap[left], m_heap[left + 1]))
                child = left + 1;
            if (!compareEvents(m_heap[i], m_heap[child]))
                break;
            std::swap(m_heap[i], m_heap[child]);
            i = child;
        }
        return top;
    };
    const TriangulationSweepEvent event = popTop();
    if (event.kind == kEventCrossing) {
        const auto sameCrossing = [&event](const TriangulationSweepEvent& e) {
            const bool samePair = (e.edgeA == event.edgeA && e.edgeB == event.edgeB) ||
                                  (e.edgeA == event.edgeB && e.edgeB == event.edgeA);
            return e.kind == kEventCrossing && samePair && e.x == event.x && e.y == event.y &&
                   e.direction.dx == event.direction.dx && e.direction.dy == event.direction.dy;
        };
        while (!m_heap.empty() && sameCrossing(m_heap[0]))
            popTop();
    }
    return event;
}

// ---- Edge evaluation ------------------------------------------------------------------

namespace {

// One step of the curve subdivision on the piece (p0, c, p2): its midpoint, and for
// a piece not yet flat enough the points of both halves around it.
struct CurveFlattener {
    float tolerance;
    TriangulationList<FloatPoint>& points;
    TriangulationList<FloatPoint>* normals;

    void emit(FloatPoint p, FloatPoint normal)
    {
        points.push_back(p);
        if (normals)
            normals->push_back(normal);
    }

    void step(FloatPoint p0, FloatPoint c, FloatPoint p2, int32_t depth)
    {
        for (;;) {
            const FloatPoint m1{halfSum(p0.x, c.x), halfSum(p0.y, c.y)};
            const FloatPoint m2{halfSum(c.x, p2.x), halfSum(c.y, p2.y)};
            const FloatPoint mid{halfSum(m1.x, m2.x), halfSum(m1.y, m2.y)};
            const FloatPoint normal{m1.y - m2.y, m2.x - m1.x};
            if (flat(p0, p2, mid) || depth <= 0) {
                emit(mid, normal);
                return;
            }
            step(p0, m1, mid, depth - 1);
            emit(mid, normal);
            p0 = mid;
            c = m2;
            --depth;
        }
    }

    // The chord's midpoint lies within the tolerance of the curve's.
    bool flat(FloatPoint p0, FloatPoint p2, FloatPoint mid) const
    {
        const float dx = halfSum(p0.x, p2.x) - mid.x;
        const float dy = halfSum(p0.y, p2.y) - mid.y;
        return dx * dx + dy * dy <= tolerance;
    }

    void run(const TriangulationEdge& e, int32_t depth)
    {
        const FloatPoint p0{float(e.x0), float(e.y0)};
        const FloatPoint p1{float(e.x1), float(e.y1)};
        if (e.straight()) {
            const FloatPoint normal{float(e.y0) - float(e.y1), float(e.x1) - float(e.x0)};
            emit(p0, normal);
            emit(p1, normal);
            return;
        }
        const FloatPoint c{float(e.cx), float(e.cy)};
        emit(p0, {p0.y - c.y, c.x - p0.x});
        const FloatPoint m1{halfSum(p0.x, c.x), halfSum(p0.y, c.y)};
        const FloatPoint m2{halfSum(c.x, p1.x), halfSum(c.y, p1.y)};
        const FloatPoint mid{halfSum(m1.x, m2.x), halfSum(m1.y, m2.y)};
        if (!flat(p0, p1, mid)) {
            step(p0, m1, mid, depth - 1);
            step(mid, m2, p1, depth - 1);
        }
        emit(p1, {c.y - p1.y, p1.x - c.x});
    }
};

} // namespace

void TriangulationSweep::flattenEdge(const TriangulationEdge& edge, float tolerance, int32_t depth,
                                     TriangulationList<FloatPoint>& points)
{
    CurveFlattener{tolerance, points, nullptr}.run(edge, depth);
}

void TriangulationSweep::flattenEdgeWithNormals(const TriangulationEdge& edge, float tolerance, int32_t depth,
                                                TriangulationList<FloatPoint>& points,
                                                TriangulationList<FloatPoint>& normals)
{
    CurveFlattener{tolerance, points, &normals}.run(edge, depth);
}

int32_t TriangulationSweep::edgeYAt(const TriangulationEdge& e, int32_t x)
{
    if (x <= e.x0)
        return e.y0;
    if (x >= e.x1)
        return e.y1;
    if (e.straight())
        return int32_t(e.y0 + __int128(int64_t(e.y1) - e.y0) * (int64_t(x) - e.x0) / (int64_t(e.x1) - e.x0));
    CurvePiece<int64_t> piece = pieceOf<int64_t>(e);
    return int32_t(bisectTo(piece, x));
}

float TriangulationSweep::edgeYAtFloat(const TriangulationEdge& e, int32_t x)
{
    if (x <= e.x0)
        return float(e.y0);
    if (x >= e.x1)
        return float(e.y1);
    if (e.straight()) {
        return float(e.y0) + (float(e.y1) - float(e.y0)) * (float(x) - float(e.x0)) / (float(e.x1) - float(e.x0));
    }
    CurvePiece<float> piece = pieceOf<float>(e);
    return bisectTo(piece, x);
}

TriangulationYAndSlope TriangulationSweep::edgeYAndSlopeAt(const TriangulationEdge& e, int32_t x)
{
    if (e.straight())
        return {edgeYAt(e, x), {int64_t(e.x1) - e.x0, int64_t(e.y1) - e.y0}};
    if (x <= e.x0)
        return {e.y0, {int64_t(e.cx) - e.x0, int64_t(e.cy) - e.y0}};
    if (x >= e.x1)
        return {e.y1, {int64_t(e.x1) - e.cx, int64_t(e.y1) - e.cy}};
    CurvePiece<int64_t> piece = pieceOf<int64_t>(e);
    const int32_t y = int32_t(bisectTo(piece, x));
    return {y, {piece.x1 - piece.x0, piece.y1 - piece.y0}};
}

// ---- Crossings ------------------------------------------------------------------------

bool TriangulationSweep::intersectChords(const TriangulationChordPoint& a0, const TriangulationChordPoint& a1,
                                         const TriangulationChordPoint& b0, const TriangulationChordPoint& b1,
                                         int32_t* ua, int32_t* ub)
{
    // Exact sides; a zero product counts as the non-negative side.
    const __int128 d1 = cross(a0, a1, b0);
    const __int128 d2 = cross(a0, a1, b1);
    if ((d1 < 0) == (d2 < 0))
        return false;
    const __int128 d3 = cross(b0, b1, a0);
    const __int128 d4 = cross(b0, b1, a1);
    if ((d3 < 0) == (d4 < 0))
        return false;
    const float ta = float(d3) / (float(d3) - float(d4));
    const float tb = float(d1) / (float(d1) - float(d2));
    *ua = int32_t(ta * 65536.0f + 0.5f);
    *ub = int32_t(tb * 65536.0f + 0.5f);
    return true;
}

int32_t TriangulationSweep::intersectLineCurve(const TriangulationEdge& line, const TriangulationEdge& curve,
                                               FloatPoint* points)
{
    TriangulationChordPoint chords[kChords + 1];
    chordPoints(curve, chords);
    const TriangulationChordPoint l0{line.x0 * kChordScale, line.y0 * kChordScale};
    const TriangulationChordPoint l1{line.x1 * kChordScale, line.y1 * kChordScale};
    const ChordRange range = commonRange(line, curve);
    int32_t count = 0;
    for (int32_t k = 0; k < kChords && count < kMaxCrossings; ++k) {
        const ChordPlace place = placeOf(chords, k, range);
        if (place == ChordPlace::kRight)
            break;
        if (place == ChordPlace::kLeft)
            continue;
        int32_t u = 0;
        int32_t v = 0;
        if (intersectChords(chords[k], chords[k + 1], l0, l1, &u, &v))
            points[count++] = curvePointAt(curve, chordParameter(k, u));
    }
    return count;
}

int32_t TriangulationSweep::intersectCurves(const TriangulationEdge& first, const TriangulationEdge& second,
                                            FloatPoint* points)
{
    if (first.x0 == second.x0 && first.y0 == second.y0 && first.cx == second.cx && first.cy == second.cy &&
        first.x1 == second.x1 && first.y1 == second.y1)
        return 0;
    TriangulationChordPoint a[kChords + 1];
    TriangulationChordPoint b[kChords + 1];
    chordPoints(first, a);
    chordPoints(second, b);
    const ChordRange range = commonRange(first, second);
    int32_t count = 0;
    for (int32_t k = 0; k < kChords && placeOf(a, k, range) != ChordPlace::kRight; ++k) {
        if (placeOf(a, k, range) == ChordPlace::kLeft)
            continue;
        for (int32_t m = 0; m < kChords && placeOf(b, m, range) != ChordPlace::kRight; ++m) {
            if (placeOf(b, m, range) == ChordPlace::kLeft)
                continue;
            int32_t u = 0;
            int32_t v = 0;
            if (intersectChords(a[k], a[k + 1], b[m], b[m + 1], &u, &v)) {
                points[count++] = curvePointAt(first, chordParameter(k, u));
                if (count == kMaxCrossings)
                    return count;
            }
        }
    }
    return count;
}

int32_t TriangulationSweep::intersectEdges(const TriangulationEdge* a, const TriangulationEdge* b, FloatPoint* points)
{
    if (std::less<const TriangulationEdge*>()(b, a))
        std::swap(a, b);
    const auto [aMin, aMax] = std::minmax(a->y0, a->y1);
    const auto [bMin, bMax] = std::minmax(b->y0, b->y1);
    if (aMax < bMin || bMax < aMin)
        return 0;
    if (std::max(a->x0, b->x0) > std::min(a->x1, b->x1))
        return 0;
    int32_t count = 0;
    if (a->straight() && b->straight())
        count = intersectLines(*a, *b, points);
    else if (a->straight())
        count = intersectLineCurve(*a, *b, points);
    else if (b->straight())
        count = intersectLineCurve(*b, *a, points);
    else
        count = intersectCurves(*a, *b, points);
    // Chord pairs of two curves need not come out by x.
    std::sort(points, points + count, [](const FloatPoint& p, const FloatPoint& q) { return p.x < q.x; });
    return count;
}

// ---- The active list ------------------------------------------------------------------

size_t TriangulationSweep::insertActiveEdge(const TriangulationSweepEvent& start)
{
    TriangulationActiveEdge entry;
    entry.yLeft = entry.yRight = entry.yMiddle = start.y;
    entry.direction = start.direction;
    entry.kind = kEventStart;
    entry.edge = start.edgeA;
    size_t low = 0;
    size_t high = m_active.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (compareActive(entry, m_active[middle]))
            low = middle + 1;
        else
            high = middle;
    }
    m_active.insert(low, entry);
    return low;
}

int64_t TriangulationSweep::findActiveEdge(const TriangulationEdge* edge) const
{
    for (size_t i = 0; i < m_active.size(); ++i) {
        if (m_active[i].edge == edge)
            return int64_t(i);
    }
    return -1;
}

void TriangulationSweep::lookForCrossing(size_t lower, size_t upper)
{
    if (auto event = m_batch.nextIntersection(m_active[lower], m_active[upper], m_x))
        pushEvent(*event);
}

void TriangulationSweep::reorderActiveEdges()
{
    for (size_t i = 1; i < m_active.size(); ++i) {
        if (m_active[i].yMiddle >= m_active[i - 1].yMiddle)
            continue;
        std::swap(m_active[i - 1], m_active[i]);
        if (i >= 2)
            lookForCrossing(i - 2, i - 1);
        if (i + 1 < m_active.size())
            lookForCrossing(i, i + 1);
        // Back two, so the entry that moved down meets its new lower neighbour.
        i = i >= 2 ? i - 2 : 0;
    }
}

// ---- Slabs ----------------------------------------------------------------------------

void TriangulationSweep::closeSlab(int32_t xLeft, int32_t xRight)
{
    const auto xMiddle = int32_t((int64_t(xLeft) + xRight) / 2);
    for (TriangulationActiveEdge& entry : m_active) {
        entry.yLeft = entry.yRight;
        entry.yMiddle = edgeYAt(*entry.edge, xMiddle);
        const TriangulationYAndSlope right = edgeYAndSlopeAt(*entry.edge, xRight);
        entry.yRight = right.y;
        entry.direction = right.direction;
    }
    reorderActiveEdges();
    const size_t first = m_batch.trapezoids.size();
    emitTrapezoids(xLeft, xRight);
    linkTrapezoids(first);
    m_previousSlab = first;
}

void TriangulationSweep::emitTrapezoid(int32_t xLeft, int32_t xRight, const TriangulationActiveEdge& lower,
                                       const TriangulationActiveEdge& upper)
{
    if (m_batch.trapezoids.size() >= TriangulationFillBatch::kMaxTrapezoids) {
        m_overflow = true;
        return;
    }
    TriangulationTrapezoid t;
    t.xLeft = xLeft;
    t.yLowerLeft = lower.yLeft;
    t.xRight = xRight;
    t.yLowerRight = lower.yRight;
    t.yUpperRight = upper.yRight;
    t.yUpperLeft = upper.yLeft;
    t.upperEdge = upper.edge;
    t.lowerEdge = lower.edge;
    m_batch.trapezoids.push_back(t);
}

void TriangulationSweep::emitTrapezoids(int32_t xLeft, int32_t xRight)
{
    const size_t n = m_active.size();
    if (m_batch.evenOdd) {
        for (size_t i = 0; i + 1 < n; i += 2)
            emitTrapezoid(xLeft, xRight, m_active[i], m_active[i + 1]);
        return;
    }
    int32_t winding = 0;
    size_t opening = 0;
    for (size_t i = 0; i < n; ++i) {
        if (winding == 0)
            opening = i;
        winding += m_active[i].edge->flags & kEdgeWindingDown ? -1 : 1;
        if (winding == 0)
            emitTrapezoid(xLeft, xRight, m_active[opening], m_active[i]);
    }
}

void TriangulationSweep::linkTrapezoids(size_t firstNew)
{
    // The same edge, or the old one ending where the new one starts.
    const auto continues = [](const TriangulationEdge* old, const TriangulationEdge* next) {
        return old == next || (old->x1 == next->x0 && old->y1 == next->y0);
    };
    auto& trapezoids = m_batch.trapezoids;
    for (size_t n = firstNew; n < trapezoids.size(); ++n) {
        TriangulationTrapezoid& t = trapezoids[n];
        if (t.yLowerLeft == t.yUpperLeft)
            continue;
        for (size_t o = m_previousSlab; o < firstNew; ++o) {
            TriangulationTrapezoid& old = trapezoids[o];
            if (old.rightLink != TriangulationTrapezoid::kNoLink || old.yLowerRight != t.yLowerLeft ||
                old.yUpperRight != t.yUpperLeft || !continues(old.lowerEdge, t.lowerEdge) ||
                !continues(old.upperEdge, t.upperEdge))
                continue;
            old.rightLink = uint16_t(n);
            t.leftLink = uint16_t(o);
            break;
        }
    }
}

// ---- The main loop --------------------------------------------------------------------

void TriangulationSweep::processStart(const TriangulationSweepEvent& event)
{
    const size_t i = insertActiveEdge(event);
    if (i > 0)
        lookForCrossing(i - 1, i);
    if (i + 1 < m_active.size())
        lookForCrossing(i, i + 1);
}

void TriangulationSweep::processEnd(const TriangulationSweepEvent& event)
{
    const int64_t found = findActiveEdge(event.edgeA);
    if (found < 0)
        return;
    const auto i = size_t(found);
    m_active.erase(i);
    if (i > 0 && i < m_active.size())
        lookForCrossing(i - 1, i);
}

void TriangulationSweep::processCrossing(const TriangulationSweepEvent& event)
{
    const int64_t foundA = findActiveEdge(event.edgeA);
    const int64_t foundB = findActiveEdge(event.edgeB);
    // Edges already in crossed order (an order repair got there first) stay as they are.
    if (foundA < 0 || foundB < 0 || foundA >= foundB)
        return;
    const auto i = size_t(foundA);
    const auto j = size_t(foundB);
    std::swap(m_active[i], m_active[j]);
    if (i + 1 != j)
        lookForCrossing(i, i + 1);
    if (j - 1 != i)
        lookForCrossing(j - 1, j);
    if (i > 0)
        lookForCrossing(i - 1, i);
    if (j + 1 < m_active.size())
        lookForCrossing(j, j + 1);
}

void TriangulationSweep::processEvent(const TriangulationSweepEvent& event)
{
    const auto x = sat_cast<int32_t>(event.x);
    m_x = event.x;
    if (!m_started) {
        m_started = true;
        m_boundary = x;
    } else if (x != m_boundary) {
        closeSlab(m_boundary, x);
        m_boundary = x;
    }
    switch (event.kind) {
    case kEventStart:
        processStart(event);
        break;
    case kEventEnd:
        processEnd(event);
        break;
    default:
        processCrossing(event);
        break;
    }
}

bool TriangulationSweep::run()
{
    const auto& edges = m_batch.shape->edges();
    m_heap.reserve(kEventsPerEdge * m_batch.edgeIndexes.size());
    m_active.reserve(kActiveCapacity);
    for (uint16_t index : m_batch.edgeIndexes) {
        pushEvent(startEvent(edges[index]));
        pushEvent(endEvent(edges[index]));
    }
    while (!m_heap.empty() && !m_overflow)
        processEvent(popEvent());
    m_heap.release();
    m_active.release();
    m_batch.edgeIndexes.release();
    if (m_overflow) {
        m_batch.trapezoids.release();
        return false;
    }
    return true;
}

} // namespace render::Triangulation
