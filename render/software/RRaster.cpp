#include "render/software/RRaster.h"

#include "render/software/Blend.h"
#include "render/software/Canvas.h"
#include "render/software/GradientSpans.h"
#include "render/software/RColor.h"
#include "render/software/SpanGlue.h"

#include "memory/SystemAlloc.h"
#include "memory/WorkerPool.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace render {

namespace {

constexpr int32_t kGridMin = -32768;
constexpr int32_t kGridMax = 32767;

int32_t log2Factor(int32_t s)
{
    return s == 4 ? 2 : s == 2 ? 1 : 0;
}

// A colour hides everything below it when it is drawn as is: no blending, no clipping,
// no group.
bool isOpaque(const RColor* colour)
{
    return colour->m_blend == 0 && colour->m_clipParent == nullptr && colour->m_groupRecord == nullptr &&
           colour->m_kind != RColor::kClip;
}

// A colour of the same value at every pixel that reads nothing below it: a solid colour
// outside any group (opaque ones at full alpha), or a clip shape, which is never drawn.
bool isPlainColour(const RColor* colour)
{
    if (!colour || colour->m_groupRecord)
        return false;
    return colour->m_kind == RColor::kClip ||
           (colour->m_kind == RColor::kSolid && (colour->m_blend != 0 || colour->m_colour.a == 255));
}

// A plain colour that covers what lies below it wholly: a solid colour at full alpha, or
// a clip shape.
bool isOpaquePlainColour(const RColor* colour)
{
    return isPlainColour(colour) && (colour->m_kind == RColor::kClip || colour->m_blend == 0);
}

bool inStack(const RColor* colour)
{
    return colour->m_coverage != 0;
}

// Source over destination on premultiplied lanes, each saturating at 255.
void over(const RPixel& source, RPixel* destination)
{
    overSaturated(source, destination);
}

void paintNothing(RColor*, int32_t, int32_t, bool) {}

// A pixel's lanes (blue, green, red, alpha) as the four 16-bit fields of one word, so
// that the values of a pixel's samples are summed in one addition each: 16 samples of
// lanes up to 255 stay below 2^16 and never carry into the next field.
uint64_t laneWord(const RPixel& p)
{
    return uint64_t(p.b) | uint64_t(p.g) << 16 | uint64_t(p.r) << 32 | uint64_t(p.a) << 48;
}

// Source over destination on lane words whose lanes are at most 255, saturating at 255,
// as `over` does: a lane's product with the kept fraction stays below 2^16, so one
// multiply weighs all four lanes, and a sum past 255 sets only its lane's bit 8.
uint64_t overLanes(uint64_t source, uint64_t destination)
{
    constexpr uint64_t kLowBytes = 0x00ff00ff00ff00ffull;
    const uint64_t keep = 256 - (source >> 48);
    const uint64_t sum = source + (((destination * keep) >> 8) & kLowBytes);
    return (sum & kLowBytes) | ((sum >> 8) & 0x0001000100010001ull) * 0xff;
}

// The pixel of summed lanes, each divided by 2^shift.
RPixel pixelOfLanes(uint64_t total, int32_t shift)
{
    auto lane = [total, shift](int32_t field) { return uint16_t(((total >> (16 * field)) >> shift) & 0xff); };
    return RPixel{lane(0), lane(1), lane(2), lane(3)};
}

} // namespace

int32_t luminanceClass(uint8_t red, uint8_t green, uint8_t blue)
{
    int32_t l = 3 * red + 6 * green + blue;
    static constexpr int32_t kLimits[] = {254, 764, 1274, 1529, 1784, 2039};
    for (int32_t i = 0; i < 6; ++i) {
        if (l <= kLimits[i])
            return i + 1;
    }
    return 7;
}

void RRaster::ColourDeleter::operator()(RColor* colour) const
{
    delete colour;
}

void RRaster::freeBuckets(REdge** buckets)
{
    Gelmo::systemFree(buckets);
}

void RRaster::freeCells(uint64_t* cells)
{
    Gelmo::systemFree(cells);
}

RRaster::RRaster(RasterPools* pools, int32_t workerSlot, Gelmo::BackgroundThreadManager* threadPool)
{
    initPainterTables();
    m_threadPool = threadPool;
    // Only a context that hands bands to workers asks how many processors there are.
    if (threadPool)
        m_processors = platform::cpuCount();
    m_workerSlot = workerSlot;
    m_pools = pools;
    m_antiAlias = 2;
    m_background.reset(new RColor(this, false));
    m_sentinels = std::make_unique<REdge[]>(2);
    for (int i = 0; i < 2; ++i) {
        m_sentinels[i].colour0 = m_background.get();
        m_sentinels[i].isLine = 1;
        m_sentinels[i].kind = 1;
    }
    m_sentinels[0].next = &m_sentinels[1];
    m_backgroundSources = m_sentinels.get();
}

RRaster::~RRaster() = default;

void RRaster::setCanvas(Canvas* canvas, const SRECT* clip, int32_t antiAlias, int32_t swfVersion, bool floatMatrices)
{
    m_swfVersion = swfVersion;
    m_depthLimit = swfVersion < 8 ? 12 : 24;
    m_floatMatrices = floatMatrices;
    if (antiAlias)
        m_antiAlias = antiAlias;
    m_canvas = canvas;
    if (!canvas)
        return;
    m_bottomUp = canvas->isBottomUp();
    m_height = canvas->height();
    if (canvas->compositingInterface()) {
        m_pixels = nullptr;
        m_rowBytes = 0;
    } else {
        m_pixels = canvas->getPixels();
        m_rowBytes = canvas->getRowBytes();
    }
    m_xOrigin = canvas->xOrigin();
    m_format = canvas->format();
    const PainterTables& painters = painterTables();
    bool paintable = m_format >= 0 && m_format < kPaintableFormatCount;
    m_writeSpan = paintable ? painters.writeSpan[size_t(m_format)] : nullptr;
    m_readSpan = paintable ? painters.readSpan[size_t(m_format)] : nullptr;
    m_pixelClip = SRECT{0, canvas->width(), 0, canvas->height()};
    if (clip) {
        m_pixelClip.xmin = std::max(m_pixelClip.xmin, clip->xmin);
        m_pixelClip.xmax = std::min(m_pixelClip.xmax, clip->xmax);
        m_pixelClip.ymin = std::max(m_pixelClip.ymin, clip->ymin);
        m_pixelClip.ymax = std::min(m_pixelClip.ymax, clip->ymax);
    }
    // Edges are signed 16-bit grid values: the grid rectangle stays inside that range.
    auto toGrid = [this](int32_t v) {
        return int32_t(std::clamp<int64_t>(int64_t(v) * m_antiAlias, kGridMin, kGridMax));
    };
    m_gridClip = SRECT{toGrid(m_pixelClip.xmin), toGrid(m_pixelClip.xmax), toGrid(m_pixelClip.ymin),
                       toGrid(m_pixelClip.ymax)};
    m_lineCount = std::max(0, m_gridClip.ymax - m_gridClip.ymin + 1);
}

bool RRaster::selectLineToSet(int32_t y)
{
    bool owed = false;
    if (m_clearingRows && y >= m_clearNext) {
        clearRows(m_clearNext, std::min(y, m_clearEnd));
        owed = y < m_clearEnd;
        m_clearNext = y + 1;
    }
    selectLine(y);
    return owed;
}

void RRaster::selectLine(int32_t y)
{
    if (m_clearingRows && y >= m_clearNext) {
        // The rows passed over hold nothing to draw; this one is drawn in next.
        clearRows(m_clearNext, std::min(y + 1, m_clearEnd));
        m_clearNext = y + 1;
    }
    selectRow(this, y);
    if (!m_canvas || !m_canvas->compositingInterface() || !m_pixels)
        return;
    const SRECT& locked = m_canvas->lockedRect();
    if (locked.xmax > locked.xmin)
        std::memset(m_rowAddress + intptr_t(locked.xmin) * 4, 0, size_t(locked.xmax - locked.xmin) * 4);
}

void RRaster::resetBuckets()
{
    if (m_bucketCapacity < m_lineCount || !m_buckets) {
        m_buckets.reset(static_cast<REdge**>(
            Gelmo::systemAlloc(size_t(std::max(1, m_lineCount)) * sizeof(REdge*), Gelmo::AllocFlags::CanFail)));
        m_bucketCapacity = m_buckets ? std::max(1, m_lineCount) : 0;
        if (m_buckets)
            std::fill_n(m_buckets.get(), m_bucketCapacity, nullptr);
    } else if (m_bucketsUsedLow <= m_bucketsUsedHigh) {
        // Only the buckets filled since the last reset hold edges: a pass of a few
        // shapes over a tall canvas does not clear all of its rows again.
        std::fill(m_buckets.get() + m_bucketsUsedLow, m_buckets.get() + m_bucketsUsedHigh + 1, nullptr);
    }
    m_bucketsUsedLow = INT_MAX;
    m_bucketsUsedHigh = -1;
    m_bucketRows = m_buckets.get();
    m_active = nullptr;
    m_ymin = m_xmin = INT_MAX;
    m_ymax = m_xmax = 0;
    m_stackHead = m_stackTail = nullptr;
    m_layer = 0;
    m_hasEdges = false;
    std::fill_n(m_classCount, 3, 0);
    m_varyingEdges = m_backgroundEdges = m_translucentEdges = 0;
    m_nothingToPaint = true;
}

