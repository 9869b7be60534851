#include "render/software/Stroker.h"

#include "render/software/FixedTrig.h"
#include "render/software/RColor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace render {

namespace {

constexpr int32_t kDegree = 0x10000;
// The tight-curve split stops this deep: offsetting a tighter piece is no better.
constexpr int32_t kTightDepth = 5;
// Thin curves are halved until their bulge is below this.
constexpr int32_t kThinFlatness = 3;
// Arcs whose ends are this close are drawn as a straight edge.
constexpr int32_t kShortArc = 4;

SPOINT add(const SPOINT& p, const SPOINT& v)
{
    return {wrapAdd(p.x, v.x), wrapAdd(p.y, v.y)};
}
SPOINT sub(const SPOINT& p, const SPOINT& v)
{
    return {wrapSub(p.x, v.x), wrapSub(p.y, v.y)};
}
bool same(const SPOINT& p, const SPOINT& q)
{
    return p.x == q.x && p.y == q.y;
}
int32_t sign(int64_t v)
{
    return (v > 0) - (v < 0);
}

// The pixel grid at sample factor 4 or 2: a pixel is `f` units.
int32_t pixelCentre(int32_t v, int32_t f)
{
    return (v & ~(f - 1)) | (f >> 1);
}
int32_t pixelEdge(int32_t v, int32_t f)
{
    return wrapAdd(v, f >> 1) & ~(f - 1);
}

void snapPoint(SPOINT* p, int32_t f, bool centre)
{
    p->x = centre ? pixelCentre(p->x, f) : pixelEdge(p->x, f);
    p->y = centre ? pixelCentre(p->y, f) : pixelEdge(p->y, f);
}

// A line's control point follows its anchors.
void refreshLine(CURVE* c)
{
    if (c->isLine)
        curveSetLine(c, c->anchor1, c->anchor2);
}

// Moves a segment onto the pixel grid so that hinted lines, and unhinted straight lines
// one to three pixels wide, cover whole pixels rather than smearing over two.
void snapSegment(const SStroker& s, CURVE* c)
{
    const int32_t f = s.sampleFactor;
    if (f != 4 && f != 2)
        return;
    if (s.hinted()) {
        const bool centre = (s.width & f) != 0;
        snapPoint(&c->anchor1, f, centre);
        snapPoint(&c->control, f, centre);
        snapPoint(&c->anchor2, f, centre);
        refreshLine(c);
        return;
    }
    if (!c->isLine)
        return;
    const int32_t longer = 3 * f;
    const bool toCentre = f == 4 ? (s.width == 4 || s.width == 12) : (s.width == 2 || s.width == 6);
    const bool toEdge = s.width == 2 * f;
    if (!toCentre && !toEdge)
        return;
    const auto place = [&](int32_t v) { return toCentre ? pixelCentre(v, f) : pixelEdge(v, f); };
    if (c->anchor1.x == c->anchor2.x && std::llabs(int64_t(c->anchor2.y) - c->anchor1.y) > longer) {
        c->anchor1.x = c->anchor2.x = place(c->anchor1.x);
        refreshLine(c);
    } else if (c->anchor1.y == c->anchor2.y && std::llabs(int64_t(c->anchor2.x) - c->anchor1.x) > longer) {
        c->anchor1.y = c->anchor2.y = place(c->anchor1.y);
        refreshLine(c);
    }
}

void addReversed(SStroker* s, const CURVE& c)
{
    CURVE reversed;
    curveReversedCopy(c, &reversed);
    s->addCurve(reversed);
}

CURVE lineCurve(const SPOINT& p, const SPOINT& q)
{
    CURVE c;
    curveSetLine(&c, p, q);
    return c;
}

// The dot of a path that was one point, as two halves drawn by the two caps.
void strokeDot(SStroker* s)
{
    SPOINT pen = s->penPoint;
    if (s->hinted() && s->sampleFactor > 1)
        snapPoint(&pen, s->sampleFactor, (s->width & s->sampleFactor) != 0);
    const int32_t h = s->width / 2;
    const SPOINT top{pen.x, wrapSub(pen.y, h)};
    const SPOINT bottom{pen.x, wrapAdd(pen.y, s->width - h)};
    const int32_t leftX = wrapSub(pen.x, h);
    const int32_t rightX = wrapAdd(pen.x, s->width - h);
    if (s->thin()) {
        if (s->endCap() == SStroker::kCapFlat)
            return;
        strokeAddLine(s, {leftX, top.y}, {leftX, bottom.y});
        strokeAddLine(s, {rightX, bottom.y}, {rightX, top.y});
        return;
    }
    if (s->startCap() == SStroker::kCapRound)
        strokeRoundArc(s, top, bottom, pen);
    else if (s->startCap() == SStroker::kCapSquare)
        strokeAddLine(s, {leftX, top.y}, {leftX, bottom.y});
    if (s->endCap() == SStroker::kCapRound)
        strokeRoundArc(s, bottom, top, pen);
    else if (s->endCap() == SStroker::kCapSquare)
        strokeAddLine(s, {rightX, bottom.y}, {rightX, top.y});
}

void strokeCap(SStroker* s, uint16_t cap, const SPOINT& p, const SPOINT& q, const SPOINT& centre)
{
    switch (cap) {
    case SStroker::kCapRound:
        strokeRoundArc(s, p, q, centre);
        break;
    case SStroker::kCapFlat:
        strokeAddLine(s, p, q);
        break;
    case SStroker::kCapSquare:
        strokeSquareCap(s, p, q);
        break;
    default:
        break;
    }
}

// Whether a thin curve may be offset as it is: both arms step the same way on both axes
// and lean towards the same axis.
bool thinCurveSimple(const CURVE& c)
{
    const SPOINT arm1 = sub(c.control, c.anchor1);
    const SPOINT arm2 = sub(c.anchor2, c.control);
    const bool yMajor1 = std::llabs(int64_t(arm1.y)) > std::llabs(int64_t(arm1.x));
    const bool yMajor2 = std::llabs(int64_t(arm2.y)) > std::llabs(int64_t(arm2.x));
    const auto opposite = [](int32_t a, int32_t b) { return a != 0 && sign(a) * sign(b) < 0; };
    return yMajor1 == yMajor2 && !opposite(arm1.y, arm2.y) && !opposite(arm1.x, arm2.x);
}

void thinOffset(SStroker* s, const CURVE& c)
{
    const int64_t dx = int64_t(c.anchor1.x) - c.anchor2.x;
    const int64_t dy = int64_t(c.anchor2.y) - c.anchor1.y;
    const bool shiftY = std::llabs(dy) <= std::llabs(dx);
    const int32_t sg = shiftY ? sign(dx) : sign(dy);
    int32_t shift1 = 0;
    int32_t shift2 = 0;
    switch (s->width) {
    case 2:
        shift1 = sg;
        shift2 = -sg;
        break;
    case 3:
        shift1 = sg;
        shift2 = -2 * sg;
        break;
    default:
        // One unit wide: one copy stays on the line, the other moves to the side that
        // keeps the band's orientation.
        shift1 = sg > 0 ? 1 : 0;
        shift2 = sg < 0 ? 1 : 0;
        break;
    }
    const auto moved = [&](int32_t by) {
        const SPOINT v = shiftY ? SPOINT{0, by} : SPOINT{by, 0};
        return CURVE{add(c.anchor1, v), add(c.control, v), add(c.anchor2, v), c.isLine};
    };
    const CURVE copy1 = moved(shift1);
    const CURVE copy2 = moved(shift2);
    addReversed(s, copy1);
    s->addCurve(copy2);
    if (s->started) {
        strokeAddLine(s, copy1.anchor1, s->lastLeft);
        strokeAddLine(s, s->lastRight, copy2.anchor1);
    } else {
        s->firstLeft = copy1.anchor1;
        s->firstCentre = c.anchor1;
        s->firstRight = copy2.anchor1;
        s->started = true;
    }
    s->lastLeft = copy1.anchor2;
    s->lastCentre = c.anchor2;
    s->lastRight = copy2.anchor2;
}

// The normal of direction (from -> to) turned left, scaled to `length`.
SPOINT leftNormal(const SPOINT& from, const SPOINT& to, int32_t length)
{
    SPOINT n{wrapSub(to.y, from.y), wrapSub(from.x, to.x)};
    pointNormalize(&n, length);
    return n;
}

struct FloatVec {
    float x;
    float y;
};

} // namespace

