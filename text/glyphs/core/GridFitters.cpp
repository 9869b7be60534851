#include "text/glyphs/core/GridFitters.h"

#include "text/glyphs/core/CoreAlloc_p.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace saffron {

namespace {

// ---------------------------------------------------------------------------------------
// Aligned lines: the entries both fitters sort, link and resolve. A line stands for one
// exactly horizontal or vertical line of a stroked outline, or (as the base of a
// StemRecord) for one stem of a filled outline.

constexpr int kMaxLinks = 4;
// Lines further apart than this many pixels never collide.
constexpr int32_t kLinkReach = 3;
// 0.2 pixel: how close a point must lie to a line to be snapped to it, and how much two
// spans must overlap for their lines to be neighbours.
constexpr Fixed kNearLine = 0x3333;

struct AlignedLine {
    Fixed coord = 0;   // y of a horizontal line, x of a vertical one; a stem's centre
    Fixed spanMin = 0; // the extent along the other axis
    Fixed spanMax = 0;
    int32_t target = 0; // the pixel it goes to
    int32_t floor = 0;  // the pixel it may be lowered to (a stem's alternative)
    bool movable = false;
    bool free = false;
    bool merged = false; // put on its lower neighbour's pixel; no anchor then
    int32_t links = 0;
    AlignedLine* queue = nullptr;
    AlignedLine* linked[kMaxLinks] = {};
};

// The pixel index k as a 16.16 coordinate, wrapping as 32-bit arithmetic does.
constexpr Fixed pixelCoordinate(int32_t k)
{
    return static_cast<Fixed>(static_cast<uint32_t>(k) << 16);
}

constexpr int64_t distance(Fixed a, Fixed b)
{
    const int64_t d = int64_t(a) - b;
    return d < 0 ? -d : d;
}

AlignedLine lineAt(Fixed coord, Fixed a, Fixed b)
{
    AlignedLine line;
    line.coord = coord;
    line.spanMin = std::min(a, b);
    line.spanMax = std::max(a, b);
    line.target = fixedRound(coord);
    line.floor = fixedFloor(coord);
    return line;
}

// Selection sort by coord, swapping whole entries (a stem's own fields move with it);
// among equal coords the earlier entry goes first.
template <class Entry>
void sortAlignedLines(Entry* list, int32_t n)
{
    for (int32_t i = 0; i + 1 < n; ++i) {
        int32_t least = i;
        for (int32_t j = i + 1; j < n; ++j) {
            if (list[j].coord < list[least].coord)
                least = j;
        }
        if (least != i)
            std::swap(list[i], list[least]);
    }
}

// Spans that overlap by more than 0.2 pixel.
bool spansOverlap(const AlignedLine& a, const AlignedLine& b)
{
    return int64_t(a.spanMax) - kNearLine >= b.spanMin && int64_t(b.spanMax) - kNearLine >= a.spanMin;
}

// Each line's lower neighbours: the nearest earlier lines within three pixels whose spans
// overlap its own, passing over one that overlaps a neighbour already linked (that one
// stands between them), four at most.
template <class Entry>
void linkAlignedLines(Entry* list, int32_t n)
{
    for (int32_t i = 1; i < n; ++i) {
        AlignedLine& line = list[i];
        for (int32_t j = i - 1; j >= 0 && line.links < kMaxLinks; --j) {
            AlignedLine& earlier = list[j];
            if (line.target - earlier.target > kLinkReach)
                break;
            if (!spansOverlap(line, earlier))
                continue;
            const bool shadowed = std::any_of(line.linked, line.linked + line.links,
                                              [&](const AlignedLine* linked) { return spansOverlap(earlier, *linked); });
            if (!shadowed)
                line.linked[line.links++] = &earlier;
        }
    }
}

void lowerToFloor(AlignedLine& line)
{
    line.target = line.floor;
    line.movable = false;
    line.free = false;
}

// Lowers `start` and every line still free below it through the links, each once, in
// first-in, first-out order; the queue runs through the lines themselves.
void lowerGroup(AlignedLine& start)
{
    lowerToFloor(start);
    start.queue = nullptr;
    AlignedLine* tail = &start;
    for (AlignedLine* line = &start; line; line = line->queue) {
        for (int k = 0; k < line->links; ++k) {
            AlignedLine& below = *line->linked[k];
            if (!below.free)
                continue;
            lowerToFloor(below);
            below.queue = nullptr;
            tail->queue = &below;
            tail = &below;
        }
    }
}

// Moves targets so that linked lines do not land on adjacent pixels: a neighbour one
// pixel below is lowered (alone, or with the free group below it), or else this line
// rises; a line still one pixel above its highest neighbour is merged onto it when
// merging is allowed (stems never merge).
template <class Entry>
void resolveAlignedLines(Entry* list, int32_t n, bool mayMerge)
{
    for (int32_t i = 0; i < n; ++i) {
        AlignedLine& line = list[i];
        line.free = true;
        if (line.links == 0) {
            line.movable = line.floor < line.target;
            continue;
        }
        for (int k = 0; k < line.links; ++k) {
            AlignedLine& below = *line.linked[k];
            if (below.target != line.target - 1)
                continue;
            if (below.movable) {
                lowerToFloor(below);
            } else if (below.free) {
                lowerGroup(below);
            } else if (line.target == line.floor) {
                line.target += 1;
            }
        }
        int32_t highest = line.linked[0]->target;
        for (int k = 0; k < line.links; ++k) {
            const AlignedLine& below = *line.linked[k];
            highest = std::max(highest, below.target);
            if (!below.free || line.floor - below.floor < 2)
                line.free = false;
        }
        if (mayMerge && line.target - highest == 1) {
            line.merged = true;
            line.target = highest;
            line.movable = false;
            line.free = false;
        } else {
            line.movable = line.floor < line.target && line.floor - highest >= 2;
        }
    }
}

template <class Entry>
void arrangeAlignedLines(Entry* list, int32_t n, bool mayMerge)
{
    sortAlignedLines(list, n);
    linkAlignedLines(list, n);
    resolveAlignedLines(list, n, mayMerge);
}

// An interpolation anchor: a coordinate before fitting and where it went.
struct Anchor {
    Fixed original;
    Fixed mapped;
};

// The highest line not above v that is not merged, else the fallback.
Anchor lowerAnchor(Fixed v, const AlignedLine* list, int32_t n, Fixed fallback)
{
    Anchor anchor{fallback, fallback};
    for (int32_t i = 0; i < n && list[i].coord <= v; ++i) {
        if (!list[i].merged)
            anchor = {list[i].coord, pixelCoordinate(list[i].target)};
    }
    return anchor;
}

// The lowest line not below v that is not merged, else the fallback.
Anchor upperAnchor(Fixed v, const AlignedLine* list, int32_t n, Fixed fallback)
{
    Anchor anchor{fallback, fallback};
    for (int32_t i = n - 1; i >= 0 && list[i].coord >= v; --i) {
        if (!list[i].merged)
            anchor = {list[i].coord, pixelCoordinate(list[i].target)};
    }
    return anchor;
}

// v moved in proportion between the anchors around it.
Fixed mapCoordinate(Fixed v, const AlignedLine* list, int32_t n, Fixed low, Fixed high)
{
    const Anchor lower = lowerAnchor(v, list, n, low);
    const Anchor upper = upperAnchor(v, list, n, high);
    if (lower.original == upper.original)
        return lower.mapped;
    int status = 0;
    const Fixed t = fixedDiv(fixedSub(v, lower.original), fixedSub(upper.original, lower.original), &status);
    return fixedAdd(lower.mapped, fixedMul(t, fixedSub(upper.mapped, lower.mapped)));
}

// ---------------------------------------------------------------------------------------
// The axis-aligned fitter.

enum SnapMarks : uint8_t {
    kSnappedX = 1,
    kSnappedY = 2,
};

// A stroke width's fraction of at least this much rounds up.
constexpr Fixed kStrokeRoundUp = 0x8200;

struct LineLists {
    AlignedLine* horizontal;
    int32_t horizontalCount = 0;
    AlignedLine* vertical;
    int32_t verticalCount = 0;
};

// Every line element's extent, from where the element before it ends to its own point.
void collectLines(const EdgeElement* elements, int32_t count, LineLists& lists)
{
    for (int32_t k = 1; k < count; ++k) {
        if (elements[k].type != kLineTo)
            continue;
        const EdgeElement& from = elements[k - 1];
        const EdgeElement& to = elements[k];
        if (from.y == to.y)
            lists.horizontal[lists.horizontalCount++] = lineAt(to.y, from.x, to.x);
        if (from.x == to.x)
            lists.vertical[lists.verticalCount++] = lineAt(to.x, from.y, to.y);
    }
}

// The first line (in sorted order) whose span holds `along` and that lies within 0.2
// pixel of `across`; null when there is none.
const AlignedLine* nearLine(const AlignedLine* list, int32_t n, Fixed along, Fixed across)
{
    for (int32_t i = 0; i < n; ++i) {
        const AlignedLine& line = list[i];
        if (along >= line.spanMin && along <= line.spanMax && distance(line.coord, across) < kNearLine)
            return &line;
    }
    return nullptr;
}

// Points near a line take its pixel; y first, then x against the y just set.
void snapPoints(EdgeElement* elements, int32_t count, const LineLists& lists, uint8_t* marks)
{
    for (int32_t k = 0; k < count; ++k) {
        EdgeElement& e = elements[k];
        if (const AlignedLine* line = nearLine(lists.horizontal, lists.horizontalCount, e.x, e.y)) {
            e.y = pixelCoordinate(line->target);
            marks[k] |= kSnappedY;
        }
        if (const AlignedLine* line = nearLine(lists.vertical, lists.verticalCount, e.y, e.x)) {
            e.x = pixelCoordinate(line->target);
            marks[k] |= kSnappedX;
        }
    }
}

void interpolatePoints(EdgeElement* elements, int32_t count, const LineLists& lists, const uint8_t* marks,
                       Fixed xLow, Fixed yLow, Fixed xHigh, Fixed yHigh)
{
    auto mapY = [&](Fixed y) { return mapCoordinate(y, lists.horizontal, lists.horizontalCount, yLow, yHigh); };
    auto mapX = [&](Fixed x) { return mapCoordinate(x, lists.vertical, lists.verticalCount, xLow, xHigh); };
    for (int32_t k = 0; k < count; ++k) {
        EdgeElement& e = elements[k];
        if (!(marks[k] & kSnappedY))
            e.y = mapY(e.y);
        if (!(marks[k] & kSnappedX))
            e.x = mapX(e.x);
        // Control points are never snapped.
        if (e.type == kCurveTo) {
            e.cy = mapY(e.cy);
            e.cx = mapX(e.cx);
        }
    }
}

// Whole pixels, at least one; a stroke of an even width is centred on a pixel boundary
// rather than on a pixel's centre, so the whole outline moves by half a pixel.
void fitStrokeWidth(EdgeElement* elements, int32_t count, Fixed* strokeWidth)
{
    const Fixed fraction = *strokeWidth & 0xFFFF;
    Fixed w = *strokeWidth & ~0xFFFF;
    if (fraction >= kStrokeRoundUp)
        w = fixedAdd(w, kFixedOne);
    if (w < kFixedOne) {
        w = kFixedOne;
    } else if (((w >> 16) & 1) == 0) {
        for (int32_t k = 0; k < count; ++k) {
            EdgeElement& e = elements[k];
            e.x = fixedAdd(e.x, kFixedHalf);
            e.y = fixedAdd(e.y, kFixedHalf);
            if (e.type == kCurveTo) {
                e.cx = fixedAdd(e.cx, kFixedHalf);
                e.cy = fixedAdd(e.cy, kFixedHalf);
            }
        }
    }
    *strokeWidth = w;
}

// ---------------------------------------------------------------------------------------
// The stem fitter's work structures.

enum Axis : int {
    kHorizontal = 0, // a segment along x; its stems move y
    kVertical = 1,
};

struct EdgeSegment {
    bool direction = false; // towards larger x (horizontal) or larger y (vertical)
    bool visited = false;
    Fixed spanMin = 0; // along the segment
    Fixed spanMax = 0;
    Fixed mergedSpanMin = 0;
    Fixed mergedSpanMax = 0;
    Fixed coordMin = 0; // across it
    Fixed coordMax = 0;
    Fixed mergedCoordMin = 0;
    Fixed mergedCoordMax = 0;
    FitPoint* start = nullptr;
    FitPoint* end = nullptr;
    EdgeSegment* next = nullptr;       // in its contour's list
    EdgeSegment* mergedChain = nullptr; // the next segment merged into the same one
    EdgeSegment* nextMerged = nullptr;  // in its contour's merged list
    EdgeSegment* partner = nullptr;    // the opposite edge of its stem
    EdgeSegment* reversePartner = nullptr;
};

struct FitContour {
    Fixed xmin = 0;
    Fixed xmax = 0;
    Fixed ymin = 0;
    Fixed ymax = 0;
    Fixed area = 0;
    FitPoint* first = nullptr;
    FitContour* root = nullptr; // the outermost contour whose box holds this one's
    EdgeSegment* edges[2] = {};  // by axis; only root contours have edges
    EdgeSegment* merged[2] = {};
    int32_t closing = 0; // the element that ends where the contour starts
};

// A stem: the aligned line of its lower edge (coord the edge's centre, floor the
// alternative pixel), its width and that edge.
struct StemRecord : AlignedLine {
    Fixed width = 0;
    EdgeSegment* edge = nullptr;
};

// The coordinate a point has across an axis's segments, and the flag of its move.
struct AxisFields {
    Fixed FitPoint::*given;
    Fixed FitPoint::*fitted;
    uint8_t moved;
};
constexpr AxisFields kAcross[2] = {{&FitPoint::y, &FitPoint::newY, FitPoint::kMovedY},
                                   {&FitPoint::x, &FitPoint::newX, FitPoint::kMovedX}};
constexpr AxisFields kAlong[2] = {kAcross[kVertical], kAcross[kHorizontal]};

// Segments within this much of level (1/8 pixel) count as horizontal or vertical, and
// parallel segments this close are merged.
constexpr int64_t kNearLevel = 0x2000;
// A tenth of the em: the widest stem.
constexpr Fixed kMaxStemPerEm = 0x1999;

// Everything the stem fitter works on, carved from one block sized by the element count:
// at most two points an element (a curve's control and end points), a contour an
// element, a segment a point and a stem a segment.
class StemWork {
public:
    explicit StemWork(int32_t count)
    {
        const size_t n = size_t(count);
        m_block = static_cast<char*>(detail::coreAlloc(bytes(n)));
        if (!m_block)
            return;
        char* cursor = m_block;
        points = carve<FitPoint>(cursor, 2 * n);
        contours = carve<FitContour>(cursor, n);
        order = carve<FitContour*>(cursor, n);
        segments = carve<EdgeSegment>(cursor, 2 * n);
        stems = carve<StemRecord>(cursor, 2 * n);
    }
    ~StemWork() { detail::coreFree(m_block); }
    StemWork(const StemWork&) = delete;
    StemWork& operator=(const StemWork&) = delete;

