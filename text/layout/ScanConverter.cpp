#include "text/layout/ScanConverter.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace cts {

namespace {

constexpr uint32_t kUnitScan = 0x2F;
// A full pixel, and a full pixel's area, in 16.16.
constexpr int64_t kOne = 0x10000;
// Two edges whose order at one end of a band is the wrong way round by no more than
// this (in 1/65536 pixel) are taken as not crossing there: the area between them is
// below what a byte shows, and cutting a band at a crossing computed to the nearest
// unit can leave that much.
constexpr int64_t kCrossingSlack = 2;

EdgeRun* runAt(const ScanConverter* converter, uint32_t index)
{
    return reinterpret_cast<EdgeRun*>(converter->runs.data + size_t(index) * sizeof(EdgeRun));
}

void appendEdgePoint(ScanConverter* converter, EdgeRun* run, PathPoint p)
{
    if (auto* slot = static_cast<PathPoint*>(growArrayAppend(&run->points)))
        *slot = p;
    else
        setError(converter->err, errorCode(0x181, kUnitScan, kErrorRenderRange));
}

// Lines extend the current run while y keeps its direction and start a new run where it
// turns; a horizontal line encloses no area of its own and only moves the current point,
// so the next line starts a run from there.
void addLine(ScanConverter* converter, PathPoint to)
{
    const PathPoint from = converter->current;
    if (*converter->err || (to.x == from.x && to.y == from.y))
        return;
    converter->current = to;
    extremesSee(&converter->extremes, to, false);
    if (to.y == from.y) {
        converter->direction = kRunNone;
        return;
    }
    const int32_t direction = to.y > from.y ? kRunUp : kRunDown;
    if (direction != converter->direction) {
        auto* run = static_cast<EdgeRun*>(growArrayAppend(&converter->runs));
        if (!run) {
            setError(converter->err, errorCode(0x17B, kUnitScan, kErrorRenderRange));
            return;
        }
        growArrayInit(&run->points, converter->allocator, converter->err, sizeof(PathPoint));
        run->direction = direction;
        converter->direction = direction;
        appendEdgePoint(converter, run, from);
    }
    appendEdgePoint(converter, runAt(converter, converter->runs.count - 1), to);
}

void lineToConverter(void* context, PathPoint end)
{
    addLine(static_cast<ScanConverter*>(context), end);
}

// a / b to the nearest, halves away from zero; b is not zero.
int64_t divRound(__int128 a, int64_t b)
{
    if (b < 0)
        a = -a, b = -b;
    // Glyph-sized products fit 64 bits, whose division is far cheaper.
    constexpr int64_t kNarrow = int64_t(1) << 61;
    if (a > -kNarrow && a < kNarrow && b < kNarrow) {
        const int64_t n = int64_t(a);
        return n >= 0 ? (n + b / 2) / b : -((-n + b / 2) / b);
    }
    return int64_t(a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b));
}

// Coverage works in the bitmap's frame: x from its left edge, y down from its top edge,
// both in 1/65536 pixel.
struct Frame {
    int64_t left;
    int64_t top;
    int64_t width;

    int64_t x(PathPoint p) const { return int64_t(p.x) - left; }
    int64_t y(PathPoint p) const { return top - int64_t(p.y); }
};

// A run seen from its top: point k of `count`, k = 0 the highest.
struct RunView {
    const PathPoint* points;
    int32_t count;
    int32_t winding;
    int64_t top;
    int64_t bottom;
    // The first segment that may still reach the current row.
    int32_t cursor;

    PathPoint at(int32_t k) const { return winding == kRunDown ? points[k] : points[count - 1 - k]; }
};

// A segment of a run that reaches the current row. Within one piece of the row it
// spans the piece from top to bottom; the sweep down the piece keeps its x at the
// bottom, its place in the left-to-right order and, while it opens or closes a span of
// nonzero winding, the sign of that and the y from which it has held.
struct Edge {
    int64_t x0, y0, x1, y1;
    int32_t winding;
    int64_t xBottom;
    // Its x at the top of the piece, for the ordering.
    int64_t xTop;
    uint32_t place;
    int32_t role;
    int64_t since;
};

// An edge of the order, and the winding to its right.
struct Slot {
    uint32_t edge;
    int32_t winding;
};

// Two neighbours of the order that cross at y.
struct Crossing {
    int64_t y;
    uint32_t left, right;
};

