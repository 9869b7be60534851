// Preparing a colour record for the canvas of its raster context.
#include "render/software/BitmapSpans.h"
#include "render/software/GlyphSpans.h"
#include "render/software/GradientSpans.h"
#include "render/software/ProjectedSpans.h"
#include "render/software/Projection.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/SpanGlue.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace render {

namespace {

void paintNothing(RColor*, int32_t, int32_t, bool) {}
void buildNothing(RColor*, int32_t, int32_t, RPixel*) {}

// The fixed-form terms of a matrix in either form.
MATRIX fixedTerms(const MATRIX& m)
{
    if (!matrixIsFloat(m))
        return m;
    MATRIX out;
    out._fixed = {sat_cast<int32_t>(double(m._fp.a) * 65536.0), sat_cast<int32_t>(double(m._fp.b) * 65536.0),
                  sat_cast<int32_t>(double(m._fp.c) * 65536.0), sat_cast<int32_t>(double(m._fp.d) * 65536.0)};
    out.tx = m.tx;
    out.ty = m.ty;
    out.flags = MATRIX::kFixedForm;
    return out;
}

double squared(double v)
{
    return v * v;
}

// The smallest of the squared column and row lengths, square-rooted (16.16).
double matrixScale(const MATRIX& m)
{
    const double a = m._fixed.a;
    const double b = m._fixed.b;
    const double c = m._fixed.c;
    const double d = m._fixed.d;
    return std::sqrt(std::min({squared(a) + squared(b), squared(c) + squared(d), squared(a) + squared(c),
                               squared(b) + squared(d)}));
}

bool minifies(const MATRIX& m)
{
    auto above = [](int32_t term) { return std::abs(int64_t(term)) > 65536; };
    return above(m._fixed.a) || above(m._fixed.b) || above(m._fixed.c) || above(m._fixed.d);
}

int32_t roundHalf(double v)
{
    return sat_cast<int32_t>(std::nearbyint(v * 0.5));
}

// Locks the bitmap (touched in its cache) and describes its pixels, decoding them first
// when they are not in memory; false, unlocked, when there is nothing to sample or a side
// does not fit the 15 bits of a 16.16 position.
bool lockPixels(RBitmapSource* bitmap, RBitmapPixels* out)
{
    const int32_t format = bitmap->format();
    bitmap->touch();
    bitmap->lock();
    if (format != kBitmapFrames && !bitmap->hasPixels()) {
        bitmap->ensureDecoded();
        if (!bitmap->hasPixels()) {
            bitmap->unlock();
            return false;
        }
    }
    RBitmapPixels pixels = bitmap->pixels();
    constexpr int32_t kMaxSide = 32767;
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > kMaxSide || pixels.height > kMaxSide) {
        bitmap->unlock();
        return false;
    }
    pixels.format = format;
    if (format == kBitmapFrames)
        pixels.frames = bitmap->frameSource();
    *out = pixels;
    return true;
}

} // namespace

void buildSolidPattern565(const RPixel& colour, uint16_t out[16])
{
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c) {
            uint32_t d = ditherMatrix[row][c];
            out[row * 4 + c] = uint16_t(red565Table[std::min<uint32_t>((colour.r + d) >> 3, 32)] |
                                        green565Table[std::min<uint32_t>((colour.g + (d >> 1)) >> 2, 64)] |
                                        blue5Table[std::min<uint32_t>((colour.b + d) >> 3, 32)]);
        }
    }
}

void RColor::becomeTransparent()
{
    setSolid(0, nullptr);
    prepareSolidRecord();
}

void RColor::prepareSolidRecord()
{
    const int32_t format = m_raster->m_format;
    const size_t need = format >= kFormat24 ? sizeof(uint32_t) : 16 * sizeof(uint16_t);
    if (!m_kindRecord || m_kindRecordSize < need) {
        Gelmo::systemFree(m_kindRecord);
        m_kindRecord = Gelmo::systemAlloc(need, Gelmo::AllocFlags::Zero);
        m_kindRecordSize = uint32_t(need);
    }
    switch (format) {
    case kFormat32:
    case kFormat32Alpha:
    case kFormatGpu:
    case kFormatGpuAlpha:
        *static_cast<uint32_t*>(m_kindRecord) = packArgbPixel(m_colour);
        break;
    case kFormat24:
        *static_cast<uint32_t*>(m_kindRecord) = packArgbPixel(m_colour) & 0xffffffu;
        break;
    case kFormat555:
        buildSolidPattern555(m_colour, static_cast<uint16_t*>(m_kindRecord));
        break;
    case kFormat565:
        buildSolidPattern565(m_colour, static_cast<uint16_t*>(m_kindRecord));
        break;
    default:
        // The indexed formats are not painted; their fill bytes stay clear.
        break;
    }
    const bool paintable = format >= 0 && format < kPaintableFormatCount;
    PaintSpanFn solid = paintable ? painterTables().solidSpan[size_t(format)] : nullptr;
    m_paintSpan = solid ? solid : paintNothing;
    m_buildSpan = buildSolidSpan;
    m_flags |= kPrepared;
    m_stamp = kNoPosition;
}

