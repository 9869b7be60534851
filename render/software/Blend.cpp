#include "render/software/Blend.h"

#include "render/software/PixelLanes_p.h"
#include "render/software/RRaster.h"
#include "render/software/SpanGlue.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace render {

namespace {

// Rounded division by 255 of a term that is signed on invalid (not premultiplied) input.
constexpr int32_t div255s(int32_t x)
{
    return (x + (x >> 8) + 1) >> 8;
}

// The non-normal modes keep their lanes in 0..255 whatever the input.
constexpr uint16_t lane(int32_t v)
{
    return uint16_t(std::clamp(v, 0, 255));
}

// Rule A: an opaque destination stays opaque; otherwise the source covers the rest.
constexpr uint16_t alphaRuleA(int32_t sA, int32_t dA)
{
    return dA == 255 ? 255 : lane(sA + div255s(dA * (255 - sA)));
}

// Products are taken in 16 bits, as the vector form takes them (valid lanes never need
// more: at most 255 * 256).
inline void blendNormal(const RPixel& s, RPixel* d)
{
    auto k = uint16_t(256u - s.a);
    auto lane = [k](uint16_t sc, uint16_t dc) {
        auto v = uint16_t(sc + (uint16_t(dc * k) >> 8));
        return uint16_t(v > 255 ? 255 : v);
    };
    *d = RPixel{lane(s.b, d->b), lane(s.g, d->g), lane(s.r, d->r), lane(s.a, d->a)};
}

// Normal blend over a span, two pixels per vector step.
void blendNormalSpan(const RPixel* source, RPixel* destination, int32_t count, bool constantSource)
{
    int32_t i = 0;
    if (constantSource) {
        const RPixel pair[2] = {source[0], source[0]};
        lanes::u16x8 s = lanes::load2(pair);
        for (; i + 2 <= count; i += 2)
            lanes::store2(destination + i, lanes::over2(s, lanes::load2(destination + i)));
    } else {
        for (; i + 2 <= count; i += 2)
            lanes::store2(destination + i, lanes::over2(lanes::load2(source + i), lanes::load2(destination + i)));
    }
    for (; i < count; ++i)
        blendNormal(source[constantSource ? 0 : i], destination + i);
}

// Overlay and hard light share their two formulas; `upper` picks the first.
inline int32_t overlayLane(int32_t sc, int32_t dc, int32_t sA, int32_t dA, bool upper)
{
    if (upper)
        return sc + dc - div255s(dc * (2 * sc - sA) + dA * (sA - sc) + 255);
    return div255s(dc * (255 - sA) + sc * (2 * dc - dA + 255));
}

template <typename LaneFn>
inline void blendLanes(const RPixel& s, RPixel* d, LaneFn fn)
{
    d->b = lane(fn(s.b, d->b));
    d->g = lane(fn(s.g, d->g));
    d->r = lane(fn(s.r, d->r));
}

void blendShaderSpan(const RPixel* source, RPixel* destination, int32_t count, bool constantSource,
                     ShaderJob* job)
{
    if (!job) {
        std::fill(destination, destination + count, RPixel{255, 255, 0, 0});
        return;
    }
    RPixel repeated[4];
    if (constantSource)
        std::fill(repeated, repeated + 4, source[0]);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        job->blendPixels(constantSource ? repeated : source + i, destination + i, 4);
    if (i < count)
        job->blendPixels(constantSource ? repeated : source + i, destination + i, count - i);
}

} // namespace

