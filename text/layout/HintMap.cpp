#include "text/layout/HintMap.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace cts {

namespace {

constexpr int32_t kGhostBottomWidth = -21 * 65536;
constexpr int32_t kGhostTopWidth = -20 * 65536;
constexpr int32_t kHalfPixel = 0x8000;

int32_t toFixed(double value)
{
    const double rounded = std::floor(value + 0.5);
    if (rounded >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (rounded <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(rounded);
}

int32_t addClamped(int64_t a, int64_t b)
{
    const int64_t sum = a + b;
    return int32_t(sum > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
                   : sum < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                               : sum);
}

// The nearest whole pixel of a device position counted from the origin's fraction.
int32_t roundToPixel(int32_t device, int32_t originOffset)
{
    const int64_t shifted = int64_t(device) + originOffset;
    return addClamped(((shifted + kHalfPixel) & ~int64_t(0xFFFF)), -int64_t(originOffset));
}

bool maskSelects(const HintMask* mask, uint32_t index)
{
    if (!mask || !mask->isSet)
        return true;
    if (index >= mask->hintCount || index >= kMaxHints)
        return false;
    return (mask->bytes[index / 8] >> (7 - index % 8)) & 1;
}

bool isPairBottom(const HintMap* map, uint32_t i)
{
    return i + 1 < map->count && (map->edges[i].flags & kEdgeStemBottom) && (map->edges[i + 1].flags & kEdgeStemTop)
           && map->edges[i].stem == map->edges[i + 1].stem;
}

void insertEdgesAt(HintMap* map, uint32_t index, const HintEdge* edges, uint32_t n)
{
    for (uint32_t i = map->count; i > index; --i)
        map->edges[i + n - 1] = map->edges[i - 1];
    for (uint32_t i = 0; i < n; ++i)
        map->edges[index + i] = edges[i];
    map->count += n;
    map->lastInterval = 0;
}

} // namespace

StemEdgePair stemEdges(const HintMap* map, const StemRecord* stem, int32_t index)
{
    StemEdgePair pair;
    const int64_t width = int64_t(stem->top) - stem->bottom;
    int32_t bottom = stem->bottom, top = stem->top;
    if (width == kGhostBottomWidth) {
        pair.hasBottom = true;
        pair.bottom.flags = kEdgeGhostBottom;
        pair.bottom.character = top;
    } else if (width == kGhostTopWidth) {
        pair.hasTop = true;
        pair.top.flags = kEdgeGhostTop;
        pair.top.character = bottom;
    } else {
        if (width < 0)
            std::swap(bottom, top);
        pair.hasBottom = pair.hasTop = true;
        pair.bottom.flags = kEdgeStemBottom;
        pair.bottom.character = bottom;
        pair.top.flags = kEdgeStemTop;
        pair.top.character = top;
    }
    if (pair.hasTop)
        pair.top.character = addClamped(pair.top.character, map->topRaise);
    const bool locked = stem->flags & kStemLocked;
    HintEdge* edges[2] = {&pair.bottom, &pair.top};
    const int32_t lockedPositions[2] = {stem->lockedBottom, stem->lockedTop};
    for (uint32_t i = 0; i < 2; ++i) {
        edges[i]->stem = index;
        if (locked) {
            edges[i]->device = lockedPositions[i];
            edges[i]->flags |= kEdgeLocked;
        } else {
            edges[i]->device = toFixed(edges[i]->character * map->scale);
        }
    }
    return pair;
}

void insertHintPair(HintMap* map, const StemEdgePair& given)
{
    if (!given.hasBottom && !given.hasTop)
        return;
    StemEdgePair pair = given;
    const bool both = pair.hasBottom && pair.hasTop;
    HintEdge* low = pair.hasBottom ? &pair.bottom : &pair.top;
    HintEdge* high = pair.hasTop ? &pair.top : &pair.bottom;
    uint32_t index = 0;
    while (index < map->count && map->edges[index].character < low->character)
        ++index;
    if (index < map->count) {
        const HintEdge& above = map->edges[index];
        // An edge already there, or one that would lie inside the pair.
        if (above.character == low->character || (both && above.character <= high->character))
            return;
        if (above.flags & kEdgeLocked)
            return;
    }
    if (!(low->flags & kEdgeLocked) && map->initial && map->initial->valid) {
        auto* initial = const_cast<HintMap*>(map->initial);
        if (both) {
            const int64_t centre = (int64_t(low->character) + high->character) / 2;
            const int32_t mapped = mapThroughHints(initial, int32_t(centre));
            const double halfWidth = (double(high->character) - low->character) * map->scale / 2;
            low->device = toFixed(mapped - halfWidth);
            high->device = toFixed(mapped + halfWidth);
        } else {
            low->device = mapThroughHints(initial, low->character);
        }
    }
    if (index > 0 && map->edges[index - 1].device > low->device)
        return;
    if (index < map->count && map->edges[index].device < high->device)
        return;
    const uint32_t n = both ? 2 : 1;
    if (map->count + n > kMaxHintEdges)
        return;
    const HintEdge edges[2] = {*low, *high};
    insertEdgesAt(map, index, edges, n);
}

void adjustHints(HintMap* map)
{
    struct Deferred {
        uint32_t first;
        uint32_t last;
        int32_t move;
    };
    Deferred deferred[kMaxHintEdges];
    uint32_t deferredCount = 0;
    for (uint32_t i = 0; i < map->count;) {
        const bool pair = isPairBottom(map, i);
        const uint32_t last = pair ? i + 1 : i;
        HintEdge& bottom = map->edges[i];
        HintEdge& top = map->edges[last];
        if (bottom.flags & kEdgeLocked) {
            i = last + 1;
            continue;
        }
        int32_t move = roundToPixel(bottom.device, map->originOffset) - bottom.device;
        if (pair) {
            const int32_t topMove = roundToPixel(top.device, map->originOffset) - top.device;
            if (std::abs(int64_t(topMove)) < std::abs(int64_t(move)))
                move = topMove;
        }
        const uint32_t next = last + 1;
        if (move > 0 && next < map->count && int64_t(top.device) + move > int64_t(map->edges[next].device) - kHalfPixel) {
            deferred[deferredCount++] = {i, last, move};
        } else {
            bottom.device = addClamped(bottom.device, move);
            if (pair)
                top.device = addClamped(top.device, move);
        }
        i = last + 1;
    }
    // From the top down, a remembered move is made where half a pixel stays free above.
    for (uint32_t k = deferredCount; k-- > 0;) {
        const Deferred& d = deferred[k];
        const uint32_t next = d.last + 1;
        if (int64_t(map->edges[d.last].device) + d.move <= int64_t(map->edges[next].device) - kHalfPixel) {
            for (uint32_t i = d.first; i <= d.last; ++i)
                map->edges[i].device = addClamped(map->edges[i].device, d.move);
        }
    }
    for (uint32_t i = 0; i < map->count; ++i) {
        HintEdge& edge = map->edges[i];
        edge.scale = map->scale;
        if (i + 1 < map->count) {
            const double span = double(map->edges[i + 1].character) - edge.character;
            if (span > 0)
                edge.scale = (double(map->edges[i + 1].device) - edge.device) / span;
        }
    }
}

int32_t mapThroughHints(HintMap* map, int32_t y)
{
    if (!map || map->count == 0)
        return toFixed(y * (map ? map->scale : 1.0));
    const HintEdge* edges = map->edges;
    if (y < edges[0].character)
        return toFixed(edges[0].device + (double(y) - edges[0].character) * map->scale);
    const uint32_t last = map->count - 1;
    if (y >= edges[last].character)
        return toFixed(edges[last].device + (double(y) - edges[last].character) * map->scale);
    uint32_t i = map->lastInterval < last ? map->lastInterval : 0;
    while (i > 0 && y < edges[i].character)
        --i;
    while (i + 1 < last && y >= edges[i + 1].character)
        ++i;
    map->lastInterval = i;
    return toFixed(edges[i].device + (double(y) - edges[i].character) * edges[i].scale);
}

void buildHintMap(HintMap* map, HintMap* initial, GrowArray* stems, const HintMask* mask, bool isInitial,
                  const GlyphRenderer* renderer, int32_t originOffset)
{
    map->count = 0;
    map->lastInterval = 0;
    map->renderer = renderer;
    map->scale = renderer->scaler.yScale;
    map->topRaise = renderer->darkeningActive ? int32_t(2 * int64_t(renderer->darkenY)) : 0;
    map->originOffset = originOffset;
    map->initial = isInitial ? nullptr : initial;
    if (!isInitial && initial && !initial->valid)
        buildHintMap(initial, nullptr, stems, nullptr, true, renderer, originOffset);

    const BlueZones& blues = renderer->blues;
    if (blues.emBox) {
        StemEdgePair box;
        box.hasBottom = box.hasTop = true;
        box.bottom = {kEdgeGhostBottom | kEdgeLocked, -1, blues.emBoxCharacter[0], blues.emBoxDevice[0], 0};
        box.top = {kEdgeGhostTop | kEdgeLocked, -1, blues.emBoxCharacter[1], blues.emBoxDevice[1], 0};
        insertHintPair(map, box);
    }

    const uint32_t count = stems->count;
    uint8_t done[kMaxHints] = {};
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!maskSelects(mask, i) || (i < kMaxHints && done[i]))
                continue;
            auto* stem = static_cast<StemRecord*>(growArrayAt(stems, i));
            StemEdgePair pair = stemEdges(map, stem, int32_t(i));
            bool now = pass == 1 || (stem->flags & kStemLocked);
            if (!now && blueCapture(renderer, pair.bottom.character, pair.top.character, &pair.bottom.device,
                                    &pair.top.device, pair.hasBottom, pair.hasTop)) {
                pair.bottom.flags |= kEdgeLocked;
                pair.top.flags |= kEdgeLocked;
                now = true;
            }
            if (!now)
                continue;
            if (i < kMaxHints)
                done[i] = 1;
            insertHintPair(map, pair);
        }
    }

    if (isInitial && (map->count == 0 || map->edges[0].character > 0 || map->edges[map->count - 1].character < 0)) {
        // The baseline stays where it is.
        uint32_t index = 0;
        while (index < map->count && map->edges[index].character < 0)
            ++index;
        const HintEdge baseline{kEdgeGhostBottom | kEdgeLocked | kEdgeSynthetic, -1, 0, 0, 0};
        if (map->count < kMaxHintEdges)
            insertEdgesAt(map, index, &baseline, 1);
    }
    adjustHints(map);
    if (isInitial) {
        for (uint32_t i = 0; i < map->count; ++i) {
            const HintEdge& edge = map->edges[i];
            if (edge.stem < 0)
                continue;
            auto* stem = static_cast<StemRecord*>(growArrayAt(stems, uint32_t(edge.stem)));
            if (edge.flags & (kEdgeGhostBottom | kEdgeStemBottom))
                stem->lockedBottom = edge.device;
            else
                stem->lockedTop = edge.device;
            stem->flags |= kStemLocked;
        }
    }
    map->valid = 1;
}