// The row's two accumulators: the exact area an edge leaves in the pixel it crosses,
// and the full-height cover it leaves in every pixel to its right (as a difference at
// the next pixel, summed along the row).
struct RowCells {
    int64_t* area;
    int64_t* cover;
};

class RowFiller {
public:
    RowFiller(ScanConverter* converter, const Frame& frame, RowCells cells)
        : m_converter(converter)
        , m_frame(frame)
        , m_cells(cells)
    {
        growArrayInit(&m_edges, converter->allocator, converter->err, sizeof(Edge));
        growArrayInit(&m_band, converter->allocator, converter->err, sizeof(Edge));
        growArrayInit(&m_events, converter->allocator, converter->err, sizeof(int64_t));
        growArrayInit(&m_order, converter->allocator, converter->err, sizeof(Slot));
        growArrayInit(&m_crossings, converter->allocator, converter->err, sizeof(Crossing));
    }
    ~RowFiller()
    {
        growArrayRelease(&m_edges);
        growArrayRelease(&m_band);
        growArrayRelease(&m_events);
        growArrayRelease(&m_order);
        growArrayRelease(&m_crossings);
    }
    RowFiller(const RowFiller&) = delete;
    RowFiller& operator=(const RowFiller&) = delete;

    // Adds the segment p-q (p above q) clipped to the row's top and bottom.
    void addSegment(int64_t rowTop, PathPoint p, PathPoint q, int32_t winding)
    {
        auto* edge = static_cast<Edge*>(growArrayAppend(&m_edges));
        auto* top = static_cast<int64_t*>(growArrayAppend(&m_events));
        auto* bottom = static_cast<int64_t*>(growArrayAppend(&m_events));
        if (!edge || !top || !bottom)
            return;
        *edge = Edge{m_frame.x(p), m_frame.y(p), m_frame.x(q), m_frame.y(q), winding, 0, 0, 0, 0, 0};
        *top = std::max(edge->y0, rowTop);
        *bottom = std::min(edge->y1, rowTop + kOne);
    }

    // Cuts the row at every edge's ends and fills each piece between two cuts.
    void fill()
    {
        if (m_edges.count == 0 || *m_converter->err)
            return;
        auto* events = reinterpret_cast<int64_t*>(m_events.data);
        std::sort(events, events + m_events.count);
        const uint32_t cuts = uint32_t(std::unique(events, events + m_events.count) - events);
        const auto* edges = reinterpret_cast<const Edge*>(m_edges.data);
        for (uint32_t i = 0; i + 1 < cuts && !*m_converter->err; ++i) {
            growArrayClear(&m_band);
            for (uint32_t k = 0; k < m_edges.count; ++k) {
                if (edges[k].y0 > events[i] || edges[k].y1 < events[i + 1])
                    continue;
                if (auto* slot = static_cast<Edge*>(growArrayAppend(&m_band)))
                    *slot = edges[k];
            }
            fillPiece(events[i], events[i + 1]);
        }
        growArrayClear(&m_edges);
        growArrayClear(&m_events);
    }

private:
    Edge* band() const { return reinterpret_cast<Edge*>(m_band.data); }
    Slot* order() const { return reinterpret_cast<Slot*>(m_order.data); }

    int64_t xAt(const Edge& e, int64_t y) const
    {
        const int64_t x = e.x0 + divRound(__int128(e.x1 - e.x0) * (y - e.y0), e.y1 - e.y0);
        return std::clamp<int64_t>(x, 0, m_frame.width);
    }