void blendPixel(const RPixel& s, RPixel* d, int32_t mode, ShaderJob* job)
{
    const int32_t sA = s.a;
    const int32_t dA = d->a;
    switch (mode) {
    case kBlendMultiply:
        blendLanes(s, d, [&](int32_t sc, int32_t dc) { return div255s(dc * (255 - sA) + sc * (dc - dA + 255)); });
        d->a = alphaRuleA(sA, dA);
        break;
    case kBlendScreen:
        blendLanes(s, d, [&](int32_t sc, int32_t dc) { return div255s(255 * dc + sc * (255 - dc)); });
        d->a = alphaRuleA(sA, dA);
        break;
    case kBlendLighten:
    case kBlendDarken:
        blendLanes(s, d, [&](int32_t sc, int32_t dc) {
            int32_t over = dc + div255s(sc * (255 - dA));
            int32_t under = sc + div255s(dc * (255 - sA));
            return mode == kBlendLighten ? std::max(over, under) : std::min(over, under);
        });
        d->a = alphaRuleA(sA, dA);
        break;
    case kBlendDifference:
        blendLanes(s, d, [&](int32_t sc, int32_t dc) {
            return div255s(255 * (sc + dc) - 2 * std::min(sA * dc, sc * dA));
        });
        d->a = alphaRuleA(sA, dA);
        break;
    case kBlendAdd:
        blendLanes(s, d, [](int32_t sc, int32_t dc) { return std::min(255, sc + dc); });
        d->a = lane(std::min(255, sA + dA));
        break;
    case kBlendSubtract:
        blendLanes(s, d, [](int32_t sc, int32_t dc) { return std::max(0, dc - sc); });
        d->a = lane(std::min(255, sA + dA));
        break;
    case kBlendInvert:
        blendLanes(s, d, [&](int32_t, int32_t dc) { return div255s(255 * dc + 255 * sA - 2 * sA * dc); });
        d->a = alphaRuleA(sA, dA);
        break;
    case kBlendAlpha:
        blendLanes(s, d, [&](int32_t, int32_t dc) { return div255s(sA * dc); });
        d->a = lane(div255s(sA * dA));
        break;
    case kBlendErase:
        blendLanes(s, d, [&](int32_t, int32_t dc) { return div255s(dc * (255 - sA)); });
        d->a = lane(div255s(dA * (255 - sA)));
        break;
    case kBlendOverlay:
        blendLanes(s, d, [&](int32_t sc, int32_t dc) { return overlayLane(sc, dc, sA, dA, (dA >> 1) < dc); });
        d->a = alphaRuleA(sA, dA);
        break;
    case kBlendHardLight:
        blendLanes(s, d, [&](int32_t sc, int32_t dc) { return overlayLane(sc, dc, sA, dA, (sA >> 1) < sc); });
        d->a = alphaRuleA(sA, dA);
        break;
    case kBlendShader:
        blendShaderSpan(&s, d, 1, true, job);
        break;
    default:
        blendNormal(s, d);
        break;
    }
}

void blendSpan(const RPixel* source, RPixel* destination, int32_t count, int32_t mode,
               bool constantSource, ShaderJob* job)
{
    if (mode == kBlendShader) {
        blendShaderSpan(source, destination, count, constantSource, job);
        return;
    }
    bool normal = mode < kBlendMultiply || mode > kBlendShader;
    if (normal) {
        blendNormalSpan(source, destination, count, constantSource);
    } else {
        for (int32_t i = 0; i < count; ++i)
            blendPixel(source[constantSource ? 0 : i], destination + i, mode, job);
    }
}

namespace {

#if defined(__x86_64__)
// Source-over of four pixels in one 256-bit vector, before saturation (as
// lanes::overUnsaturated2 on each half).
__attribute__((target("avx2"))) inline __m256i overUnsaturated4(__m256i s, __m256i d)
{
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xff), 0xff);
    const __m256i k = _mm256_sub_epi16(_mm256_set1_epi16(256), alpha);
    return _mm256_add_epi16(s, _mm256_srli_epi16(_mm256_mullo_epi16(d, k), 8));
}

// The leading multiple of eight pixels of a 32-bit row with AVX2: eight per step, each
// lane saturated as the two vectors are packed (the pack interleaves their 128-bit
// halves, which one permutation puts back in order). Answers the pixels done.
__attribute__((target("avx2"))) int32_t compositeRow32Wide(uint32_t* row, const RPixel* source, int32_t n,
                                                           bool readOpaque)
{
    const __m256i opaque = readOpaque ? _mm256_set1_epi64x(int64_t(255) << 48) : _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i d0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
        const __m256i d1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + 4)));
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i + 4));
        const __m256i v0 = overUnsaturated4(s0, _mm256_or_si256(d0, opaque));
        const __m256i v1 = overUnsaturated4(s1, _mm256_or_si256(d1, opaque));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), bytes);
    }
    return i;
}
#endif

// Read, blend and write of a 32-bit canvas row in one pass: the same arithmetic as the
// reader, the normal blend and the clamping writer in turn. A valid source keeps every
// unsaturated lane within 15 bits, so the saturating pack is the blend's clamp and the
// writer's at once. Eight pixels per step with AVX2, four without, then two and one.
void compositeSpan32(RRaster* raster, int32_t x0, int32_t x1, const RPixel* source)
{
    auto* row = reinterpret_cast<uint32_t*>(pixelAddress(raster, x0, 4));
    const bool readOpaque = raster->m_format == kFormat32 && raster->m_hasGroups;
    const lanes::u16x8 opaque = {0, 0, 0, uint16_t(readOpaque ? 255 : 0), 0, 0, 0, uint16_t(readOpaque ? 255 : 0)};
    int32_t n = x1 - x0;
    int32_t i = 0;
#if defined(__x86_64__)
    if (detail::hasWideLanes)
        i = compositeRow32Wide(row, source, n, readOpaque);
#endif
    for (; i + 4 <= n; i += 4) {
        lanes::u16x8 d0;
        lanes::u16x8 d1;
        lanes::expand4(row + i, &d0, &d1);
        lanes::packSaturated4(row + i, lanes::overUnsaturated2(lanes::load2(source + i), d0 | opaque),
                              lanes::overUnsaturated2(lanes::load2(source + i + 2), d1 | opaque));
    }
    if (i + 2 <= n) {
        lanes::u16x8 d = lanes::expand2(row + i);
        lanes::packSaturated2(row + i, lanes::overUnsaturated2(lanes::load2(source + i), d | opaque));
        i += 2;
    }
    if (i < n) {
        RPixel d = expandArgbPixel(row[i]);
        if (readOpaque)
            d.a = 255;
        blendNormal(source[i], &d);
        row[i] = packArgbPixel(d);
    }
}

} // namespace