void RRaster::addEdges(REdge* first, bool dropThreadCopies)
{
    if (!m_canvas || m_canvas->compositingInterface() || !m_bucketRows || m_bucketCapacity < m_lineCount ||
        m_lineCount == 0)
        return;
    for (REdge* edge = first; edge; edge = edge->next) {
        if (!edge->colour0) {
            // A glyph shape whose colours were released: it has to be built again.
            m_fontsChanged = true;
            break;
        }
        if (dropThreadCopies) {
            edge->colour0->dropThreadCopies(false);
            if (edge->colour1)
                edge->colour1->dropThreadCopies(false);
        }
        if (edge->y0 > m_gridClip.ymax || edge->y2 <= m_gridClip.ymin)
            continue;
        m_ymin = std::min<int32_t>(m_ymin, edge->y0);
        m_ymax = std::max<int32_t>(m_ymax, edge->y2);
        m_xmin = std::min({m_xmin, int32_t(edge->x0), int32_t(edge->x1), int32_t(edge->x2)});
        m_xmax = std::max({m_xmax, int32_t(edge->x0), int32_t(edge->x1), int32_t(edge->x2)});
        int32_t bucket = std::max(0, edge->y0 - m_gridClip.ymin);
        edge->bucketLink = m_bucketRows[bucket];
        m_bucketRows[bucket] = edge;
        m_bucketsUsedLow = std::min(m_bucketsUsedLow, bucket);
        m_bucketsUsedHigh = std::max(m_bucketsUsedHigh, bucket);
    }
    m_nothingToPaint = false;
    m_hasEdges = true;
}

void RRaster::setUpEdge(RActiveEdge* edge, const REdge& source, int32_t line)
{
    const int32_t y0 = source.y0;
    const int32_t y2 = source.y2;
    edge->yEnd = y2;
    edge->kind = source.kind;
    edge->direction = source.direction;
    // A band paints through its own copies; a copy that cannot be had leaves the edge
    // without colour, and every sub-row that meets it is cut short.
    edge->colour0 = source.colour0->getThreadCopy(this);
    edge->colour1 = source.colour1 ? source.colour1->getThreadCopy(this) : nullptr;
    if (source.colour1 && !edge->colour1)
        edge->colour0 = nullptr;
    edge->dy = edge->ddx = edge->ddy = 0;
    edge->steps = 0;
    if (source.isLine) {
        int64_t step = int64_t(source.x2 - source.x0) * 65536;
        if (y2 != y0)
            step /= (y2 - y0);
        edge->dx = step;
        edge->fx = int64_t(source.x0) * 65536;
        if (line != y0)
            edge->fx += int64_t(line - y0) * step;
        edge->mode = step == 0 ? 0 : 1;
    } else {
        int32_t n = 2 * (y2 - y0);
        const auto& reciprocal = lookupTables().edgeStepReciprocal;
        int64_t e = n < int32_t(reciprocal.size()) ? reciprocal[size_t(n)] : (n ? (int64_t(1) << 24) / n : 0);
        int64_t h = (e * e + (int64_t(1) << 23)) >> 24;
        edge->dx = 2 * int64_t(source.x1 - source.x0) * e;
        edge->dy = 2 * int64_t(source.y1 - source.y0) * e;
        edge->ddx = 2 * int64_t(source.x0 + source.x2 - 2 * source.x1) * h;
        edge->ddy = 2 * int64_t(source.y0 + source.y2 - 2 * source.y1) * h;
        edge->fx = int64_t(source.x0) * 65536;
        edge->fy = int64_t(y0) * 65536;
        edge->steps = n;
        edge->mode = m_antiAlias == 1 ? 3 : 2;
        edge->px = edge->fx;
        edge->py = edge->fy;
        advanceCurve(edge, line);
        edge->x = curveX(*edge, line);
        return classify(edge, source);
    }
    edge->x = int32_t((edge->fx + 0x8000) >> 16);
    classify(edge, source);
}

void RRaster::classify(RActiveEdge* edge, const REdge& source)
{
    const int32_t y0 = source.y0;
    const int32_t y2 = source.y2;
    const int32_t s = m_antiAlias;
    auto aligned = [s](int32_t v) { return (v & (s - 1)) == 0; };
    bool general = !source.isLine || source.x0 != source.x2 || !aligned(source.x0) ||
                   (y0 > m_gridClip.ymin && !aligned(y0)) || (y2 < m_gridClip.ymax && !aligned(y2));
    edge->edgeClass = general ? 2 : (source.colour0->m_kind == RColor::kClip ? 0 : 1);
}

void RRaster::advanceCurve(RActiveEdge* edge, int32_t line)
{
    int64_t target = int64_t(line) * 65536;
    while (edge->steps >= 0 && edge->fy < target) {
        edge->px = edge->fx;
        edge->py = edge->fy;
        --edge->steps;
        edge->fx += edge->dx >> 8;
        edge->dx += edge->ddx;
        edge->fy += edge->dy >> 8;
        edge->dy += edge->ddy;
    }
}

int32_t RRaster::curveX(const RActiveEdge& edge, int32_t line) const
{
    int64_t x = edge.fx;
    int64_t target = int64_t(line) * 65536;
    if (edge.mode == 3 && edge.fy > target && edge.fy != edge.py) {
        // Without anti-aliasing the crossing is interpolated back to the line itself
        // (the stepping state keeps the curve's own points).
        int64_t q = (target - edge.py) * (edge.fx - edge.px);
        int64_t d = edge.fy - edge.py;
        x = edge.px + std::clamp<int64_t>((q + (q >= 0 ? d / 2 : -d / 2)) / d, INT32_MIN, INT32_MAX);
    }
    return int32_t((x + 0x8000) >> 16);
}

void RRaster::insertActive(RActiveEdge* edge, RActiveEdge** hint)
{
    RActiveEdge* at = *hint ? *hint : m_active;
    if (!at) {
        edge->prev = edge->next = nullptr;
        m_active = edge;
        *hint = edge;
        return;
    }
    // Leftwards while the place lies before `at`, then rightwards.
    while (at->prev && at->x > edge->x)
        at = at->prev;
    if (at->x > edge->x) {
        edge->prev = nullptr;
        edge->next = at;
        at->prev = edge;
        m_active = edge;
    } else {
        while (at->next && at->next->x <= edge->x)
            at = at->next;
        edge->prev = at;
        edge->next = at->next;
        if (at->next)
            at->next->prev = edge;
        at->next = edge;
    }
    *hint = edge;
}

void RRaster::startBucket(int32_t bucketRow, int32_t line)
{
    int32_t index = bucketRow - m_gridClip.ymin;
    if (!m_bucketRows || index < 0 || index >= m_lineCount)
        return;
    RActiveEdge* hint = nullptr;
    for (REdge* source = m_bucketRows[index]; source; source = source->bucketLink) {
        if (source->y2 <= line)
            continue;
        RActiveEdge* edge = m_edgePool ? m_edgePool->takeEdge() : nullptr;
        if (!edge) {
            for (; source; source = source->bucketLink)
                m_edgesNotStarted += source->y2 > line;
            return;
        }
        setUpEdge(edge, *source, line);
        ++m_classCount[edge->edgeClass];
        edge->traits = edgeTraits(*edge, *source);
        countEdge(*edge, 1);
        insertActive(edge, &hint);
    }
}

void RRaster::startEdges(int32_t y)
{
    startBucket(y, y);
}

void RRaster::sortActive()
{
    if (!m_needsSort)
        return;
    m_needsSort = false;
    RActiveEdge* edge = m_active ? m_active->next : nullptr;
    while (edge) {
        RActiveEdge* next = edge->next;
        RActiveEdge* at = edge->prev;
        if (at->x > edge->x) {
            // Unlink, then move left past every larger x (stable: equal x stay after).
            at->next = next;
            if (next)
                next->prev = at;
            while (at->prev && at->prev->x > edge->x)
                at = at->prev;
            edge->next = at;
            edge->prev = at->prev;
            if (at->prev)
                at->prev->next = edge;
            else
                m_active = edge;
            at->prev = edge;
        }
        edge = next;
    }
}

int32_t RRaster::nextBusyLine(int32_t y) const
{
    int32_t end = m_gridClip.ymin + m_lineCount;
    if (!m_bucketRows)
        return end;
    for (int32_t line = std::max(y + 1, m_gridClip.ymin); line < end; ++line) {
        if (m_bucketRows[line - m_gridClip.ymin])
            return line;
    }
    return end;
}

void RRaster::retire(RActiveEdge* edge)
{
    if (edge->prev)
        edge->prev->next = edge->next;
    else
        m_active = edge->next;
    if (edge->next)
        edge->next->prev = edge->prev;
    --m_classCount[edge->edgeClass];
    countEdge(*edge, -1);
}