bool SStroker::passesThrough() const
{
    return flags == 0 && passThrough() && colour0 && colour0->m_kind == RColor::kSolid;
}

void strokerInit(SStroker* s, int32_t swfVersion, EdgeAllocator* allocator, const EdgeTargetSettings* target,
                 REdge** edgeList, uint16_t flags, uint16_t mitreLimit)
{
    s->init(swfVersion, allocator, target, edgeList);
    s->flags = flags;
    s->mitreLimit = mitreLimit;
    s->sampleFactor = target ? std::max(target->sampleFactor, 1) : 1;
    s->mode = EdgeBuilder::kSecondBounds;
    s->started = false;
    s->penPoint = {SStroker::kNoPoint, SStroker::kNoPoint};
}

void strokerBeginPath(SStroker* s, int32_t width, RColor* fill)
{
    int32_t c = std::max(width, s->sampleFactor);
    // The band's two sides and its joins overlap: they fill by winding.
    s->setFill(fill, nullptr, 2);
    if (s->passesThrough()) {
        s->widthCopy = c;
        s->width = c;
        return;
    }
    s->started = false;
    s->penPoint = {SStroker::kNoPoint, SStroker::kNoPoint};
    if (s->hinted() && s->sampleFactor == 4 && (c & 3) != 0)
        c = std::max(c & ~3, 4);
    else if (s->hinted() && s->sampleFactor == 2 && (c & 1) != 0)
        c = std::max(c & ~1, 2);
    s->width = c;
    s->wide = c > 3;
}