PathPoint transformPoint(const Scaler* scaler, HintMap* map, int32_t x, int32_t y)
{
    const double u = double(x) * scaler->xScale + double(y) * scaler->skew;
    const double v = map ? double(mapThroughHints(map, y)) : double(y) * scaler->yScale;
    return {toFixed(scaler->m00 * u + scaler->m10 * v + scaler->tx), toFixed(scaler->m01 * u + scaler->m11 * v + scaler->ty)};
}

void darkeningOffset(const OutlineBuilder* builder, int64_t dx, int64_t dy, int32_t* ox, int32_t* oy)
{
    *ox = *oy = 0;
    if (!builder->darkening || (dx == 0 && dy == 0))
        return;
    if (builder->reverse) {
        dx = -dx;
        dy = -dy;
    }
    const int64_t xo = builder->darkenX, yo = builder->darkenY;
    const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    int64_t x = 0, y = 0;
    if (2 * ay < ax) {
        y = dx > 0 ? 0 : 2 * yo;
    } else if (2 * ax < ay) {
        x = dy > 0 ? xo : -xo;
        y = yo;
    } else {
        x = (dy > 0 ? 7 : -7) * xo / 10;
        y = (dx > 0 ? 3 : 17) * yo / 10;
    }
    *ox = addClamped(x, 0);
    *oy = addClamped(y, 0);
}