    bool ready() const { return m_block != nullptr; }

    FitPoint* points = nullptr;
    int32_t pointCount = 0;
    FitContour* contours = nullptr;
    int32_t contourCount = 0;
    FitContour** order = nullptr;
    EdgeSegment* segments = nullptr;
    int32_t segmentCount = 0;
    StemRecord* stems = nullptr;
    int32_t stemCount[2] = {};

private:
    // Every array starts aligned: no type needs more than a pointer's alignment and every
    // size is a multiple of it.
    static size_t bytes(size_t n)
    {
        return 2 * n * sizeof(FitPoint) + n * sizeof(FitContour) + n * sizeof(FitContour*)
               + 2 * n * sizeof(EdgeSegment) + 2 * n * sizeof(StemRecord);
    }
    template <class T>
    static T* carve(char*& cursor, size_t n)
    {
        static_assert(alignof(T) <= alignof(void*) && sizeof(T) % alignof(void*) == 0);
        T* first = reinterpret_cast<T*>(cursor);
        cursor += n * sizeof(T);
        return first;
    }

    char* m_block = nullptr;
};

// Step 1: points and contours, each contour's points closed into a circle without the
// last one (which repeats the start). False for lists the fitter does not take.
class ContourBuilder {
public:
    explicit ContourBuilder(StemWork& work) : m_work(work) {}