    // Sweeps down a piece of the row whose edges all span it from top to bottom. The
    // edges are ordered by x; between two crossings of neighbours no two edges cross,
    // so the piece falls into bands in each of which the spans of nonzero winding lie
    // between fixed edges. At a crossing only the two edges that swap can change what
    // they bound, so only they are settled there.
    void fillPiece(int64_t top, int64_t bottom)
    {
        const uint32_t count = m_band.count;
        growArrayClear(&m_order);
        growArrayClear(&m_crossings);
        if (count == 0 || !growArrayReserve(&m_order, count))
            return;
        Edge* edges = band();
        for (uint32_t k = 0; k < count; ++k) {
            edges[k].xBottom = xAt(edges[k], bottom);
            edges[k].xTop = xAt(edges[k], top);
            edges[k].since = top;
            static_cast<Slot*>(growArrayAppend(&m_order))->edge = k;
        }
        std::sort(order(), order() + count, [&](const Slot& a, const Slot& b) {
            const int64_t xa = edges[a.edge].xTop, xb = edges[b.edge].xTop;
            return xa != xb ? xa < xb : edges[a.edge].xBottom < edges[b.edge].xBottom;
        });
        int32_t winding = 0;
        for (uint32_t place = 0; place < count; ++place) {
            Slot& slot = order()[place];
            Edge& edge = edges[slot.edge];
            edge.place = place;
            edge.role = role(winding, winding + edge.winding);
            winding += edge.winding;
            slot.winding = winding;
        }
        for (uint32_t place = 0; place + 1 < count; ++place)
            watch(place, top, bottom);
        while (m_crossings.count > 0 && !*m_converter->err) {
            auto* heap = reinterpret_cast<Crossing*>(m_crossings.data);
            std::pop_heap(heap, heap + m_crossings.count, later);
            const Crossing crossing = heap[--m_crossings.count];
            const uint32_t place = edges[crossing.left].place;
            // A pair that is no longer side by side was parted before it met.
            if (place + 1 >= count || order()[place + 1].edge != crossing.right)
                continue;
            swapAt(place, crossing.y);
            if (place > 0)
                watch(place - 1, crossing.y, bottom);
            if (place + 2 < count)
                watch(place + 1, crossing.y, bottom);
        }
        for (uint32_t k = 0; k < count; ++k)
            settle(edges[k], 0, bottom);
    }

    // +1 for an edge that opens a span of nonzero winding, -1 for one that closes it.
    static int32_t role(int32_t before, int32_t after)
    {
        return before == 0 && after != 0 ? 1 : before != 0 && after == 0 ? -1 : 0;
    }

    static bool later(const Crossing& a, const Crossing& b) { return a.y > b.y; }

    // Queues the crossing of the neighbours at `place` and `place + 1`, when they cross
    // below `y` within the piece.
    void watch(uint32_t place, int64_t y, int64_t bottom)
    {
        const Edge& left = band()[order()[place].edge];
        const Edge& right = band()[order()[place + 1].edge];
        const int64_t apartBottom = right.xBottom - left.xBottom;
        if (apartBottom >= -kCrossingSlack)
            return;
        const int64_t apart = xAt(right, y) - xAt(left, y);
        const int64_t at = apart <= 0 ? y : y + divRound(__int128(bottom - y) * apart, apart - apartBottom);
        auto* crossing = static_cast<Crossing*>(growArrayAppend(&m_crossings));
        if (!crossing)
            return;
        *crossing = {std::clamp(at, y, bottom), order()[place].edge, order()[place + 1].edge};
        auto* heap = reinterpret_cast<Crossing*>(m_crossings.data);
        std::push_heap(heap, heap + m_crossings.count, later);
    }

    // The neighbours at `place` and `place + 1` change sides at y; the winding between
    // them, and so what each bounds, changes with them.
    void swapAt(uint32_t place, int64_t y)
    {
        Slot* slots = order();
        std::swap(slots[place].edge, slots[place + 1].edge);
        Edge& first = band()[slots[place].edge];
        Edge& second = band()[slots[place + 1].edge];
        first.place = place;
        second.place = place + 1;
        const int32_t before = place > 0 ? slots[place - 1].winding : 0;
        slots[place].winding = before + first.winding;
        settle(first, role(before, slots[place].winding), y);
        settle(second, role(slots[place].winding, slots[place + 1].winding), y);
    }

    // Adds what the edge bounded from its `since` down to y, and gives it its new role
    // from there.
    void settle(Edge& edge, int32_t role, int64_t y)
    {
        if (role == edge.role)
            return;
        if (edge.role != 0 && y > edge.since)
            addEdge(edge.since, y, xAt(edge, edge.since), xAt(edge, y), edge.role);
        edge.role = role;
        edge.since = y;
    }

