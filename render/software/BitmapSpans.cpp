#include "render/software/BitmapSpans.h"

#include "render/software/PixelLanes_p.h"
#include "render/software/GradientSpans.h"
#include "render/software/RBitmapSource.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/SpanGlue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace render {

// ---- Pixels and the edge-safe fetches ------------------------------------------------------

namespace {

inline uint32_t expand555(uint32_t v)
{
    return 0xff000000u | uint32_t(expand5To8[(v >> 10) & 31]) << 16 | uint32_t(expand5To8[(v >> 5) & 31]) << 8 |
           expand5To8[v & 31];
}

inline uint16_t pack555(uint32_t argb)
{
    return uint16_t(((argb >> 19) & 31) << 10 | ((argb >> 11) & 31) << 5 | ((argb >> 3) & 31));
}

template <int Src>
inline uint32_t readPixel(const RBitmapPixels& b, const uint8_t* row, int32_t x)
{
    if constexpr (Src == kBitmapPalette)
        return b.palette ? b.palette[row[x]] : 0u;
    else if constexpr (Src == kBitmap555)
        return expand555(reinterpret_cast<const uint16_t*>(row)[x]);
    else
        return reinterpret_cast<const uint32_t*>(row)[x];
}

inline const uint8_t* rowOf(const RBitmapPixels& b, int32_t y)
{
    return b.pixels + intptr_t(b.rowBytes) * y;
}

// Four bytes as 16-bit lanes of a 64-bit word, so one multiply weights every channel.
inline uint64_t spreadLanes(uint32_t p)
{
    return (p & 0xffu) | uint64_t(p & 0xff00u) << 8 | uint64_t(p & 0xff0000u) << 16 | uint64_t(p & 0xff000000u) << 24;
}

inline uint32_t gatherLanes(uint64_t s)
{
    return uint32_t((s & 0xff) | ((s >> 8) & 0xff00) | ((s >> 16) & 0xff0000) | ((s >> 24) & 0xff000000));
}

// Weights summing to 2^shift (shift 8 for 8-bit weights, 3 for eighths).
template <int Shift>
inline uint32_t weigh(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t w00, uint32_t w10,
                      uint32_t w01, uint32_t w11)
{
    uint64_t s = spreadLanes(p00) * w00 + spreadLanes(p10) * w10 + spreadLanes(p01) * w01 + spreadLanes(p11) * w11;
    return gatherLanes((s >> Shift) & 0x00ff00ff00ff00ffull);
}

inline int32_t clampIndex(int32_t i, int32_t size)
{
    return i < 0 ? 0 : i >= size ? size - 1 : i;
}

inline int32_t floorDiv16(int32_t p)
{
    return p >> 16;
}

} // namespace

uint32_t bilinear8(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fu, uint32_t fv)
{
    uint32_t w00 = (256 - fu) * (256 - fv) >> 8;
    uint32_t w10 = fu * (256 - fv) >> 8;
    uint32_t w01 = fv * (256 - fu) >> 8;
    uint32_t w11 = 256 - w00 - w10 - w01;
    return weigh<8>(p00, p10, p01, p11, w00, w10, w01, w11);
}

uint32_t bitmapPixel(const RBitmapPixels& b, int32_t x, int32_t y)
{
    switch (b.format) {
    case kBitmapPalette:
        return readPixel<kBitmapPalette>(b, rowOf(b, y), x);
    case kBitmap555:
        return readPixel<kBitmap555>(b, rowOf(b, y), x);
    case kBitmap32:
        return readPixel<kBitmap32>(b, rowOf(b, y), x);
    case kBitmapFrames:
        return b.frames ? b.frames->fetchPixel(x, y) : 0u;
    default:
        return 0;
    }
}

RPixel fetchNearest(const RBitmapPixels& b, int32_t x, int32_t y)
{
    if (b.width <= 0 || b.height <= 0)
        return RPixel{};
    return expandArgbPixel(bitmapPixel(b, clampIndex(x, b.width), clampIndex(y, b.height)));
}

namespace {

struct Neighbours {
    uint32_t p00, p10, p01, p11;
};

Neighbours clampedNeighbours(const RBitmapPixels& b, int32_t u, int32_t v)
{
    int32_t x0 = clampIndex(floorDiv16(u), b.width);
    int32_t y0 = clampIndex(floorDiv16(v), b.height);
    int32_t x1 = clampIndex(floorDiv16(u) + 1, b.width);
    int32_t y1 = clampIndex(floorDiv16(v) + 1, b.height);
    return {bitmapPixel(b, x0, y0), bitmapPixel(b, x1, y0), bitmapPixel(b, x0, y1), bitmapPixel(b, x1, y1)};
}

} // namespace

RPixel fetchBilinear(const RBitmapPixels& b, int32_t u, int32_t v)
{
    if (b.width <= 0 || b.height <= 0)
        return RPixel{};
    Neighbours n = clampedNeighbours(b, u, v);
    const auto& w = lookupTables().bilinearWeights[size_t(((v >> 13) & 7) * 8 + ((u >> 13) & 7))];
    // Weights: (x, y), (x, y + 1), (x + 1, y), (x + 1, y + 1).
    return expandArgbPixel(weigh<3>(n.p00, n.p10, n.p01, n.p11, w[0], w[2], w[1], w[3]));
}

RPixel fetchBilinearCentred(const RBitmapPixels& b, int32_t u, int32_t v)
{
    if (b.width <= 0 || b.height <= 0)
        return RPixel{};
    Neighbours n = clampedNeighbours(b, u, v);
    return expandArgbPixel(bilinear8(n.p00, n.p10, n.p01, n.p11, uint32_t(u >> 8) & 0xff, uint32_t(v >> 8) & 0xff));
}

// ---- Samplers ------------------------------------------------------------------------------