uint8_t RRaster::edgeTraits(const RActiveEdge& edge, const REdge& source) const
{
    uint8_t traits = 0;
    if (!isPlainColour(edge.colour0) || (source.colour1 && !isPlainColour(edge.colour1)))
        traits |= kEdgeVaries;
    else if (!isOpaquePlainColour(edge.colour0) || (source.colour1 && !isOpaquePlainColour(edge.colour1)))
        traits |= kEdgeTranslucent;
    if (&source == m_backgroundSources || &source == m_backgroundSources + 1)
        traits |= kEdgeBackground;
    return traits;
}

void RRaster::countEdge(const RActiveEdge& edge, int32_t sign)
{
    m_varyingEdges += sign * (edge.traits & kEdgeVaries);
    m_backgroundEdges += sign * ((edge.traits & kEdgeBackground) >> 1);
    m_translucentEdges += sign * ((edge.traits & kEdgeTranslucent) >> 2);
}

// ---- Colour stack ------------------------------------------------------------------------

void RRaster::clearStack()
{
    for (RColor* colour = m_stackHead; colour;) {
        RColor* next = colour->m_next;
        colour->m_coverage = 0;
        colour->m_next = colour->m_prev = nullptr;
        colour = next;
    }
    m_stackHead = m_stackTail = nullptr;
}

void RRaster::insertColour(RColor* colour, int32_t x)
{
    // Before the first entry whose order is at most the colour's own: among equal
    // orders the newest lies on top. The hint (the predecessor at the last insertion)
    // usually still marks the place on the next sub-row.
    // The stack is ordered, so the entries above the place are those of higher order:
    // hidden when one of them is opaque (mostly the first one looked at).
    bool hidden = false;
    for (RColor* above = m_stackHead; above && above->m_order > colour->m_order; above = above->m_next) {
        if (isOpaque(above)) {
            hidden = true;
            break;
        }
    }
    RColor* at = m_stackHead;
    RColor* hint = colour->m_insertionHint;
    if (hint && inStack(hint) && hint->m_order > colour->m_order)
        at = hint->m_next;
    while (at && at->m_order > colour->m_order)
        at = at->m_next;
    if (!hidden)
        emitSpan(x);
    RColor* prev = at ? at->m_prev : m_stackTail;
    colour->m_prev = prev;
    colour->m_next = at;
    if (prev)
        prev->m_next = colour;
    else
        m_stackHead = colour;
    if (at)
        at->m_prev = colour;
    else
        m_stackTail = colour;
    colour->m_insertionHint = prev;
}

void RRaster::removeColour(RColor* colour, int32_t x)
{
    bool hidden = false;
    for (RColor* above = m_stackHead; above != colour; above = above->m_next) {
        if (isOpaque(above)) {
            hidden = true;
            break;
        }
    }
    if (!hidden)
        emitSpan(x);
    if (colour->m_prev)
        colour->m_prev->m_next = colour->m_next;
    else
        m_stackHead = colour->m_next;
    if (colour->m_next)
        colour->m_next->m_prev = colour->m_prev;
    else
        m_stackTail = colour->m_prev;
    colour->m_next = colour->m_prev = nullptr;
    colour->m_coverage = 0;
}

void RRaster::toggle(RColor* colour, int32_t x)
{
    if (inStack(colour)) {
        removeColour(colour, x);
    } else {
        insertColour(colour, x);
        colour->m_coverage = 1;
    }
}

void RRaster::wind(RColor* colour, int32_t direction, int32_t x)
{
    auto count = int8_t(colour->m_coverage);
    if (count == 0) {
        insertColour(colour, x);
        colour->m_coverage = uint8_t(int8_t(direction));
        return;
    }
    count = int8_t(count + direction);
    if (count == 0)
        removeColour(colour, x);
    else
        colour->m_coverage = uint8_t(count);
}

// ---- Sub-row scan ------------------------------------------------------------------------

void RRaster::stepEdge(RActiveEdge* edge, int32_t y)
{
    if (y + 1 >= edge->yEnd) {
        retire(edge);
        return;
    }
    int32_t before = edge->x;
    if (edge->mode >= 2) {
        advanceCurve(edge, y + 1);
        edge->x = curveX(*edge, y + 1);
    } else if (edge->mode == 1) {
        edge->fx += edge->dx;
        edge->x = int32_t((edge->fx + 0x8000) >> 16);
    }
    if (edge->x != before)
        m_needsSort = true;
}

// Walks the active edges in x order, toggling or winding their colours; with `kStep`
// every edge is also stepped to sub-row y + 1 (or retired) once it has been passed.
template <bool kStep>
void RRaster::walkEdges(int32_t y)
{
    bool cut = false;
    for (RActiveEdge* edge = m_active; edge;) {
        RActiveEdge* next = edge->next;
        if (!cut && !edge->colour0) {
            // No colour copy for this band: the rest of the sub-row is lost.
            ++m_cutSubRows;
            m_runCursor = nullptr;
            m_subRowCut = true;
            cut = true;
            if (!kStep)
                break;
        }
        if (!cut) {
            switch (edge->kind) {
            case 0:
                toggle(edge->colour0, edge->x);
                if (edge->colour1)
                    toggle(edge->colour1, edge->x);
                break;
            case 1:
                toggle(edge->colour0, edge->x);
                break;
            default:
                wind(edge->colour0, edge->direction, edge->x);
                break;
            }
        }
        if (kStep)
            stepEdge(edge, y);
        edge = next;
    }
}

void RRaster::stepEdges(int32_t y)
{
    for (RActiveEdge* edge = m_active; edge;) {
        RActiveEdge* next = edge->next;
        stepEdge(edge, y);
        edge = next;
    }
}

void RRaster::scanSubRow()
{
    const int32_t y = m_subRow;
    if (m_antiAlias == 1) {
        selectLine(y);
    } else if (m_accumulating) {
        m_subRowCut = false;
    } else {
        if (!m_runs) {
            RRun* run = m_runPool ? m_runPool->takeRun() : nullptr;
            if (run) {
                std::memset(run, 0, offsetof(RRun, slots));
                run->start = m_gridClip.xmin;
                run->end = m_gridClip.xmax;
                m_runs = run;
            }
        }
        m_runCursor = m_runs;
    }
    clearStack();
    m_spanStart = INT_MIN;
    if (m_antiAlias == 1 || m_accumulating || m_runs) {
        walkEdges<true>(y);
    } else {
        ++m_cutSubRows;
        stepEdges(y);
    }
    clearStack();
}

namespace {

void addListFlags(const RColor* colour, RunListFlags* flags)
{
    flags->perPixel |= colour->m_kind != RColor::kSolid;
    if (colour->m_blend != 0 || colour->m_groupRecord) {
        flags->translucent = 1;
        if (colour->m_kind == RColor::kGlyphCoverage || colour->m_groupRecord)
            flags->needsBackground = flags->perPixel = 1;
    }
}

} // namespace

int32_t RRaster::visibleColours(RColor** out, int32_t limit, RunListFlags* flags) const
{
    int32_t count = 0;
    bool overwritten = false;
    for (RColor* colour = m_stackHead; colour; colour = colour->m_next) {
        if (colour->m_clipParent) {
            if (colour->m_kind == RColor::kClip)
                continue;
            // Drawn only inside every clip shape of its chain.
            bool inside = true;
            for (RColor* clip = colour->m_clipParent; reinterpret_cast<uintptr_t>(clip) > kClipChainEnd;
                 clip = clip->m_clipParent) {
                if (!inStack(clip)) {
                    inside = false;
                    break;
                }
            }
            if (!inside)
                continue;
        }
        if (colour->m_kind == RColor::kClip)
            continue;
        // A full list keeps the lowest colour taken in its last entry.
        overwritten = overwritten || count == limit;
        out[count < limit ? count++ : limit - 1] = colour;
        if (flags)
            addListFlags(colour, flags);
        // A colour inside a blend group is combined with what lies below it.
        if (colour->m_blend == 0 && !colour->m_groupRecord)
            break;
    }
    if (flags && overwritten) {
        // Only what the list holds counts.
        *flags = RunListFlags{};
        for (int32_t i = 0; i < count; ++i)
            addListFlags(out[i], flags);
    }
    return count;
}

RRun* RRaster::splitRun(RRun* run, int32_t at)
{
    RRun* part = m_runPool->takeRun();
    if (!part)
        return nullptr;
    // Only the entries recorded so far (one per slot unless the run is translucent),
    // copied a pointer at a time: lists are short.
    std::memcpy(part, run, offsetof(RRun, slots));
    for (int32_t k = 0; k < run->subRows; ++k) {
        // A recorded sub-row holds at least one entry.
        part->slots[k][0] = run->slots[k][0];
        for (int32_t i = 1; i < run->counts[k]; ++i)
            part->slots[k][i] = run->slots[k][i];
    }
    part->start = at;
    run->end = at;
    run->next = part;
    return part;
}

