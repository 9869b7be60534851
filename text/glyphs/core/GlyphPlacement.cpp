#include "text/glyphs/core/GlyphPlacement.h"

#include <algorithm>

namespace saffron {

namespace {

constexpr int32_t kPointsPerInchStep = 910;     // 65536 / 72, truncated
constexpr Fixed kLargestScaledSize = 0x8000000; // 2048.0
constexpr Fixed kCutoffLimit = 0x140000;        // 20.0: bounds the rasteriser's band
constexpr Fixed kDownBias = 0xCCCC;             // 0.8: vertical lengths round up sooner
constexpr Fixed kSixth = 0x2AAA;
constexpr Fixed kThird = 0x5555;
constexpr Fixed kFiveThirds = 109226;

// 16.16 sums of placement wrap as 32-bit arithmetic does.
Fixed wrap(int64_t v)
{
    return static_cast<Fixed>(v);
}

int32_t clampToU16(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

struct Axes {
    bool horizontal;
    bool vertical;
};

Axes subpixelAxes(int32_t mode, int32_t gridFitType, bool rotated)
{
    const bool horizontalMode = mode == kSubpixelHorizontal || mode == kSubpixelHorizontalNoOutput;
    return {horizontalMode || (!rotated && mode == kSubpixelNone && gridFitType == kGridFitSubpixel),
            mode == kSubpixelVertical || mode == kSubpixelVerticalNoOutput};
}

// The pixel size of a request: |size| * 910 / 65536, times the resolution.
Fixed pixelSize(const GlyphRenderSpec* request)
{
    const uint64_t perPoint = (uint64_t(fixedMagnitude(floatToFixed(request->size))) * kPointsPerInchStep) >> 16;
    return wrap(int64_t(perPoint) * request->resolution);
}

Fixed plainScale(Fixed pixels, float scale, Fixed inverseEm)
{
    const int64_t scaled = std::clamp<int64_t>((int64_t(pixels) * floatToFixed(scale)) >> 16, 0, kLargestScaledSize);
    return fixedMul(static_cast<Fixed>(scaled), inverseEm);
}

// Writes the cutoffs ordered and clamped to +-20 pixels; a pair already in range and
// in order is copied as it stands.
void orderCutoffs(const GlyphRenderSpec* request, RasterParams* params)
{
    const Fixed outside = floatToFixed(request->outsideCutoff);
    const Fixed inside = floatToFixed(request->insideCutoff);
    const Fixed hi = std::max(outside, inside);
    const Fixed lo = std::min(outside, inside);
    const Fixed hiClamped = std::clamp(hi, -kCutoffLimit, kCutoffLimit);
    const Fixed loClamped = std::clamp(lo, -kCutoffLimit, kCutoffLimit);
    if (hiClamped == hi && loClamped == lo && inside >= outside) {
        params->outsideCutoff = request->outsideCutoff;
        params->insideCutoff = request->insideCutoff;
    } else {
        params->outsideCutoff = fixedToFloat(loClamped);
        params->insideCutoff = fixedToFloat(hiClamped);
    }
}

// The pen position snapped to whole pixels, less the position: the extra translation of
// outline-fitted glyphs.
Fixed snapOffset(Fixed v)
{
    return wrap(((int64_t(v) + kFixedHalf) >> 16 << 16) - v);
}

int32_t originOf(int64_t position, bool subpixelAxis)
{
    return static_cast<int32_t>((position + (subpixelAxis ? kSixth : kFixedHalf)) >> 16);
}

// The two fitted placements share this: the zone shifts for a translation (tx, ty).
struct ZoneFit {
    Fixed zoneX, zoneY, xOffset, yOffset, fitX, fitY, plainY;
    bool horizontalZone, verticalZone, thirdsX, thirdsY;
};

void applyZoneShifts(const ZoneFit& z, int64_t* tx, int64_t* ty, int32_t* phase, Fixed* xShift, Fixed* yShift)
{
    *phase = 1;
    if (z.horizontalZone) {
        const Fixed w = gridFitShift(wrap(*tx + fixedMul(z.zoneX, z.fitX)), z.thirdsX, phase);
        *tx += w;
        *xShift = w;
    }
    if (z.verticalZone) {
        // Vertical fitting scales about the zone edge, not about the pen position.
        const Fixed e = fixedMul(fixedSub(z.zoneY, z.yOffset), fixedSub(z.plainY, z.fitY));
        const Fixed w = gridFitShift(wrap(*ty + fixedMul(z.zoneY, z.fitY) + e), z.thirdsY, phase);
        *ty += int64_t(w) + e;
        *yShift = w;
    }
}

Fixed fittedScale(Fixed plain, Fixed reference, bool thirds, Fixed bias)
{
    if (reference == 0)
        return plain;
    const Fixed b = fixedMul(plain, reference);
    const Fixed target = gridFitTarget(b, thirds, bias);
    if (target == 0)
        return plain;
    int status = 0;
    return fixedMul(plain, fixedDiv(target, b, &status));
}

} // namespace

Fixed gridFitTarget(Fixed b, bool thirds, Fixed bias)
{
    if (thirds)
        return wrap(((3 * int64_t(b) + kFixedHalf) >> 16) * kThird);
    return wrap(((int64_t(b) + bias) >> 16) << 16);
}

Fixed gridFitShift(Fixed z, bool thirds, int32_t* phase)
{
    Fixed w = kFixedHalf - (z & 0xFFFF);
    if (thirds) {
        if (-w > kSixth) {
            w += kThird;
            *phase = 2;
        } else if (w > kSixth - 1) {
            w -= kThird;
            *phase = 0;
        }
    }
    return w;
}

void setupGlyphRaster(SaffronContext*, const GlyphDistanceField* header, const GlyphRenderSpec* request,
                      RasterParams* params, GlyphPlacement* placement, GlyphScaleInfo* scale, GlyphFitRecord* fit,
                      int centreFlag)
{
    if (!header) {
        placement->width = 0;
        placement->height = 0;
        return;
    }
    const Fixed pixels = pixelSize(request);
    int status = 0;
    const Fixed inverseEm = fixedDiv(kFixedOne, floatToFixed(header->emSize), &status);
    const Fixed sx = plainScale(pixels, request->xScale, inverseEm);
    const Fixed sy = plainScale(pixels, request->yScale, inverseEm);
    const Fixed x0 = floatToFixed(request->x0);
    const Fixed y0 = floatToFixed(request->y0);
    const Fixed xo = floatToFixed(header->xOffset);
    const Fixed yo = floatToFixed(header->yOffset);
    const Fixed angle = floatToFixed(request->angle);
    const bool rotated = angle != 0;
    const int32_t type = request->gridFitType;
    const bool fitting = !rotated && (type == kGridFitPixel || type == kGridFitSubpixel);
    const Axes axes = subpixelAxes(request->subpixelMode, type, rotated);

    ZoneFit zone{};
    zone.xOffset = xo;
    zone.yOffset = yo;
    zone.fitX = sx;
    zone.fitY = sy;
    zone.plainY = sy;
    Fixed a = 0, b = 0, c = 0, d = 0;
    int64_t tx = 0, ty = 0;
    Fixed xShift = 0, yShift = 0;
    int32_t flags = (axes.horizontal ? kFitHorizontalAxis : 0) | (axes.vertical ? kFitVerticalAxis : 0);

    if (rotated) {
        const Fixed centre = centreFlag ? kFixedHalf : 0;
        if (sx != 0 && sy != 0) {
            const Fixed sn = fixedSin(angle);
            const Fixed cs = fixedCos(angle);
            a = fixedMul(sx, cs);
            b = fixedNeg(fixedMul(sy, sn));
            c = fixedMul(sx, sn);
            d = fixedMul(sy, cs);
            const Fixed px = floatToFixed(request->pivotX);
            const Fixed py = floatToFixed(request->pivotY);
            const Fixed dx = wrap(int64_t(x0) - fixedMul(xo, sx) - px);
            const Fixed dy = wrap(int64_t(y0) - fixedMul(yo, sy) - py);
            tx = int64_t(px) + fixedMul(dx, cs) - fixedMul(dy, sn) - centre;
            ty = int64_t(py) + fixedMul(dy, cs) + fixedMul(dx, sn) - centre;
        } else {
            tx = int64_t(x0) - centre;
            ty = int64_t(y0) - centre;
        }
    } else {
        const int32_t alignmentFlags = header->alignmentFlags;
        if (fitting) {
            const Fixed em = floatToFixed(header->emSize);
            Fixed wx = 0, wy = 0;
            zone.horizontalZone = (alignmentFlags & 1) != 0;
            zone.verticalZone = (alignmentFlags & 2) != 0;
            if (zone.horizontalZone) {
                zone.zoneX = fixedAdd(fixedMul(floatToFixed(header->alignment[0]), em), xo);
                wx = fixedMul(floatToFixed(header->alignment[2]), em);
            }
            if (zone.verticalZone) {
                zone.zoneY = fixedAdd(fixedMul(floatToFixed(header->alignment[1]), em), yo);
                wy = fixedMul(floatToFixed(header->alignment[3]), em);
            }
            zone.thirdsX = axes.horizontal && type == kGridFitSubpixel;
            zone.thirdsY = axes.vertical && type == kGridFitSubpixel;
            zone.fitX = fittedScale(sx, wx, zone.thirdsX, kFixedHalf);
            zone.fitY = fittedScale(sy, wy, zone.thirdsY, kDownBias);
        }
        tx = int64_t(x0) - fixedMul(xo, zone.fitX) - kFixedHalf;
        ty = int64_t(y0) - fixedMul(yo, zone.fitY) - kFixedHalf;
        if (fitting) {
            applyZoneShifts(zone, &tx, &ty, &placement->phase, &xShift, &yShift);
            flags |= kFitOn | (type == kGridFitSubpixel ? kFitThirds : 0) | (zone.horizontalZone ? kFitHorizontalZone : 0)
                     | (zone.verticalZone ? kFitVerticalZone : 0);
        }
        a = zone.fitX;
        d = zone.fitY;
    }

    // The image box: the unit square's corners under the linear part.
    const int64_t xs[4] = {0, a, b, int64_t(a) + b};
    const int64_t ys[4] = {0, c, d, int64_t(c) + d};
    const int64_t minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    const int64_t minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    placement->width = static_cast<uint16_t>(
        maxX <= minX ? 0 : clampToU16((maxX - minX + (axes.horizontal ? kFiveThirds : kFixedOne)) >> 16));
    placement->height = static_cast<uint16_t>(
        maxY <= minY ? 0 : clampToU16((maxY - minY + (axes.vertical ? kFiveThirds : kFixedOne)) >> 16));
    placement->x = originOf(tx + minX, axes.horizontal);
    placement->y = originOf(ty + minY, axes.vertical);

    int64_t translateX = tx - int64_t(placement->x) * kFixedOne;
    int64_t translateY = ty - int64_t(placement->y) * kFixedOne;
    if (!rotated && type == kGridFitOutline) {
        translateX += snapOffset(x0);
        translateY += snapOffset(y0);
    }
    const float matrix[9] = {fixedToFloat(a), fixedToFloat(b), fixedToFloat(wrap(translateX)),
                             fixedToFloat(c), fixedToFloat(d), fixedToFloat(wrap(translateY)),
                             0.0f, 0.0f, 1.0f};
    std::copy(matrix, matrix + 9, params->matrix);
    params->subpixelMode = request->subpixelMode;
    params->gridFitType = rotated ? kGridFitNone : type;
    orderCutoffs(request, params);
    params->gamma = request->gamma;
    params->one = 1.0f;
    params->fringeLimiter = request->fringeLimiter;
    params->fringeStrength = request->fringeStrength;
    params->pixelSize = fixedToFloat(pixels);

    const Fixed s = floatToFixed(header->scale);
    *scale = {{fixedToFloat(fixedMul(s, sx)), fixedToFloat(fixedMul(s, sy)), fixedToFloat(fixedMul(s, zone.fitX)),
               fixedToFloat(fixedMul(s, zone.fitY))},
              fixedToFloat(xShift),
              fixedToFloat(yShift)};
    if (fit) {
        *fit = {flags,
                fixedToFloat(zone.zoneX),
                fixedToFloat(zone.zoneY),
                header->xOffset,
                header->yOffset,
                fixedToFloat(zone.fitX),
                fixedToFloat(zone.fitY),
                fixedToFloat(sy),
                {scale->factors[0], scale->factors[1], scale->factors[2], scale->factors[3]}};
    }
}

void setupGlyphRasterFromSource(SaffronContext* context, const GlyphOutlineSource* source,
                                const GlyphRenderSpec* request, RasterParams* params, GlyphPlacement* placement,
                                GlyphScaleInfo* scale, GlyphFitRecord* fit, int centreFlag)
{
    if (!glyphOutlineSourceSupported(source)) {
        setupGlyphRaster(context, nullptr, request, params, placement, scale, fit, centreFlag);
        return;
    }
    GlyphDistanceField header{};
    computeFieldTransform(source, &header.scale, &header.xOffset, &header.yOffset, &header.emSize);
    unpackAlignmentValues(source, &header);
    setupGlyphRaster(context, &header, request, params, placement, scale, fit, centreFlag);
}

void placeCachedGlyph(SaffronContext*, const GlyphRenderSpec* request, const GlyphFitRecord* fit,
                      GlyphPlacement* placement, GlyphScaleInfo* scale, int)
{
    ZoneFit zone{};
    zone.zoneX = floatToFixed(fit->zoneX);
    zone.zoneY = floatToFixed(fit->zoneY);
    zone.xOffset = floatToFixed(fit->xOffset);
    zone.yOffset = floatToFixed(fit->yOffset);
    zone.fitX = floatToFixed(fit->fitX);
    zone.fitY = floatToFixed(fit->fitY);
    zone.plainY = floatToFixed(fit->plainY);
    zone.horizontalZone = (fit->flags & kFitHorizontalZone) != 0;
    zone.verticalZone = (fit->flags & kFitVerticalZone) != 0;
    zone.thirdsX = (fit->flags & kFitHorizontalAxis) && (fit->flags & kFitThirds);
    zone.thirdsY = (fit->flags & kFitVerticalAxis) && (fit->flags & kFitThirds);

    // Cached images are unrotated and were rendered for the fresh placement's sample
    // positions, which always take the half pixel off; so does this, whatever the flag.
    int64_t tx = int64_t(floatToFixed(request->x0)) - fixedMul(zone.xOffset, zone.fitX) - kFixedHalf;
    int64_t ty = int64_t(floatToFixed(request->y0)) - fixedMul(zone.yOffset, zone.fitY) - kFixedHalf;
    Fixed xShift = 0, yShift = 0;
    if (fit->flags & kFitOn)
        applyZoneShifts(zone, &tx, &ty, &placement->phase, &xShift, &yShift);
    placement->x = originOf(tx + std::min<Fixed>(zone.fitX, 0), (fit->flags & kFitHorizontalAxis) != 0);
    placement->y = originOf(ty + std::min<Fixed>(zone.fitY, 0), (fit->flags & kFitVerticalAxis) != 0);
    *scale = {{fit->factors[0], fit->factors[1], fit->factors[2], fit->factors[3]},
              fixedToFloat(xShift),
              fixedToFloat(yShift)};
}

} // namespace saffron