namespace {

// A repeating fill keeps positions inside [0, bound); a clipped one clamps them (its
// sampler only sees the inside of the bitmap, clamping just keeps reads in bounds).
inline int32_t wrapPosition(int32_t p, int32_t bound)
{
    if (uint32_t(p) < uint32_t(bound))
        return p;
    int32_t m = p % bound;
    return m < 0 ? m + bound : m;
}

struct Walk {
    const RBitmapPixels* b;
    bool repeat;
    bool opaque;
    int32_t uBound;
    int32_t vBound;
};

inline Walk walkOf(const SampleContext& c)
{
    const BitmapFillRecord& r = *c.colour->bitmapRecord();
    return Walk{&r.source, !(r.fillType & 1), c.colour->m_blend == 0, r.source.width << 16, r.source.height << 16};
}

inline int32_t position(const Walk& w, int32_t p, int32_t bound)
{
    if (w.repeat)
        return wrapPosition(p, bound);
    return p < 0 ? 0 : p >= bound ? bound - 1 : p;
}

// Output forms of the samplers.
enum class Out { kIntermediate, k32, k555 };

#if defined(__x86_64__)
// Eight samples a step of a 32-bit row walked at most one pixel a sample (a magnified or
// unscaled bitmap): the eight lie within the eight pixels from the first one's, so one
// load and a permute give them, at the positions the one-at-a-time loop reads. Stops
// before eight pixels from the first would pass the row's end; answers the samples
// made and leaves `at` at the next one's position.
__attribute__((target("avx2"))) int32_t nearestRunWide(const uint32_t* words, int32_t width, uint32_t* at,
                                                       uint32_t step, int32_t count, uint32_t alpha, uint32_t* out)
{
    const __m256i alphas = _mm256_set1_epi32(int32_t(alpha));
    const __m256i advance = _mm256_set1_epi32(int32_t(8 * step));
    uint32_t position = *at;
    __m256i positions = _mm256_add_epi32(
        _mm256_set1_epi32(int32_t(position)),
        _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(step)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const uint32_t first = position >> 16;
        if (first + 8 > uint32_t(width))
            break;
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + first));
        const __m256i lanes = _mm256_sub_epi32(_mm256_srli_epi32(positions, 16), _mm256_set1_epi32(int32_t(first)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_or_si256(_mm256_permutevar8x32_epi32(pixels, lanes), alphas));
        positions = _mm256_add_epi32(positions, advance);
        position += 8 * step;
    }
    *at = position;
    return k;
}
#endif

template <Out O>
inline void emit(void* out, int32_t i, uint32_t argb, bool opaque)
{
    if (opaque)
        argb |= 0xff000000u;
    if constexpr (O == Out::kIntermediate)
        static_cast<RPixel*>(out)[i] = expandArgbPixel(argb);
    else if constexpr (O == Out::k32)
        static_cast<uint32_t*>(out)[i] = argb;
    else
        static_cast<uint16_t*>(out)[i] = pack555(argb);
}

template <int Src, Out O>
void sampleNearest(const SampleContext& c, int32_t* px, int32_t* py, int32_t count, void* out)
{
    const Walk w = walkOf(c);
    const RBitmapPixels& b = *w.b;
    // A palette or 32-bit source under an opaque colour keeps no alpha.
    const bool opaque = w.opaque && Src != kBitmap555;
    // Held apart from the context: the output stores could otherwise alias it.
    const int32_t dx = c.dx;
    const int32_t dy = c.dy;
    int32_t u = *px;
    int32_t v = *py;
    if (dy == 0) {
        const uint8_t* row = rowOf(b, position(w, v, w.vBound) >> 16);
        for (int32_t i = 0; i < count;) {
            u = position(w, u, w.uBound);
            // The pixels up to the next wrap (or the edge) need no check.
            int32_t n = count - i;
            if (dx > 0) {
                int64_t room = (int64_t(w.uBound) - 1 - u) / dx + 1;
                n = int32_t(std::min<int64_t>(n, room));
            } else if (dx < 0) {
                int64_t room = int64_t(u) / -int64_t(dx) + 1;
                n = int32_t(std::min<int64_t>(n, room));
            }
            if constexpr (Src == kBitmap32 && O == Out::k32) {
                const auto* words = reinterpret_cast<const uint32_t*>(row);
                auto* to = static_cast<uint32_t*>(out) + i;
                const uint32_t alpha = opaque ? 0xff000000u : 0u;
                const auto step = uint32_t(dx);
                int32_t k = 0;
                // Four independent positions a step keep the adds off one chain; the
                // positions of a run are never negative, so they index unsigned.
                auto at = uint32_t(u);
#if defined(__x86_64__)
                if (detail::hasWideRuns && dx >= 0 && dx <= 0x10000)
                    k = nearestRunWide(words, b.width, &at, step, n, alpha, to);
#endif
                for (; k + 4 <= n; k += 4) {
                    to[k] = words[at >> 16] | alpha;
                    to[k + 1] = words[(at + step) >> 16] | alpha;
                    to[k + 2] = words[(at + 2 * step) >> 16] | alpha;
                    to[k + 3] = words[(at + 3 * step) >> 16] | alpha;
                    at += 4 * step;
                }
                for (; k < n; ++k) {
                    to[k] = words[at >> 16] | alpha;
                    at += step;
                }
                u = int32_t(at);
                i += n;
                continue;
            }
            for (int32_t end = i + n; i < end; ++i) {
                if constexpr (Src == kBitmap555 && O == Out::k555)
                    static_cast<uint16_t*>(out)[i] = reinterpret_cast<const uint16_t*>(row)[u >> 16];
                else
                    emit<O>(out, i, readPixel<Src>(b, row, u >> 16), opaque);
                u = int32_t(uint32_t(u) + uint32_t(dx));
            }
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            u = position(w, u, w.uBound);
            v = position(w, v, w.vBound);
            const uint8_t* row = rowOf(b, v >> 16);
            if constexpr (Src == kBitmap555 && O == Out::k555)
                static_cast<uint16_t*>(out)[i] = reinterpret_cast<const uint16_t*>(row)[u >> 16];
            else
                emit<O>(out, i, readPixel<Src>(b, row, u >> 16), opaque);
            u = int32_t(uint32_t(u) + uint32_t(dx));
            v = int32_t(uint32_t(v) + uint32_t(dy));
        }
    }
    *px = u;
    *py = v;
}