// Without anti-aliasing (or on whole aligned rows) a span goes straight to the canvas.
void RRaster::paintPixelSpan(int32_t start, int32_t x)
{
    RColor* list[255];
    int32_t count = visibleColours(list, m_alignShift ? m_depthLimit : 255);
    if (m_alignShift) {
        start >>= m_alignShift;
        x >>= m_alignShift;
    }
    start = std::max(start, m_pixelClip.xmin);
    x = std::min(x, m_pixelClip.xmax);
    if (start >= x || count == 0)
        return;
    if (m_keepSpans) {
        if (m_keptSpanCount < kMaxKeptSpans && m_keptColourCount + count <= kMaxKeptColours) {
            m_keptSpans[m_keptSpanCount++] = KeptSpan{start, x, uint16_t(m_keptColourCount), uint16_t(count)};
            std::copy(list, list + count, m_keptColours + m_keptColourCount);
            m_keptColourCount += count;
        } else {
            m_keptOverflow = true;
        }
    }
    if (list[0]->m_blend == 0 && !list[0]->m_groupRecord)
        list[0]->m_paintSpan(list[0], start, x, true);
    else
        compositeSpan(start, x, list, count);
}

void RRaster::emitSpan(int32_t x)
{
    int32_t start = m_spanStart;
    m_spanStart = x;
    if (!m_stackHead || start >= x)
        return;
    if (m_antiAlias == 1) {
        paintPixelSpan(start, x);
        return;
    }
    if (m_accumulating) {
        if (!m_subRowCut)
            accumulateSpan(start, x);
        return;
    }

    RColor* list[kMaxColourDepth];
    RunListFlags flags;
    int32_t count;
    if (isOpaque(m_stackHead)) {
        // The common case: the top colour hides the rest.
        list[0] = m_stackHead;
        count = 1;
        flags.perPixel = m_stackHead->m_kind != RColor::kSolid;
    } else {
        count = visibleColours(list, m_depthLimit, &flags);
        if (count == 0)
            return;
    }
    const bool anyFlag = flags.perPixel | flags.translucent;
    RRun* run = m_runCursor;
    while (run && run->start < x) {
        if (run->end <= start) {
            run = run->next;
            continue;
        }
        if (run->start < start && !(run = splitRun(run, start))) {
            ++m_cutSubRows;
            break;
        }
        if (run->end > x && !splitRun(run, x)) {
            ++m_cutSubRows;
            run = nullptr;
            break;
        }
        int32_t k = run->subRows;
        if (k >= m_antiAlias) {
            run = run->next;
            continue;
        }
        RColor** slot = run->slots[k];
        if (count == 1) {
            // The common case: a single colour.
            slot[0] = list[0];
            if (k > 0 && (run->counts[0] != 1 || run->slots[0][0] != list[0]))
                run->slotsDiffer = 1;
        } else {
            bool differs = k > 0 && count != run->counts[0];
            for (int32_t i = 0; i < count; ++i) {
                slot[i] = list[i];
                differs = differs || (k > 0 && run->slots[0][i] != list[i]);
            }
            run->slotsDiffer |= differs;
        }
        if (anyFlag) {
            run->perPixel |= flags.perPixel;
            run->translucent |= flags.translucent;
            run->needsBackground |= flags.needsBackground;
        }
        run->counts[k] = uint8_t(count);
        run->subRows = uint8_t(k + 1);
        run = run->next;
    }
    // After a failed split the cursor is cleared: nothing more is recorded in this sub-row.
    m_runCursor = run;
}

void RRaster::paintAlignedRows(bool paint, int32_t endRow)
{
    clearStack();
    if (paint) {
        selectLine(m_subRow >> m_alignShift);
        m_spanStart = INT_MIN;
        walkEdges<false>(0);
        clearStack();
    }
    for (RActiveEdge* edge = m_active; edge;) {
        RActiveEdge* next = edge->next;
        if (edge->yEnd <= endRow)
            retire(edge);
        edge = next;
    }
}

void RRaster::repeatKeptSpans()
{
    for (int32_t i = 0; i < m_keptSpanCount; ++i) {
        const KeptSpan& span = m_keptSpans[i];
        RColor* const* list = m_keptColours + span.first;
        if (list[0]->m_blend == 0 && !list[0]->m_groupRecord)
            list[0]->m_paintSpan(list[0], span.start, span.end, true);
        else
            compositeSpan(span.start, span.end, list, span.count);
    }
}

bool RRaster::keptSpansRepeat() const
{
    // One opaque colour a span, painted on a 32-bit canvas by a painter that does not
    // read the line: a solid colour or a level linear gradient.
    if (!m_packEdgePixels)
        return false;
    const PaintSpanFn solid = painterTables().solidSpan[size_t(m_format)];
    for (int32_t i = 0; i < m_keptSpanCount; ++i) {
        const RColor* colour = m_keptColours[m_keptSpans[i].first];
        if (colour->m_blend != 0 || colour->m_groupRecord)
            return false;
        if (colour->m_paintSpan != solid &&
            (colour->m_paintSpan != gradientPaintSpan || !gradientRowsRepeat(*colour)))
            return false;
    }
    return true;
}

void RRaster::copyKeptSpans(const uint8_t* first)
{
    for (int32_t i = 0; i < m_keptSpanCount; ++i) {
        const KeptSpan& span = m_keptSpans[i];
        const intptr_t offset = intptr_t(span.start + m_xOrigin) * 4;
        std::memcpy(m_rowAddress + offset, first + offset, size_t(span.end - span.start) * 4);
    }
}

// ---- Pixel-row resolve -------------------------------------------------------------------

const RPixel& RRaster::valueAt(RColor* colour, int32_t x)
{
    if (colour->m_kind != RColor::kSolid) {
        uint32_t stamp = uint32_t(x & 0xffff) | uint32_t(m_y) << 16;
        if (colour->m_stamp != stamp) {
            size_t kind = colour->m_kind < kOnePixelKindCount ? colour->m_kind : 0;
            if (OnePixelFn fn = painterTables().onePixel[kind])
                fn(colour, x);
            colour->m_stamp = stamp;
        }
    }
    return colour->m_colour;
}

RPixel RRaster::slotComposite(const RRun& run, int32_t slot, int32_t x)
{
    RColor* const* list = run.slots[slot];
    int32_t n = run.counts[slot];
    RPixel value;
    int32_t i = n - 1;
    if (run.needsBackground) {
        if (m_readSpan)
            m_readSpan(this, x, x + 1, &value);
    } else {
        value = valueAt(list[i--], x);
    }
    while (i >= 0) {
        RColor* colour = list[i];
        if (colour->m_groupRecord) {
            i = compositeGroupPixel(list, i + 1, x, &value, -1) - 1;
            continue;
        }
        if (colour->m_kind == RColor::kGlyphCoverage) {
            // A glyph mask shapes what lies below rather than adding a colour.
            colour->m_colour = value;
            if (OnePixelFn fn = painterTables().onePixel[RColor::kGlyphCoverage])
                fn(colour, x);
            value = colour->m_colour;
        } else {
            over(valueAt(colour, x), &value);
        }
        --i;
    }
    return value;
}

RPixel RRaster::listValue(const RRun& run, int32_t slot, int32_t x)
{
    if (run.perPixel)
        return slotComposite(run, slot, x);
    // Plain solid colours only: the list gives one value wherever it lies. The runs of
    // an edge pixel mostly repeat the lists of their neighbours, so the last few lists
    // composited are kept with their values (colours do not change during a pass).
    RColor* const* list = run.slots[slot];
    const int32_t n = run.counts[slot];
    for (KeptList& kept : m_keptLists) {
        if (n == kept.count && std::equal(list, list + n, kept.colours))
            return kept.value;
    }
    KeptList& kept = m_keptLists[m_nextKept];
    m_nextKept = (m_nextKept + 1) % kKeptLists;
    kept.count = n;
    std::copy(list, list + n, kept.colours);
    kept.value = slotComposite(run, slot, x);
    return kept.value;
}

uint64_t RRaster::runTotal(const RRun& run, int32_t x)
{
    if (!run.slotsDiffer)
        return laneWord(run.translucent ? listValue(run, 0, x) : valueAt(run.slots[0][0], x)) * run.subRows;
    uint64_t total = 0;
    if (!run.translucent) {
        for (int32_t k = 0; k < run.subRows; ++k)
            total += laneWord(valueAt(run.slots[k][0], x));
        return total;
    }
    // Neighbouring sub-rows mostly see the same list: it is composited once.
    auto sameAsAbove = [&run](int32_t k) {
        if (run.counts[k] != run.counts[k - 1])
            return false;
        for (int32_t i = 0; i < run.counts[k]; ++i) {
            if (run.slots[k][i] != run.slots[k - 1][i])
                return false;
        }
        return true;
    };
    uint64_t last = 0;
    for (int32_t k = 0; k < run.subRows; ++k) {
        if (k == 0 || !sameAsAbove(k))
            last = laneWord(listValue(run, k, x));
        total += last;
    }
    return total;
}

void RRaster::flushPending()
{
    EdgePixel& p = m_pending;
    if (p.x != -32000 && p.total >> 48 != 0) {
        int32_t shift = m_antiAlias == 2 ? 2 : 4;
        RPixel pixel = pixelOfLanes(p.total, shift);
        if (pixel.a == 255) {
            if (m_packEdgePixels)
                *reinterpret_cast<uint32_t*>(pixelAddress(this, p.x, 4)) = packArgbPixel(pixel);
            else if (m_writeSpan)
                m_writeSpan(this, p.x, p.x + 1, &pixel, false);
        } else {
            render::compositeSpan(this, p.x, p.x + 1, &pixel);
        }
    }
    p = EdgePixel{};
}