    // An edge's share of each pixel it passes between `top` and `bottom`: the part of
    // the pixel right of it over that height, and the full height in every pixel
    // further right. A span is its opening edge's share less its closing edge's.
    void addEdge(int64_t top, int64_t bottom, int64_t xTop, int64_t xBottom, int64_t sign)
    {
        const int64_t height = bottom - top;
        const int64_t first = xTop >> 16, last = xBottom >> 16;
        if (first == last) {
            addCell(first, height, xTop + xBottom, sign);
            return;
        }
        const int64_t step = last > first ? 1 : -1;
        int64_t y = top, x = xTop;
        for (int64_t column = first; column != last; column += step) {
            const int64_t boundary = (step > 0 ? column + 1 : column) << 16;
            int64_t next = top + divRound(__int128(boundary - xTop) * height, xBottom - xTop);
            next = std::clamp(next, y, bottom);
            addCell(column, next - y, x + boundary, sign);
            y = next;
            x = boundary;
        }
        addCell(last, bottom - y, x + xBottom, sign);
    }

    // `xSum` is the sum of the piece's two x ends within `column`, `height` its height.
    void addCell(int64_t column, int64_t height, int64_t xSum, int64_t sign)
    {
        const int64_t right = ((column + 1) << 17) - xSum;
        m_cells.area[column] += sign * ((height * right + kOne) >> 17);
        m_cells.cover[column + 1] += sign * height;
    }

    ScanConverter* m_converter;
    Frame m_frame;
    RowCells m_cells;
    GrowArray m_edges;
    GrowArray m_band;
    GrowArray m_events;
    GrowArray m_order;
    // A heap, the earliest first.
    GrowArray m_crossings;
};

} // namespace

void scanBegin(ScanConverter* converter, Allocator* allocator, ErrorCell* err, uint32_t orientationMode)
{
    *converter = ScanConverter{};
    converter->allocator = allocator;
    converter->err = err;
    growArrayInit(&converter->runs, allocator, err, sizeof(EdgeRun));
    extremesReset(&converter->extremes, orientationMode);
}

void scanEnd(ScanConverter* converter)
{
    for (uint32_t i = 0; i < converter->runs.count; ++i)
        growArrayRelease(&runAt(converter, i)->points);
    growArrayRelease(&converter->runs);
}

void scanClose(ScanConverter* converter)
{
    if (converter->open)
        addLine(converter, converter->contourStart);
    converter->open = 0;
    converter->direction = kRunNone;
}

void scanMoveTo(ScanConverter* converter, PathPoint p)
{
    scanClose(converter);
    converter->current = converter->contourStart = p;
    converter->open = 1;
    extremesSee(&converter->extremes, p, true);
}

void scanLineTo(ScanConverter* converter, PathPoint p)
{
    addLine(converter, p);
}

void scanQuadraticTo(ScanConverter* converter, PathPoint control, PathPoint end)
{
    PathPoint c1, c2;
    quadraticToCubic(converter->current, control, end, &c1, &c2);
    if (!flattenCubic(converter->current, c1, c2, end, 0, lineToConverter, converter))
        setError(converter->err, errorCode(0x289, kUnitScan, kErrorOutlineLimit));
}

void scanCubicTo(ScanConverter* converter, PathPoint c1, PathPoint c2, PathPoint end)
{
    if (!flattenCubic(converter->current, c1, c2, end, 0, lineToConverter, converter))
        setError(converter->err, errorCode(0x295, kUnitScan, kErrorOutlineLimit));
}

void scanBounds(const ScanConverter* converter, int32_t* xMin, int32_t* yMin, int32_t* xMax, int32_t* yMax)
{
    const ExtremesTracker& e = converter->extremes;
    if (!e.seen || converter->runs.count == 0) {
        *xMin = *yMin = *xMax = *yMax = 0;
        return;
    }
    *xMin = e.xMin >> 16;
    *yMin = e.yMin >> 16;
    *xMax = int32_t((int64_t(e.xMax) + 0xFFFF) >> 16);
    *yMax = int32_t((int64_t(e.yMax) + 0xFFFF) >> 16);
}

uint64_t bitmapSize(const ScanConverter* converter)
{
    int32_t xMin, yMin, xMax, yMax;
    scanBounds(converter, &xMin, &yMin, &xMax, &yMax);
    return uint64_t(int64_t(xMax) - xMin) * uint64_t(int64_t(yMax) - yMin);
}