enum class Weights { kEighths, kBytes };

// The right or lower neighbour: wrapped to the start for a repeating fill, else the
// edge pixel again.
inline int32_t nextIndex(int32_t i, int32_t size, bool repeat)
{
    return i + 1 < size ? i + 1 : repeat ? 0 : i;
}

// Two neighbouring 32-bit pixels of each row in one vector each (`top`, `bottom`):
// every lane's weighted sum stays within 16 bits because the weights sum to 256.
inline uint32_t bilinearVectors8(lanes::u16x8 top, lanes::u16x8 bottom, uint32_t fu, uint32_t fv)
{
    using lanes::u16x8;
    auto w00 = uint16_t((256 - fu) * (256 - fv) >> 8);
    auto w10 = uint16_t(fu * (256 - fv) >> 8);
    auto w01 = uint16_t(fv * (256 - fu) >> 8);
    auto w11 = uint16_t(256 - w00 - w10 - w01);
    const u16x8 upper = {w00, w00, w00, w00, w10, w10, w10, w10};
    const u16x8 lower = {w01, w01, w01, w01, w11, w11, w11, w11};
    u16x8 sum = top * upper + bottom * lower;
    u16x8 both = (sum + __builtin_shufflevector(sum, sum, 4, 5, 6, 7, 0, 1, 2, 3)) >> 8;
    uint32_t out;
    lanes::u8x8 bytes = __builtin_convertvector(both, lanes::u8x8);
    std::memcpy(&out, &bytes, sizeof out);
    return out;
}

inline uint32_t bilinearPair8(const uint8_t* row0, const uint8_t* row1, int32_t x0, uint32_t fu, uint32_t fv)
{
    return bilinearVectors8(lanes::expand2(row0 + 4 * x0), lanes::expand2(row1 + 4 * x0), fu, fv);
}

#if defined(__SSE2__)

// The weights of `bilinear8` for the samples at u + i * du of one source row pair (row
// weight fv), worked out eight samples at a time in 16-bit lanes (w00 rewritten as
// g - ceil(fu * g / 256), g = 256 - fv, so that no product leaves its lane). Each step
// gives the dword pairs [w00, w01] of the left column and [w10, w11] of the right one,
// for samples 0-3 (`low`) and 4-7 (`high`).
class RunWeights {
public:
    struct Pairs {
        __m128i leftLow, leftHigh, rightLow, rightHigh;
    };

    RunWeights(int32_t u, int32_t du, uint32_t fv)
        : m_g(_mm_set1_epi16(int16_t(256 - fv)))
        , m_fv(_mm_set1_epi16(int16_t(fv)))
        , m_lows(firstLows(uint32_t(u), uint32_t(du)))
        , m_blockStep(_mm_set1_epi16(int16_t(8 * uint32_t(du))))
    {
    }

    [[gnu::always_inline]] Pairs next()
    {
        const __m128i full = _mm_set1_epi16(256);
        const __m128i fu = _mm_srli_epi16(m_lows, 8);
        m_lows = _mm_add_epi16(m_lows, m_blockStep);
        const __m128i fg = _mm_mullo_epi16(fu, m_g);
        const __m128i w10 = _mm_srli_epi16(fg, 8);
        const __m128i w00 = _mm_sub_epi16(m_g, _mm_srli_epi16(_mm_add_epi16(fg, _mm_set1_epi16(255)), 8));
        const __m128i w01 = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, fu), m_fv), 8);
        const __m128i w11 = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(full, w00), w10), w01);
        return Pairs{_mm_unpacklo_epi16(w00, w01), _mm_unpackhi_epi16(w00, w01), _mm_unpacklo_epi16(w10, w11),
                     _mm_unpackhi_epi16(w10, w11)};
    }

private:
    // The low 16 bits of the first eight positions: their high bytes are the fu.
    static __m128i firstLows(uint32_t u, uint32_t du)
    {
        return _mm_setr_epi16(int16_t(u), int16_t(u + du), int16_t(u + 2 * du), int16_t(u + 3 * du),
                              int16_t(u + 4 * du), int16_t(u + 5 * du), int16_t(u + 6 * du), int16_t(u + 7 * du));
    }

    __m128i m_g;
    __m128i m_fv;
    __m128i m_lows;
    __m128i m_blockStep;
};

// Pixel-centred bilinear samples of one source row pair: the pixels at u + i * du,
// i < count, into 32-bit words. Every position must lie inside [0, (width - 1) << 16), so
// each sample's right neighbour is the next source pixel. The weights are those of
// `bilinear8` with the row weight `fv` fixed, worked out for eight samples at once in
// 16-bit lanes (w00 rewritten as g - ceil(fu * g / 256), g = 256 - fv, so that no product
// leaves its lane). Each sample then takes two multiply-adds: its four neighbours' bytes
// interleaved as [top, bottom] pairs of the left and of the right column, against the
// pairs [w00, w01] and [w10, w11]; the sums are exact, so the bytes are those of
// `bilinear8`.
void bilinearRunNarrow(const uint8_t* row0, const uint8_t* row1, int32_t u, int32_t du, uint32_t fv, int32_t count,
                       uint32_t alpha, uint32_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphas = _mm_set1_epi32(int32_t(alpha));
    const auto step = uint32_t(du);
    RunWeights weights(u, du, fv);
    auto at = uint32_t(u);
    // One sample: the weight pairs of the left and right columns in every dword lane.
    auto sample = [&](__m128i left, __m128i right) {
        const size_t x = at >> 16;
        at += step;
        const __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + 4 * x));
        const __m128i bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + 4 * x));
        const __m128i pairs = _mm_unpacklo_epi8(top, bottom);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), left),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), right));
        return _mm_srli_epi32(sum, 8);
    };
    // Four samples' dwords to four words.
    auto pack = [&](__m128i a, __m128i b, __m128i c, __m128i d) {
        return _mm_or_si128(_mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)), alphas);
    };
    auto four = [&](__m128i left, __m128i right, uint32_t* to) {
        const __m128i a = sample(_mm_shuffle_epi32(left, 0x00), _mm_shuffle_epi32(right, 0x00));
        const __m128i b = sample(_mm_shuffle_epi32(left, 0x55), _mm_shuffle_epi32(right, 0x55));
        const __m128i c = sample(_mm_shuffle_epi32(left, 0xaa), _mm_shuffle_epi32(right, 0xaa));
        const __m128i d = sample(_mm_shuffle_epi32(left, 0xff), _mm_shuffle_epi32(right, 0xff));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), pack(a, b, c, d));
    };
    for (int32_t i = 0; i < count; i += 8) {
        const RunWeights::Pairs w = weights.next();
        const __m128i left[2] = {w.leftLow, w.leftHigh};
        const __m128i right[2] = {w.rightLow, w.rightHigh};
        if (i + 8 <= count) {
            four(left[0], right[0], out + i);
            four(left[1], right[1], out + i + 4);
            continue;
        }
        // The last few samples, one at a time.
        alignas(16) uint32_t lefts[8];
        alignas(16) uint32_t rights[8];
        std::memcpy(lefts, left, sizeof lefts);
        std::memcpy(rights, right, sizeof rights);
        for (int32_t k = 0; i + k < count; ++k) {
            const __m128i one = sample(_mm_set1_epi32(int32_t(lefts[k])), _mm_set1_epi32(int32_t(rights[k])));
            out[i + k] = uint32_t(_mm_cvtsi128_si32(pack(one, one, one, one)));
        }
    }
}

