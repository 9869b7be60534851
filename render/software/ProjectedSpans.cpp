#include "render/software/ProjectedSpans.h"

#include "render/software/Projection.h"
#include "render/software/RBitmapSource.h"
#include "render/software/RRaster.h"
#include "render/software/SpanGlue.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render {

namespace {

// A float rounded to the nearest integer, ties to even; the caller keeps it inside the
// 32-bit range.
inline int32_t roundToInt(float v)
{
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return rintEven(v);
#endif
}

// A 16.16 texel position from U / W, clamped to 0..limit (NaN to 0).
inline int32_t texelPosition(float q, int32_t limit)
{
    const float high = float(limit);
    q = q > 0 ? q : 0;
    q = q < high ? q : high;
    return std::min(roundToInt(q), limit);
}

// The texel of a normalised coordinate (1.0 = 65,536) over a side whose last texel is
// `scale`, clamped to 0..last.
inline int32_t normalisedTexel(float q, int32_t scale, int32_t last)
{
    float p = float(scale) * q;
    p = p > 0 ? p : 0;
    p = p < 1073741824.0f ? p : 1073741824.0f;
    return std::min((roundToInt(p) + 0x7fff) >> 16, last);
}

inline const uint8_t* rowOf(const RBitmapPixels& b, int32_t y)
{
    return b.pixels + intptr_t(b.rowBytes) * y;
}

// One texel as 32-bit premultiplied ARGB: 32-bit sources read in place, the others
// through the general fetch (palette entries, 5-5-5 widened, decoder frames).
template <bool Direct32>
inline uint32_t texel(const RBitmapPixels& b, int32_t x, int32_t y)
{
    if constexpr (Direct32)
        return reinterpret_cast<const uint32_t*>(rowOf(b, y))[x];
    else
        return bitmapPixel(b, x, y);
}

// Each byte lane of the four texels weighed by the 8-bit fractions fx (to the right) and
// fy (downwards): t00 65536 - 256 fx (t00 - t10) - fy (256 t00 - fx (t00 + t11 - t10 - t01)
// - 256 t01), over 65,536.
inline uint32_t bilinearLanes(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, int32_t fx, int32_t fy)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = int32_t((t00 >> shift) & 0xff);
        const int32_t b = int32_t((t10 >> shift) & 0xff);
        const int32_t c = int32_t((t01 >> shift) & 0xff);
        const int32_t d = int32_t((t11 >> shift) & 0xff);
        const int32_t lane = (a * 65536 - 256 * fx * (a - b) - fy * (256 * a - fx * (a + d - b - c) - 256 * c)) >> 16;
        out |= uint32_t(lane) << shift;
    }
    return out;
}

template <bool Direct32>
void sampleNearest(const ProjectedBitmapRecord& r, int32_t x, int32_t y, int32_t count, RPixel* out)
{
    ProjectedSpanStart s = projectedSpanStart(r.mapping, x, y);
    const RBitmapPixels& b = r.source;
    for (int32_t i = 0; i < count; ++i) {
        const float k = 1 / s.w;
        const int32_t u = texelPosition(s.u * k, r.limitU);
        const int32_t v = texelPosition(s.v * k, r.limitV);
        out[i] = expandArgbPixel(texel<Direct32>(b, (u + 0x7fff) >> 16, (v + 0x7fff) >> 16));
        s.u += s.du;
        s.v += s.dv;
        s.w += s.dw;
    }
}

template <bool Direct32>
void sampleNormalised(const ProjectedBitmapRecord& r, int32_t x, int32_t y, int32_t count, RPixel* out)
{
    ProjectedSpanStart s = projectedSpanStart(r.mapping, x, y);
    const RBitmapPixels& b = r.source;
    for (int32_t i = 0; i < count; ++i) {
        const float k = 1 / s.w;
        const int32_t tx = normalisedTexel(s.u * k, r.mapping.maxU, r.limitU);
        const int32_t ty = normalisedTexel(s.v * k, r.mapping.maxV, r.limitV);
        out[i] = expandArgbPixel(texel<Direct32>(b, tx, ty));
        s.u += s.du;
        s.v += s.dv;
        s.w += s.dw;
    }
}

