#include "render/software/Curve.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace render {

namespace {

int32_t half(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1);
}

SPOINT midpoint(const SPOINT& p, const SPOINT& q)
{
    return {half(p.x, q.x), half(p.y, q.y)};
}

SPOINT difference(const SPOINT& p, const SPOINT& q)
{
    return {wrapSub(p.x, q.x), wrapSub(p.y, q.y)};
}

SPOINT rounded(const FloatPoint& p)
{
    return {rintEven(p.x), rintEven(p.y)};
}

// The curve's coordinate of one axis at its interior extremum, or a1 when the
// extremum lies outside the segment.
int32_t axisExtremum(int32_t a1, int32_t c, int32_t a2)
{
    const int64_t dd = int64_t(a1) + a2 - 2 * int64_t(c);
    const int64_t df = int64_t(a1) - c;
    const bool inside = ((dd > 0 && df >= 0) || (dd < 0 && df <= 0)) && std::abs(dd) >= std::abs(df);
    if (!inside)
        return a1;
    const int64_t t = df == 0 ? 0 : fixedDiv(df, dd);
    const int64_t tt = fixedRound(t * t);
    const int64_t v = int64_t(a1) + fixedRound(tt * dd) - 2 * int64_t(fixedRound(t * df));
    return wrapTo32(v);
}

} // namespace

void curveSet(CURVE* curve, const SPOINT& anchor1, const SPOINT& control, const SPOINT& anchor2)
{
    *curve = CURVE{anchor1, control, anchor2, 0};
}

void curveSetFromFloats(CURVE* curve, const FloatPoint& anchor1, const FloatPoint& control, const FloatPoint& anchor2)
{
    curveSet(curve, rounded(anchor1), rounded(control), rounded(anchor2));
}

void curveSetLine(CURVE* curve, const SPOINT& p, const SPOINT& q)
{
    *curve = CURVE{p, midpoint(p, q), q, 1};
}

void curveSetLineFromFloats(CURVE* curve, const FloatPoint& p, const FloatPoint& q)
{
    const FloatPoint mid{(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f};
    *curve = CURVE{rounded(p), rounded(mid), rounded(q), 1};
}

void curveReverse(CURVE* curve)
{
    std::swap(curve->anchor1, curve->anchor2);
}

void curveReversedCopy(const CURVE& curve, CURVE* out)
{
    *out = CURVE{curve.anchor2, curve.control, curve.anchor1, curve.isLine};
}

void curveControlBounds(SRECT* out, const CURVE& curve)
{
    const CURVE c = curve;
    rectFromPoints(c.anchor1, c.anchor2, out);
    if (!c.isLine)
        rectUnionPoint(c.control, out);
}

void curveTightBounds(SRECT* out, const CURVE& curve)
{
    const CURVE c = curve;
    rectFromPoints(c.anchor1, c.anchor2, out);
    if (c.isLine)
        return;
    const SPOINT extreme{axisExtremum(c.anchor1.x, c.control.x, c.anchor2.x),
                         axisExtremum(c.anchor1.y, c.control.y, c.anchor2.y)};
    rectUnionPoint(extreme, out);
}

int32_t curveFlatness(const CURVE& curve)
{
    if (curve.isLine)
        return 0;
    return pointApproxLength(difference(midpoint(curve.anchor1, curve.anchor2), curve.control));
}

bool curveIsTight(const CURVE& curve)
{
    if (curve.isLine)
        return false;
    const int64_t e = pointApproxDistance(curve.control, midpoint(curve.anchor1, curve.anchor2));
    return e > 6 && pointApproxDistance(curve.anchor1, curve.anchor2) < 2 * e;
}

void curveSplitHalf(const CURVE& curve, CURVE* first, CURVE* second)
{
    const CURVE c = curve;
    const SPOINT m1 = midpoint(c.anchor1, c.control);
    const SPOINT m2 = midpoint(c.control, c.anchor2);
    const SPOINT mid = midpoint(m1, m2);
    *first = CURVE{c.anchor1, m1, mid, c.isLine};
    *second = CURVE{mid, m2, c.anchor2, c.isLine};
}

void curveSplitAt(const CURVE& curve, int32_t t, CURVE* first, CURVE* second)
{
    const CURVE c = curve;
    const auto at = [t](const SPOINT& p, const SPOINT& q) {
        return SPOINT{fixedLerp(p.x, q.x, t), fixedLerp(p.y, q.y, t)};
    };
    const SPOINT p1 = at(c.anchor1, c.control);
    const SPOINT p2 = at(c.control, c.anchor2);
    const SPOINT mid = at(p1, p2);
    *first = CURVE{c.anchor1, p1, mid, c.isLine};
    *second = CURVE{mid, p2, c.anchor2, c.isLine};
}

uint16_t curveCrossings(const CURVE& curve, const SPOINT& point, int32_t depth)
{
    SRECT bounds;
    curveControlBounds(&bounds, curve);
    if (bounds.xmax < point.x || bounds.ymin > point.y || point.y >= bounds.ymax)
        return 0;
    if (rectPointIn(bounds, point) && depth <= 11 && rectDiagonal(bounds) > 4) {
        CURVE first;
        CURVE second;
        curveSplitHalf(curve, &first, &second);
        return static_cast<uint16_t>(curveCrossings(first, point, depth + 1) + curveCrossings(second, point, depth + 1));
    }
    // The bounds lie wholly right of the point, are tiny, or the depth ran out: the chord
    // decides, its x position untested.
    const int32_t y1 = curve.anchor1.y;
    const int32_t y2 = curve.anchor2.y;
    if (y1 == y2)
        return 0;
    return std::min(y1, y2) <= point.y && point.y < std::max(y1, y2) ? 1 : 0;
}

void curveRebuildOnChord(CURVE* out, const CURVE& curve, const SPOINT& p, const SPOINT& q)
{
    const int32_t length = pointDistance(curve.anchor1, curve.anchor2);
    int32_t k = 0x10000;
    if (length > 0) {
        const int32_t chord = pointDistance(p, q);
        k = chord == 0 ? 0 : fixedDiv(chord, length);
    }
    const SPOINT arm1 = difference(curve.control, curve.anchor1);
    const SPOINT arm2 = difference(curve.control, curve.anchor2);
    const bool fromStart = pointApproxLength(arm2) < pointApproxLength(arm1);
    const SPOINT& arm = fromStart ? arm1 : arm2;
    const SPOINT& base = fromStart ? p : q;
    const SPOINT control{wrapAdd(base.x, fixedMul(k, arm.x)), wrapAdd(base.y, fixedMul(k, arm.y))};
    curveSet(out, p, control, q);
}

} // namespace render
