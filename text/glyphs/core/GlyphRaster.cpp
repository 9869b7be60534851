#include "text/glyphs/core/GlyphRaster.h"

#include "text/glyphs/core/CoreAlloc_p.h"
#include "text/glyphs/core/FixedRoots_p.h"
#include "text/glyphs/core/GlyphTables_p.h"
#include "text/glyphs/core/GridFitters.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace saffron {

namespace {

constexpr int64_t kFarSquare = 0x40000000;       // (-128.0)^2 in 16.16
constexpr Fixed kHalfWidthCap = 0x6C0000;        // 108.0: stroke widths of 216 and more
constexpr Fixed kRootFive = 146542;              // sqrt(5): segments of a curve per sqrt(deviation)
constexpr int kOverflowSegments = 121;
constexpr int32_t kFlatteningLimit = 8191;       // largest squared deviation the table covers
constexpr Fixed kThird = 21845;
// Sample-space coordinates stay below 8192 pixels in magnitude, so that differences and
// midpoints of them, and the flattened curves, keep within 16.16; outlines beyond that
// are not drawn.
constexpr int64_t kCoordinateLimit = int64_t(1) << 29;
// Segment boxes wider than this many columns are narrowed row by row before scanning.
constexpr int64_t kNarrowingWidth = 6;
// Outlines of up to this many elements are mapped in a working copy on the stack.
constexpr int32_t kLocalElements = 128;

// floor(a * b / 65536) over the exact 64-bit product.
constexpr int64_t mul64(int64_t a, int64_t b)
{
    return (a * b) >> 16;
}

constexpr int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// floor((n + k * step) / d) for k = 0, 1, 2, ..., exact: one division for the start and
// one for the step, then each next quotient from its remainder (d is not 0).
class SteppedQuotient {
public:
    SteppedQuotient(int64_t n, int64_t step, int64_t d)
    {
        if (d < 0) {
            n = -n;
            step = -step;
            d = -d;
        }
        m_divisor = d;
        m_quotient = floorDiv(n, d);
        m_remainder = n - m_quotient * d;
        if (step != 0) {
            m_stepQuotient = floorDiv(step, d);
            m_stepRemainder = step - m_stepQuotient * d;
        }
    }

    int64_t value() const { return m_quotient; }

    void advance()
    {
        m_quotient += m_stepQuotient;
        m_remainder += m_stepRemainder;
        if (m_remainder >= m_divisor) {
            m_quotient += 1;
            m_remainder -= m_divisor;
        }
    }

private:
    int64_t m_divisor = 1;
    int64_t m_quotient = 0;
    int64_t m_remainder = 0;
    int64_t m_stepQuotient = 0;
    int64_t m_stepRemainder = 0;
};

// Along a row, the constraint lo <= a * X + b <= hi bounds X = S.x - p0.x, where b
// grows by bStep from row to row.
class RowConstraint {
public:
    RowConstraint(int64_t a, int64_t b, int64_t bStep, int64_t lo, int64_t hi)
        : m_a(a), m_b(b), m_bStep(bStep), m_lo(lo), m_hi(hi), m_from(a != 0 ? lo - b : 0, -bStep, a != 0 ? a : 1),
          m_to(a != 0 ? hi - b : 0, -bStep, a != 0 ? a : 1)
    {
    }

    // Narrows [xLow, xHigh] to the row's X (widened by one): false when none is left.
    bool narrow(int64_t* xLow, int64_t* xHigh) const
    {
        if (m_a == 0)
            return m_b >= m_lo && m_b <= m_hi;
        int64_t from = m_from.value(), to = m_to.value();
        if (from > to)
            std::swap(from, to);
        *xLow = std::max(*xLow, from - 1);
        *xHigh = std::min(*xHigh, to + 1);
        return *xLow <= *xHigh;
    }

    void nextRow()
    {
        if (m_a == 0) {
            m_b += m_bStep;
            return;
        }
        m_from.advance();
        m_to.advance();
    }

private:
    int64_t m_a;
    int64_t m_b;
    int64_t m_bStep;
    int64_t m_lo;
    int64_t m_hi;
    SteppedQuotient m_from;
    SteppedQuotient m_to;
};

// The sample index (floor) of a position in pixels at a scale of samples per pixel; at
// one sample per pixel (a scale the unit grid gives as a constant) a plain shift.
constexpr int64_t sampleFloor(int64_t position, Fixed scale)
{
    return scale == kFixedOne ? position >> 16 : (position * scale) >> 32;
}

constexpr int64_t sampleCeil(int64_t position, Fixed scale)
{
    return scale == kFixedOne ? (position + 0xFFFF) >> 16 : -((-position * scale) >> 32);
}

struct SampleGrid {
    int32_t columns;
    int32_t rows;
    Fixed xStep;
    Fixed yStep;
    Fixed xScale;
    Fixed yScale;
};

SampleGrid gridForMode(int32_t mode, int32_t width, int32_t height)
{
    SampleGrid grid{width, height, kFixedOne, kFixedOne, kFixedOne, kFixedOne};
    if (mode == kSubpixelHorizontal || mode == kSubpixelHorizontalNoOutput) {
        grid.columns = 3 * width;
        grid.xStep = kThird;
        grid.xScale = 3 * kFixedOne;
    } else if (mode == kSubpixelVertical || mode == kSubpixelVerticalNoOutput) {
        grid.rows = 3 * height;
        grid.yStep = kThird;
        grid.yScale = 3 * kFixedOne;
    }
    return grid;
}

// The half width of a stroked glyph, capped so the distance band stays bounded.
Fixed strokeHalfWidth(const GlyphEdgeList* edges)
{
    return edges->strokeWidth >= 2 * kHalfWidthCap ? kHalfWidthCap : edges->strokeWidth >> 1;
}

// Lowers both cutoffs by h for the duration of a stroked render, so comparing minus the
// distance to the centre line compares the signed distance to the stroke's outline.
class LoweredCutoffs {
public:
    LoweredCutoffs(RasterParams* params, Fixed h)
        : m_params(params), m_outside(params->outsideCutoff), m_inside(params->insideCutoff)
    {
        params->outsideCutoff = fixedToFloat(fixedSub(floatToFixed(m_outside), h));
        params->insideCutoff = fixedToFloat(fixedSub(floatToFixed(m_inside), h));
    }
    ~LoweredCutoffs()
    {
        m_params->outsideCutoff = m_outside;
        m_params->insideCutoff = m_inside;
    }
    LoweredCutoffs(const LoweredCutoffs&) = delete;
    LoweredCutoffs& operator=(const LoweredCutoffs&) = delete;

private:
    RasterParams* m_params;
    float m_outside;
    float m_inside;
};

// How far the distance passes reach: the larger cutoff magnitude.
int64_t reachOf(const RasterParams* params)
{
    return std::max<int64_t>(fixedMagnitude(floatToFixed(params->outsideCutoff)),
                             fixedMagnitude(floatToFixed(params->insideCutoff)));
}

struct Point64 {
    int64_t x;
    int64_t y;
};

struct Affine {
    Fixed m[6];