void strokerAddSegment(SStroker* s, const CURVE& segment)
{
    if (s->passesThrough()) {
        s->addCurve(segment);
        return;
    }
    if (same(segment.anchor1, segment.control) && same(segment.control, segment.anchor2)) {
        // A point draws nothing itself, but a path of nothing else ends as a dot there.
        if (s->penPoint.x == SStroker::kNoPoint && s->penPoint.y == SStroker::kNoPoint)
            s->penPoint = segment.anchor2;
        return;
    }
    if (s->thin()) {
        if (segment.isLine)
            strokeThinLine(s, segment);
        else
            strokeThinCurve(s, segment);
    } else {
        CURVE snapped = segment;
        snapSegment(*s, &snapped);
        strokeSegment(s, snapped);
    }
    s->penPoint = segment.anchor2;
}

void strokeAddLine(SStroker* s, const SPOINT& p, const SPOINT& q)
{
    s->addCurve(lineCurve(p, q));
}

void strokeSegment(SStroker* s, const CURVE& c)
{
    if (curveIsTight(c) && s->depth < kTightDepth) {
        CURVE first;
        CURVE second;
        curveSplitHalf(c, &first, &second);
        ++s->depth;
        strokeSegment(s, first);
        strokeSegment(s, second);
        --s->depth;
        return;
    }
    const int32_t h = s->width / 2;
    const SPOINT na = same(c.control, c.anchor1) ? leftNormal(c.anchor1, c.anchor2, h)
                                                 : leftNormal(c.anchor1, c.control, h);
    SPOINT nb = na;
    if (!c.isLine)
        nb = same(c.control, c.anchor2) ? leftNormal(c.anchor1, c.anchor2, h) : leftNormal(c.control, c.anchor2, h);
    const SPOINT leftStart = add(c.anchor1, na);
    const SPOINT leftEnd = add(c.anchor2, nb);
    const SPOINT rightStart = sub(c.anchor1, na);
    const SPOINT rightEnd = sub(c.anchor2, nb);
    if (c.isLine) {
        s->leftCurve = lineCurve(leftStart, leftEnd);
        s->rightCurve = lineCurve(rightStart, rightEnd);
        strokeAddLine(s, leftEnd, leftStart);
        strokeAddLine(s, rightStart, rightEnd);
    } else {
        curveRebuildOnChord(&s->leftCurve, c, leftStart, leftEnd);
        curveRebuildOnChord(&s->rightCurve, c, rightStart, rightEnd);
        addReversed(s, s->leftCurve);
        s->addCurve(s->rightCurve);
    }
    if (s->started) {
        const bool continuing = same(c.anchor1, s->lastCentre);
        const uint16_t join = s->joinStyle();
        if (join == SStroker::kJoinBevel && continuing) {
            strokeAddLine(s, leftStart, s->lastLeft);
            strokeAddLine(s, s->lastRight, rightStart);
        } else if (join == SStroker::kJoinMitre && continuing) {
            strokeMitreJoin(s, s->prevLeftCurve, s->leftCurve, s->lastCentre, true);
            strokeMitreJoin(s, s->prevRightCurve, s->rightCurve, s->lastCentre, false);
        } else if (join != SStroker::kJoinNone) {
            strokeRoundArc(s, leftStart, s->lastLeft, s->lastCentre);
            strokeRoundArc(s, s->lastRight, rightStart, s->lastCentre);
        }
    } else {
        s->firstLeft = leftStart;
        s->firstCentre = c.anchor1;
        s->firstRight = rightStart;
        s->started = true;
        s->firstLeftCurve = s->leftCurve;
        s->firstRightCurve = s->rightCurve;
    }
    s->prevLeftCurve = s->leftCurve;
    s->prevRightCurve = s->rightCurve;
    s->lastLeft = leftEnd;
    s->lastCentre = c.anchor2;
    s->lastRight = rightEnd;
}