namespace {

OutlineBuilder* builderOf(OutlineSink* sink)
{
    return static_cast<OutlineBuilder*>(sink);
}

void ensureMap(OutlineBuilder* builder)
{
    if (!builder->hinted)
        return;
    if (builder->current->valid && !builder->hints->mask.changed)
        return;
    buildHintMap(builder->current, builder->initial, &builder->hints->horizontalStems, &builder->hints->mask, false,
                 builder->renderer, builder->originOffset);
    builder->hints->mask.changed = 0;
}

PathPoint mapPoint(OutlineBuilder* builder, int64_t x, int64_t y)
{
    return transformPoint(&builder->renderer->scaler, builder->hinted ? builder->current : nullptr, addClamped(x, 0),
                          addClamped(y, 0));
}

bool samePoint(PathPoint a, PathPoint b)
{
    return a.x == b.x && a.y == b.y;
}

void emitSegment(OutlineBuilder* builder, const OffsetSegment& segment)
{
    if (segment.cubic)
        builder->device.cubicTo(builder->device.context, segment.c1, segment.c2, segment.end);
    else
        builder->device.lineTo(builder->device.context, segment.end);
}

void addSegment(OutlineBuilder* builder, const OffsetSegment& segment)
{
    if (!builder->hasPending) {
        builder->first = segment;
        builder->pending = segment;
        builder->hasPending = true;
        builder->device.moveTo(builder->device.context, segment.start);
        return;
    }
    emitJoin(builder, segment);
}

void closeContour(OutlineBuilder* builder)
{
    if (!builder->open)
        return;
    if (builder->currentX != builder->startX || builder->currentY != builder->startY)
        builderLineTo(builder, builder->startX, builder->startY);
    if (builder->hasPending) {
        PathPoint meeting;
        OffsetSegment last = builder->pending;
        if (builder->darkening && joinOffsetSegments(builder, last, builder->first, &meeting))
            last.end = meeting;
        emitSegment(builder, last);
        if (!samePoint(last.end, builder->first.start))
            builder->device.lineTo(builder->device.context, builder->first.start);
        builder->device.close(builder->device.context);
    }
    builder->open = false;
    builder->hasPending = false;
}

void builderHintMask(OutlineSink* sink, HintData* hints, uint32_t counter)
{
    OutlineBuilder* builder = builderOf(sink);
    if (!counter || !builder->hinted)
        return;
    // A counter mask places its stems at once, for every later map.
    buildHintMap(builder->scratch, builder->initial, &hints->horizontalStems, &hints->counterMask, false,
                 builder->renderer, builder->originOffset);
    for (uint32_t i = 0; i < builder->scratch->count; ++i) {
        const HintEdge& edge = builder->scratch->edges[i];
        if (edge.stem < 0)
            continue;
        auto* stem = static_cast<StemRecord*>(growArrayAt(&hints->horizontalStems, uint32_t(edge.stem)));
        if (edge.flags & (kEdgeGhostBottom | kEdgeStemBottom))
            stem->lockedBottom = edge.device;
        else
            stem->lockedTop = edge.device;
        stem->flags |= kStemLocked;
    }
    builder->current->valid = 0;
}

} // namespace