    bool map(float fx, float fy, Point64* out) const
    {
        const int64_t x = floatToFixed(fx);
        const int64_t y = floatToFixed(fy);
        // An unrotated matrix's zero terms add nothing.
        if (m[1] == 0 && m[3] == 0) {
            out->x = mul64(m[0], x) + m[2];
            out->y = mul64(m[4], y) + m[5];
        } else {
            out->x = mul64(m[0], x) + mul64(m[1], y) + m[2];
            out->y = mul64(m[3], x) + mul64(m[4], y) + m[5];
        }
        return out->x > -kCoordinateLimit && out->x < kCoordinateLimit && out->y > -kCoordinateLimit
               && out->y < kCoordinateLimit;
    }
};

// Segments of a quadratic curve for a flattening error of about 0.1 pixel.
int curveSegments(Point64 p0, Point64 c, Point64 p2)
{
    const int64_t dx = c.x - ((p0.x + p2.x) >> 1);
    const int64_t dy = c.y - ((p0.y + p2.y) >> 1);
    const int64_t u = ((dx * dx) >> 24) + ((dy * dy) >> 24);
    if (u > INT32_MAX)
        return kOverflowSegments;
    if (u <= kFlatteningLimit)
        return detail::kFlattening[u >> 3];
    const Fixed q = fixedRsqrt(fixedRsqrt24(static_cast<uint32_t>(u)));
    const int v = 1 + fixedFloor(fixedMul(q, kRootFive));
    return std::min(v, kOverflowSegments);
}

// The number of lines the elements become; each curve's segment count is kept in
// segments[k] when segments is not null.
int outputCount(const EdgeElement* elements, int32_t n, uint8_t* segments)
{
    int count = 0;
    Point64 current{0, 0};
    for (int32_t k = 0; k < n; ++k) {
        const EdgeElement& e = elements[k];
        if (e.type == kMoveTo || e.type == kLineTo) {
            count += 1;
        } else if (e.type == kCurveTo) {
            const int v = curveSegments(current, {e.cx, e.cy}, {e.x, e.y});
            if (segments)
                segments[k] = static_cast<uint8_t>(v);
            count += v;
        }
        if (e.type == kMoveTo || e.type == kLineTo || e.type == kCurveTo)
            current = {e.x, e.y};
    }
    return count;
}

EdgeElement lineTo(int64_t x, int64_t y)
{
    return {kLineTo, static_cast<Fixed>(x), static_cast<Fixed>(y), 0, 0};
}

// A curve as v lines (v from curveSegments).
EdgeElement* emitCurve(Point64 p0, Point64 c, Point64 p2, int v, EdgeElement* out)
{
    if (v == 2) {
        *out++ = lineTo((c.x + ((p0.x + p2.x) >> 1)) >> 1, (c.y + ((p0.y + p2.y) >> 1)) >> 1);
    } else if (v >= 3) {
        const int64_t step = detail::kSteps[v];
        const Point64 a{p0.x + p2.x - 2 * c.x, p0.y + p2.y - 2 * c.y};
        const Point64 b{2 * (c.x - p0.x), 2 * (c.y - p0.y)};
        for (int k = 1; k < v; ++k) {
            const int64_t t = step * k;
            *out++ = lineTo(p0.x + mul64(t, b.x + mul64(t, a.x)), p0.y + mul64(t, b.y + mul64(t, a.y)));
        }
    }
    *out++ = lineTo(p2.x, p2.y);
    return out;
}

// The factor by which the matrix scales lengths: its x scale when it is a plain scale,
// else the square root of the determinant's magnitude.
Fixed lengthScale(const Affine& t)
{
    if (t.m[0] == t.m[4] && t.m[1] == 0 && t.m[3] == 0)
        return t.m[0];
    int64_t det = ((int64_t(t.m[0]) * t.m[4]) >> 24) - ((int64_t(t.m[1]) * t.m[3]) >> 24);
    if (det < 0)
        det = -det;
    return fixedSqrt24(static_cast<uint32_t>(std::min<int64_t>(det, UINT32_MAX)));
}

bool fitOutline(SaffronContext* context, const GlyphDistanceField* field, const RasterParams* params,
                const Affine& t, EdgeElement* elements, int32_t n, Fixed* strokeWidth)
{
    if (params->gridFitType != kGridFitOutline)
        return true;
    if (field->kind == kStrokedGlyph) {
        Point64 low{}, high{};
        t.map(field->xmin, field->ymin, &low);
        t.map(field->xmax, field->ymax, &high);
        return fitAxisAligned(context, elements, n, strokeWidth, static_cast<Fixed>(low.x), static_cast<Fixed>(low.y),
                              static_cast<Fixed>(high.x), static_cast<Fixed>(high.y))
               != 0;
    }
    return fitStems(context, elements, n, floatToFixed(params->pixelSize)) != 0;
}

// A grid of one sample per pixel both ways (the plain renders), its steps and scales
// known to the compiler; it stands where a DistanceBuffer copy does.
struct UnitGrid {
    explicit UnitGrid(const DistanceBuffer& buffer)
        : columns(buffer.columns), rows(buffer.rows), samples(buffer.samples)
    {
    }
    static bool fits(const DistanceBuffer& buffer)
    {
        return buffer.xStep == kFixedOne && buffer.yStep == kFixedOne && buffer.xScale == kFixedOne
               && buffer.yScale == kFixedOne;
    }