    bool build(const EdgeElement* elements, int32_t count)
    {
        if (elements[0].type != kMoveTo)
            return false;
        for (int32_t k = 0; k < count; ++k) {
            const EdgeElement& e = elements[k];
            switch (e.type) {
            case kMoveTo:
                if (m_open && !closeContour(k - 1))
                    return false;
                openContour(e, k);
                break;
            case kLineTo:
                addPoint(e.x, e.y, 0, k);
                break;
            case kCurveTo:
                addPoint(e.cx, e.cy, FitPoint::kControlPoint, k);
                addPoint(e.x, e.y, 0, k);
                break;
            default:
                return false;
            }
        }
        // A trailing move (a contour of its start point alone) is dropped.
        if (m_open->first == &m_work.points[m_work.pointCount - 1])
            dropOpenContour();
        else
            closeContour(count - 1);
        return true;
    }

private:
    void openContour(const EdgeElement& e, int32_t element)
    {
        m_open = &m_work.contours[m_work.contourCount++];
        *m_open = FitContour{};
        m_open->xmin = m_open->xmax = e.x;
        m_open->ymin = m_open->ymax = e.y;
        m_open->root = m_open;
        m_open->first = addPoint(e.x, e.y, 0, element);
    }

    FitPoint* addPoint(Fixed x, Fixed y, uint8_t flags, int32_t element)
    {
        FitPoint* const point = &m_work.points[m_work.pointCount++];
        *point = FitPoint{x, y, x, y, flags, nullptr, nullptr, element};
        if (m_open->first) {
            point->previous = point - 1;
            point[-1].next = point;
        }
        m_open->xmin = std::min(m_open->xmin, x);
        m_open->xmax = std::max(m_open->xmax, x);
        m_open->ymin = std::min(m_open->ymin, y);
        m_open->ymax = std::max(m_open->ymax, y);
        return point;
    }

