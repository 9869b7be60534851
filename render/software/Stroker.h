// The path stroker. The rasteriser fills closed outlines only, so a stroked line becomes
// the outline of a band around its centre line: each segment is offset to both sides by
// half the width, consecutive segments are joined and open ends capped, and every piece
// goes to the edge builder the stroker extends, under the stroke's colour, so that the
// band fills by non-zero winding (overlapping joins stay filled).
//
// Three regimes: wide strokes (above 3 grid units) are offset along true normals with
// the requested caps and joins; thin ones (1 to 3 units, unhinted or on a target without
// sub-pixel samples) are two copies of the segment shifted by whole units along the
// minor axis, with straight connectors and flat ends; and a pass-through target takes
// the segments unchanged.
#pragma once

#include "render/software/Curve.h"
#include "render/software/EdgeBuilder.h"

#include <cstdint>

namespace render {

struct SStroker : EdgeBuilder {
    // Bits of `flags`, the line style's flag word.
    static constexpr uint16_t kPixelHinting = 0x0001;
    static constexpr int kJoinShift = 4;
    static constexpr int kStartCapShift = 6;
    static constexpr int kEndCapShift = 8;
    static constexpr uint16_t kNoClose = 0x0400;
    // Join styles (bits 4-5).
    static constexpr uint16_t kJoinRound = 0;
    static constexpr uint16_t kJoinBevel = 1;
    static constexpr uint16_t kJoinMitre = 2;
    static constexpr uint16_t kJoinNone = 3;
    // Cap styles (bits 6-7 and 8-9).
    static constexpr uint16_t kCapRound = 0;
    static constexpr uint16_t kCapFlat = 1;
    static constexpr uint16_t kCapSquare = 2;
    static constexpr uint16_t kCapNone = 3;
    // No pen point yet.
    static constexpr int32_t kNoPoint = INT32_MIN;
    // 3.0 in 8.8: the mitre limit of a line style that names none.
    static constexpr uint16_t kDefaultMitreLimit = 768;

    uint16_t joinStyle() const { return (flags >> kJoinShift) & 3; }
    uint16_t startCap() const { return (flags >> kStartCapShift) & 3; }
    uint16_t endCap() const { return (flags >> kEndCapShift) & 3; }
    bool hinted() const { return (flags & kPixelHinting) != 0; }
    // The segments go to the target as they are.
    bool passesThrough() const;
    // Whole-unit copies with straight connectors.
    bool thin() const { return !wide && (!hinted() || sampleFactor == 1); }

    bool wide = false;
    int32_t width = 0;
    bool started = false;
    SPOINT firstLeft;
    SPOINT firstCentre;
    SPOINT firstRight;
    SPOINT lastLeft;
    SPOINT lastCentre;
    SPOINT lastRight;
    SPOINT penPoint{kNoPoint, kNoPoint};
    uint16_t flags = 0;
    // 8.8 fixed point: the longest mitre as a multiple of the width.
    uint16_t mitreLimit = kDefaultMitreLimit;
    CURVE leftCurve;
    CURVE rightCurve;
    CURVE prevLeftCurve;
    CURVE prevRightCurve;
    CURVE firstLeftCurve;
    CURVE firstRightCurve;
    int32_t sampleFactor = 1;
};

// The builder part as `EdgeBuilder::init` makes it, then the style; the builder's mode
// gathers second-slot bounds.
void strokerInit(SStroker* stroker, int32_t swfVersion, EdgeAllocator* allocator, const EdgeTargetSettings* target,
                 REdge** edgeList, uint16_t flags, uint16_t mitreLimit);
inline void strokerInitEntry(SStroker* stroker, int32_t swfVersion, EdgeAllocator* allocator,
                             const EdgeTargetSettings* target, REdge** edgeList, uint16_t flags, uint16_t mitreLimit)
{
    strokerInit(stroker, swfVersion, allocator, target, edgeList, flags, mitreLimit);
}
// A new path of `width` grid units (at least the sample factor) painted with `fill`.
void strokerBeginPath(SStroker* stroker, int32_t width, RColor* fill);
void strokerAddSegment(SStroker* stroker, const CURVE& segment);
// Joins the ends of a closed path, caps an open one, or draws the dot of a path that was
// a single point.
void strokerEndPath(SStroker* stroker);

void strokeAddLine(SStroker* stroker, const SPOINT& p, const SPOINT& q);
void strokeSegment(SStroker* stroker, const CURVE& segment);
void strokeThinCurve(SStroker* stroker, const CURVE& segment);
void strokeThinLine(SStroker* stroker, const CURVE& segment);
void strokeRoundArc(SStroker* stroker, const SPOINT& p, const SPOINT& q, const SPOINT& centre);
void strokeSquareCap(SStroker* stroker, const SPOINT& p, const SPOINT& q);
// Between the previous offset curve and the next, around the vertex `centre`.
void strokeMitreJoin(SStroker* stroker, const CURVE& previous, const CURVE& next, const SPOINT& centre, bool left);

} // namespace render