void compositeSpan(RRaster* raster, int32_t x0, int32_t x1, const RPixel* source)
{
    if (!raster->m_readSpan || !raster->m_writeSpan)
        return;
    const PainterTables& painters = painterTables();
    bool is32 = raster->m_format == kFormat32 || raster->m_format == kFormat32Alpha;
    if (is32 && raster->m_readSpan == painters.readSpan[size_t(raster->m_format)] &&
        raster->m_writeSpan == painters.writeSpan[size_t(raster->m_format)]) {
        compositeSpan32(raster, x0, x1, source);
        return;
    }
    SpanBuffer spanBuffer;
    RPixel* const buffer = spanBuffer.data();
    while (x0 < x1) {
        int32_t end = std::min(x1, x0 + kMaxSpanPixels);
        raster->m_readSpan(raster, x0, end, buffer);
        blendSpan(source, buffer, end - x0, kBlendNormal, false, nullptr);
        raster->m_writeSpan(raster, x0, end, buffer, false);
        source += end - x0;
        x0 = end;
    }
}

namespace {

inline uint32_t overByte(uint32_t s, uint32_t d, uint32_t k)
{
    return std::min<uint32_t>(255, s + (k * d >> 8));
}

inline uint32_t over32(uint32_t s, uint32_t d)
{
    uint32_t k = 256 - (s >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= overByte((s >> shift) & 0xff, (d >> shift) & 0xff, k) << shift;
    return out;
}

inline uint16_t pack565Dithered(uint32_t b, uint32_t g, uint32_t r, const std::array<uint8_t, 4>& d)
{
    b = std::min<uint32_t>(255, b + d[0]);
    g = std::min<uint32_t>(255, g + d[1]);
    r = std::min<uint32_t>(255, r + d[2]);
    return uint16_t((r & 0xf8) << 8 | (g & 0xfc) << 3 | b >> 3);
}

} // namespace

void compositeOver32(uint32_t* destination, const uint32_t* source, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        destination[i] = over32(source[i], destination[i]);
}

int32_t convertTo565Dither(uint16_t* destination, const uint32_t* source, int32_t count, int32_t x,
                           int32_t y)
{
    const auto& row = lookupTables().dither565[y & 3];
    for (int32_t i = 0; i < count; ++i) {
        uint32_t s = source[i];
        destination[i] = pack565Dithered(s & 0xff, (s >> 8) & 0xff, (s >> 16) & 0xff, row[(x + i) & 3]);
    }
    return x + count;
}

int32_t compositeOver565Dither(uint16_t* destination, const uint32_t* source, int32_t count,
                               int32_t x, int32_t y)
{
    const auto& row = lookupTables().dither565[y & 3];
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = destination[i];
        uint32_t expanded = 0xff000000u | ((v >> 11) & 31) << 19 | ((v >> 5) & 63) << 10 | (v & 31) << 3;
        uint32_t c = over32(source[i], expanded);
        destination[i] = pack565Dithered(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff, row[(x + i) & 3]);
    }
    return x + count;
}

void boxBlurRow(BoxBlurRow* row)
{
    auto shifted = [k = row->shift](uint16_t v) {
        return uint16_t(k >= 0 ? uint32_t(v) << k : uint32_t(v) >> -k);
    };
    uint32_t* out = row->destination;
    for (int32_t i = 0; i + row->window < row->length; ++i, out += row->destinationStride) {
        uint32_t entering = row->source[i + row->window];
        uint32_t leaving = row->source[i];
        uint32_t result = 0;
        for (int c = 0; c < 4; ++c) {
            auto e = uint16_t((entering >> (8 * c)) & 0xff);
            auto l = uint16_t((leaving >> (8 * c)) & 0xff);
            auto em = uint16_t(e * row->entering);
            auto lo = uint16_t(l * row->leaving);
            auto sum = uint16_t(row->sums[c] + em - lo);
            row->sums[c] = uint16_t(sum + uint16_t(shifted(e) - em) - uint16_t(shifted(l) - lo));
            result |= uint32_t((uint64_t(sum) * row->scale >> 24) & 0xff) << (8 * c);
        }
        *out = result;
    }
}

} // namespace render
