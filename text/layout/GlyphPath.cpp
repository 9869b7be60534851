#include "text/layout/GlyphPath.h"

#include "text/layout/FixedPoint.h"

#include <cstring>
#include <limits>

namespace cts {

namespace {

constexpr uint32_t kUnitPath = 0x2E;

int32_t saturate(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

int32_t turnSign(PathPoint a, PathPoint b, PathPoint c)
{
    const __int128 cross = __int128(int64_t(b.x) - a.x) * (int64_t(c.y) - b.y)
                           - __int128(int64_t(b.y) - a.y) * (int64_t(c.x) - b.x);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

void settle(ExtremesTracker::Extreme& extreme)
{
    if (extreme.hasPrevious && extreme.hasNext)
        extreme.turn = turnSign(extreme.previous, extreme.point, extreme.next);
}

// Fills in what the contour's end tells: the neighbour after an extreme at its last
// point is its first point, the one before an extreme at its first point its last.
void finishContour(ExtremesTracker* tracker)
{
    if (!tracker->orientationMode || tracker->contourPoints == 0)
        return;
    for (ExtremesTracker::Extreme& extreme : tracker->extremes) {
        if (!extreme.valid || extreme.contour != tracker->contour)
            continue;
        if (!extreme.hasPrevious) {
            extreme.previous = tracker->last;
            extreme.hasPrevious = 1;
        }
        if (!extreme.hasNext) {
            extreme.next = tracker->contourStart;
            extreme.hasNext = 1;
        }
        settle(extreme);
    }
}

} // namespace

void extremesReset(ExtremesTracker* tracker, uint32_t orientationMode)
{
    *tracker = ExtremesTracker{};
    tracker->orientationMode = orientationMode;
}

void extremesSee(ExtremesTracker* tracker, PathPoint point, bool startsContour)
{
    if (startsContour || tracker->contourPoints == 0) {
        finishContour(tracker);
        tracker->contourStart = point;
        tracker->contourPoints = 0;
        ++tracker->contour;
    }
    if (tracker->orientationMode) {
        for (ExtremesTracker::Extreme& extreme : tracker->extremes) {
            if (extreme.valid && !extreme.hasNext && extreme.contour == tracker->contour) {
                extreme.next = point;
                extreme.hasNext = 1;
                settle(extreme);
            }
        }
    }
    const bool first = !tracker->seen;
    const bool better[4] = {first || point.x < tracker->xMin, first || point.y < tracker->yMin,
                            first || point.x > tracker->xMax, first || point.y > tracker->yMax};
    if (first) {
        tracker->xMin = tracker->xMax = point.x;
        tracker->yMin = tracker->yMax = point.y;
        tracker->seen = 1;
    } else {
        if (better[0])
            tracker->xMin = point.x;
        if (better[1])
            tracker->yMin = point.y;
        if (better[2])
            tracker->xMax = point.x;
        if (better[3])
            tracker->yMax = point.y;
    }
    if (tracker->orientationMode) {
        for (uint32_t i = 0; i < 4; ++i) {
            if (!better[i])
                continue;
            ExtremesTracker::Extreme& extreme = tracker->extremes[i];
            extreme = ExtremesTracker::Extreme{};
            extreme.valid = 1;
            extreme.contour = tracker->contour;
            extreme.point = point;
            // A contour's first point learns its predecessor at the contour's end.
            extreme.previous = tracker->last;
            extreme.hasPrevious = tracker->contourPoints > 0;
        }
    }
    tracker->last = point;
    ++tracker->contourPoints;
}

int32_t extremesOrientation(ExtremesTracker* tracker)
{
    finishContour(tracker);
    tracker->contourPoints = 0;
    int32_t sum = 0;
    for (const ExtremesTracker::Extreme& extreme : tracker->extremes)
        if (extreme.valid)
            sum += extreme.turn;
    return sum;
}

void quadraticToCubic(PathPoint p0, PathPoint p1, PathPoint p2, PathPoint* c1, PathPoint* c2)
{
    constexpr int32_t kThree = 3 << 16;
    c1->x = saturate(int64_t(p1.x) + fixDiv(saturate(int64_t(p0.x) - p1.x), kThree));
    c1->y = saturate(int64_t(p1.y) + fixDiv(saturate(int64_t(p0.y) - p1.y), kThree));
    c2->x = saturate(int64_t(p1.x) + fixDiv(saturate(int64_t(p2.x) - p1.x), kThree));
    c2->y = saturate(int64_t(p1.y) + fixDiv(saturate(int64_t(p2.y) - p1.y), kThree));
}

namespace {

// a / b rounded to nearest, halves away from zero; b > 0.
int64_t divRound(int64_t a, int64_t b)
{
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// One axis of the cubic at t = i / n, and its derivative's share over one piece.
struct CubicAxis {
    int64_t p0, p1, p2, p3;

    int64_t at(int64_t i, int64_t n) const
    {
        const int64_t j = n - i;
        return divRound(j * j * j * p0 + 3 * j * j * i * p1 + 3 * j * i * i * p2 + i * i * i * p3, n * n * n);
    }
    // The step from the point at i / n to the control point beside it: B'(t) / (3n).
    int64_t tangent(int64_t i, int64_t n) const
    {
        const int64_t j = n - i;
        return divRound(j * j * (p1 - p0) + 2 * j * i * (p2 - p1) + i * i * (p3 - p2), n * n * n);
    }
};

} // namespace

void cubicToQuadratics(PathPoint p0, PathPoint p1, PathPoint p2, PathPoint p3, QuadraticSink sink, void* context)
{
    auto magnitude = [](int64_t v) { return v < 0 ? -v : v; };
    const int64_t ex = magnitude(int64_t(p0.x) - 3 * int64_t(p1.x) + 3 * int64_t(p2.x) - p3.x);
    const int64_t ey = magnitude(int64_t(p0.y) - 3 * int64_t(p1.y) + 3 * int64_t(p2.y) - p3.y);
    const int64_t e = ((ex > ey ? ex : ey) + 0xFFFF) >> 16;
    int64_t n = 15;
    if (e <= 1) {
        n = 1;
    } else {
        for (int64_t k = 2; k <= 14; ++k) {
            if (10 * k * k * k >= e) {
                n = k;
                break;
            }
        }
    }
    const CubicAxis x{p0.x, p1.x, p2.x, p3.x};
    const CubicAxis y{p0.y, p1.y, p2.y, p3.y};
    PathPoint start = p0;
    for (int64_t i = 0; i < n; ++i) {
        const PathPoint end = i + 1 == n ? p3 : PathPoint{saturate(x.at(i + 1, n)), saturate(y.at(i + 1, n))};
        const int64_t c1x = start.x + x.tangent(i, n), c1y = start.y + y.tangent(i, n);
        const int64_t c2x = end.x - x.tangent(i + 1, n), c2y = end.y - y.tangent(i + 1, n);
        const PathPoint control{saturate(divRound(3 * c1x + 3 * c2x - start.x - end.x, 4)),
                                saturate(divRound(3 * c1y + 3 * c2y - start.y - end.y, 4))};
        sink(context, control, end);
        start = end;
    }
}

namespace {

// How far, in 1/256 pixel, a piece's control points may lie from the thirds of its
// chord for the chord to stand for it.
constexpr int32_t kFlatTolerance = 150;
constexpr uint32_t kLocalLevels = 5;
constexpr uint32_t kMaxDepth = 10;

struct LocalCubic {
    int64_t x[4];
    int64_t y[4];
};

bool flatEnough(const LocalCubic& c)
{
    auto within = [](const int64_t* v) {
        const int64_t d1 = 3 * v[1] - 2 * v[0] - v[3];
        const int64_t d2 = 3 * v[2] - v[0] - 2 * v[3];
        return d1 <= 3 * kFlatTolerance && d1 >= -3 * kFlatTolerance && d2 <= 3 * kFlatTolerance
               && d2 >= -3 * kFlatTolerance;
    };
    return within(c.x) && within(c.y);
}

void halve(const int64_t* v, int64_t* left, int64_t* right)
{
    const int64_t a = (v[0] + v[1]) / 2, b = (v[1] + v[2]) / 2, c = (v[2] + v[3]) / 2;
    const int64_t d = (a + b) / 2, e = (b + c) / 2;
    const int64_t m = (d + e) / 2;
    left[0] = v[0], left[1] = a, left[2] = d, left[3] = m;
    right[0] = m, right[1] = e, right[2] = c, right[3] = v[3];
}

void halveCubic(PathPoint p0, PathPoint p1, PathPoint p2, PathPoint p3, PathPoint* left, PathPoint* right)
{
    int64_t xs[4] = {p0.x, p1.x, p2.x, p3.x}, ys[4] = {p0.y, p1.y, p2.y, p3.y};
    int64_t lx[4], rx[4], ly[4], ry[4];
    halve(xs, lx, rx);
    halve(ys, ly, ry);
    for (uint32_t i = 0; i < 4; ++i) {
        left[i] = {int32_t(lx[i]), int32_t(ly[i])};
        right[i] = {int32_t(rx[i]), int32_t(ry[i])};
    }
}

} // namespace

bool flattenCubic(PathPoint p0, PathPoint p1, PathPoint p2, PathPoint p3, uint32_t depth, LineSink sink, void* context)
{
    if (depth > kMaxDepth)
        return false;
    const int64_t xs[4] = {p0.x, p1.x, p2.x, p3.x}, ys[4] = {p0.y, p1.y, p2.y, p3.y};
    int64_t minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (uint32_t i = 1; i < 4; ++i) {
        minX = xs[i] < minX ? xs[i] : minX;
        maxX = xs[i] > maxX ? xs[i] : maxX;
        minY = ys[i] < minY ? ys[i] : minY;
        maxY = ys[i] > maxY ? ys[i] : maxY;
    }
    constexpr int64_t kLocalSpan = int64_t(127) << 16;
    if (maxX - minX >= kLocalSpan || maxY - minY >= kLocalSpan) {
        PathPoint left[4], right[4];
        halveCubic(p0, p1, p2, p3, left, right);
        return flattenCubic(left[0], left[1], left[2], left[3], depth + 1, sink, context)
               && flattenCubic(right[0], right[1], right[2], right[3], depth + 1, sink, context);
    }
    // In 1/256 pixel relative to the lower-left corner, halved on a local stack.
    struct Entry {
        LocalCubic cubic;
        uint32_t level;
    };
    Entry stack[kLocalLevels + 2];
    uint32_t top = 0;
    Entry& first = stack[top++];
    for (uint32_t i = 0; i < 4; ++i) {
        first.cubic.x[i] = (xs[i] - minX) >> 8;
        first.cubic.y[i] = (ys[i] - minY) >> 8;
    }
    first.level = 0;
    while (top > 0) {
        const Entry entry = stack[--top];
        if (entry.level >= kLocalLevels || flatEnough(entry.cubic)) {
            const bool last = top == 0;
            sink(context, last ? p3 : PathPoint{int32_t(minX + (entry.cubic.x[3] << 8)), int32_t(minY + (entry.cubic.y[3] << 8))});
            continue;
        }
        Entry left, right;
        halve(entry.cubic.x, left.cubic.x, right.cubic.x);
        halve(entry.cubic.y, left.cubic.y, right.cubic.y);
        left.level = right.level = entry.level + 1;
        // The right half waits below the left one.
        stack[top++] = right;
        stack[top++] = left;
    }
    return true;
}

void pathBegin(PathBuilder* builder, Allocator* allocator, ErrorCell* err, PathOutput* output, uint32_t kind,
               uint32_t orientationMode)
{
    *builder = PathBuilder{};
    builder->err = err;
    builder->kind = kind == kOutlineAsGiven ? kOutlineAsGiven : kind;
    builder->output = output;
    growArrayInit(&builder->overflow, allocator, err, sizeof(int32_t));
    extremesReset(&builder->extremes, orientationMode);
    output->moves = output->lines = output->quadratics = output->cubics = output->wordCount = 0;
    if (output->capacityBytes < 0) {
        setError(err, errorCode(0x45, kUnitPath, kErrorRenderRange));
        return;
    }
    builder->start = output->buffer;
    builder->capacityWords = output->buffer ? uint32_t(output->capacityBytes) / 4 : 0;
}

void pathRecord(PathBuilder* builder, PathElementKind kind, const PathPoint* points, uint32_t count)
{
    if (*builder->err)
        return;
    const uint32_t words = 1 + 2 * count;
    if (!builder->overflowed && builder->written + words <= builder->capacityWords) {
        int32_t* at = builder->start + builder->written;
        at[0] = kind;
        for (uint32_t i = 0; i < count; ++i) {
            at[1 + 2 * i] = points[i].x;
            at[2 + 2 * i] = points[i].y;
        }
        builder->written += words;
    } else {
        builder->overflowed = 1;
        auto put = [&](int32_t word) {
            if (auto* slot = static_cast<int32_t*>(growArrayAppend(&builder->overflow)))
                *slot = word;
        };
        put(kind);
        for (uint32_t i = 0; i < count; ++i) {
            put(points[i].x);
            put(points[i].y);
        }
    }
    PathOutput* output = builder->output;
    switch (kind) {
    case kPathMove: ++output->moves; break;
    case kPathLine: ++output->lines; break;
    case kPathQuadratic: ++output->quadratics; break;
    case kPathCubic: ++output->cubics; break;
    }
    for (uint32_t i = 0; i < count; ++i)
        extremesSee(&builder->extremes, points[i], kind == kPathMove);
    builder->current = points[count - 1];
}

void pathMoveTo(PathBuilder* builder, PathPoint p)
{
    pathRecord(builder, kPathMove, &p, 1);
}

void pathLineTo(PathBuilder* builder, PathPoint p)
{
    pathRecord(builder, kPathLine, &p, 1);
}

namespace {

void lineToBuilder(void* context, PathPoint end)
{
    pathLineTo(static_cast<PathBuilder*>(context), end);
}

void quadraticToBuilder(void* context, PathPoint control, PathPoint end)
{
    const PathPoint points[2] = {control, end};
    pathRecord(static_cast<PathBuilder*>(context), kPathQuadratic, points, 2);
}

void flattenInto(PathBuilder* builder, PathPoint c1, PathPoint c2, PathPoint end)
{
    if (!flattenCubic(builder->current, c1, c2, end, 0, lineToBuilder, builder))
        setError(builder->err, errorCode(0x153, kUnitPath, kErrorOutlineLimit));
}

} // namespace

void pathQuadraticTo(PathBuilder* builder, PathPoint control, PathPoint end)
{
    if (builder->kind == kOutlineQuadratics || builder->kind == kOutlineAsGiven) {
        quadraticToBuilder(builder, control, end);
        return;
    }
    PathPoint c1, c2;
    quadraticToCubic(builder->current, control, end, &c1, &c2);
    if (builder->kind == kOutlineLines) {
        flattenInto(builder, c1, c2, end);
        return;
    }
    const PathPoint points[3] = {c1, c2, end};
    pathRecord(builder, kPathCubic, points, 3);
}

void pathCubicTo(PathBuilder* builder, PathPoint c1, PathPoint c2, PathPoint end)
{
    switch (builder->kind) {
    case kOutlineQuadratics:
        cubicToQuadratics(builder->current, c1, c2, end, quadraticToBuilder, builder);
        break;
    case kOutlineLines:
        flattenInto(builder, c1, c2, end);
        break;
    default: {
        const PathPoint points[3] = {c1, c2, end};
        pathRecord(builder, kPathCubic, points, 3);
        break;
    }
    }
}

void pathFinish(PathBuilder* builder, Allocator* allocator, PathOutput* output)
{
    if (builder->overflowed && !*builder->err) {
        const uint64_t words = uint64_t(builder->written) + builder->overflow.count;
        void* grown = words * 4 > uint64_t(std::numeric_limits<int32_t>::max())
                          ? nullptr
                          : allocator->reallocate(allocator, output->buffer, size_t(words * 4));
        if (!grown) {
            setError(builder->err, errorCode(0x71, kUnitPath, kErrorOutputFull));
        } else {
            output->buffer = static_cast<int32_t*>(grown);
            output->capacityBytes = int32_t(words * 4);
            std::memcpy(output->buffer + builder->written, builder->overflow.data, size_t(builder->overflow.count) * 4);
            builder->written = uint32_t(words);
        }
    }
    output->wordCount = *builder->err ? 0 : builder->written;
    if (builder->extremes.seen) {
        output->xMin = builder->extremes.xMin;
        output->yMin = builder->extremes.yMin;
        output->xMax = builder->extremes.xMax;
        output->yMax = builder->extremes.yMax;
    } else {
        output->xMin = output->yMin = output->xMax = output->yMax = 0;
    }
    growArrayRelease(&builder->overflow);
}

} // namespace cts