void RRaster::addPending(int32_t x, uint64_t total, int32_t weight)
{
    if (m_pending.x != x) {
        flushPending();
        m_pending.x = x;
    }
    m_pending.total += total * uint64_t(weight);
}

void RRaster::resolveRun(const RRun& run)
{
    const int32_t s = m_antiAlias;
    const int32_t sh = log2Factor(s);
    int32_t x0 = run.start >> sh;
    int32_t f0 = run.start & (s - 1);
    int32_t x1 = run.end >> sh;
    int32_t f1 = run.end & (s - 1);
    uint64_t total = 0;
    int32_t x = x0;
    if (f0) {
        total = runTotal(run, x0);
        if (x0 == x1) {
            addPending(x0, total, f1 - f0);
            return;
        }
        addPending(x0, total, s - f0);
        ++x;
    }
    if (x < x1) {
        if (!run.slotsDiffer && run.subRows == s) {
            if (!run.translucent)
                run.slots[0][0]->m_paintSpan(run.slots[0][0], x, x1, true);
            else
                compositeSpan(x, x1, run.slots[0], run.counts[0]);
        } else {
            SpanBuffer spanBuffer;
            RPixel* const buffer = spanBuffer.data();
            bool direct = run.subRows == s && !run.translucent;
            for (int32_t chunk = x; chunk < x1; chunk += kMaxSpanPixels) {
                int32_t end = std::min(x1, chunk + kMaxSpanPixels);
                for (int32_t px = chunk; px < end; ++px) {
                    if (px == chunk || run.perPixel)
                        total = runTotal(run, px);
                    // The average over the pixel's sub-rows; missing ones count as transparent.
                    buffer[px - chunk] = pixelOfLanes(total, sh);
                }
                if (direct) {
                    if (m_writeSpan)
                        m_writeSpan(this, chunk, end, buffer, true);
                } else {
                    render::compositeSpan(this, chunk, end, buffer);
                }
            }
        }
    }
    if (f1) {
        // Without per-pixel colours the total of the first pixel holds for the last.
        if (!f0 || run.perPixel)
            total = runTotal(run, x1);
        addPending(x1, total, f1);
    }
}

// ---- Coverage cells ----------------------------------------------------------------------

bool RRaster::rowAccumulates(int32_t y)
{
    // Every list of such a row has one value wherever it lies, and each of its pixels
    // meets the canvas at most once, with the sum of its samples, as the runs have it:
    // either every list ends in an opaque colour of full alpha (the background lies
    // under all of it), or the row has no translucent colour at all (what no colour
    // covers of a pixel is the canvas's share, as in the runs).
    if (!m_accumulateRows || !m_packEdgePixels || m_varyingEdges != 0)
        return false;
    const bool background = m_backgroundEdges == 2;
    if (!background && (m_backgroundEdges != 0 || m_translucentEdges != 0))
        return false;
    for (int32_t k = 1; k < m_antiAlias; ++k) {
        // So must the edges that start on the row's later sub-rows.
        const int32_t index = y + k - m_gridClip.ymin;
        if (!m_bucketRows || index < 0 || index >= m_lineCount)
            continue;
        for (const REdge* source = m_bucketRows[index]; source; source = source->bucketLink) {
            const auto fits = background ? isPlainColour : isOpaquePlainColour;
            if (!fits(source->colour0) || (source->colour1 && !fits(source->colour1)))
                return false;
            if (!background && (source == m_backgroundSources || source == m_backgroundSources + 1))
                return false;
        }
    }
    const int32_t sh = log2Factor(m_antiAlias);
    const int32_t origin = m_gridClip.xmin >> sh;
    const int32_t count = ((m_gridClip.xmax + m_antiAlias - 1) >> sh) - origin;
    // A span ending on the clip's right side touches the pixel past the last one.
    if (count + 1 > m_cellCapacity) {
        const size_t words = 2 * size_t(count + 1) + size_t(count + 64) / 64;
        m_cells.reset(static_cast<uint64_t*>(
            Gelmo::systemAlloc(words * sizeof(uint64_t), Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail)));
        m_cellCapacity = m_cells ? count + 1 : 0;
        m_touched = m_cells ? m_cells.get() + 2 * size_t(count + 1) : nullptr;
        if (!m_cells)
            return false;
    }
    m_cellOrigin = origin;
    m_cellCount = count;
    return true;
}

uint64_t RRaster::visibleValue() const
{
    RColor* list[kMaxColourDepth];
    const int32_t count = visibleColours(list, m_depthLimit);
    if (count == 0)
        return 0;
    // Plain solid colours only: every lane is at most 255.
    uint64_t value = laneWord(list[count - 1]->m_colour);
    for (int32_t i = count - 2; i >= 0; --i)
        value = overLanes(laneWord(list[i]->m_colour), value);
    return value;
}

inline void RRaster::accumulateSpan(int32_t start, int32_t x)
{
    start = std::max<int32_t>(start, m_gridClip.xmin);
    x = std::min<int32_t>(x, m_gridClip.xmax);
    if (start >= x)
        return;
    // The list's value, as the runs would composite it.
    const uint64_t value = isOpaque(m_stackHead) ? laneWord(m_stackHead->m_colour) : visibleValue();
    if (value == 0)
        return;
    // Pixel a from its sub-pixel fa on, the pixels up to b whole, pixel b up to its
    // sub-pixel fb: a cover of s samples a sub-row from a on, less the fa before the
    // start, ended at b, where fb samples remain.
    const int32_t s = m_antiAlias;
    const int32_t sh = log2Factor(s);
    const int32_t a = (start >> sh) - m_cellOrigin;
    const int32_t b = (x >> sh) - m_cellOrigin;
    const auto fa = uint64_t(start & (s - 1));
    const auto fb = uint64_t(x & (s - 1));
    uint64_t* cells = m_cells.get();
    m_touched[a >> 6] |= uint64_t(1) << (a & 63);
    if (a == b) {
        cells[2 * a + 1] += value * (fb - fa);
        return;
    }
    cells[2 * a] += value << sh;
    cells[2 * a + 1] -= value * fa;
    cells[2 * b] -= value << sh;
    cells[2 * b + 1] += value * fb;
    m_touched[b >> 6] |= uint64_t(1) << (b & 63);
}

void RRaster::writeCell(uint32_t* row, int32_t i, uint64_t total, bool cleared)
{
    const RPixel pixel = pixelOfLanes(total, 2 * log2Factor(m_antiAlias));
    if (pixel.a == 255) {
        row[i] = packArgbPixel(pixel);
        return;
    }
    if (cleared)
        row[i] = m_clearWord;
    if (total >> 48 != 0)
        render::compositeSpan(this, m_cellOrigin + i, m_cellOrigin + i + 1, &pixel);
}

void RRaster::fillCells(uint32_t* row, int32_t from, int32_t to, uint64_t total, bool cleared)
{
    const RPixel pixel = pixelOfLanes(total, 2 * log2Factor(m_antiAlias));
    if (pixel.a == 255) {
        std::fill(row + from, row + to, packArgbPixel(pixel));
        return;
    }
    if (cleared)
        std::fill(row + from, row + to, m_clearWord);
    SpanBuffer spanBuffer;
    RPixel* const buffer = spanBuffer.data();
    std::fill(buffer, buffer + std::min(to - from, kMaxSpanPixels), pixel);
    for (int32_t chunk = from; chunk < to; chunk += kMaxSpanPixels) {
        const int32_t end = std::min(to, chunk + kMaxSpanPixels);
        render::compositeSpan(this, m_cellOrigin + chunk, m_cellOrigin + end, buffer);
    }
}

void RRaster::resolveCells()
{
    const int32_t y = m_subRow >> log2Factor(m_antiAlias);
    // A row still to be cleared is cleared here as the cells are written, where they are
    // not opaque, when the cells span the clip; otherwise all of it first.
    const bool owed = selectLineToSet(y);
    const bool cleared = owed && m_cellOrigin == m_pixelClip.xmin && m_cellOrigin + m_cellCount == m_pixelClip.xmax;
    if (owed && !cleared) {
        clearRows(y, y + 1);
        selectRow(this, y);
    }
    auto* row = reinterpret_cast<uint32_t*>(pixelAddress(this, m_cellOrigin, 4));
    uint64_t* cells = m_cells.get();
    // With `cleared`, the pixels before `set` are written or cleared.
    int32_t set = 0;
    auto clearTo = [&](int32_t to) {
        if (cleared && set < to)
            std::fill(row + set, row + to, m_clearWord);
        set = std::max(set, to);
    };
    // The running cover holds between touched pixels: those stretches are filled whole.
    uint64_t cover = 0;
    int32_t from = 0;
    const int32_t words = (m_cellCount + 64) / 64;
    for (int32_t w = 0; w < words; ++w) {
        for (uint64_t bits = std::exchange(m_touched[w], 0); bits; bits &= bits - 1) {
            const int32_t i = w * 64 + std::countr_zero(bits);
            if (cover != 0 && from < i) {
                clearTo(from);
                fillCells(row, from, i, cover, cleared);
                set = i;
            }
            cover += cells[2 * i];
            const uint64_t total = cover + cells[2 * i + 1];
            cells[2 * i] = cells[2 * i + 1] = 0;
            if (i < m_cellCount) {
                clearTo(i);
                writeCell(row, i, total, cleared);
                set = i + 1;
            }
            from = i + 1;
        }
    }
    clearTo(m_cellCount);
}