bool joinOffsetSegments(const OutlineBuilder* builder, const OffsetSegment& previous, const OffsetSegment& next,
                        PathPoint* meeting)
{
    if (samePoint(previous.end, next.start)) {
        *meeting = next.start;
        return true;
    }
    PathPoint from = previous.cubic ? previous.c2 : previous.start;
    if (samePoint(from, previous.end))
        from = previous.cubic ? (samePoint(previous.c1, previous.end) ? previous.start : previous.c1) : previous.start;
    PathPoint to = next.cubic ? next.c1 : next.end;
    if (samePoint(to, next.start))
        to = next.cubic ? (samePoint(next.c2, next.start) ? next.end : next.c2) : next.end;
    const double rx = double(previous.end.x) - from.x, ry = double(previous.end.y) - from.y;
    const double sx = double(to.x) - next.start.x, sy = double(to.y) - next.start.y;
    const double denominator = rx * sy - ry * sx;
    const double lengths = std::hypot(rx, ry) * std::hypot(sx, sy);
    if (lengths == 0 || std::fabs(denominator) <= lengths * 1e-6)
        return false;
    const double qx = double(next.start.x) - previous.end.x, qy = double(next.start.y) - previous.end.y;
    const double t = (qx * sy - qy * sx) / denominator;
    double ix = previous.end.x + t * rx, iy = previous.end.y + t * ry;
    const PathPoint undarkened = previous.undarkenedEnd;
    if (std::fabs(ix - undarkened.x) < builder->snapTolerance)
        ix = undarkened.x;
    if (std::fabs(iy - undarkened.y) < builder->snapTolerance)
        iy = undarkened.y;
    const double mx = (double(previous.end.x) + next.start.x) / 2, my = (double(previous.end.y) + next.start.y) / 2;
    if (std::hypot(ix - mx, iy - my) > double(builder->miterLimit))
        return false;
    *meeting = {toFixed(ix), toFixed(iy)};
    return true;
}

void emitJoin(OutlineBuilder* builder, OffsetSegment next)
{
    OffsetSegment previous = builder->pending;
    PathPoint meeting;
    if (builder->darkening && joinOffsetSegments(builder, previous, next, &meeting)) {
        previous.end = meeting;
        next.start = meeting;
        emitSegment(builder, previous);
    } else {
        emitSegment(builder, previous);
        if (!samePoint(previous.end, next.start))
            builder->device.lineTo(builder->device.context, next.start);
    }
    builder->pending = next;
}