void RColor::prepareBitmap()
{
    BitmapFillRecord* r = bitmapRecord();
    RBitmapSource* bitmap = r ? r->bitmap : nullptr;
    if (!bitmap || !bitmap->usable()) {
        becomeTransparent();
        return;
    }
    const RRaster& raster = *m_raster;
    const int32_t format = bitmap->format();
    MATRIX m = fixedTerms(r->matrix);
    RBitmapSource* level = bitmap;
    int32_t levels = 0;
    if (format >= kBitmapPalette && format <= kBitmap32) {
        for (double scale = matrixScale(m); scale >= 2.0 * 65536.0; scale *= 0.5) {
            RBitmapSource* next = level->nextLevel();
            if (!next)
                break;
            level = next;
            m._fixed.a /= 2;
            m._fixed.b /= 2;
            m._fixed.c /= 2;
            m._fixed.d /= 2;
            m.tx /= 2;
            m.ty /= 2;
            ++levels;
        }
    }
    RBitmapPixels pixels;
    if (!lockPixels(level, &pixels)) {
        becomeTransparent();
        return;
    }
    r->lockHandle = level;
    r->source = pixels;
    r->mipLevel = levels;
    r->inverse = m;
    r->transformTable = buildColourTransformTable(raster, r->transform, bitmap->hasAlpha()).release();
    m_paintSpan = bitmapPaintSpan;
    m_buildSpan = m_blend == 0 ? bitmapBuildPlain : bitmapBuildTransforming;

    const int32_t a = m._fixed.a;
    const int32_t b = m._fixed.b;
    const int32_t c = m._fixed.c;
    const int32_t d = m._fixed.d;
    const bool swf8 = raster.m_swfVersion >= 8;
    r->quality = 0;
    r->centreX = r->centreY = 0;
    if (swf8) {
        r->quality |= BitmapFillRecord::kPixelCentres;
        if (raster.m_highQuality)
            r->quality |= BitmapFillRecord::kHighQuality;
        // Pixels are sampled where their centres map to.
        r->centreX = roundHalf(double(a) + double(c));
        r->centreY = roundHalf(double(b) + double(d));
    }
    const bool nearIdentity = std::abs(int64_t(a) - 65536) <= 16 && b == 0 && c == 0;
    const bool wholeOffsets = (m.tx & 0xffff) == 0 && (m.ty & 0xffff) == 0;
    const bool nearest = format == kBitmapFrames || !raster.m_smoothing || (r->fillType & 2) ||
                         (nearIdentity && (!swf8 || wholeOffsets));
    const PainterTables& tables = painterTables();
    const bool paintable = raster.m_format >= 0 && raster.m_format < kPaintableFormatCount;
    const bool transformed = r->transformTable != nullptr;
    if (nearest) {
        r->samplers[0] = tables.sampleToIntermediate[size_t(format)];
        r->samplers[1] = paintable && !transformed ? tables.sampleIntoCanvas[size_t(raster.m_format)][size_t(format)]
                                                   : nullptr;
    } else {
        r->quality |= BitmapFillRecord::kSmoothed;
        r->samplers[1] = nullptr;
        if (!swf8) {
            r->samplers[0] = (m_blend == 0 ? tables.smoothedOpaque : tables.smoothedBlending)[size_t(format)];
        } else if ((r->quality & BitmapFillRecord::kHighQuality) && minifies(m)) {
            // The footprint of a canvas pixel starts at its corner.
            r->samplers[0] = areaSampler(format);
            r->centreX = r->centreY = 0;
        } else {
            r->samplers[0] = tables.smoothedCentres[size_t(format)];
            // Bilinear weights put pixel centres at whole positions: half a pixel back.
            r->centreX = wrapSub(r->centreX, 32768);
            r->centreY = wrapSub(r->centreY, 32768);
            if (!transformed && (raster.m_format == kFormat32 || raster.m_format == kFormat32Alpha) &&
                !(r->quality & BitmapFillRecord::kHighQuality))
                r->samplers[1] = tables.smoothedInto32[size_t(format)];
        }
    }
    if (!r->samplers[0]) {
        r->lockHandle = nullptr;
        level->unlock();
        becomeTransparent();
        return;
    }
    if (m_buildSpan == bitmapBuildTransforming && format == kBitmap32 && a == 65536 && b == 0 &&
        !(r->quality & BitmapFillRecord::kSmoothed) && !transformed)
        m_buildSpan = bitmapBuildUnscaled;
    m_flags |= kPrepared;
    m_stamp = kNoPosition;
}