    // False for a contour with nothing after its move.
    bool closeContour(int32_t lastElement)
    {
        FitPoint* const first = m_open->first;
        if (first == &m_work.points[m_work.pointCount - 1])
            return false;
        --m_work.pointCount;
        FitPoint* const last = &m_work.points[m_work.pointCount - 1];
        last->next = first;
        first->previous = last;
        m_open->closing = lastElement;
        m_open->area = fixedMul(fixedSub(m_open->xmax, m_open->xmin), fixedSub(m_open->ymax, m_open->ymin));
        return true;
    }

    void dropOpenContour()
    {
        --m_work.pointCount;
        --m_work.contourCount;
        m_open = nullptr;
    }

    StemWork& m_work;
    FitContour* m_open = nullptr;
};

// Step 2: the outline's direction from the turn at its lowest point (the first found
// with the smallest y): true when the turn there is positive, or, when it is too small
// to tell, when the next point lies left of (or level with) the previous one.
bool outlineDirection(const StemWork& work)
{
    const FitPoint* lowest = &work.points[0];
    for (int32_t i = 1; i < work.pointCount; ++i) {
        if (work.points[i].y < lowest->y)
            lowest = &work.points[i];
    }
    const FitPoint& p = *lowest;
    const FitPoint& prev = *p.previous;
    const FitPoint& next = *p.next;
    const Fixed turn = fixedSub(fixedMul(fixedSub(prev.x, p.x), fixedSub(next.y, p.y)),
                                fixedMul(fixedSub(next.x, p.x), fixedSub(prev.y, p.y)));
    if (turn >= 65)
        return true;
    if (turn < -64)
        return false;
    return next.x <= prev.x;
}

bool boxHolds(const FitContour& outer, const FitContour& inner)
{
    return outer.xmin <= inner.xmin && inner.xmax <= outer.xmax && outer.ymin <= inner.ymin
           && inner.ymax <= outer.ymax;
}

// Step 3: each contour's root, the outermost contour whose box holds its box: contours
// by area, each one's parent the first larger one that holds it.
void nestContours(StemWork& work)
{
    const int32_t n = work.contourCount;
    for (int32_t i = 0; i < n; ++i)
        work.order[i] = &work.contours[i];
    for (int32_t i = 0; i + 1 < n; ++i) {
        int32_t least = i;
        for (int32_t j = i + 1; j < n; ++j) {
            if (work.order[j]->area < work.order[least]->area)
                least = j;
        }
        std::swap(work.order[i], work.order[least]);
    }
    for (int32_t i = 0; i < n; ++i) {
        FitContour& contour = *work.order[i];
        for (int32_t j = i + 1; j < n; ++j) {
            if (boxHolds(*work.order[j], contour)) {
                contour.root = work.order[j];
                break;
            }
        }
    }
    // Parents come later in the order, so from the end each parent's root is known.
    for (int32_t i = n - 1; i >= 0; --i)
        work.order[i]->root = work.order[i]->root->root;
}

// Step 4: the nearly horizontal and vertical segments between neighbouring points that
// are not control points, on the front of their root's lists.
void findSegments(StemWork& work)
{
    for (int32_t c = 0; c < work.contourCount; ++c) {
        FitContour& contour = work.contours[c];
        FitPoint* p = contour.first;
        do {
            FitPoint* const q = p->next;
            int axis = -1;
            if (!((p->flags | q->flags) & FitPoint::kControlPoint)) {
                if (distance(q->y, p->y) < kNearLevel)
                    axis = kHorizontal;
                else if (distance(q->x, p->x) < kNearLevel)
                    axis = kVertical;
            }
            if (axis >= 0) {
                const Fixed FitPoint::*along = kAlong[axis].given;
                const Fixed FitPoint::*across = kAcross[axis].given;
                EdgeSegment& s = work.segments[work.segmentCount++];
                s = EdgeSegment{};
                s.direction = p->*along < q->*along;
                s.spanMin = std::min(p->*along, q->*along);
                s.spanMax = std::max(p->*along, q->*along);
                s.coordMin = std::min(p->*across, q->*across);
                s.coordMax = std::max(p->*across, q->*across);
                s.start = p;
                s.end = q;
                s.next = contour.root->edges[axis];
                contour.root->edges[axis] = &s;
            }
            p = q;
        } while (p != contour.first);
    }
}

// Step 5: later segments of the same direction that start level with a segment (within
// 1/8 pixel) are merged into it; each merged group heads the root's merged list.
void mergeSegments(FitContour& root, int axis)
{
    const Fixed FitPoint::*across = kAcross[axis].given;
    for (EdgeSegment* s = root.edges[axis]; s; s = s->next) {
        if (s->visited)
            continue;
        s->visited = true;
        s->mergedSpanMin = s->spanMin;
        s->mergedSpanMax = s->spanMax;
        s->mergedCoordMin = s->coordMin;
        s->mergedCoordMax = s->coordMax;
        for (EdgeSegment* t = s->next; t; t = t->next) {
            if (t->visited || t->direction != s->direction || distance(t->start->*across, s->start->*across) >= kNearLevel)
                continue;
            t->visited = true;
            t->mergedChain = s->mergedChain;
            s->mergedChain = t;
            s->mergedSpanMin = std::min(s->mergedSpanMin, t->spanMin);
            s->mergedSpanMax = std::max(s->mergedSpanMax, t->spanMax);
            s->mergedCoordMin = std::min(s->mergedCoordMin, t->coordMin);
            s->mergedCoordMax = std::max(s->mergedCoordMax, t->coordMax);
        }
        s->nextMerged = root.merged[axis];
        root.merged[axis] = s;
    }
}

int64_t mergedSpan(const EdgeSegment& s)
{
    return int64_t(s.mergedSpanMax) - s.mergedSpanMin;
}

// Step 6: a lower edge's partner is the nearest opposite edge above it, within the
// widest stem, whose span overlaps its own by at least 1/32 of the longer one (the last
// of equally near ones). An edge claimed twice keeps the nearer lower edge.
void pairSegments(StemWork& work, FitContour& root, int axis, bool direction, Fixed maxStem)
{
    const Fixed FitPoint::*across = kAcross[axis].given;
    for (EdgeSegment* s = root.merged[axis]; s; s = s->nextMerged) {
        // The lower edges: horizontal ones run against the outline's direction,
        // vertical ones with it.
        if ((s->direction == direction) != (axis == kVertical))
            continue;
        EdgeSegment* best = nullptr;
        int64_t bestDistance = 0;
        for (EdgeSegment* r = root.merged[axis]; r; r = r->nextMerged) {
            if (r == s || r->direction == s->direction)
                continue;
            const int64_t d = int64_t(r->start->*across) - s->start->*across;
            if (d <= 0 || d > maxStem || (best && d > bestDistance))
                continue;
            const int64_t overlap = int64_t(std::min(s->mergedSpanMax, r->mergedSpanMax))
                                    - std::max(s->mergedSpanMin, r->mergedSpanMin);
            if (overlap < std::max(mergedSpan(*s), mergedSpan(*r)) / 32)
                continue;
            best = r;
            bestDistance = d;
        }
        if (!best)
            continue;
        if (EdgeSegment* const claimed = best->reversePartner) {
            if (s->start->*across < claimed->start->*across)
                continue;
            claimed->partner = nullptr;
        } else {
            ++work.stemCount[axis];
        }
        s->partner = best;
        best->reversePartner = s;
    }
}

Fixed centreOf(const EdgeSegment& s)
{
    return static_cast<Fixed>((int64_t(s.mergedCoordMin) + s.mergedCoordMax) >> 1);
}

// Step 7: a stem record for each paired lower edge, in the axis's list.
void makeStems(StemWork& work, StemRecord* list, int axis)
{
    int32_t n = 0;
    for (int32_t c = 0; c < work.contourCount; ++c) {
        for (EdgeSegment* s = work.contours[c].merged[axis]; s; s = s->nextMerged) {
            if (!s->partner)
                continue;
            const EdgeSegment& partner = *s->partner;
            StemRecord& stem = list[n++];
            stem = StemRecord{};
            stem.coord = centreOf(*s);
            stem.width = fixedSub(centreOf(partner), stem.coord);
            stem.spanMin = std::min(s->mergedSpanMin, partner.mergedSpanMin);
            stem.spanMax = std::max(s->mergedSpanMax, partner.mergedSpanMax);
            stem.target = fixedFloor(stem.coord);
            stem.floor = int64_t(stem.coord) < int64_t(stem.target) * kFixedOne + kFixedHalf ? stem.target - 1
                                                                                             : stem.target;
            stem.edge = s;
        }
    }
}

// Moves the points of a merged group not yet moved on the axis.
void moveGroup(EdgeSegment* group, const AxisFields& axis, Fixed delta)
{
    for (EdgeSegment* s = group; s; s = s->mergedChain) {
        for (FitPoint* p : {s->start, s->end}) {
            if (p->flags & axis.moved)
                continue;
            p->*axis.fitted = fixedAdd(p->*axis.fitted, delta);
            p->flags |= axis.moved;
        }
    }
}

// Step 10: the lower edge onto the pixel boundary above its target, the upper edge with
// it, widened below a pixel towards a whole pixel as the size grows (by blend).
void applyStem(const StemRecord& stem, const AxisFields& axis, Fixed blend)
{
    const Fixed delta = fixedSub(fixedAdd(pixelCoordinate(stem.target), kFixedHalf), stem.coord);
    moveGroup(stem.edge, axis, delta);
    const Fixed w = stem.width;
    Fixed fitted = w;
    if (w < kFixedOne)
        fitted = fixedAdd(fixedMul(kFixedOne - blend, std::max(w, kFixedHalf)), blend);
    moveGroup(stem.edge->partner, axis, fixedAdd(delta, fixedSub(fitted, w)));
}

void interpolateUntouched(FitPoint* a, FitPoint* b, const AxisFields& axis)
{
    if (a == b || a->next == b)
        return;
    const Fixed FitPoint::*given = axis.given;
    Fixed FitPoint::*const fitted = axis.fitted;
    const Fixed ao = a->*given, an = a->*fitted;
    const Fixed bo = b->*given, bn = b->*fitted;
    if (ao == bo) {
        for (FitPoint* q = a->next; q != b; q = q->next)
            q->*fitted = fixedAdd(an, fixedSub(q->*given, ao));
        return;
    }
    int status = 0;
    const Fixed reciprocal = fixedDiv(kFixedOne, fixedSub(bo, ao), &status);
    for (FitPoint* q = a->next; q != b; q = q->next) {
        const Fixed f = fixedMul(fixedSub(q->*given, ao), reciprocal);
        if (f < 0)
            q->*fitted = fixedAdd(an, fixedSub(q->*given, ao));
        else if (f > kFixedOne)
            q->*fitted = fixedAdd(bn, fixedSub(q->*given, bo));
        else
            q->*fitted = fixedAdd(an, fixedMul(f, fixedSub(bn, an)));
    }
}

// Step 11: once round each circle, every run of untouched points between two touched
// ones of an axis, the last run across the circle's start.
void interpolateContour(const FitContour& contour)
{
    for (const AxisFields& axis : kAcross) {
        FitPoint* first = nullptr;
        FitPoint* last = nullptr;
        FitPoint* p = contour.first;
        do {
            if (p->flags & axis.moved) {
                if (last)
                    interpolateUntouched(last, p, axis);
                else
                    first = p;
                last = p;
            }
            p = p->next;
        } while (p != contour.first);
        if (first)
            interpolateUntouched(last, first, axis);
    }
}

// Step 12: the points back into their elements; the element that closes a contour ends
// where the contour now starts.
void writeBack(const StemWork& work, EdgeElement* elements)
{
    for (int32_t c = 0; c < work.contourCount; ++c) {
        const FitContour& contour = work.contours[c];
        const FitPoint* p = contour.first;
        do {
            EdgeElement& e = elements[p->element];
            if (p->flags & FitPoint::kControlPoint) {
                e.cx = p->newX;
                e.cy = p->newY;
            } else {
                e.x = p->newX;
                e.y = p->newY;
            }
            p = p->next;
        } while (p != contour.first);
        elements[contour.closing].x = contour.first->newX;
        elements[contour.closing].y = contour.first->newY;
    }
}

// Step 9: 0 up to 14 pixels per em, 1.0 from 30, linear between.
Fixed stemBlend(Fixed pixelsPerEm)
{
    return std::clamp(fixedSub(fixedMul(pixelsPerEm, 0x1000), 0xE000), 0, kFixedOne);
}

} // namespace