#else

// Pixel-centred bilinear samples of one source row pair, two output pixels a step: the
// pixels at u + i * du, i < count, into 32-bit words. Every position must lie inside
// [0, (width - 1) << 16), so each sample's right neighbour is the next source pixel.
// The weights are those of `bilinear8` with the row weight `fv` fixed; w00 is rewritten as
// g - ceil(fu * g / 256), g = 256 - fv, so that no product leaves 16-bit lanes.
void bilinearRunNarrow(const uint8_t* row0, const uint8_t* row1, int32_t u, int32_t du, uint32_t fv, int32_t count,
                       uint32_t alpha, uint32_t* out)
{
    using lanes::u16x8;
    using u32x4 = uint32_t __attribute__((vector_size(16)));
    using u64x2 = uint64_t __attribute__((vector_size(16)));
    const auto g = uint16_t(256 - fv);
    const u16x8 gs = u16x8{} + g;
    const u16x8 fvs = u16x8{} + uint16_t(fv);
    // The left and right neighbours of two samples a and b as [la lb ra rb], split into
    // the even channels (blue, red) and the odd ones (green, alpha) of each word.
    auto neighbours = [](const uint8_t* row, int32_t xa, int32_t xb, u16x8* even, u16x8* odd) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, row + 4 * xa, sizeof a);
        std::memcpy(&b, row + 4 * xb, sizeof b);
        const u64x2 both = {a, b};
        const auto words = u16x8(__builtin_shufflevector(u32x4(both), u32x4(both), 0, 2, 1, 3));
        *even = words & 0xff;
        *odd = words >> 8;
    };
    auto halves = [](u16x8 left, u16x8 right) {
        return __builtin_shufflevector(left, right, 0, 1, 2, 3, 12, 13, 14, 15);
    };
    auto swapped = [](u16x8 v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3); };
    auto two = [&](int32_t ua, int32_t ub) {
        u16x8 topEven, topOdd, bottomEven, bottomOdd;
        neighbours(row0, ua >> 16, ub >> 16, &topEven, &topOdd);
        neighbours(row1, ua >> 16, ub >> 16, &bottomEven, &bottomOdd);
        const uint32_t fa = (uint32_t(ua) >> 8 & 0xff) * 0x10001u;
        const uint32_t fb = (uint32_t(ub) >> 8 & 0xff) * 0x10001u;
        const auto fu = u16x8(u32x4{fa, fb, fa, fb});
        // Weights laid out as the neighbours: [w00 a, b | w10 a, b] and [w01 | w11].
        const u16x8 fg = fu * gs;
        const u16x8 top = halves(gs - ((fg + 255) >> 8), fg >> 8);
        const u16x8 w01 = ((256 - fu) * fvs) >> 8;
        const u16x8 bottom = halves(w01, 256 - (top + swapped(top)) - w01);
        const u16x8 even = topEven * top + bottomEven * bottom;
        const u16x8 odd = topOdd * top + bottomOdd * bottom;
        // Left and right contributions summed; the low four lanes hold a and b.
        const u16x8 packed = ((even + swapped(even)) >> 8) | ((odd + swapped(odd)) & 0xff00);
        uint64_t words;
        std::memcpy(&words, &packed, sizeof words);
        return words | (uint64_t(alpha) << 32 | alpha);
    };
    int32_t i = 0;
    for (; i + 1 < count; i += 2) {
        const auto ub = int32_t(uint32_t(u) + uint32_t(du));
        const uint64_t words = two(u, ub);
        std::memcpy(out + i, &words, sizeof words);
        u = int32_t(uint32_t(ub) + uint32_t(du));
    }
    if (i < count)
        out[i] = uint32_t(two(u, u));
}

#endif

#if defined(__x86_64__)

// One sample's neighbours at *at (then stepped) as [top, bottom] byte pairs: the left
// column's four channels, then the right column's.
[[gnu::always_inline]] inline __m128i neighbourPairs(const uint8_t* row0, const uint8_t* row1, uint32_t* at,
                                                     uint32_t step)
{
    const size_t x = *at >> 16;
    *at += step;
    const __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + 4 * x));
    const __m128i bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + 4 * x));
    return _mm_unpacklo_epi8(top, bottom);
}

// Two samples' neighbour pairs against their weight pairs (one sample in each 128-bit
// half), as four dwords each.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i weighTwo(__m128i a, __m128i b, __m256i left,
                                                                                 __m256i right)
{
    const __m256i lefts = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(a, b));
    const __m256i rights = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(a, b));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(lefts, left), _mm256_madd_epi16(rights, right)), 8);
}