void RRaster::processEdges()
{
    selectLine(m_subRow >> log2Factor(m_antiAlias));
    m_pending = EdgePixel{};
    for (KeptList& kept : m_keptLists)
        kept.count = -1;
    for (RRun* run = m_runs; run; run = run->next) {
        if (run->subRows)
            resolveRun(*run);
    }
    flushPending();
    m_runs = m_runCursor = nullptr;
}

void RRaster::compositeSpan(int32_t x0, int32_t x1, RColor* const* colours, int32_t count)
{
    if (count <= 0 || !m_writeSpan)
        return;
    SpanBuffer spanBuffer;
    RPixel* const buffer = spanBuffer.data();
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels) {
        int32_t end = std::min(x1, chunk + kMaxSpanPixels);
        int32_t i = count - 1;
        RColor* bottom = colours[i];
        if (bottom->m_blend == 0 && !bottom->m_groupRecord && bottom->m_kind != RColor::kGlyphCoverage &&
            bottom->m_kind == RColor::kSolid) {
            // An opaque solid base and the plain solids right above it make one constant.
            RPixel value = bottom->m_colour;
            for (--i; i >= 0 && colours[i]->m_kind == RColor::kSolid && !colours[i]->m_groupRecord; --i)
                over(colours[i]->m_colour, &value);
            std::fill(buffer, buffer + (end - chunk), value);
        } else if (m_readSpan) {
            m_readSpan(this, chunk, end, buffer);
        } else {
            std::fill(buffer, buffer + (end - chunk), RPixel{});
        }
        while (i >= 0) {
            RColor* colour = colours[i];
            if (colour->m_groupRecord) {
                i = compositeGroupSpan(colours, i + 1, chunk, end, buffer, -1) - 1;
            } else {
                colour->m_buildSpan(colour, chunk, end, buffer);
                --i;
            }
        }
        m_writeSpan(this, chunk, end, buffer, false);
    }
}

// ---- Blend groups ------------------------------------------------------------------------

namespace {

// The first level from `from` on whose mode is not normal, or the level count.
int32_t nextBlendLevel(const GroupRecord& group, int32_t from)
{
    int32_t count = std::min<int32_t>(group.levelCount, kMaxGroupLevels);
    while (from < count && group.levels[from].blendMode == kBlendNormal)
        ++from;
    return from;
}

bool inGroup(const RColor* colour, int32_t level, uint32_t id)
{
    const GroupRecord* group = colour->m_groupRecord;
    return group && level < std::min<int32_t>(group->levelCount, kMaxGroupLevels) &&
           group->levels[level].groupId == id;
}

// The transforms of levels `from` down to `to` + 1, innermost first.
void applyLevelTransforms(const GroupRecord& group, int32_t from, int32_t to, RPixel* pixels, int32_t count)
{
    for (int32_t level = from; level > to; --level) {
        if (const ColourTransformTable* table = group.levels[level].transformTable)
            applyColourTransform(*table, pixels, count);
    }
}

} // namespace

int32_t RRaster::compositeGroupSpan(RColor* const* colours, int32_t count, int32_t x0, int32_t x1, RPixel* out,
                                    int32_t level)
{
    return compositeGroup(colours, count, x0, x1, out, level, false);
}

int32_t RRaster::compositeGroupPixel(RColor* const* colours, int32_t count, int32_t x, RPixel* out, int32_t level)
{
    return compositeGroup(colours, count, x, x + 1, out, level, true);
}

int32_t RRaster::compositeGroup(RColor* const* colours, int32_t count, int32_t x0, int32_t x1, RPixel* out,
                                int32_t level, bool onePixel)
{
    RColor* colour = colours[count - 1];
    const GroupRecord& group = *colour->m_groupRecord;
    const int32_t levels = std::min<int32_t>(group.levelCount, kMaxGroupLevels);
    const int32_t width = x1 - x0;
    const int32_t at = nextBlendLevel(group, level + 1);
    alignas(16) RPixel source[kMaxSpanPixels];
    auto colourSource = [&] {
        if (onePixel) {
            source[0] = valueAt(colour, x0);
        } else {
            std::fill_n(source, width, RPixel{});
            colour->m_buildSpan(colour, x0, x1, source);
        }
    };
    if (at >= levels) {
        // Inside every group it belongs to: the colour itself, over what its group holds.
        colourSource();
        applyLevelTransforms(group, levels - 1, level, source, width);
        blendSpan(source, out, width, kBlendNormal, false, nullptr);
        return count - 1;
    }
    const GroupLevel& blend = group.levels[at];
    // An alpha or erase group straight over the canvas needs a backdrop of the pass's
    // own; one inside another group works on that group's buffer.
    if (level < 0 && (blend.blendMode == kBlendAlpha || blend.blendMode == kBlendErase) && !m_backdrop)
        return count - 1;
    const bool deeper = nextBlendLevel(group, at + 1) < levels;
    int32_t rest = count - 1;
    if (!deeper && !(count >= 2 && inGroup(colours[count - 2], at, blend.groupId))) {
        // Alone in its group: blended straight into the outer buffer.
        colourSource();
    } else {
        // Isolated: the group's colours composited into a cleared buffer of their own.
        std::fill_n(source, width, RPixel{});
        rest = count;
        do
            rest = compositeGroup(colours, rest, x0, x1, source, at, onePixel);
        while (rest > 0 && inGroup(colours[rest - 1], at, blend.groupId));
    }
    applyLevelTransforms(group, at, level, source, width);
    blendSpan(source, out, width, blend.blendMode, false, blend.shader);
    return rest;
}

// ---- Band loop ---------------------------------------------------------------------------

void RRaster::renderBand(int32_t start, int32_t first, int32_t end)
{
    m_needsSort = true;
    for (int32_t y = start; y < first; ++y)
        startBucket(y, first);
    const int32_t s = m_antiAlias;
    const int32_t sh = log2Factor(s);
    if (m_clearPending && m_pixels) {
        m_clearingRows = true;
        m_clearNext = first >> sh;
        m_clearEnd = (end + s - 1) >> sh;
    }
    // An opaque edge pixel of a 32-bit canvas is its packed word: what the writer would store.
    m_packEdgePixels = (m_format == kFormat32 || m_format == kFormat32Alpha) &&
                       m_writeSpan == painterTables().writeSpan[size_t(m_format)];
    if (s == 1) {
        for (int32_t y = first; y < end; ++y) {
            m_subRow = y;
            startEdges(y);
            sortActive();
            scanSubRow();
        }
    } else {
        int32_t y = first;
        while (y < end) {
            startEdges(y);
            if (m_classCount[2] == 0) {
                int32_t next = std::min(nextBusyLine(y), end) & ~(s - 1);
                if (next > y) {
                    // Only pixel-aligned vertical edges: whole pixel rows, no sub-sampling.
                    m_needsSort = true;
                    sortActive();
                    m_alignShift = sh;
                    m_antiAlias = 1;
                    if (m_classCount[1] > 0) {
                        while (y < next) {
                            // Rows before the first edge end are crossed by the same
                            // edges at the same places: they repeat this row's spans.
                            int32_t until = next;
                            for (RActiveEdge* edge = m_active; edge; edge = edge->next)
                                until = std::min(until, edge->yEnd);
                            const int64_t cut = m_cutSubRows;
                            m_keepSpans = m_repeatAlignedRows && y + s < until;
                            m_keptSpanCount = m_keptColourCount = 0;
                            m_keptOverflow = false;
                            m_subRow = y;
                            paintAlignedRows(true, y + s);
                            const bool repeat = m_keepSpans && !m_keptOverflow && m_cutSubRows == cut;
                            m_keepSpans = false;
                            y += s;
                            if (!repeat)
                                continue;
                            // Spans whose colours paint the same pixels on every row are
                            // copied from the first.
                            const uint8_t* first = keptSpansRepeat() ? m_rowAddress : nullptr;
                            for (; y < until; y += s) {
                                m_subRow = y;
                                if (!first) {
                                    selectLine(y >> sh);
                                    repeatKeptSpans();
                                } else if (selectLineToSet(y >> sh)) {
                                    // The first row is cleared but for its spans, as this
                                    // one is to be: all of the clip is copied.
                                    const intptr_t offset = intptr_t(m_pixelClip.xmin + m_xOrigin) * 4;
                                    std::memcpy(m_rowAddress + offset, first + offset,
                                                size_t(m_pixelClip.xmax - m_pixelClip.xmin) * 4);
                                } else {
                                    copyKeptSpans(first);
                                }
                                ++m_repeatedRows;
                            }
                            // Retires the edges that end on the last repeated row.
                            paintAlignedRows(false, y);
                        }
                    } else {
                        m_subRow = y;
                        paintAlignedRows(false, next);
                        y = next;
                    }
                    m_alignShift = 0;
                    m_antiAlias = s;
                    continue;
                }
            }
            m_accumulating = rowAccumulates(y);
            for (int32_t k = 0; k < s; ++k) {
                sortActive();
                m_subRow = y;
                scanSubRow();
                if (k + 1 < s)
                    startEdges(y + 1);
                ++y;
            }
            m_subRow = y - 1;
            if (m_accumulating) {
                resolveCells();
                m_accumulating = false;
                ++m_accumulatedRows;
            } else {
                processEdges();
            }
            if (m_runPool)
                m_runPool->rewind();
        }
    }
    if (m_clearingRows) {
        clearRows(m_clearNext, m_clearEnd);
        m_clearingRows = false;
    }
    m_active = nullptr;
    std::fill_n(m_classCount, 3, 0);
    m_varyingEdges = m_backgroundEdges = m_translucentEdges = 0;
}