void builderInit(OutlineBuilder* builder, GlyphRenderer* renderer, HintData* hints, HintMap* current,
                 HintMap* initial, HintMap* scratch, DeviceSink device)
{
    builder->moveTo = builderMoveTo;
    builder->lineTo = builderLineTo;
    builder->curveTo = builderCurveTo;
    builder->close = builderClose;
    builder->hintMask = builderHintMask;
    builder->renderer = renderer;
    builder->device = device;
    builder->hints = hints;
    builder->current = current;
    builder->initial = initial;
    builder->scratch = scratch;
    builder->hinted = renderer->hinting != 0 && current && initial && scratch;
    if (builder->hinted)
        current->valid = initial->valid = scratch->valid = 0;
    builder->darkening = renderer->darkeningActive != 0;
    builder->darkenX = builder->darkening ? renderer->darkenX : 0;
    builder->darkenY = builder->darkening ? renderer->darkenY : 0;
    builder->reverse = renderer->reverseDarkening != 0;
    const Scaler& s = renderer->scaler;
    const double ox = std::fabs(builder->darkenX * s.xScale), oy = std::fabs(builder->darkenY * s.yScale);
    builder->miterLimit = int64_t(2 * (ox > oy ? ox : oy));
    builder->open = false;
    builder->hasPending = false;
}

void builderMoveTo(OutlineSink* sink, int32_t x, int32_t y)
{
    OutlineBuilder* builder = builderOf(sink);
    closeContour(builder);
    ensureMap(builder);
    builder->startX = builder->currentX = x;
    builder->startY = builder->currentY = y;
    builder->open = true;
}

void builderLineTo(OutlineSink* sink, int32_t x, int32_t y)
{
    OutlineBuilder* builder = builderOf(sink);
    if (!builder->open)
        builderMoveTo(sink, builder->currentX, builder->currentY);
    if (x == builder->currentX && y == builder->currentY)
        return;
    ensureMap(builder);
    const int32_t x0 = builder->currentX, y0 = builder->currentY;
    int32_t ox, oy;
    darkeningOffset(builder, int64_t(x) - x0, int64_t(y) - y0, &ox, &oy);
    OffsetSegment segment;
    segment.start = mapPoint(builder, int64_t(x0) + ox, int64_t(y0) + oy);
    segment.end = mapPoint(builder, int64_t(x) + ox, int64_t(y) + oy);
    segment.undarkenedStart = mapPoint(builder, x0, y0);
    segment.undarkenedEnd = mapPoint(builder, x, y);
    addSegment(builder, segment);
    builder->currentX = x;
    builder->currentY = y;
}

void builderCurveTo(OutlineSink* sink, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    OutlineBuilder* builder = builderOf(sink);
    if (!builder->open)
        builderMoveTo(sink, builder->currentX, builder->currentY);
    const int32_t x0 = builder->currentX, y0 = builder->currentY;
    if (x0 == x1 && x1 == x2 && x2 == x3 && y0 == y1 && y1 == y2 && y2 == y3)
        return;
    ensureMap(builder);
    // The direction of each leg, or of the nearest distinct control when it has none.
    int64_t d1x = int64_t(x1) - x0, d1y = int64_t(y1) - y0;
    if (d1x == 0 && d1y == 0) {
        d1x = int64_t(x2) - x0, d1y = int64_t(y2) - y0;
        if (d1x == 0 && d1y == 0)
            d1x = int64_t(x3) - x0, d1y = int64_t(y3) - y0;
    }
    int64_t d2x = int64_t(x3) - x2, d2y = int64_t(y3) - y2;
    if (d2x == 0 && d2y == 0) {
        d2x = int64_t(x3) - x1, d2y = int64_t(y3) - y1;
        if (d2x == 0 && d2y == 0)
            d2x = int64_t(x3) - x0, d2y = int64_t(y3) - y0;
    }
    int32_t o1x, o1y, o2x, o2y;
    darkeningOffset(builder, d1x, d1y, &o1x, &o1y);
    darkeningOffset(builder, d2x, d2y, &o2x, &o2y);
    OffsetSegment segment;
    segment.cubic = 1;
    segment.start = mapPoint(builder, int64_t(x0) + o1x, int64_t(y0) + o1y);
    segment.c1 = mapPoint(builder, int64_t(x1) + o1x, int64_t(y1) + o1y);
    segment.c2 = mapPoint(builder, int64_t(x2) + o2x, int64_t(y2) + o2y);
    segment.end = mapPoint(builder, int64_t(x3) + o2x, int64_t(y3) + o2y);
    segment.undarkenedStart = mapPoint(builder, x0, y0);
    segment.undarkenedEnd = mapPoint(builder, x3, y3);
    addSegment(builder, segment);
    builder->currentX = x3;
    builder->currentY = y3;
}

void builderClose(OutlineSink* sink)
{
    closeContour(builderOf(sink));
}

} // namespace cts