// The pixel-centred runs of `bilinearRunNarrow` in 256-bit lanes, eight samples a step
// and the last few through the narrow form: the same weights, worked out the same way,
// and the same exact multiply-adds, so the same bytes. Samples k and k + 4 of a step
// share a register, one in each 128-bit half: their left-column pairs are widened
// together and so are their right-column pairs, and each half's weights are broadcast
// within the half, so that no value crosses between the halves until the final packs
// put the eight words in order.
__attribute__((target("avx2"))) void bilinearRunWide(const uint8_t* row0, const uint8_t* row1, int32_t u, int32_t du,
                                                     uint32_t fv, int32_t count, uint32_t alpha, uint32_t* out)
{
    const __m256i alphas = _mm256_set1_epi32(int32_t(alpha));
    const auto step = uint32_t(du);
    RunWeights weights(u, du, fv);
    auto at = uint32_t(u);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // The weight pairs of samples 0-3 in the low half, 4-7 in the high half.
        const RunWeights::Pairs w = weights.next();
        const __m256i left = _mm256_setr_m128i(w.leftLow, w.leftHigh);
        const __m256i right = _mm256_setr_m128i(w.rightLow, w.rightHigh);
        // Spelt out: a loop over an array of eight is kept in memory at -O2.
        const __m128i p0 = neighbourPairs(row0, row1, &at, step);
        const __m128i p1 = neighbourPairs(row0, row1, &at, step);
        const __m128i p2 = neighbourPairs(row0, row1, &at, step);
        const __m128i p3 = neighbourPairs(row0, row1, &at, step);
        const __m128i p4 = neighbourPairs(row0, row1, &at, step);
        const __m128i p5 = neighbourPairs(row0, row1, &at, step);
        const __m128i p6 = neighbourPairs(row0, row1, &at, step);
        const __m128i p7 = neighbourPairs(row0, row1, &at, step);
        const __m256i s04 = weighTwo(p0, p4, _mm256_shuffle_epi32(left, 0x00), _mm256_shuffle_epi32(right, 0x00));
        const __m256i s15 = weighTwo(p1, p5, _mm256_shuffle_epi32(left, 0x55), _mm256_shuffle_epi32(right, 0x55));
        const __m256i s26 = weighTwo(p2, p6, _mm256_shuffle_epi32(left, 0xaa), _mm256_shuffle_epi32(right, 0xaa));
        const __m256i s37 = weighTwo(p3, p7, _mm256_shuffle_epi32(left, 0xff), _mm256_shuffle_epi32(right, 0xff));
        // Halves [0 1 | 4 5] and [2 3 | 6 7] as words, then [0 1 2 3 | 4 5 6 7] as bytes.
        const __m256i words = _mm256_packus_epi16(_mm256_packs_epi32(s04, s15), _mm256_packs_epi32(s26, s37));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(words, alphas));
    }
    if (i < count)
        bilinearRunNarrow(row0, row1, int32_t(at), du, fv, count - i, alpha, out + i);
}

#endif

} // namespace

#if defined(__x86_64__)
bool detail::hasWideRuns = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}();
#endif