void RRaster::clearRows(int32_t from, int32_t to)
{
    from = std::max(from, m_pixelClip.ymin);
    to = std::min(to, m_pixelClip.ymax);
    const int32_t width = m_pixelClip.xmax - m_pixelClip.xmin;
    if (width <= 0)
        return;
    for (int32_t y = from; y < to; ++y) {
        selectRow(this, y);
        std::fill_n(reinterpret_cast<uint32_t*>(pixelAddress(this, m_pixelClip.xmin, 4)), width, m_clearWord);
    }
}

bool RRaster::clearBehind(uint32_t word)
{
    if (!m_canvas || !m_pixels || m_canvas->compositingInterface() || m_canvas->gpuTarget()
        || (m_format != kFormat32 && m_format != kFormat32Alpha))
        return false;
    m_clearPending = true;
    m_clearWord = word;
    return true;
}

void RRaster::settleClear()
{
    if (!m_clearPending)
        return;
    m_clearPending = false;
    if (m_pixels)
        clearRows(m_pixelClip.ymin, m_pixelClip.ymax);
}

SRECT RRaster::paintArea() const
{
    const int32_t s = m_antiAlias;
    SRECT area;
    area.ymin = std::max(m_ymin & ~(s - 1), m_gridClip.ymin);
    area.ymax = std::min((m_ymax + s - 1) & ~(s - 1), m_gridClip.ymax);
    area.xmin = std::max(m_xmin & ~(s - 1), m_gridClip.xmin);
    area.xmax = std::min((m_xmax + s - 1) & ~(s - 1), m_gridClip.xmax);
    return area;
}

void RRaster::paint()
{
    if (m_pools && !m_runPool) {
        RasterPools::Slot& slot = m_pools->slot(m_workerSlot + 1);
        m_runPool = &slot.runs;
        m_edgePool = &slot.edges;
        m_tempAlloc = &slot.temp;
    }
    if (!m_canvas || !m_runPool)
        return;
    if (!m_canvas->compositingInterface())
        m_pixels = m_canvas->getPixels();
    m_runPool->reserveFirst();
    m_edgePool->reserveFirst();
    const PainterTables& painters = painterTables();
    bool paintable = m_format >= 0 && m_format < kPaintableFormatCount;
    if (m_canvasHasContent) {
        m_readSpan = paintable ? painters.readSpan[size_t(m_format)] : nullptr;
    } else if (m_canvas->compositingInterface()) {
        m_readSpan = painters.readTransparent;
        m_backdrop = false;
    } else {
        m_readSpan = painters.readOpaqueWhite;
    }
    SRECT area = paintArea();
    int32_t used = 0;
    if (area.ymax > area.ymin && area.xmax > area.xmin && m_pixels) {
        const int32_t s = m_antiAlias;
        const int32_t h = area.ymax - area.ymin;
        if (m_clearPending) {
            // The bands set their own rows; the rows of the clip above and below are
            // set here.
            const int32_t sh = log2Factor(s);
            clearRows(m_pixelClip.ymin, area.ymin >> sh);
            clearRows((area.ymax + s - 1) >> sh, m_pixelClip.ymax);
        }
        Gelmo::BackgroundThreadManager::Worker* workers[kMaxBandWorkers];
        if (m_threadPool && m_pools &&
            shouldSplit((area.xmax - area.xmin) / s, h, s, m_processors)) {
            used = m_threadPool->takeIdleWorkers(maxBandWorkers(), workers, false);
        }
        static const bool registered = [] {
            Gelmo::BackgroundThreadManager::registerJobHandler(kBandJob, [](void* data) {
                auto* band = static_cast<RRaster*>(data);
                band->renderBand(band->m_bandStart, band->m_bandFirst, band->m_bandEnd);
            });
            return true;
        }();
        (void)registered;
        const int32_t b = used ? bandHeight(h, s, used) : 0;
        for (int32_t i = 0; i < used; ++i) {
            if (!m_bands[i])
                m_bands[i] = std::make_unique<RRaster>(m_pools, i, nullptr);
            RRaster& band = *m_bands[i];
            band.copyForBand(*this);
            band.m_bandStart = area.ymin;
            band.m_bandFirst = area.ymin + i * b;
            band.m_bandEnd = area.ymin + (i + 1) * b;
            RasterPools::Slot& slot = m_pools->slot(i + 1);
            band.m_runPool = &slot.runs;
            band.m_edgePool = &slot.edges;
            band.m_tempAlloc = &slot.temp;
            band.m_runPool->reserveFirst();
            band.m_edgePool->reserveFirst();
            band.m_tempAlloc->reserveFirst();
            workers[i]->start(kBandJob, &band);
        }
        renderBand(area.ymin, area.ymin + used * b, area.ymax);
        for (int32_t i = 0; i < used; ++i)
            workers[i]->join();
        m_clearPending = false;
    }
    settleClear();
    m_runPool->trim();
    m_edgePool->trim();
    if (m_tempAlloc)
        m_tempAlloc->endPass();
    for (int32_t i = 0; i < used; ++i) {
        RRaster& band = *m_bands[i];
        m_cutSubRows += std::exchange(band.m_cutSubRows, 0);
        m_edgesNotStarted += std::exchange(band.m_edgesNotStarted, 0);
        m_repeatedRows += std::exchange(band.m_repeatedRows, 0);
        m_accumulatedRows += std::exchange(band.m_accumulatedRows, 0);
        band.m_clearPending = false;
        band.m_runPool->trim();
        band.m_edgePool->trim();
        band.m_tempAlloc->endPass();
    }
}

void RRaster::flush()
{
    IGPUCompositing* compositor = m_canvas ? m_canvas->compositingInterface() : nullptr;
    if (!m_hasEdges || !compositor)
        return;
    if (!m_nothingToPaint) {
        m_canvasHasContent = false;
        const int32_t sh = log2Factor(m_antiAlias);
        SRECT area = paintArea();
        SRECT rect{area.xmin >> sh, area.xmax >> sh, area.ymin >> sh, area.ymax >> sh};
        if (rect.xmax > rect.xmin && rect.ymax > rect.ymin) {
            // A failed lock skips the painting; the compositor still gets the rectangle.
            if (m_canvas->lock(&rect)) {
                m_pixels = m_canvas->getPixels();
                m_rowBytes = m_canvas->getRowBytes();
                paint();
                m_canvas->unlock(false);
            }
            compositor->handOverRect(rect);
        }
    }
    resetBuckets();
    m_canvasHasContent = true;
}

void RRaster::beginPaint()
{
    if (m_clearColour && m_paintCount == 0 && m_canvas && m_pixels && m_writeSpan) {
        RPixel clear = expandArgbPixel(m_clearColour);
        std::vector<RPixel> row(size_t(std::max(0, m_pixelClip.xmax - m_pixelClip.xmin)), clear);
        for (int32_t y = m_pixelClip.ymin; y < m_pixelClip.ymax && !row.empty(); ++y) {
            selectRow(this, y);
            m_writeSpan(this, m_pixelClip.xmin, m_pixelClip.xmax, row.data(), false);
        }
    }
    ++m_paintCount;
    if (m_clearPending && !(m_hasEdges && !m_nothingToPaint))
        settleClear();
    if (m_hasEdges) {
        if (!m_nothingToPaint)
            paint();
        resetBuckets();
        m_canvasHasContent = true;
    }
}

bool RRaster::shouldSplit(int32_t widthPixels, int32_t h, int32_t s, int32_t processors)
{
    return h >= 8 * processors && int64_t(widthPixels) * (h / s) > 5000;
}

int32_t RRaster::bandHeight(int32_t h, int32_t s, int32_t workers)
{
    return s * (h / (s * (workers + 1)));
}

int32_t RRaster::maxBandWorkers()
{
    return std::min(kMaxBandWorkers, lookupTables().workerSlotCount);
}

// A canvas of H rows painted at factor s is H * s sub-rows high, and the split asks for
// at least 8 sub-rows per processor: what splits at factor 1 splits at every factor.
int32_t RRaster::wholeCanvasBandWorkers(int32_t widthPixels, int32_t heightPixels)
{
    return shouldSplit(widthPixels, heightPixels, 1, platform::cpuCount()) ? maxBandWorkers() : 0;
}