    static constexpr Fixed xStep = kFixedOne;
    static constexpr Fixed yStep = kFixedOne;
    static constexpr Fixed xScale = kFixedOne;
    static constexpr Fixed yScale = kFixedOne;
    int32_t columns;
    int32_t rows;
    Fixed* samples;
};

// The perpendicular distances of one line's band: every sample whose foot lies on the
// segment and whose distance is within w.
// grid is a copy of the buffer's header, so that the stores to the samples cannot alias
// its fields.
template <class Grid>
inline void stampSegment(Point64 p0, Point64 p1, Fixed nx, Fixed ny, int64_t w, const Grid& grid)
{
    const int64_t ux = -int64_t(ny);
    const int64_t uy = nx;
    const int64_t length = (p1.x - p0.x) * ux + (p1.y - p0.y) * uy; // along u, scale 2^32
    const int64_t reach = w << 16;                                   // across, scale 2^32
    // The box of the four band corners p0 +- w n and p1 +- w n.
    const int64_t wx = mul64(w, nx), wy = mul64(w, ny);
    const int64_t ax = wx < 0 ? -wx : wx, ay = wy < 0 ? -wy : wy;
    const int64_t minX = std::min(p0.x, p1.x) - ax, maxX = std::max(p0.x, p1.x) + ax;
    const int64_t minY = std::min(p0.y, p1.y) - ay, maxY = std::max(p0.y, p1.y) + ay;

    const int64_t firstRow = std::max<int64_t>(0, sampleCeil(minY, grid.yScale));
    const int64_t lastRow = std::min<int64_t>(grid.rows - 1, sampleFloor(maxY, grid.yScale));
    const int64_t bandFirstColumn = std::max<int64_t>(0, sampleCeil(minX, grid.xScale));
    const int64_t bandLastColumn = std::min<int64_t>(grid.columns - 1, sampleFloor(maxX, grid.xScale));

    const int64_t alongStep = int64_t(grid.xStep) * ux;
    const int64_t acrossStep = int64_t(grid.xStep) * nx;
    // along and across at sample (first, i), stepped along the row.
    auto scanRow = [&](int64_t i, int64_t first, int64_t last, int64_t along, int64_t across) {
        Fixed* row = grid.samples + i * grid.columns;
        // Without branches: a sample is kept when its foot lies on the segment (length is
        // not negative) and it is within reach.
        for (int64_t j = first; j <= last; ++j, along += alongStep, across += acrossStep) {
            const int64_t distance = across < 0 ? -across : across;
            const auto value = static_cast<Fixed>(-(distance >> 16));
            const bool nearer = static_cast<uint64_t>(along) <= static_cast<uint64_t>(length) && distance <= reach
                                && value > row[j];
            row[j] = nearer ? value : row[j];
        }
    };
    auto scanRowFrom = [&](int64_t i, int64_t first, int64_t last) {
        const int64_t sy = i * grid.yStep - p0.y;
        const int64_t sx = first * grid.xStep - p0.x;
        scanRow(i, first, last, sx * ux + sy * uy, sx * nx + sy * ny);
    };

    // Short segments (most of a flattened outline) have a box of a few samples: every
    // sample is tested, the rows' starting values stepped from row to row. Wider boxes
    // narrow each row to the band first.
    if (bandLastColumn - bandFirstColumn <= kNarrowingWidth) {
        if (firstRow > lastRow)
            return;
        const int64_t sy = firstRow * grid.yStep - p0.y;
        const int64_t sx = bandFirstColumn * grid.xStep - p0.x;
        int64_t along = sx * ux + sy * uy, across = sx * nx + sy * ny;
        const int64_t alongDown = int64_t(grid.yStep) * uy, acrossDown = int64_t(grid.yStep) * ny;
        for (int64_t i = firstRow; i <= lastRow; ++i, along += alongDown, across += acrossDown)
            scanRow(i, bandFirstColumn, bandLastColumn, along, across);
        return;
    }
    if (firstRow > lastRow)
        return;
    const int64_t firstY = firstRow * grid.yStep - p0.y;
    RowConstraint alongLimit(ux, firstY * uy, int64_t(grid.yStep) * uy, 0, length);
    RowConstraint acrossLimit(nx, firstY * ny, int64_t(grid.yStep) * ny, -reach, reach);
    for (int64_t i = firstRow; i <= lastRow; ++i) {
        int64_t xLow = minX - p0.x - kFixedOne, xHigh = maxX - p0.x + kFixedOne;
        const bool some = alongLimit.narrow(&xLow, &xHigh) && acrossLimit.narrow(&xLow, &xHigh);
        alongLimit.nextRow();
        acrossLimit.nextRow();
        if (some)
            scanRowFrom(i, std::max(bandFirstColumn, sampleFloor(p0.x + xLow, grid.xScale)),
                    std::min(bandLastColumn, sampleCeil(p0.x + xHigh, grid.xScale)));
    }
}

} // namespace

DistanceBuffer* createDistanceBuffer(SaffronContext*, int32_t columns, int32_t rows, Fixed xStep, Fixed yStep,
                                     Fixed xScale, Fixed yScale)
{
    if (columns <= 0 || rows <= 0)
        return nullptr;
    const size_t count = size_t(columns) * size_t(rows);
    auto* buffer = static_cast<DistanceBuffer*>(detail::coreAlloc(sizeof(DistanceBuffer) + sizeof(Fixed) * count));
    if (!buffer)
        return nullptr;
    *buffer = {columns, rows, xStep, yStep, xScale, yScale, reinterpret_cast<Fixed*>(buffer + 1)};
    std::fill(buffer->samples, buffer->samples + count, kFarDistance);
    return buffer;
}

void freeDistanceBuffer(SaffronContext*, DistanceBuffer* buffer)
{
    detail::coreFree(buffer);
}

void freeEdgeList(SaffronContext*, GlyphEdgeList* edges)
{
    detail::coreFree(edges);
}