namespace {

inline void bilinearRun32(const uint8_t* row0, const uint8_t* row1, int32_t u, int32_t du, uint32_t fv, int32_t count,
                          uint32_t alpha, uint32_t* out)
{
#if defined(__x86_64__)
    if (detail::hasWideRuns) {
        bilinearRunWide(row0, row1, u, du, fv, count, alpha, out);
        return;
    }
#endif
    bilinearRunNarrow(row0, row1, u, du, fv, count, alpha, out);
}

template <int Src, Weights W>
inline uint32_t bilinearAt(const RBitmapPixels& b, const uint8_t* row0, const uint8_t* row1, int32_t u, int32_t v,
                           bool repeat)
{
    int32_t x0 = u >> 16;
    if constexpr (Src == kBitmap32 && W == Weights::kBytes) {
        if (x0 + 1 < b.width)
            return bilinearPair8(row0, row1, x0, uint32_t(u >> 8) & 0xff, uint32_t(v >> 8) & 0xff);
    }
    int32_t x1 = nextIndex(x0, b.width, repeat);
    uint32_t p00 = readPixel<Src>(b, row0, x0);
    uint32_t p10 = readPixel<Src>(b, row0, x1);
    uint32_t p01 = readPixel<Src>(b, row1, x0);
    uint32_t p11 = readPixel<Src>(b, row1, x1);
    if constexpr (W == Weights::kBytes) {
        return bilinear8(p00, p10, p01, p11, uint32_t(u >> 8) & 0xff, uint32_t(v >> 8) & 0xff);
    } else {
        const auto& w = lookupTables().bilinearWeights[size_t(((v >> 13) & 7) * 8 + ((u >> 13) & 7))];
        return weigh<3>(p00, p10, p01, p11, w[0], w[2], w[1], w[3]);
    }
}

template <int Src, Weights W, Out O, bool Opaque>
void sampleBilinear(const SampleContext& c, int32_t* px, int32_t* py, int32_t count, void* out)
{
    const Walk w = walkOf(c);
    const RBitmapPixels& b = *w.b;
    // Under an opaque colour a palette or 32-bit source keeps no alpha.
    const bool opaque = Opaque || (w.opaque && Src != kBitmap555);
    int32_t u = *px;
    int32_t v = *py;
    if (c.dy == 0) {
        v = position(w, v, w.vBound);
        int32_t y0 = v >> 16;
        const uint8_t* row0 = rowOf(b, y0);
        const uint8_t* row1 = rowOf(b, nextIndex(y0, b.height, w.repeat));
        if constexpr (Src == kBitmap32 && W == Weights::kBytes) {
            // The row weight is fixed along the line: runs of samples clear of the last
            // column are weighed in vector lanes, two samples a step.
            const auto fv = uint32_t(v >> 8) & 0xff;
            const int64_t inner = (int64_t(b.width) - 1) << 16;
            for (int32_t i = 0; i < count;) {
                u = position(w, u, w.uBound);
                // The samples up to the last column (or the next wrap) read two whole
                // neighbours each.
                int64_t room = 0;
                if (u < inner) {
                    room = c.dx > 0   ? (inner - 1 - u) / c.dx + 1
                           : c.dx < 0 ? int64_t(u) / -int64_t(c.dx) + 1
                                      : count;
                }
                const auto n = int32_t(std::min<int64_t>(count - i, room));
                if (n > 1) {
                    const uint32_t alpha = opaque ? 0xff000000u : 0u;
                    if constexpr (O == Out::k32) {
                        bilinearRun32(row0, row1, u, c.dx, fv, n, alpha, static_cast<uint32_t*>(out) + i);
                    } else {
                        // Words first, widened to intermediate pixels a piece at a time.
                        uint32_t words[kMaxSpanPixels];
                        for (int32_t done = 0; done < n; done += kMaxSpanPixels) {
                            const int32_t piece = std::min(n - done, kMaxSpanPixels);
                            const auto at = int32_t(uint32_t(u) + uint32_t(c.dx) * uint32_t(done));
                            bilinearRun32(row0, row1, at, c.dx, fv, piece, alpha, words);
                            expandArgb(words, piece, static_cast<RPixel*>(out) + i + done);
                        }
                    }
                    u = int32_t(uint32_t(u) + uint32_t(c.dx) * uint32_t(n));
                    i += n;
                    continue;
                }
                emit<O>(out, i, bilinearAt<Src, W>(b, row0, row1, u, v, w.repeat), opaque);
                u = int32_t(uint32_t(u) + uint32_t(c.dx));
                ++i;
            }
            *px = u;
            *py = v;
            return;
        }
        for (int32_t i = 0; i < count; ++i) {
            u = position(w, u, w.uBound);
            emit<O>(out, i, bilinearAt<Src, W>(b, row0, row1, u, v, w.repeat), opaque);
            u = int32_t(uint32_t(u) + uint32_t(c.dx));
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            u = position(w, u, w.uBound);
            v = position(w, v, w.vBound);
            int32_t y0 = v >> 16;
            emit<O>(out, i,
                    bilinearAt<Src, W>(b, rowOf(b, y0), rowOf(b, nextIndex(y0, b.height, w.repeat)), u, v, w.repeat),
                    opaque);
            u = int32_t(uint32_t(u) + uint32_t(c.dx));
            v = int32_t(uint32_t(v) + uint32_t(c.dy));
        }
    }
    *px = u;
    *py = v;
}

// The source pixels under [p, p + extent) of one axis in 24.8, each with its covered
// fraction in 1/256 pixel.
template <typename Visit>
inline void coverAxis(int64_t p, int64_t extent, Visit visit)
{
    int64_t end = p + std::max<int64_t>(extent, 1);
    for (int64_t cell = p >> 8; cell << 8 < end; ++cell) {
        int64_t from = std::max(p, cell << 8);
        int64_t to = std::min(end, (cell + 1) << 8);
        if (to > from)
            visit(cell, uint32_t(to - from));
    }
}

template <int Src>
void sampleArea(const SampleContext& c, int32_t* px, int32_t* py, int32_t count, void* out)
{
    const Walk w = walkOf(c);
    const RBitmapPixels& b = *w.b;
    const MATRIX& m = c.colour->bitmapRecord()->inverse;
    const int64_t extentU = std::max(std::abs(int64_t(m._fixed.a)), std::abs(int64_t(m._fixed.b))) >> 8;
    const int64_t extentV = std::max(std::abs(int64_t(m._fixed.c)), std::abs(int64_t(m._fixed.d))) >> 8;
    auto place = [&](int64_t cell, int32_t size) {
        if (w.repeat) {
            int64_t r = cell % size;
            return int32_t(r < 0 ? r + size : r);
        }
        return int32_t(std::clamp<int64_t>(cell, 0, size - 1));
    };
    int32_t u = *px;
    int32_t v = *py;
    auto* pixels = static_cast<RPixel*>(out);
    for (int32_t i = 0; i < count; ++i) {
        uint64_t sums[4] = {};
        uint64_t total = 0;
        coverAxis(int64_t(v) >> 8, extentV, [&](int64_t row, uint32_t wy) {
            const uint8_t* line = rowOf(b, place(row, b.height));
            coverAxis(int64_t(u) >> 8, extentU, [&](int64_t column, uint32_t wx) {
                uint32_t p = readPixel<Src>(b, line, place(column, b.width));
                uint64_t weight = uint64_t(wx) * wy;
                sums[0] += (p & 0xff) * weight;
                sums[1] += ((p >> 8) & 0xff) * weight;
                sums[2] += ((p >> 16) & 0xff) * weight;
                sums[3] += (p >> 24) * weight;
                total += weight;
            });
        });
        RPixel pixel;
        if (total) {
            pixel = RPixel{uint16_t(sums[0] / total), uint16_t(sums[1] / total), uint16_t(sums[2] / total),
                           uint16_t(sums[3] / total)};
        }
        if (w.opaque && Src != kBitmap555)
            pixel.a = 255;
        pixels[i] = pixel;
        u = int32_t(uint32_t(u) + uint32_t(c.dx));
        v = int32_t(uint32_t(v) + uint32_t(c.dy));
    }
    *px = u;
    *py = v;
}

template <int Src>
void installSource(PainterTables* p)
{
    p->sampleToIntermediate[Src] = sampleNearest<Src, Out::kIntermediate>;
    p->sampleIntoCanvas[kFormat32][Src] = sampleNearest<Src, Out::k32>;
    p->sampleIntoCanvas[kFormat32Alpha][Src] = sampleNearest<Src, Out::k32>;
    p->sampleIntoCanvas[kFormat555][Src] = sampleNearest<Src, Out::k555>;
    p->smoothedOpaque[Src] = sampleBilinear<Src, Weights::kEighths, Out::kIntermediate, true>;
    p->smoothedBlending[Src] = sampleBilinear<Src, Weights::kEighths, Out::kIntermediate, false>;
    p->smoothedCentres[Src] = sampleBilinear<Src, Weights::kBytes, Out::kIntermediate, false>;
}

void gradientOnePixel(RColor* colour, int32_t x)
{
    gradientPixel(colour, x);
}

} // namespace