void RColor::prepareProjected()
{
    ProjectedBitmapRecord* r = projectedRecord();
    RBitmapSource* bitmap = r ? r->bitmap : nullptr;
    if (!bitmap || !bitmap->usable()) {
        becomeTransparent();
        return;
    }
    const RRaster& raster = *m_raster;
    const int32_t format = bitmap->format();
    RBitmapPixels pixels;
    if (!lockPixels(bitmap, &pixels)) {
        becomeTransparent();
        return;
    }
    r->lockHandle = bitmap;
    r->source = pixels;
    r->projection = nullptr;
    r->transformTable = buildColourTransformTable(raster, r->transform, m_blend != 0).release();
    r->quality = 0;
    if (raster.m_swfVersion >= 8)
        r->quality = uint8_t(BitmapFillRecord::kPixelCentres | (raster.m_highQuality ? BitmapFillRecord::kHighQuality : 0));
    const bool smoothed = format != kBitmapFrames && raster.m_smoothing && !(r->fillType & 2);
    if (smoothed)
        r->quality |= BitmapFillRecord::kSmoothed;
    // The mapping was made for the bitmap's size then; the sampler stays inside its pixels
    // now.
    if (r->normalised) {
        r->limitU = pixels.width - 1;
        r->limitV = pixels.height - 1;
    } else {
        r->limitU = std::max(0, std::min(r->mapping.maxU, projectedTexelLimit(pixels.width)));
        r->limitV = std::max(0, std::min(r->mapping.maxV, projectedTexelLimit(pixels.height)));
    }
    r->sampler = projectedSampler(*r, smoothed);
    m_paintSpan = projectedPaintSpan;
    m_buildSpan = m_blend == 0 ? projectedBuildPlain : projectedBuildTransforming;
    m_flags |= kPrepared;
    m_stamp = kNoPosition;
}

void RColor::prepareShader()
{
    ShaderFillRecord* r = shaderRecord();
    const MATRIX m = fixedTerms(r->inverse);
    const double columnU = std::hypot(double(m._fixed.a), double(m._fixed.b));
    const double columnV = std::hypot(double(m._fixed.c), double(m._fixed.d));
    r->offsetX = -roundHalf(65536.0 - columnU) + std::min({0, m._fixed.a, m._fixed.c});
    r->offsetY = -roundHalf(65536.0 - columnV) + std::min({0, m._fixed.b, m._fixed.d});
    Gelmo::systemFree(r->transformTable);
    r->transformTable = buildColourTransformTable(*m_raster, r->transform, true).release();
    m_paintSpan = paintNothing;
    m_buildSpan = buildShaderSpan;
    m_flags |= kPrepared;
    m_stamp = kNoPosition;
}

void RColor::prepare()
{
    if (m_flags & kPrepared)
        return;
    if (!m_raster || !m_raster->m_canvas) {
        m_paintSpan = paintNothing;
        m_buildSpan = buildNothing;
        return;
    }
    switch (m_kind) {
    case kSolid:
        prepareSolidRecord();
        return;
    case kBitmap:
        prepareBitmap();
        return;
    case kGradient: {
        GradientFillRecord* r = gradientRecord();
        GradientRampSource* source = m_raster->m_rampSource;
        const uint32_t* ramp = source ? source->acquireRamp(r->stops, uint8_t(r->flags & 3)) : nullptr;
        if (!ramp) {
            // No ramp can be had: the fill paints nothing rather than failing the pass.
            becomeTransparent();
            return;
        }
        r->ramp = ramp;
        r->rampSource = source;
        m_paintSpan = gradientPaintSpan;
        m_buildSpan = (m_blend == 0 && !m_groupRecord) ? gradientBuildCopy : gradientBuildJoin;
        break;
    }
    case kGlyphCoverage:
    case kGlyphText:
        // Coverage only shapes what lies below: nothing is painted straight into the
        // canvas. The glyphs may have changed since the last pass.
        densityInfo()->resetRowCache();
        m_paintSpan = paintNothing;
        m_buildSpan = m_kind == kGlyphText ? greyCoverageSpan : subpixelCoverageSpan;
        break;
    case kProjectedBitmap:
        prepareProjected();
        return;
    case kShader:
        prepareShader();
        return;
    default:
        break;
    }
    m_flags |= kPrepared;
    m_stamp = kNoPosition;
}

} // namespace render