int fitAxisAligned(SaffronContext*, EdgeElement* elements, int32_t count, Fixed* strokeWidth, Fixed xLow,
                   Fixed yLow, Fixed xHigh, Fixed yHigh)
{
    if (!elements || count < 1 || !strokeWidth)
        return 0;
    // Both lists sized for every element a line, and a mark byte an element.
    const size_t n = size_t(count);
    auto* block = static_cast<char*>(detail::coreAlloc(2 * n * sizeof(AlignedLine) + n));
    if (!block)
        return 0;
    auto* lines = reinterpret_cast<AlignedLine*>(block);
    auto* marks = reinterpret_cast<uint8_t*>(block + 2 * n * sizeof(AlignedLine));
    std::memset(marks, 0, n);
    LineLists lists{lines, 0, lines + n, 0};

    collectLines(elements, count, lists);
    arrangeAlignedLines(lists.horizontal, lists.horizontalCount, true);
    arrangeAlignedLines(lists.vertical, lists.verticalCount, true);
    snapPoints(elements, count, lists, marks);
    interpolatePoints(elements, count, lists, marks, xLow, yLow, xHigh, yHigh);
    fitStrokeWidth(elements, count, strokeWidth);
    detail::coreFree(block);
    return 1;
}

int fitStems(SaffronContext*, EdgeElement* elements, int32_t count, Fixed pixelsPerEm)
{
    if (!elements || count < 1)
        return 0;
    StemWork work(count);
    if (!work.ready() || !ContourBuilder(work).build(elements, count))
        return 0;
    if (work.contourCount == 0)
        return 1;

    const bool direction = outlineDirection(work);
    nestContours(work);
    findSegments(work);
    const Fixed maxStem = fixedMul(pixelsPerEm, kMaxStemPerEm);
    for (int32_t c = 0; c < work.contourCount; ++c) {
        FitContour& contour = work.contours[c];
        if (contour.root != &contour)
            continue;
        for (int axis : {kHorizontal, kVertical}) {
            mergeSegments(contour, axis);
            pairSegments(work, contour, axis, direction, maxStem);
        }
    }

    StemRecord* const lists[2] = {work.stems, work.stems + work.stemCount[kHorizontal]};
    const Fixed blend = stemBlend(pixelsPerEm);
    for (int axis : {kHorizontal, kVertical}) {
        makeStems(work, lists[axis], axis);
        arrangeAlignedLines(lists[axis], work.stemCount[axis], false);
        for (int32_t i = 0; i < work.stemCount[axis]; ++i)
            applyStem(lists[axis][i], kAcross[axis], blend);
    }
    for (int32_t c = 0; c < work.contourCount; ++c)
        interpolateContour(work.contours[c]);
    writeBack(work, elements);
    return 1;
}

void interpolateUntouchedX(FitPoint* a, FitPoint* b)
{
    interpolateUntouched(a, b, kAcross[kVertical]);
}

void interpolateUntouchedY(FitPoint* a, FitPoint* b)
{
    interpolateUntouched(a, b, kAcross[kHorizontal]);
}

} // namespace saffron