template <bool Direct32>
void sampleBilinear(const ProjectedBitmapRecord& r, int32_t x, int32_t y, int32_t count, RPixel* out)
{
    ProjectedSpanStart s = projectedSpanStart(r.mapping, x, y);
    const RBitmapPixels& b = r.source;
    const int32_t lastX = b.width - 1;
    const int32_t lastY = b.height - 1;
    for (int32_t i = 0; i < count; ++i) {
        const float k = 1 / s.w;
        const int32_t u = texelPosition(s.u * k, r.limitU);
        const int32_t v = texelPosition(s.v * k, r.limitV);
        const int32_t x0 = u >> 16;
        const int32_t y0 = v >> 16;
        const int32_t x1 = std::min(x0 + 1, lastX);
        const int32_t y1 = std::min(y0 + 1, lastY);
        const uint32_t p = bilinearLanes(texel<Direct32>(b, x0, y0), texel<Direct32>(b, x1, y0),
                                         texel<Direct32>(b, x0, y1), texel<Direct32>(b, x1, y1), (u >> 8) & 0xff,
                                         (v >> 8) & 0xff);
        out[i] = expandArgbPixel(p);
        s.u += s.du;
        s.v += s.dv;
        s.w += s.dw;
    }
}

bool usableRecord(const ProjectedBitmapRecord* r)
{
    return r && r->sampler && r->source.width > 0 && r->source.height > 0;
}

void sampleAndTransform(const ProjectedBitmapRecord& r, int32_t x, int32_t y, int32_t count, RPixel* out)
{
    r.sampler(r, x, y, count, out);
    if (r.transformTable)
        applyColourTransform(*r.transformTable, out, count);
}

} // namespace

ProjectedSampleFn projectedSampler(const ProjectedBitmapRecord& r, bool smoothed)
{
    const bool direct = r.source.format == kBitmap32;
    if (r.normalised)
        return direct ? sampleNormalised<true> : sampleNormalised<false>;
    if (smoothed)
        return direct ? sampleBilinear<true> : sampleBilinear<false>;
    return direct ? sampleNearest<true> : sampleNearest<false>;
}

void projectedPaintSpan(RColor* colour, int32_t x0, int32_t x1, bool forceOpaque)
{
    RRaster* raster = colour->m_raster;
    const ProjectedBitmapRecord* r = colour->projectedRecord();
    if (!usableRecord(r) || !raster->m_writeSpan)
        return;
    SpanBuffer bufferStore;
    RPixel* const buffer = bufferStore.data();
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels) {
        const int32_t n = std::min(x1 - chunk, kMaxSpanPixels);
        sampleAndTransform(*r, chunk, raster->m_y, n, buffer);
        raster->m_writeSpan(raster, chunk, chunk + n, buffer, forceOpaque);
    }
}

void projectedBuildPlain(RColor* colour, int32_t x0, int32_t x1, RPixel* out)
{
    const ProjectedBitmapRecord* r = colour->projectedRecord();
    if (!usableRecord(r))
        return;
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels)
        sampleAndTransform(*r, chunk, colour->m_raster->m_y, std::min(x1 - chunk, kMaxSpanPixels), out + (chunk - x0));
}

void projectedBuildTransforming(RColor* colour, int32_t x0, int32_t x1, RPixel* out)
{
    const ProjectedBitmapRecord* r = colour->projectedRecord();
    if (!usableRecord(r))
        return;
    SpanBuffer sourceStore;
    RPixel* const source = sourceStore.data();
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels) {
        const int32_t n = std::min(x1 - chunk, kMaxSpanPixels);
        sampleAndTransform(*r, chunk, colour->m_raster->m_y, n, source);
        joinSpan(colour, source, out + (chunk - x0), n);
    }
}

void projectedPixelAt(RColor* colour, int32_t x)
{
    const ProjectedBitmapRecord* r = colour->projectedRecord();
    if (!usableRecord(r))
        return;
    sampleAndTransform(*r, x, colour->m_raster->m_y, 1, &colour->m_colour);
}

void installProjectedPainters(PainterTables* tables)
{
    tables->onePixel[RColor::kProjectedBitmap] = projectedPixelAt;
}

} // namespace render