void RRaster::copyForBand(const RRaster& main)
{
    m_antiAlias = main.m_antiAlias;
    m_dither = main.m_dither;
    m_layer = main.m_layer;
    m_canvasHasContent = main.m_canvasHasContent;
    m_hasEdges = main.m_hasEdges;
    m_nothingToPaint = main.m_nothingToPaint;
    m_backdrop = main.m_backdrop;
    m_canvas = main.m_canvas;
    m_pixelClip = main.m_pixelClip;
    m_gridClip = main.m_gridClip;
    m_bucketRows = main.m_bucketRows;
    m_bucketCapacity = main.m_bucketCapacity;
    m_lineCount = main.m_lineCount;
    m_ymin = main.m_ymin;
    m_ymax = main.m_ymax;
    m_xmin = main.m_xmin;
    m_xmax = main.m_xmax;
    m_swfVersion = main.m_swfVersion;
    m_depthLimit = main.m_depthLimit;
    m_floatMatrices = main.m_floatMatrices;
    m_bottomUp = main.m_bottomUp;
    m_hasGroups = main.m_hasGroups;
    m_pixels = main.m_pixels;
    m_rowBytes = main.m_rowBytes;
    m_format = main.m_format;
    m_height = main.m_height;
    m_xOrigin = main.m_xOrigin;
    m_writeSpan = main.m_writeSpan;
    m_readSpan = main.m_readSpan;
    m_clearPending = main.m_clearPending;
    m_clearWord = main.m_clearWord;
    m_clearingRows = false;
    m_stackHead = m_stackTail = nullptr;
    m_active = nullptr;
    m_runs = m_runCursor = nullptr;
    std::fill_n(m_classCount, 3, 0);
    m_varyingEdges = m_backgroundEdges = m_translucentEdges = 0;
    m_backgroundSources = main.m_backgroundSources;
    m_alignShift = 0;
    m_repeatAlignedRows = main.m_repeatAlignedRows;
    m_accumulateRows = main.m_accumulateRows;
}

// ---- Shape intake ------------------------------------------------------------------------

void RRaster::addShape(REdge* edges, RColor* colours, RColor* clip, GroupStack* groups)
{
    if (m_canvas && m_canvas->compositingInterface())
        return;
    bool transparent = true;
    for (RColor* colour = colours; colour && transparent; colour = colour->m_shapeLink)
        transparent = colour->m_kind == RColor::kSolid && colour->m_colour.a == 0;
    if (transparent)
        return;
    addEdges(edges, false);
    if (groups && groups->count <= 0)
        groups = nullptr;
    if (groups)
        groups->levels[groups->count - 1].groupId = m_layer >> 16;
    for (RColor* colour = colours; colour; colour = colour->m_shapeLink) {
        // Every colour of a later shape orders above every colour of an earlier one.
        colour->m_order = (colour->m_order & 0xffff) | m_layer;
        colour->m_insertionHint = nullptr;
        colour->m_clipParent = clip;
        if (colour->m_kind == RColor::kGlyphCoverage)
            m_hasGroups = true;
        RDensityInfo* glyphs = colour->densityInfo();
        if (glyphs && !(colour->m_flags & RColor::kPrepared) && glyphs->m_index) {
            glyphs->makeImages();
            // The glyph painter walks the glyphs by their top row.
            sortPairs(glyphs->m_index, glyphs->m_glyphCount);
        }
        if (groups) {
            m_hasGroups = true;
            if (groups->levels[groups->count - 1].blendMode != kBlendNormal && groups->count < kMaxGroupLevels) {
                GroupLevel& level = groups->levels[groups->count++];
                level = GroupLevel{};
                level.groupId = m_layer >> 16;
                level.blendMode = kBlendNormal;
            }
        }
        // A record left from an earlier pass goes; the groups of this one replace it.
        colour->setGroupLevels(*this, groups ? groups->levels : nullptr, groups ? groups->count : 0);
        // Solid colours take this canvas's pixels every time; others keep what an
        // earlier preparation made.
        if (colour->m_kind == RColor::kSolid || colour->m_kind == RColor::kClip)
            colour->m_flags = uint8_t(colour->m_flags & ~RColor::kPrepared);
        colour->prepare();
        colour->m_flags |= RColor::kPrepared;
        if (colour->m_kind == RColor::kClip)
            colour->m_paintSpan = paintNothing;
        else if (colour->m_kind == RColor::kGradient && colour->m_groupRecord)
            colour->m_buildSpan = gradientBuildJoin;
        colour->dropThreadCopies(false);
    }
    if (reinterpret_cast<uintptr_t>(clip) > kClipChainEnd)
        clip->dropThreadCopies(true);
    m_layer += 65536;
}

void RRaster::openLayer(uint16_t* layerId)
{
    *layerId = uint16_t(m_layer >> 16);
    m_layer += 65536;
}

void RRaster::nextLayer(LayerList* list)
{
    if (list)
        list->numbers[list->position] = uint16_t(m_layer >> 16);
    m_layer += 65536;
}

void RRaster::releaseBackgroundCache()
{
    m_background->releaseCache();
}

namespace {

int32_t fromGrid(int32_t v, int32_t s)
{
    return s == 2 ? v >> 1 : s == 4 ? v >> 2 : v;
}

} // namespace

void RRaster::pointToGrid(SPOINT* point) const
{
    point->x *= m_antiAlias;
    point->y *= m_antiAlias;
}

void RRaster::pointFromGrid(SPOINT* point) const
{
    point->x = fromGrid(point->x, m_antiAlias);
    point->y = fromGrid(point->y, m_antiAlias);
}

void RRaster::rectFromGrid(SRECT* rect) const
{
    rect->xmin = fromGrid(rect->xmin, m_antiAlias);
    rect->xmax = fromGrid(rect->xmax, m_antiAlias);
    rect->ymin = fromGrid(rect->ymin, m_antiAlias);
    rect->ymax = fromGrid(rect->ymax, m_antiAlias);
}

void RRaster::matrixToGrid(const MATRIX& in, MATRIX* out) const
{
    *out = in;
    if (m_antiAlias == 1)
        return;
    MATRIX first = in;
    MATRIX scale;
    if (m_floatMatrices)
        matrixSetScaleFloat(1.0f / float(m_antiAlias), 1.0f / float(m_antiAlias), &scale);
    else
        matrixSetScaleFixed(65536 / m_antiAlias, 65536 / m_antiAlias, &scale);
    matrixConcat(&first, &scale, out);
}

void rectToGrid(SRECT* rect, int32_t factor)
{
    rect->xmin *= factor;
    rect->xmax *= factor;
    rect->ymin *= factor;
    rect->ymax *= factor;
}

void sortPairs(DensityIndexEntry* pairs, int32_t count)
{
    while (count > 1) {
        const uint16_t pivot = pairs[count / 2].key;
        int32_t i = 0;
        int32_t j = count - 1;
        while (i <= j) {
            while (pairs[i].key < pivot)
                ++i;
            while (pairs[j].key > pivot)
                --j;
            if (i <= j)
                std::swap(pairs[i++], pairs[j--]);
        }
        // The smaller side recursively, the larger one in the loop: the depth stays logarithmic.
        if (j + 1 < count - i) {
            sortPairs(pairs, j + 1);
            pairs += i;
            count -= i;
        } else {
            sortPairs(pairs + i, count - i);
            count = j + 1;
        }
    }
}

void appendRectCorners(const SRECT& rect, std::vector<SPOINT>* points)
{
    points->push_back(SPOINT{rect.xmin, rect.ymin});
    points->push_back(SPOINT{rect.xmax, rect.ymin});
    points->push_back(SPOINT{rect.xmin, rect.ymax});
    points->push_back(SPOINT{rect.xmax, rect.ymax});
}

CachedBounds& cachedBounds(std::unique_ptr<CachedBounds>* slot)
{
    if (!*slot) {
        *slot = std::make_unique<CachedBounds>();
        rectSetEmpty(&(*slot)->bounds[0]);
        rectSetEmpty(&(*slot)->bounds[1]);
    }
    return **slot;
}

void RRaster::setBackground(uint8_t blue, uint8_t green, uint8_t red)
{
    m_canvasHasContent = false;
    RColor* background = m_background.get();
    background->setSolid(0xff000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue, nullptr);
    background->m_order = 0;
    background->m_shapeLink = nullptr;
    const SRECT& g = m_gridClip;
    const int32_t xs[2] = {g.xmin, g.xmax};
    for (int i = 0; i < 2; ++i) {
        REdge& edge = m_sentinels[i];
        edge.x0 = edge.x1 = edge.x2 = int16_t(xs[i]);
        edge.y0 = int16_t(g.ymin);
        edge.y2 = int16_t(g.ymax);
        edge.y1 = int16_t((g.ymin + g.ymax) / 2);
        edge.isLine = 1;
        edge.kind = 1;
        edge.colour0 = background;
    }
    addShape(&m_sentinels[0], background, nullptr);
}

} // namespace render