GlyphEdgeList* buildEdgeList(SaffronContext* context, const GlyphDistanceField* field, const RasterParams* params)
{
    if (!field || !params || field->elementCount == 0 || field->elementCount > INT32_MAX / kOverflowSegments)
        return nullptr;
    Affine t{};
    for (int k = 0; k < 6; ++k)
        t.m[k] = floatToFixed(params->matrix[k]);

    // The mapped elements are a working copy: on the stack for the common glyph.
    const auto n = static_cast<int32_t>(field->elementCount);
    EdgeElement local[kLocalElements];
    EdgeElement* mapped = local;
    if (n > kLocalElements) {
        mapped = static_cast<EdgeElement*>(detail::coreAlloc(sizeof(EdgeElement) * size_t(n)));
        if (!mapped)
            return nullptr;
    }
    auto release = [&] {
        if (mapped != local)
            detail::coreFree(mapped);
    };
    uint8_t localSegments[kLocalElements];
    uint8_t* segments = n <= kLocalElements ? localSegments : nullptr;
    // Without outline fitting the lines are counted on the way.
    const bool fitting = params->gridFitType == kGridFitOutline;
    int count = 0;
    Point64 current{0, 0};
    const OutlineElement* source = field->elements();
    for (int32_t k = 0; k < n; ++k) {
        const int32_t type = source[k].type;
        Point64 p{}, c{};
        if (!t.map(source[k].x1, source[k].y1, &p) || (type == kCurveTo && !t.map(source[k].x2, source[k].y2, &c))) {
            release();
            return nullptr;
        }
        mapped[k] = {type, static_cast<Fixed>(p.x), static_cast<Fixed>(p.y), static_cast<Fixed>(c.x),
                     static_cast<Fixed>(c.y)};
        if (fitting)
            continue;
        if (type == kMoveTo || type == kLineTo) {
            count += 1;
        } else if (type == kCurveTo) {
            const int v = curveSegments(current, c, p);
            if (segments)
                segments[k] = static_cast<uint8_t>(v);
            count += v;
        } else {
            continue;
        }
        current = p;
    }

    Fixed strokeWidth = 0;
    if (field->kind == kStrokedGlyph)
        strokeWidth = fixedMul(floatToFixed(field->strokeWidth), lengthScale(t));
    if (!fitOutline(context, field, params, t, mapped, n, &strokeWidth)) {
        release();
        return nullptr;
    }

    if (fitting)
        count = outputCount(mapped, n, segments);
    auto* edges = static_cast<GlyphEdgeList*>(detail::coreAlloc(sizeof(GlyphEdgeList) + sizeof(EdgeElement) * size_t(count)));
    if (!edges) {
        release();
        return nullptr;
    }
    edges->kind = field->kind;
    edges->strokeWidth = field->kind == kStrokedGlyph ? strokeWidth : 0;
    edges->count = count;
    edges->elements = reinterpret_cast<EdgeElement*>(edges + 1);
    EdgeElement* out = edges->elements;
    current = {0, 0};
    for (int32_t k = 0; k < n; ++k) {
        const EdgeElement& e = mapped[k];
        if (e.type == kMoveTo || e.type == kLineTo)
            *out++ = {e.type, e.x, e.y, 0, 0};
        else if (e.type == kCurveTo)
            out = emitCurve(current, {e.cx, e.cy}, {e.x, e.y},
                            segments ? segments[k] : curveSegments(current, {e.cx, e.cy}, {e.x, e.y}), out);
        else
            continue;
        current = {e.x, e.y};
    }
    release();
    return edges;
}

namespace {

// The body of stampPointDistance, inlined into the vertex pass.
template <class Grid>
inline void stampPoint(Fixed px, Fixed py, const Grid& grid, Fixed radius)
{
    auto range = [](int64_t p, int64_t r, Fixed scale, int32_t count, int64_t* first, int64_t* last) {
        const int64_t low = p - r;
        *first = low < 0 ? 0 : sampleFloor(low, scale) + 1;
        *last = std::min<int64_t>(sampleFloor(p + r, scale), count - 1);
    };
    int64_t firstColumn, lastColumn, firstRow, lastRow;
    range(px, radius, grid.xScale, grid.columns, &firstColumn, &lastColumn);
    range(py, radius, grid.yScale, grid.rows, &firstRow, &lastRow);
    auto stamp = [](Fixed* sample, int64_t q) {
        const Fixed v = *sample;
        const int64_t current = v == kFarDistance ? kFarSquare : (int64_t(v) * v) >> 16;
        if (q < current)
            *sample = -fixedSqrt(static_cast<Fixed>(q));
    };
    if constexpr (std::is_same_v<Grid, UnitGrid>) {
        // Within a sample of the point there are at most two columns and two rows.
        if (radius < kFixedOne) {
            if (firstColumn > lastColumn)
                return;
            const int64_t dx = (firstColumn << 16) - px;
            const int64_t qx = (dx * dx) >> 16;
            const int64_t qxNext = ((dx + kFixedOne) * (dx + kFixedOne)) >> 16;
            for (int64_t i = firstRow; i <= lastRow; ++i) {
                const int64_t dy = (i << 16) - py;
                const int64_t dy2 = (dy * dy) >> 16;
                Fixed* sample = grid.samples + i * grid.columns + firstColumn;
                stamp(sample, qx + dy2);
                if (lastColumn > firstColumn)
                    stamp(sample + 1, qxNext + dy2);
            }
            return;
        }
    }
    for (int64_t i = firstRow; i <= lastRow; ++i) {
        const int64_t dy = i * grid.yStep - py;
        const int64_t dy2 = (dy * dy) >> 16;
        Fixed* row = grid.samples + i * grid.columns;
        for (int64_t j = firstColumn; j <= lastColumn; ++j) {
            const int64_t dx = j * grid.xStep - px;
            const int64_t q = ((dx * dx) >> 16) + dy2;
            const Fixed v = row[j];
            const int64_t current = v == kFarDistance ? kFarSquare : (int64_t(v) * v) >> 16;
            if (q < current)
                row[j] = -fixedSqrt(static_cast<Fixed>(q));
        }
    }
}

} // namespace

void stampPointDistance(Fixed px, Fixed py, DistanceBuffer* buffer, Fixed radius)
{
    stampPoint(px, py, *buffer, radius);
}

namespace {

template <class Grid>
void stampDistances(const GlyphEdgeList* edges, int64_t w, const Grid& header)
{
    // A copy of the header, so that the stores to the samples cannot alias its fields.
    const Grid grid = header;
    const int32_t count = edges->count;
    const EdgeElement* elements = edges->elements;

    // The unit normals of a run of segments are found in a pass of their own: each is a
    // long chain of dependent multiplications, and apart from the stamping's branches
    // the chains of neighbouring segments overlap. A zero normal marks no segment.
    constexpr int32_t kRun = 64;
    Fixed normals[2 * kRun];
    Point64 current{0, 0};
    for (int32_t start = 0; start < count; start += kRun) {
        const int32_t end = std::min(count, start + kRun);
        Point64 previous = current;
        for (int32_t k = start; k < end; ++k) {
            const EdgeElement& e = elements[k];
            Fixed* n = normals + 2 * (k - start);
            n[0] = n[1] = 0;
            if (e.type == kLineTo)
                detail::normalizeInline(static_cast<Fixed>(e.y - previous.y), static_cast<Fixed>(previous.x - e.x), n,
                                        n + 1);
            previous = {e.x, e.y};
        }
        for (int32_t k = start; k < end; ++k) {
            const EdgeElement& e = elements[k];
            const Point64 p{e.x, e.y};
            const Fixed* n = normals + 2 * (k - start);
            if (n[0] != 0 || n[1] != 0)
                stampSegment(current, p, n[0], n[1], w, grid);
            current = p;
        }
    }

    const auto radius = static_cast<Fixed>(std::min<int64_t>(w, INT32_MAX));
    const bool stroked = edges->kind == kStrokedGlyph;
    bool firstLine = true;
    current = {0, 0};
    for (int32_t k = 0; k < count; ++k) {
        const EdgeElement& e = elements[k];
        if (e.type == kMoveTo) {
            current = {e.x, e.y};
            firstLine = true;
            continue;
        }
        if (e.x == current.x && e.y == current.y)
            continue;
        if (stroked && firstLine)
            stampPoint(static_cast<Fixed>(current.x), static_cast<Fixed>(current.y), grid, radius);
        stampPoint(e.x, e.y, grid, radius);
        firstLine = false;
        current = {e.x, e.y};
    }
}

} // namespace

