#include "render/software/EdgeBuilder.h"

#include "render/software/RColor.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace render {

namespace {

// Curves longer than this on an axis are halved: the loop's forward differences stay
// precise over at most 256 sub-rows.
constexpr int64_t kCurveSpan = 256;
// Lines are halved beyond this, so that every difference fits 16 bits.
constexpr int64_t kLineSpan = 32768;
// A control point this close outside the anchors' rows is moved onto them instead of
// splitting the curve at an extremum of no visible size.
constexpr int64_t kFlattenSlack = 2;
// The 16-bit range the loop clips to: a little inside int16, so that x plus the
// sub-pixel rounding of the loop cannot wrap.
constexpr int32_t kGridMin = -32640;
constexpr int32_t kGridMax = 32639;
constexpr int32_t kClampSplitDepth = 15;

bool fits16(int32_t v)
{
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

bool wantsBounds(const RColor* colour)
{
    return colour && (colour->m_kind == RColor::kBitmap || colour->m_kind == RColor::kGradient);
}

// The 16.16 parameter of a curve's vertical extremum, (y0 - cy) / (y0 + y1 - 2 cy),
// taken with one bit more and halved with the shifted-out bit added.
int32_t extremumParameter(int64_t y0, int64_t cy, int64_t y1)
{
    const int64_t denominator = y0 + y1 - 2 * cy;
    const int64_t numerator = y0 - cy;
    if (denominator == 0)
        return numerator >= 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    const int64_t q = numerator * (int64_t(1) << 17) / denominator;
    const int64_t t = (q >> 1) + (q & 1);
    return static_cast<int32_t>(std::clamp<int64_t>(t, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

void reversePieces(CURVE* first, CURVE* second)
{
    curveReverse(first);
    curveReverse(second);
    std::swap(*first, *second);
}

} // namespace

bool curveNearlyStraight(const CURVE& c)
{
    const int64_t b = std::llabs(((int64_t(c.anchor1.x) + c.anchor2.x) >> 1) - c.control.x);
    const int64_t v = std::llabs(((int64_t(c.anchor1.y) + c.anchor2.y) >> 1) - c.control.y);
    return b + v - (std::min(b, v) >> 1) <= 1;
}

void EdgeBuilder::init(int32_t swfVersion, EdgeAllocator* edgeAllocator, const EdgeTargetSettings* edgeTarget,
                       REdge** edgeListHead)
{
    level = swfVersion;
    mode = 0;
    matrix = MATRIX();
    hasMatrix = false;
    allocator = edgeAllocator;
    target = edgeTarget;
    colour0 = nullptr;
    colour1 = nullptr;
    fillRule = 0;
    edgeWord = 0;
    edgeList = edgeListHead;
    depth = 0;
    widthCopy = 0;
}

void EdgeBuilder::setMatrix(const MATRIX& m)
{
    matrix = m;
    hasMatrix = true;
}

void EdgeBuilder::setFill(RColor* fill0, RColor* fill1, uint8_t rule)
{
    colour0 = fill0;
    colour1 = fill1;
    fillRule = rule;
}

void EdgeBuilder::addCurve(const CURVE& curve)
{
    if (curve.anchor2.y < curve.anchor1.y) {
        CURVE reversed;
        curveReversedCopy(curve, &reversed);
        addOriented(reversed, true);
    } else {
        addOriented(curve, false);
    }
}

void EdgeBuilder::addParts(const CURVE& first, const CURVE& second, bool reversed, bool deeper)
{
    CURVE a = first;
    CURVE b = second;
    // The pieces go back into their drawing order, so that each is oriented (and its
    // direction found) afresh.
    if (reversed)
        reversePieces(&a, &b);
    if (deeper && ++depth > kMaxDepth) {
        --depth;
        return;
    }
    addCurve(a);
    addCurve(b);
    if (deeper)
        --depth;
}

void EdgeBuilder::addOriented(const CURVE& oriented, bool reversed)
{
    CURVE c = oriented;
    const int64_t y0 = c.anchor1.y;
    const int64_t y1 = c.anchor2.y;
    const bool whole = passThrough();
    if (!c.isLine) {
        const int64_t cy = c.control.y;
        if (cy < y0 || cy > y1) {
            if (cy < y0 && y0 - cy <= kFlattenSlack) {
                c.control.y = c.anchor1.y;
            } else if (cy > y1 && cy - y1 <= kFlattenSlack) {
                c.control.y = c.anchor2.y;
            } else {
                CURVE first;
                CURVE second;
                curveSplitAt(c, extremumParameter(y0, cy, y1), &first, &second);
                addParts(first, second, reversed, true);
                return;
            }
        }
        const bool wide = level > 7 && std::llabs(int64_t(c.anchor2.x) - c.anchor1.x) > kCurveSpan;
        if (!whole && (y1 - y0 > kCurveSpan || wide)) {
            CURVE first;
            CURVE second;
            curveSplitHalf(c, &first, &second);
            addParts(first, second, reversed, true);
            return;
        }
    } else if (!whole && (y1 - y0 > kLineSpan || std::llabs(int64_t(c.anchor2.x) - c.anchor1.x) > kLineSpan)) {
        CURVE first;
        CURVE second;
        curveSplitHalf(c, &first, &second);
        addParts(first, second, reversed, true);
        return;
    }
    if (c.anchor1.y == c.anchor2.y)
        return;
    if (mode & (kSecondBounds | kFillBounds | kAllFillBounds))
        gatherBounds(c);
    if (mode & kBoundsOnly)
        return;
    if (!fitSixteenBits(&c, reversed))
        return;
    emit(c, reversed);
}

void EdgeBuilder::gatherBounds(const CURVE& c)
{
    SPOINT points[3] = {c.anchor1, c.control, c.anchor2};
    SRECT box;
    rectSetEmpty(&box);
    for (SPOINT& p : points) {
        if (hasMatrix)
            matrixTransformPoint(matrix, SPOINT(p), &p);
        rectUnionPoint(p, &box);
    }
    RColor* const colours[2] = {colour0, colour1};
    for (RColor* colour : colours) {
        if (!colour)
            continue;
        if (mode & kFillBounds) {
            if (wantsBounds(colour))
                rectUnion(colour->m_bounds[RColor::kFillBounds], box, &colour->m_bounds[RColor::kFillBounds]);
        } else if (mode & kAllFillBounds) {
            rectUnion(colour->m_bounds[RColor::kFillBounds], box, &colour->m_bounds[RColor::kFillBounds]);
        }
        if ((mode & kSecondBounds) && wantsBounds(colour))
            rectUnion(colour->m_bounds[RColor::kSecondBounds], box, &colour->m_bounds[RColor::kSecondBounds]);
    }
}

bool EdgeBuilder::fitSixteenBits(CURVE* c, bool reversed)
{
    const bool fits = fits16(c->anchor1.x) && fits16(c->anchor1.y) && fits16(c->control.x) && fits16(c->control.y)
        && fits16(c->anchor2.x) && fits16(c->anchor2.y);
    if (fits)
        return true;
    SRECT box;
    curveControlBounds(&box, *c);
    if (box.ymax < kGridMin || box.ymin > kGridMax)
        return false;
    if (box.xmax < kGridMin || box.xmin > kGridMax) {
        // Wholly beside the grid: only its rows matter, as a vertical line at the side.
        const int32_t x = box.xmax < kGridMin ? kGridMin : kGridMax;
        const int32_t top = std::max(c->anchor1.y, kGridMin);
        const int32_t bottom = std::min(c->anchor2.y, kGridMax);
        *c = CURVE{{x, top}, {x, static_cast<int32_t>((int64_t(top) + bottom) / 2)}, {x, bottom}, 1};
        return top < bottom;
    }
    if (depth <= kClampSplitDepth) {
        CURVE first;
        CURVE second;
        curveSplitHalf(*c, &first, &second);
        addParts(first, second, reversed, false);
    }
    return false;
}

void EdgeBuilder::emit(const CURVE& c, bool reversed)
{
    if (!allocator)
        return;
    REdge* edge = allocator->allocEdge();
    if (!edge)
        return;
    edge->x0 = static_cast<int16_t>(c.anchor1.x);
    edge->y0 = static_cast<int16_t>(c.anchor1.y);
    edge->x1 = static_cast<int16_t>(c.control.x);
    edge->y1 = static_cast<int16_t>(c.control.y);
    edge->x2 = static_cast<int16_t>(c.anchor2.x);
    edge->y2 = static_cast<int16_t>(c.anchor2.y);
    edge->isLine = c.isLine || curveNearlyStraight(c) ? 1 : 0;
    edge->kind = fillRule;
    edge->direction = reversed ? -1 : 1;
    edge->word = static_cast<uint16_t>(edgeWord);
    edge->colour0 = colour0;
    edge->colour1 = colour1;
    edge->next = *edgeList;
    *edgeList = edge;
}

// ---- EdgePool -----------------------------------------------------------------------

struct EdgePool::Block {
    static constexpr size_t kEdges = 256;
    Block* next = nullptr;
    REdge edges[kEdges];
};

EdgePool::~EdgePool()
{
    while (m_blocks) {
        Block* next = m_blocks->next;
        delete m_blocks;
        m_blocks = next;
    }
}

REdge* EdgePool::allocEdge()
{
    if (m_inUse >= m_limit)
        return nullptr;
    if (!m_free) {
        auto* block = new Block;
        block->next = m_blocks;
        m_blocks = block;
        for (REdge& edge : block->edges) {
            edge.next = m_free;
            m_free = &edge;
        }
    }
    REdge* edge = m_free;
    m_free = edge->next;
    *edge = REdge{};
    ++m_inUse;
    return edge;
}

void EdgePool::freeEdge(REdge* edge)
{
    edge->next = m_free;
    m_free = edge;
    --m_inUse;
}

void EdgePool::clear()
{
    m_free = nullptr;
    for (Block* block = m_blocks; block; block = block->next)
        for (REdge& edge : block->edges) {
            edge.next = m_free;
            m_free = &edge;
        }
    m_inUse = 0;
}

} // namespace render