void strokeThinLine(SStroker* s, const CURVE& c)
{
    thinOffset(s, c);
}

void strokeThinCurve(SStroker* s, const CURVE& c)
{
    if (curveFlatness(c) >= kThinFlatness && !thinCurveSimple(c)) {
        CURVE first;
        CURVE second;
        curveSplitHalf(c, &first, &second);
        strokeThinCurve(s, first);
        strokeThinCurve(s, second);
        return;
    }
    thinOffset(s, c);
}

void strokeRoundArc(SStroker* s, const SPOINT& p, const SPOINT& q, const SPOINT& centre)
{
    if (pointApproxDistance(p, q) <= kShortArc) {
        strokeAddLine(s, p, q);
        return;
    }
    int64_t a = pointAngle(p, centre);
    const int64_t b = pointAngle(q, centre);
    while (a < b)
        a += 360 * int64_t(kDegree);
    const int64_t sweep = a - b;
    if (static_cast<uint32_t>(sweep - (kDegree + 1)) >= 0xb30000u) {
        strokeAddLine(s, p, q);
        return;
    }
    const int64_t n = std::max<int64_t>((sweep + 44 * int64_t(kDegree)) / (45 * int64_t(kDegree)), 1);
    const int64_t step = (b - a) / n;
    const int64_t half = step >> 1;
    const int32_t cosine = fixedCos(static_cast<int32_t>(half), 16, 16);
    const int32_t radius = cosine == 0 ? INT32_MAX : fixedDiv(s->width / 2, cosine);
    SPOINT controls[5];
    for (int64_t i = 0; i < n; ++i)
        pointOnCircle(&controls[i], radius, static_cast<int32_t>(a + half + i * step), centre);
    SPOINT start = p;
    for (int64_t i = 0; i < n; ++i) {
        const SPOINT end = i + 1 == n ? q
                                      : SPOINT{static_cast<int32_t>((int64_t(controls[i].x) + controls[i + 1].x) >> 1),
                                               static_cast<int32_t>((int64_t(controls[i].y) + controls[i + 1].y) >> 1)};
        CURVE arc;
        curveSet(&arc, start, controls[i], end);
        s->addCurve(arc);
        start = end;
    }
}

void strokeSquareCap(SStroker* s, const SPOINT& p, const SPOINT& q)
{
    const int32_t e = static_cast<int32_t>((int64_t(q.y) - p.y) / 2);
    const int32_t f = static_cast<int32_t>((int64_t(q.x) - p.x) / 2);
    const SPOINT p1{wrapSub(p.x, e), wrapAdd(p.y, f)};
    const SPOINT p2{wrapSub(q.x, e), wrapAdd(q.y, f)};
    strokeAddLine(s, p, p1);
    strokeAddLine(s, p1, p2);
    strokeAddLine(s, p2, q);
}