void stampSegmentDistances(const GlyphEdgeList* edges, const RasterParams* params, DistanceBuffer* buffer)
{
    const int64_t w = reachOf(params);
    if (w == 0)
        return;
    const DistanceBuffer& grid = *buffer;
    if (UnitGrid::fits(grid))
        stampDistances(edges, w, UnitGrid(grid));
    else
        stampDistances(edges, w, grid);
}

namespace {

// The samples a render can change: everything else keeps the far distance and stays
// outside (no crossing lies beyond the outline's box).
struct SampleWindow {
    int64_t firstRow, lastRow, firstColumn, lastColumn;
};

SampleWindow wholeBuffer(const DistanceBuffer* buffer)
{
    return {0, buffer->rows - 1, 0, buffer->columns - 1};
}

// The outline's box widened by the distance reach and a sample, clipped to the buffer.
SampleWindow outlineWindow(const GlyphEdgeList* edges, const DistanceBuffer* buffer, int64_t reach)
{
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (int32_t k = 0; k < edges->count; ++k) {
        const EdgeElement& e = edges->elements[k];
        minX = std::min<int64_t>(minX, e.x);
        maxX = std::max<int64_t>(maxX, e.x);
        minY = std::min<int64_t>(minY, e.y);
        maxY = std::max<int64_t>(maxY, e.y);
    }
    if (edges->count == 0)
        return {0, -1, 0, -1};
    const int64_t margin = reach + kFixedOne;
    return {std::max<int64_t>(0, sampleFloor(minY - margin, buffer->yScale)),
            std::min<int64_t>(buffer->rows - 1, sampleCeil(maxY + margin, buffer->yScale)),
            std::max<int64_t>(0, sampleFloor(minX - margin, buffer->xScale)),
            std::min<int64_t>(buffer->columns - 1, sampleCeil(maxX + margin, buffer->xScale))};
}

void applyWindingSignIn(const GlyphEdgeList* edges, DistanceBuffer* buffer, const SampleWindow& window);

} // namespace

void applyWindingSign(SaffronContext*, const GlyphEdgeList* edges, const RasterParams*, DistanceBuffer* buffer)
{
    applyWindingSignIn(edges, buffer, wholeBuffer(buffer));
}

namespace {

// Adds direction to the winding byte right of where the line a-b crosses each row first
// .. last: at a.x + floor(((i << 16) - a.y) * dx / dy) on row i.
[[gnu::always_inline]] inline void addCrossings(Point64 a, Point64 b, int64_t first, int64_t last, uint8_t direction,
                                                int64_t columns, SampleWindow window, int64_t width, uint8_t* winding,
                                                uint8_t* totals)
{
    const int64_t dx = b.x - a.x;
    auto add = [&](int64_t i, int64_t x, uint8_t* cells) {
        // The first sample right of the crossing; one left of the buffer counts at its
        // first column, one beyond its last is dropped.
        const int64_t column = std::max<int64_t>((x >> 16) + 1, 0);
        if (column >= columns)
            return;
        uint8_t& cell = cells[std::clamp(column, window.firstColumn, window.lastColumn) - window.firstColumn];
        cell = static_cast<uint8_t>(cell + direction);
        uint8_t& total = totals[i - window.firstRow];
        total = static_cast<uint8_t>(total + direction);
    };
    uint8_t* cells = winding + (first - window.firstRow) * width;
    if (first == last) {
        // One row (the common case at small sizes): one quotient.
        add(first, a.x + floorDiv(((first << 16) - a.y) * dx, b.y - a.y), cells);
        return;
    }
    SteppedQuotient crossing(((first << 16) - a.y) * dx, dx * kFixedOne, b.y - a.y);
    for (int64_t i = first; i <= last; ++i, cells += width, crossing.advance())
        add(i, a.x + crossing.value(), cells);
}

// The running sums (mod 256) of n winding bytes after carry, into sums (which may be
// the bytes themselves).
inline uint8_t windingSums(const uint8_t* bytes, int64_t n, uint8_t carry, uint8_t* sums)
{
    int64_t j = 0;
#if defined(__SSE2__)
    // Sixteen at a time: the sums within the group by four shifted adds, then the carry.
    for (; j + 16 <= n; j += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(carry)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + j), x);
        carry = sums[j + 15];
    }
#endif
    for (; j < n; ++j) {
        carry = static_cast<uint8_t>(carry + bytes[j]);
        sums[j] = carry;
    }
    return carry;
}

// The winding bytes of a window: the direction of every line is added at the first
// sample right of where it crosses a sample row, so that a running sum along the row is
// each sample's winding number (mod 256). Small windows keep their bytes on the stack.
// Summed bytes hold those running sums themselves: each row's first byte first takes
// back the sum of the row before, so that one running sum over the whole window
// restarts at every row.
class WindingBytes {
public:
    WindingBytes(const GlyphEdgeList* edges, const DistanceBuffer* buffer, const SampleWindow& window,
                 bool summed = false)
        : m_window(window), m_width(window.lastColumn - window.firstColumn + 1), m_summed(summed)
    {
        const auto rows = size_t(window.lastRow - window.firstRow + 1);
        const auto size = size_t(m_width) * rows;
        // The bytes, then each row's sum.
        if (size + rows <= sizeof m_local) {
            m_bytes = m_local;
            std::memset(m_bytes, 0, size + rows);
        } else {
            m_bytes = static_cast<uint8_t*>(detail::coreAlloc(size + rows, true));
            if (!m_bytes)
                return;
        }
        uint8_t* totals = m_bytes + size;
        // Sample coordinates; a y on a sample row is lowered by one unit, so that a vertex
        // on the row counts for one side only.
        const bool unit = buffer->xScale == kFixedOne && buffer->yScale == kFixedOne;
        auto toSamples = [&](const EdgeElement& e) {
            Point64 p = unit ? Point64{e.x, e.y} : Point64{mul64(e.x, buffer->xScale), mul64(e.y, buffer->yScale)};
            if ((p.y & 0xFFFF) == 0)
                p.y -= 1;
            return p;
        };
        // Locals, which the byte stores cannot alias.
        uint8_t* const bytes = m_bytes;
        const int64_t width = m_width;
        const int64_t columns = buffer->columns;
        const int32_t count = edges->count;
        const EdgeElement* const elements = edges->elements;
        Point64 previous{0, -1};
        for (int32_t k = 0; k < count; ++k) {
            const EdgeElement& e = elements[k];
            const Point64 p = toSamples(e);
            if (e.type == kLineTo) {
                const Point64 a = previous, b = p;
                const int64_t rowA = a.y >> 16, rowB = b.y >> 16;
                if (rowA != rowB && !(a.y < 0 && b.y < 0)) {
                    const uint8_t direction = b.y > a.y ? 1 : 0xFF;
                    const int64_t first = std::max(std::min(rowA, rowB) + 1, window.firstRow);
                    const int64_t last = std::min(std::max(rowA, rowB), window.lastRow);
                    if (first <= last)
                        addCrossings(a, b, first, last, direction, columns, window, width, bytes, totals);
                }
            }
            previous = p;
        }
        if (summed) {
            for (size_t i = 1; i < rows; ++i)
                m_bytes[i * size_t(m_width)] = static_cast<uint8_t>(m_bytes[i * size_t(m_width)] - totals[i - 1]);
            windingSums(m_bytes, int64_t(size), 0, m_bytes);
        }
    }
    ~WindingBytes()
    {
        if (m_bytes != m_local)
            detail::coreFree(m_bytes);
    }
    WindingBytes(const WindingBytes&) = delete;
    WindingBytes& operator=(const WindingBytes&) = delete;