SampleFn areaSampler(int32_t sourceFormat)
{
    switch (sourceFormat) {
    case kBitmapPalette:
        return sampleArea<kBitmapPalette>;
    case kBitmap555:
        return sampleArea<kBitmap555>;
    case kBitmap32:
        return sampleArea<kBitmap32>;
    default:
        return nullptr;
    }
}

void installFillPainters(PainterTables* p)
{
    installSource<kBitmapPalette>(p);
    installSource<kBitmap555>(p);
    installSource<kBitmap32>(p);
    p->smoothedInto32[kBitmap32] = sampleBilinear<kBitmap32, Weights::kBytes, Out::k32, false>;
    p->onePixel[RColor::kBitmap] = bitmapPixelAt;
    p->onePixel[RColor::kGradient] = gradientOnePixel;
}

// ---- Span functions ------------------------------------------------------------------------

namespace {

struct SpanWalk {
    SampleContext context;
    int32_t u = 0;
    int32_t v = 0;
};

SpanWalk startWalk(RColor* colour, const BitmapFillRecord& r, int32_t x0)
{
    SpanWalk s;
    RRaster* raster = colour->m_raster;
    s.context.colour = colour;
    s.context.dx = r.inverse._fixed.a;
    s.context.dy = r.inverse._fixed.b;
    s.context.frames = r.source.frames;
    s.context.slot = std::max(0, raster->m_workerSlot);
    painterTables().pointTransform(r.inverse, x0 << 16, raster->m_y << 16, &s.u, &s.v);
    s.u = int32_t(uint32_t(s.u) + uint32_t(r.centreX));
    s.v = int32_t(uint32_t(s.v) + uint32_t(r.centreY));
    if (!(r.fillType & 1) && r.source.format != kBitmapFrames) {
        s.u = wrapPosition(s.u, r.source.width << 16);
        s.v = wrapPosition(s.v, r.source.height << 16);
    }
    return s;
}

// Whether the sampler may read around (u, v) of a clipped fill: inside the bitmap, and
// for smoothing inside the area that leaves out the last row and column.
struct InsideTest {
    int64_t uLimit;
    int64_t vLimit;
    bool operator()(int64_t u, int64_t v) const { return u >= 0 && v >= 0 && u < uLimit && v < vLimit; }
};

InsideTest insideTest(const BitmapFillRecord& r)
{
    int64_t inset = (r.quality & BitmapFillRecord::kSmoothed) ? 1 : 0;
    return InsideTest{(int64_t(r.source.width) - inset) << 16, (int64_t(r.source.height) - inset) << 16};
}

RPixel fetchEdge(const BitmapFillRecord& r, bool opaque, int64_t u, int64_t v)
{
    auto cu = int32_t(std::clamp<int64_t>(u, INT32_MIN, INT32_MAX));
    auto cv = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    RPixel p;
    if (!(r.quality & BitmapFillRecord::kSmoothed))
        p = fetchNearest(r.source, cu >> 16, cv >> 16);
    else if (r.quality & BitmapFillRecord::kPixelCentres)
        p = fetchBilinearCentred(r.source, cu, cv);
    else
        p = fetchBilinear(r.source, cu, cv);
    if (opaque && r.source.format != kBitmap555)
        p.a = 255;
    return p;
}

// Steps a walk over `count` pixels.
void advance(SpanWalk& s, int32_t count)
{
    s.u = int32_t(uint32_t(s.u) + uint32_t(int64_t(s.context.dx) * count));
    s.v = int32_t(uint32_t(s.v) + uint32_t(int64_t(s.context.dy) * count));
}

// `count` pixels of a clipped walk in three parts: those of [0, lead) and [tail, count)
// sample outside the bitmap and are fetched one by one into `out` (so edge pixels extend
// outward); the ones between are the sampler's (a line crosses the bitmap once).
struct ClipSplit {
    int32_t lead;
    int32_t tail;
};

ClipSplit splitClipped(const BitmapFillRecord& r, const SpanWalk& s, int32_t count, RPixel* out)
{
    const InsideTest inside = insideTest(r);
    const int64_t du = s.context.dx;
    const int64_t dv = s.context.dy;
    const bool opaque = s.context.colour->m_blend == 0;
    ClipSplit split{0, count};
    for (; split.lead < count; ++split.lead) {
        const int64_t u = s.u + du * split.lead;
        const int64_t v = s.v + dv * split.lead;
        if (inside(u, v))
            break;
        out[split.lead] = fetchEdge(r, opaque, u, v);
    }
    while (split.tail > split.lead) {
        const int64_t u = s.u + du * (split.tail - 1);
        const int64_t v = s.v + dv * (split.tail - 1);
        if (inside(u, v))
            break;
        --split.tail;
        out[split.tail] = fetchEdge(r, opaque, u, v);
    }
    return split;
}

// `count` (at most 256) pixels of the walk into intermediate pixels.
void sampleSpan(const BitmapFillRecord& r, SpanWalk& s, int32_t count, RPixel* out)
{
    if (!(r.fillType & 1) || r.source.format == kBitmapFrames) {
        r.samplers[0](s.context, &s.u, &s.v, count, out);
        return;
    }
    const ClipSplit split = splitClipped(r, s, count, out);
    if (split.tail > split.lead) {
        SpanWalk middle = s;
        advance(middle, split.lead);
        r.samplers[0](s.context, &middle.u, &middle.v, split.tail - split.lead, out + split.lead);
    }
    advance(s, count);
}

void sampleAndTransform(const BitmapFillRecord& r, SpanWalk& s, int32_t count, RPixel* out)
{
    sampleSpan(r, s, count, out);
    if (r.transformTable)
        applyColourTransform(*r.transformTable, out, count);
}

bool usableRecord(const BitmapFillRecord* r)
{
    return r && r->samplers[0] && (r->source.pixels || r->source.frames) && r->source.width > 0 &&
           r->source.height > 0;
}

} // namespace

