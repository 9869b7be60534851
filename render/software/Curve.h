// The quadratic segment of every outline: shapes, glyphs, text drawing and vector data.
// A straight segment is stored in the same record with the midpoint of its anchors as
// the control point, so that every operation can treat it as a (flat) curve; the flag
// lets operations skip work. Integer twips, 16.16 ratios, the rounding of Geometry.h.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace render {

// P(t) = (1 - t)^2 anchor1 + 2 t (1 - t) control + t^2 anchor2, 0 <= t <= 1.
struct CURVE {
    SPOINT anchor1;
    SPOINT control;
    SPOINT anchor2;
    uint8_t isLine = 0;
};

void curveSet(CURVE* curve, const SPOINT& anchor1, const SPOINT& control, const SPOINT& anchor2);
void curveSetFromFloats(CURVE* curve, const FloatPoint& anchor1, const FloatPoint& control, const FloatPoint& anchor2);
// The control point is the anchors' midpoint, rounded towards minus infinity.
void curveSetLine(CURVE* curve, const SPOINT& p, const SPOINT& q);
inline void curveSetLineEntry(CURVE* curve, const SPOINT& p, const SPOINT& q)
{
    curveSetLine(curve, p, q);
}
inline void curveSetLineOut(const SPOINT& p, const SPOINT& q, CURVE* out)
{
    curveSetLine(out, p, q);
}
void curveSetLineFromFloats(CURVE* curve, const FloatPoint& p, const FloatPoint& q);
void curveReverse(CURVE* curve);
void curveReversedCopy(const CURVE& curve, CURVE* out);
// The anchors' rectangle, with the control point for a curve.
void curveControlBounds(SRECT* out, const CURVE& curve);
// The exact bounds: the anchors and each axis's interior extremum.
void curveTightBounds(SRECT* out, const CURVE& curve);
int32_t curveFlatness(const CURVE& curve);
// A curve bent far from its chord compared with the chord's length.
bool curveIsTight(const CURVE& curve);
void curveSplitHalf(const CURVE& curve, CURVE* first, CURVE* second);
// t in 16.16.
void curveSplitAt(const CURVE& curve, int32_t t, CURVE* first, CURVE* second);
// How often the horizontal ray from the point towards +x crosses the curve. Call with
// depth 0; subdivision stops at depth 12.
uint16_t curveCrossings(const CURVE& curve, const SPOINT& point, int32_t depth);
// A curve from p to q bent like the given one, its longer-anchored arm scaled by the
// ratio of the chords.
void curveRebuildOnChord(CURVE* out, const CURVE& curve, const SPOINT& p, const SPOINT& q);

} // namespace render