    // Null when no block could be had.
    const uint8_t* row(int64_t i) const { return m_bytes ? m_bytes + (i - m_window.firstRow) * m_width : nullptr; }
    bool summed() const { return m_summed; }

private:
    SampleWindow m_window;
    int64_t m_width;
    bool m_summed;
    uint8_t* m_bytes = nullptr;
    uint8_t m_local[4096];
};

// Negates without a branch where the winding sum is not 0: the sign changes at every edge.
inline Fixed windingSigned(Fixed v, uint8_t sum)
{
    const auto flip = static_cast<uint32_t>(-int32_t(sum != 0));
    return static_cast<Fixed>((static_cast<uint32_t>(v) ^ flip) - flip);
}

void applyWindingSignIn(const GlyphEdgeList* edges, DistanceBuffer* buffer, const SampleWindow& window)
{
    if (window.firstRow > window.lastRow || window.firstColumn > window.lastColumn)
        return;
    const WindingBytes winding(edges, buffer, window);
    for (int64_t i = window.firstRow; i <= window.lastRow; ++i) {
        const uint8_t* bytes = winding.row(i);
        if (!bytes)
            return;
        uint8_t sum = 0;
        Fixed* row = buffer->samples + i * buffer->columns + window.firstColumn;
        for (int64_t j = 0; j <= window.lastColumn - window.firstColumn; ++j) {
            sum = static_cast<uint8_t>(sum + bytes[j]);
            row[j] = windingSigned(row[j], sum);
        }
    }
}

// Signed distance to coverage through the cutoffs: 0 at or below the outside cutoff,
// 255 at or above the inside one, a ramp (optionally through a gamma) between.
class CoverageMap {
public:
    explicit CoverageMap(const RasterParams* params)
    {
        m_inside = floatToFixed(params->insideCutoff);
        m_outside = floatToFixed(params->outsideCutoff);
        m_gamma = floatToFixed(params->gamma);
        const int64_t span = int64_t(m_inside) - m_outside;
        if (span > 2) {
            int status = 0;
            m_slope = static_cast<uint32_t>(fixedDiv(kFixedOne, static_cast<Fixed>(std::min<int64_t>(span, INT32_MAX)), &status));
            m_base = (0u - static_cast<uint32_t>(m_outside)) * m_slope;
        } else {
            m_inside = m_outside = static_cast<Fixed>((int64_t(m_inside) + m_outside) >> 1);
        }
    }

    Fixed inside() const { return m_inside; }
    Fixed outside() const { return m_outside; }
    bool linear() const { return m_gamma == kFixedOne; }
    uint32_t slope() const { return m_slope; }
    uint32_t base() const { return m_base; }

    // The ramp between the cutoffs without a gamma: (m - e) / (c - e) as a 0.32
    // fraction, in wrapping 32-bit arithmetic, scaled to 0 .. 255.
    static uint32_t linearRamp(uint32_t base, uint32_t slope, Fixed m)
    {
        const uint32_t f = base + slope * static_cast<uint32_t>(m);
        return (f - (f >> 8)) >> 24;
    }

    int32_t operator()(Fixed m) const
    {
        if (m <= m_outside)
            return 0;
        if (m >= m_inside)
            return 255;
        if (m_gamma == kFixedOne)
            return static_cast<int32_t>(linearRamp(m_base, m_slope, m));
        const uint32_t f = m_base + m_slope * static_cast<uint32_t>(m);
        const int64_t v = (int64_t(fixedPow(static_cast<Fixed>(f >> 16), m_gamma)) * 255) >> 16;
        return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
    }

private:
    Fixed m_inside = 0;
    Fixed m_outside = 0;
    Fixed m_gamma = kFixedOne;
    uint32_t m_slope = 0;
    uint32_t m_base = 0;
};

// Pulls a coloured pixel's components towards its luma so that their total deviation
// is at most r.
void limitFringe(int32_t r, int32_t* red, int32_t* green, int32_t* blue)
{
    const int32_t y = detail::kLumaR[*red] + detail::kLumaG[*green] + detail::kLumaB[*blue];
    const int32_t f = std::abs(*red - y) + std::abs(*green - y) + std::abs(*blue - y);
    if (f <= r)
        return;
    const int32_t reciprocal = detail::kReciprocals[std::min(f, 511)];
    for (int32_t* v : {red, green, blue})
        *v = std::clamp(y + ((r * (*v - y) * reciprocal) >> 16), 0, 255);
}

void mapSubpixelRow(const Fixed* samples, const CoverageMap& coverage, bool limiter, int32_t r, int32_t width,
                    uint8_t* out)
{
    int32_t left = 0;
    for (int32_t j = 0; j < width; ++j) {
        const Fixed a = samples[3 * j], b = samples[3 * j + 1];
        uint32_t word = 0;
        if (left == 0 && a <= coverage.outside() && b <= coverage.outside()) {
            word = 0;
        } else if (left == 255 && a >= coverage.inside() && b >= coverage.inside()) {
            word = 0xFFFFFFFFu;
        } else {
            int32_t red = left, green = coverage(a), blue = coverage(b);
            if (limiter && !(red == green && green == blue))
                limitFringe(r, &red, &green, &blue);
            const auto top = static_cast<uint32_t>(std::max({red, green, blue}));
            word = top << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
        }
        std::memcpy(out + 4 * size_t(j), &word, sizeof word);
        left = coverage(samples[3 * j + 2]);
    }
}