void bitmapPaintSpan(RColor* colour, int32_t x0, int32_t x1, bool forceOpaque)
{
    RRaster* raster = colour->m_raster;
    const BitmapFillRecord* r = colour->bitmapRecord();
    if (!usableRecord(r) || !raster->m_writeSpan || x1 <= x0)
        return;
    const bool clipped = (r->fillType & 1) && r->source.format != kBitmapFrames;
    const int32_t bytes = raster->m_format == kFormat555 ? 2 : 4;
    SpanBuffer bufferStore;
    RPixel* const buffer = bufferStore.data();
    SpanWalk s = startWalk(colour, *r, x0);
    // The sampler writes `count` pixels of a walk from x straight into the canvas.
    auto sampleDirect = [&](SpanWalk& walk, int32_t x, int32_t count) {
        r->samplers[1](walk.context, &walk.u, &walk.v, count, pixelAddress(raster, x, bytes));
        // Under an opaque colour the samplers already wrote alpha 255.
        if (forceOpaque && bytes == 4 && colour->m_blend != 0) {
            auto* words = reinterpret_cast<uint32_t*>(pixelAddress(raster, x, 4));
            for (int32_t i = 0; i < count; ++i)
                words[i] |= 0xff000000u;
        }
    };
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels) {
        const int32_t n = std::min(x1 - chunk, kMaxSpanPixels);
        if (r->samplers[1] && clipped) {
            const ClipSplit split = splitClipped(*r, s, n, buffer);
            // The 32-bit writer stores each pixel alone, so the fetched ends are written
            // apart from the sampled middle; the dithered 16-bit writer's pattern follows
            // its span, so there a chunk with fetched ends is written whole.
            if (bytes == 4 || (split.lead == 0 && split.tail == n)) {
                if (split.lead > 0)
                    raster->m_writeSpan(raster, chunk, chunk + split.lead, buffer, forceOpaque);
                if (split.tail > split.lead) {
                    SpanWalk middle = s;
                    advance(middle, split.lead);
                    sampleDirect(middle, chunk + split.lead, split.tail - split.lead);
                }
                if (split.tail < n)
                    raster->m_writeSpan(raster, chunk + split.tail, chunk + n, buffer + split.tail, forceOpaque);
                advance(s, n);
                continue;
            }
        } else if (r->samplers[1]) {
            sampleDirect(s, chunk, n);
            continue;
        }
        sampleAndTransform(*r, s, n, buffer);
        raster->m_writeSpan(raster, chunk, chunk + n, buffer, forceOpaque);
    }
}

void bitmapBuildPlain(RColor* colour, int32_t x0, int32_t x1, RPixel* out)
{
    const BitmapFillRecord* r = colour->bitmapRecord();
    if (!usableRecord(r))
        return;
    SpanWalk s = startWalk(colour, *r, x0);
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels)
        sampleAndTransform(*r, s, std::min(x1 - chunk, kMaxSpanPixels), out + (chunk - x0));
}

void bitmapBuildTransforming(RColor* colour, int32_t x0, int32_t x1, RPixel* out)
{
    const BitmapFillRecord* r = colour->bitmapRecord();
    if (!usableRecord(r))
        return;
    SpanBuffer sourceStore;
    RPixel* const source = sourceStore.data();
    SpanWalk s = startWalk(colour, *r, x0);
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels) {
        int32_t n = std::min(x1 - chunk, kMaxSpanPixels);
        sampleAndTransform(*r, s, n, source);
        joinSpan(colour, source, out + (chunk - x0), n);
    }
}

void bitmapBuildUnscaled(RColor* colour, int32_t x0, int32_t x1, RPixel* out)
{
    const BitmapFillRecord* r = colour->bitmapRecord();
    if (!usableRecord(r) || r->source.format != kBitmap32)
        return;
    const RBitmapPixels& b = r->source;
    const bool repeat = !(r->fillType & 1);
    SpanWalk s = startWalk(colour, *r, x0);
    int32_t y = s.v >> 16;
    if (!repeat && (y < 0 || y >= b.height)) {
        // Above or below a clipped bitmap: its edge row extends outward.
        y = clampIndex(y, b.height);
    }
    const auto* row = reinterpret_cast<const uint32_t*>(rowOf(b, y));
    int32_t x = s.u >> 16;
    SpanBuffer sourceStore;
    RPixel* const source = sourceStore.data();
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels) {
        int32_t n = std::min(x1 - chunk, kMaxSpanPixels);
        int32_t i = 0;
        while (i < n) {
            if (repeat) {
                x = wrapPosition(x, b.width);
            } else if (x < 0 || x >= b.width) {
                source[i++] = expandArgbPixel(row[clampIndex(x, b.width)]);
                ++x;
                continue;
            }
            // A run of source pixels straight from the row.
            int32_t run = std::min(n - i, b.width - x);
            expandArgb(row + x, run, source + i);
            i += run;
            x += run;
        }
        joinSpan(colour, source, out + (chunk - x0), n);
    }
}

void bitmapPixelAt(RColor* colour, int32_t x)
{
    const BitmapFillRecord* r = colour->bitmapRecord();
    if (!usableRecord(r))
        return;
    SpanWalk s = startWalk(colour, *r, x);
    RPixel pixel;
    if ((r->fillType & 1) && r->source.format != kBitmapFrames) {
        const InsideTest inside = insideTest(*r);
        if (inside(s.u, s.v))
            r->samplers[0](s.context, &s.u, &s.v, 1, &pixel);
        else
            pixel = fetchEdge(*r, colour->m_blend == 0, s.u, s.v);
    } else {
        r->samplers[0](s.context, &s.u, &s.v, 1, &pixel);
    }
    if (r->transformTable)
        applyColourTransform(*r->transformTable, &pixel, 1);
    colour->m_colour = pixel;
}

} // namespace render