namespace {

// The runs from their tops, highest first.
bool viewRuns(const ScanConverter* converter, const Frame& frame, GrowArray* views)
{
    if (!growArrayReserve(views, converter->runs.count))
        return false;
    for (uint32_t i = 0; i < converter->runs.count; ++i) {
        const EdgeRun* run = runAt(converter, i);
        if (run->points.count < 2)
            continue;
        auto* view = static_cast<RunView*>(growArrayAppend(views));
        view->points = reinterpret_cast<const PathPoint*>(run->points.data);
        view->count = int32_t(run->points.count);
        view->winding = run->direction;
        view->top = frame.y(view->at(0));
        view->bottom = frame.y(view->at(view->count - 1));
    }
    auto* first = reinterpret_cast<RunView*>(views->data);
    std::sort(first, first + views->count, [](const RunView& a, const RunView& b) { return a.top < b.top; });
    return true;
}

bool reserveCells(GrowArray* array, int64_t count)
{
    if (!growArrayReserve(array, uint32_t(count)))
        return false;
    array->count = uint32_t(count);
    std::memset(array->data, 0, size_t(count) * sizeof(int64_t));
    return true;
}

} // namespace

void scanConvert(ScanConverter* converter, CoverageBitmap* bitmap)
{
    scanClose(converter);
    if (*converter->err)
        return;
    int32_t xMin, yMin, xMax, yMax;
    scanBounds(converter, &xMin, &yMin, &xMax, &yMax);
    const uint64_t size = bitmapSize(converter);
    if (size > uint64_t(std::numeric_limits<int32_t>::max())) {
        setError(converter->err, errorCode(0x28B, 0x2E, kErrorOutputFull));
        return;
    }
    if (size > bitmap->capacity) {
        setError(converter->err, errorCode(0x2D2, kUnitScan, kErrorOutlineLimit));
        return;
    }
    const int32_t width = xMax - xMin;
    const int32_t height = yMax - yMin;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->left = xMin;
    bitmap->bottom = yMin;
    bitmap->rowBytes = width;
    if (size == 0)
        return;

    const Frame frame{int64_t(xMin) << 16, int64_t(yMax) << 16, int64_t(width) << 16};
    GrowArray views, area, cover;
    growArrayInit(&views, converter->allocator, converter->err, sizeof(RunView));
    growArrayInit(&area, converter->allocator, converter->err, sizeof(int64_t));
    growArrayInit(&cover, converter->allocator, converter->err, sizeof(int64_t));
    // An edge on the bitmap's right side leaves its cover one past the last pixel.
    if (viewRuns(converter, frame, &views) && reserveCells(&area, int64_t(width) + 2)
        && reserveCells(&cover, int64_t(width) + 2)) {
        RowCells cells{reinterpret_cast<int64_t*>(area.data), reinterpret_cast<int64_t*>(cover.data)};
        RowFiller filler(converter, frame, cells);
        auto* runs = reinterpret_cast<RunView*>(views.data);
        uint32_t entered = 0, active = 0;
        for (int32_t row = 0; row < height && !*converter->err; ++row) {
            const int64_t rowTop = int64_t(row) << 16, rowBottom = rowTop + kOne;
            // Runs [0, active) reach this row or rows below it, [active, entered) ended
            // above it, and the rest start below it.
            while (entered < views.count && runs[entered].top < rowBottom)
                std::swap(runs[active++], runs[entered++]);
            for (uint32_t i = 0; i < active;) {
                RunView& run = runs[i];
                if (run.bottom <= rowTop) {
                    std::swap(run, runs[--active]);
                    continue;
                }
                while (run.cursor + 1 < run.count && frame.y(run.at(run.cursor + 1)) <= rowTop)
                    ++run.cursor;
                for (int32_t k = run.cursor; k + 1 < run.count && frame.y(run.at(k)) < rowBottom; ++k)
                    filler.addSegment(rowTop, run.at(k), run.at(k + 1), run.winding);
                ++i;
            }
            filler.fill();
            uint8_t* out = bitmap->buffer + size_t(row) * size_t(width);
            int64_t sum = 0;
            for (int32_t x = 0; x < width; ++x) {
                sum += cells.cover[x];
                const int64_t a = std::clamp<int64_t>(sum + cells.area[x], 0, kOne);
                out[x] = uint8_t((a - (a >> 8) + 128) >> 8);
            }
            std::memset(cells.area, 0, size_t(width + 2) * sizeof(int64_t));
            std::memset(cells.cover, 0, size_t(width + 2) * sizeof(int64_t));
        }
    }
    growArrayRelease(&views);
    growArrayRelease(&area);
    growArrayRelease(&cover);
}

} // namespace cts