// The linear mapping without branches; the outside cutoff decides first, as when the
// two are equal.
struct LinearMap {
    uint32_t base;
    uint32_t slope;
    Fixed inside;
    Fixed outside;

    uint8_t operator()(Fixed m) const
    {
        uint32_t v = CoverageMap::linearRamp(base, slope, m);
        v = m >= inside ? 255u : v;
        v = m <= outside ? 0u : v;
        return static_cast<uint8_t>(v);
    }
};

// Rows of samples signed by their winding sums and mapped.
struct SummedRows {
    const Fixed* samples;
    int64_t sampleStride;
    const uint8_t* sums;
    int64_t sumStride;
    uint8_t* out;
    int64_t outStride;
    int64_t rows;
    int64_t count;
};

void mapSummedRowsPlain(const LinearMap& map, const SummedRows& r)
{
    for (int64_t i = 0; i < r.rows; ++i) {
        const Fixed* samples = r.samples + i * r.sampleStride;
        const uint8_t* sums = r.sums + i * r.sumStride;
        uint8_t* out = r.out + i * r.outStride;
        for (int64_t j = 0; j < r.count; ++j)
            out[j] = map(windingSigned(samples[j], sums[j]));
    }
}

#if defined(__x86_64__)
// The same with AVX2, chosen at start-up when the processor has it: eight samples at a
// time, and a row's last eight again where they overlap (each byte depends on its own
// sample only), so that no lane is left over. Rows of fewer than eight go one by one.
// Both give the same bytes.
__attribute__((target("avx2"))) inline void mapEightWide(const Fixed* samples, const uint8_t* sums, uint8_t* out,
                                                         __m256i base, __m256i slope, __m256i inside, __m256i outside)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
    const __m256i s = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums)));
    // All ones where the sum is not 0.
    const __m256i flip = _mm256_xor_si256(_mm256_cmpeq_epi32(s, zero), _mm256_cmpeq_epi32(zero, zero));
    const __m256i m = _mm256_sub_epi32(_mm256_xor_si256(v, flip), flip);
    const __m256i f = _mm256_add_epi32(base, _mm256_mullo_epi32(slope, m));
    __m256i c = _mm256_srli_epi32(_mm256_sub_epi32(f, _mm256_srli_epi32(f, 8)), 24);
    c = _mm256_blendv_epi8(_mm256_set1_epi32(255), c, _mm256_cmpgt_epi32(inside, m)); // 255 from the inside cutoff
    c = _mm256_and_si256(c, _mm256_cmpgt_epi32(m, outside));                          // 0 up to the outside one
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(c, c), zero);
    const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
    const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 4, &high, sizeof high);
}

__attribute__((target("avx2"))) void mapSummedRowsWide(const LinearMap& map, const SummedRows& r)
{
    const __m256i base = _mm256_set1_epi32(static_cast<int32_t>(map.base));
    const __m256i slope = _mm256_set1_epi32(static_cast<int32_t>(map.slope));
    const __m256i inside = _mm256_set1_epi32(map.inside);
    const __m256i outside = _mm256_set1_epi32(map.outside);
    for (int64_t i = 0; i < r.rows; ++i) {
        const Fixed* samples = r.samples + i * r.sampleStride;
        const uint8_t* sums = r.sums + i * r.sumStride;
        uint8_t* out = r.out + i * r.outStride;
        if (r.count < 8) {
            for (int64_t j = 0; j < r.count; ++j)
                out[j] = map(windingSigned(samples[j], sums[j]));
            continue;
        }
        for (int64_t j = 0; j + 8 < r.count; j += 8)
            mapEightWide(samples + j, sums + j, out + j, base, slope, inside, outside);
        const int64_t last = r.count - 8;
        mapEightWide(samples + last, sums + last, out + last, base, slope, inside, outside);
    }
}
#endif

void mapSummedRows(const LinearMap& map, const SummedRows& rows)
{
#if defined(__x86_64__)
    if (detail::hasWideMap) {
        mapSummedRowsWide(map, rows);
        return;
    }
#endif
    mapSummedRowsPlain(map, rows);
}

// Mode 0 over a window of the samples; the pixels outside it are left as they are. With
// winding bytes, each sample takes its sign from them on the way (the buffer keeps its
// unsigned distances).
void mapCoverageIn(const DistanceBuffer* buffer, const CoverageMap& coverage, GlyphImage* image,
                   const SampleWindow& window, const WindingBytes* winding = nullptr)
{
    const int32_t width = image->width;
    const int64_t lastRow = std::min<int64_t>(window.lastRow, image->height - 1);
    const int64_t lastColumn = std::min<int64_t>(window.lastColumn, width - 1);
    const int64_t count = lastColumn - window.firstColumn + 1;
    const LinearMap map{coverage.base(), coverage.slope(), coverage.inside(), coverage.outside()};
    if (winding && winding->summed() && coverage.linear()) {
        if (lastRow < window.firstRow || count <= 0)
            return;
        SummedRows rows{buffer->samples + size_t(window.firstRow) * buffer->columns + window.firstColumn,
                        buffer->columns,
                        winding->row(window.firstRow),
                        window.lastColumn - window.firstColumn + 1,
                        image->pixels + size_t(window.firstRow) * width + window.firstColumn,
                        width,
                        lastRow - window.firstRow + 1,
                        count};
        // Whole rows of all three follow one another: one run.
        if (count == width && rows.sampleStride == width && rows.sumStride == width) {
            rows.count *= rows.rows;
            rows.rows = 1;
        }
        mapSummedRows(map, rows);
        return;
    }
    for (int64_t i = window.firstRow; i <= lastRow; ++i) {
        const Fixed* samples = buffer->samples + size_t(i) * buffer->columns + window.firstColumn;
        uint8_t* out = image->pixels + size_t(i) * width + window.firstColumn;
        const uint8_t* bytes = winding ? winding->row(i) : nullptr;
        if (!coverage.linear()) {
            uint8_t sum = 0;
            for (int64_t j = 0; j < count; ++j) {
                if (bytes)
                    sum = static_cast<uint8_t>(sum + bytes[j]);
                out[j] = static_cast<uint8_t>(coverage(windingSigned(samples[j], sum)));
            }
            continue;
        }
        // Without winding the row runs in vector lanes.
        for (int64_t j = 0; j < count; ++j)
            out[j] = map(samples[j]);
    }
}

} // namespace