void strokeMitreJoin(SStroker* s, const CURVE& previous, const CURVE& next, const SPOINT& centre, bool left)
{
    const SPOINT& aEnd = previous.anchor2;
    const SPOINT& bStart = next.anchor1;
    // The path runs forward on the right side and backward on the left.
    const auto polyline = [&](const SPOINT* points, int32_t count) {
        if (left) {
            for (int32_t i = count - 1; i > 0; --i)
                strokeAddLine(s, points[i], points[i - 1]);
        } else {
            for (int32_t i = 0; i + 1 < count; ++i)
                strokeAddLine(s, points[i], points[i + 1]);
        }
    };
    const auto bevel = [&] {
        const SPOINT points[2] = {aEnd, bStart};
        polyline(points, 2);
    };
    CURVE pieceA = previous;
    CURVE pieceB = next;
    if (!previous.isLine) {
        CURVE unused;
        curveSplitAt(previous, 0xf000, &unused, &pieceA);
    }
    if (!next.isLine) {
        CURVE unused;
        curveSplitAt(next, 0x1000, &pieceB, &unused);
    }
    const FloatVec p{float(pieceA.anchor1.x), float(pieceA.anchor1.y)};
    const FloatVec d1{float(pieceA.anchor2.x) - p.x, float(pieceA.anchor2.y) - p.y};
    const FloatVec q{float(pieceB.anchor1.x), float(pieceB.anchor1.y)};
    const FloatVec d2{float(pieceB.anchor2.x) - q.x, float(pieceB.anchor2.y) - q.y};
    const float det = d1.x * d2.y - d1.y * d2.x;
    if (det == 0) {
        bevel();
        return;
    }
    const float u = (d2.x * (p.y - q.y) - (p.x - q.x) * d2.y) / det;
    const float v = (d1.x * (p.y - q.y) - (p.x - q.x) * d1.y) / det;
    if (!(u > 1 && v < 0)) {
        bevel();
        return;
    }
    // Nearly parallel lines meet far away: the products can leave 32 bits.
    const SPOINT tip{wrapAdd(pieceA.anchor1.x, sat_cast<int32_t>(std::rint(d1.x * u))),
                     wrapAdd(pieceA.anchor1.y, sat_cast<int32_t>(std::rint(d1.y * u)))};
    const FloatVec toCentre{float(centre.x) - float(tip.x), float(centre.y) - float(tip.y)};
    const float length = 2 * std::sqrt(toCentre.x * toCentre.x + toCentre.y * toCentre.y);
    const float limit = float(s->mitreLimit) * float(s->width) / 256.0f;
    if (length <= limit) {
        const SPOINT points[3] = {aEnd, tip, bStart};
        polyline(points, 3);
        return;
    }
    // Cut square to the mitre's axis, half the limit from the vertex.
    const float k = 1 - limit / length;
    const FloatVec cut{float(tip.x) + k * toCentre.x, float(tip.y) + k * toCentre.y};
    const auto meet = [&](const FloatVec& from, const FloatVec& along, SPOINT* out) {
        const float across = along.x * toCentre.x + along.y * toCentre.y;
        if (across == 0)
            return false;
        const float t = ((cut.x - from.x) * toCentre.x + (cut.y - from.y) * toCentre.y) / across;
        *out = {sat_cast<int32_t>(std::rint(from.x + t * along.x)), sat_cast<int32_t>(std::rint(from.y + t * along.y))};
        return true;
    };
    SPOINT x1;
    SPOINT x2;
    if (!meet(p, d1, &x1) || !meet(q, d2, &x2)) {
        bevel();
        return;
    }
    const SPOINT points[4] = {aEnd, x1, x2, bStart};
    polyline(points, 4);
}

void strokerEndPath(SStroker* s)
{
    if (s->passesThrough())
        return;
    if (s->started) {
        const bool closed = !(s->flags & SStroker::kNoClose) && same(s->firstCentre, s->lastCentre);
        if (closed) {
            const uint16_t join = s->thin() ? SStroker::kJoinBevel : s->joinStyle();
            if (join == SStroker::kJoinMitre) {
                strokeMitreJoin(s, s->prevLeftCurve, s->firstLeftCurve, s->lastCentre, true);
                strokeMitreJoin(s, s->prevRightCurve, s->firstRightCurve, s->lastCentre, false);
            } else if (join == SStroker::kJoinRound) {
                strokeRoundArc(s, s->firstLeft, s->lastLeft, s->lastCentre);
                strokeRoundArc(s, s->lastRight, s->firstRight, s->lastCentre);
            } else if (join == SStroker::kJoinBevel) {
                strokeAddLine(s, s->firstLeft, s->lastLeft);
                strokeAddLine(s, s->lastRight, s->firstRight);
            }
        } else if (s->thin()) {
            strokeAddLine(s, s->firstLeft, s->firstRight);
            strokeAddLine(s, s->lastRight, s->lastLeft);
        } else {
            strokeCap(s, s->endCap(), s->lastRight, s->lastLeft, s->lastCentre);
            strokeCap(s, s->startCap(), s->firstLeft, s->firstRight, s->firstCentre);
        }
    } else if (s->penPoint.x != SStroker::kNoPoint || s->penPoint.y != SStroker::kNoPoint) {
        strokeDot(s);
    }
    s->started = false;
    s->penPoint = {SStroker::kNoPoint, SStroker::kNoPoint};
}

} // namespace render