#if defined(__x86_64__)
bool detail::hasWideMap = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}();
#endif

void mapCoverage(const DistanceBuffer* buffer, const RasterParams* params, int32_t mode, GlyphImage* image)
{
    const CoverageMap coverage(params);
    const int32_t width = image->width;
    const int32_t height = image->height;
    if (mode == kSubpixelNone) {
        if (buffer->columns < width || buffer->rows < height)
            return;
        mapCoverageIn(buffer, coverage, image, wholeBuffer(buffer));
        return;
    }
    if (mode != kSubpixelHorizontal || !image->formatFlag || buffer->columns < 3 * width || buffer->rows < height)
        return;
    // r = (1 - strength) * 64: 64 at strength 0, 32 at 0.5, 0 (grey) at 1.
    const Fixed strength = std::clamp(floatToFixed(params->fringeStrength), 0, kFixedOne);
    const int32_t r = (kFixedOne - strength) >> 10;
    for (int32_t i = 0; i < height; ++i)
        mapSubpixelRow(buffer->samples + size_t(i) * buffer->columns, coverage, params->fringeLimiter != 0, r, width,
                       image->pixels + 4 * size_t(i) * width);
}

namespace {

// The distance buffer of one render: on the stack for the common glyph, else a block.
class RenderBuffer {
public:
    RenderBuffer(SaffronContext* context, const SampleGrid& grid) : m_context(context)
    {
        const size_t count = size_t(grid.columns) * size_t(grid.rows);
        if (count > kLocalSamples) {
            m_buffer = createDistanceBuffer(context, grid.columns, grid.rows, grid.xStep, grid.yStep, grid.xScale,
                                            grid.yScale);
            return;
        }
        m_local = {grid.columns, grid.rows, grid.xStep, grid.yStep, grid.xScale, grid.yScale, m_samples};
        std::fill(m_samples, m_samples + count, kFarDistance);
        m_buffer = &m_local;
    }
    ~RenderBuffer()
    {
        if (m_buffer != &m_local)
            freeDistanceBuffer(m_context, m_buffer);
    }
    RenderBuffer(const RenderBuffer&) = delete;
    RenderBuffer& operator=(const RenderBuffer&) = delete;

    DistanceBuffer* get() const { return m_buffer; }

private:
    static constexpr size_t kLocalSamples = 3072;
    SaffronContext* m_context;
    DistanceBuffer* m_buffer = nullptr;
    DistanceBuffer m_local{};
    Fixed m_samples[kLocalSamples];
};


} // namespace

void renderGlyphImage(SaffronContext* context, const GlyphDistanceField* field, RasterParams* params,
                      GlyphImage* image)
{
    if (!image || image->width == 0 || image->height == 0)
        return;
    const size_t bytesPerPixel = image->formatFlag ? 4 : 1;
    std::memset(image->pixels, 0, bytesPerPixel * image->width * image->height);
    if (!field || field->tag != kGlyphFieldTag || !params)
        return;
    const int32_t mode = params->subpixelMode;
    if (mode < kSubpixelNone || mode > kSubpixelVerticalNoOutput)
        return;

    const SampleGrid grid = gridForMode(mode, image->width, image->height);
    const RenderBuffer samples(context, grid);
    DistanceBuffer* buffer = samples.get();
    if (!buffer)
        return;
    GlyphEdgeList* edges = buildEdgeList(context, field, params);
    if (!edges)
        return;
    if (edges->kind != kStrokedGlyph) {
        stampSegmentDistances(edges, params, buffer);
        const CoverageMap coverage(params);
        if (mode == kSubpixelNone && coverage(kFarDistance) == 0) {
            // Samples away from the outline stay far and outside, and the cleared
            // pixels already hold their coverage: only the outline's window is mapped.
            const SampleWindow window = outlineWindow(edges, buffer, reachOf(params));
            if (window.firstRow <= window.lastRow && window.firstColumn <= window.lastColumn) {
                // The linear mapping takes the winding sums ready made.
                const WindingBytes winding(edges, buffer, window, coverage.linear());
                if (winding.row(window.firstRow))
                    mapCoverageIn(buffer, coverage, image, window, &winding);
                else
                    mapCoverageIn(buffer, coverage, image, window);
            }
        } else {
            applyWindingSign(context, edges, params, buffer);
            mapCoverage(buffer, params, mode, image);
        }
    } else {
        const LoweredCutoffs lowered(params, strokeHalfWidth(edges));
        stampSegmentDistances(edges, params, buffer);
        mapCoverage(buffer, params, mode, image);
    }
    freeEdgeList(context, edges);
}

void sampleDistanceImage(SaffronContext* context, const GlyphDistanceField* field, float band, float* out,
                         int32_t columns, int32_t rows)
{
    if (columns <= 0 || rows <= 0)
        return;
    const size_t count = size_t(columns) * size_t(rows);
    if (!field) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const int32_t s = std::min(columns, rows);
    int status = 0;
    DistanceBuffer* buffer = createDistanceBuffer(context, columns, rows, fixedDiv(s, columns, &status),
                                                  fixedDiv(s, rows, &status), fixedDiv(columns, s, &status),
                                                  fixedDiv(rows, s, &status));
    if (!buffer)
        return;
    RasterParams params{};
    const auto scale = static_cast<float>(s);
    params.matrix[0] = scale;
    params.matrix[4] = scale;
    params.matrix[8] = 1.0f;
    params.subpixelMode = kSubpixelNone;
    params.gridFitType = 0;
    params.outsideCutoff = -band;
    params.insideCutoff = band;
    params.gamma = 1.0f;
    params.one = 1.0f;
    params.fringeLimiter = 0;
    params.fringeStrength = 0.5f;
    GlyphEdgeList* edges = buildEdgeList(context, field, &params);
    if (!edges) {
        freeDistanceBuffer(context, buffer);
        return;
    }
    if (edges->kind == kStrokedGlyph) {
        const Fixed h = strokeHalfWidth(edges);
        {
            const LoweredCutoffs lowered(&params, h);
            stampSegmentDistances(edges, &params, buffer);
        }
        for (size_t k = 0; k < count; ++k)
            buffer->samples[k] = fixedAdd(buffer->samples[k], h);
    } else {
        stampSegmentDistances(edges, &params, buffer);
        applyWindingSign(context, edges, &params, buffer);
    }
    freeEdgeList(context, edges);
    for (size_t k = 0; k < count; ++k)
        out[k] = fixedToFloat(buffer->samples[k]);
    freeDistanceBuffer(context, buffer);
}

} // namespace saffron
