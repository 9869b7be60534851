#include "render/software/PixelSpans.h"

#include "render/software/PixelFormats.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace render {

namespace {

inline uint32_t channel(uint32_t v, int shift)
{
    return (v >> shift) & 0xff;
}

inline uint8_t ditherAt(int32_t x, int32_t y)
{
    return ditherMatrix[y & 3][x & 3];
}

// The 5-6-5 packing of channels with their dither already added.
inline uint16_t pack565Saturating(uint32_t b, uint32_t g, uint32_t r)
{
    uint32_t red = r <= 254 ? (r & 0xf8) << 8 : 0xf800;
    uint32_t green = g <= 254 ? (g & 0xfc) << 3 : 0x7e0;
    uint32_t blue = b <= 254 ? b >> 3 : 31;
    return uint16_t(red | green | blue);
}

inline uint16_t argbTo565Dithered(uint32_t argb, uint32_t d)
{
    return pack565Saturating(channel(argb, 0) + d, channel(argb, 8) + d / 2, channel(argb, 16) + d);
}

// Green of a 5-6-5 pixel widened to 8 bits: the low bits set unless it is 0.
inline uint32_t expandGreen6(uint32_t g6)
{
    return g6 ? (g6 << 2) | 3 : 0;
}

// The source-over of one word whose alpha is neither 0 nor 0xFF. Each product of a
// channel and 256 - alpha fits its 16 bits, and each sum keeps its own low byte.
inline uint32_t blendWord(uint32_t s, uint32_t d)
{
    uint32_t k = 256 - (s >> 24);
    uint32_t redBlue = ((d & 0x00ff00ff) * k >> 8) & 0x00ff00ff;
    uint32_t alphaGreen = ((d >> 8) & 0x00ff00ff) * k & 0xff00ff00;
    return (((s & 0x00ff00ff) + redBlue) & 0x00ff00ff) | (((s & 0xff00ff00) + alphaGreen) & 0xff00ff00);
}

// Runs a 32-bit source row into a 16-bit destination row, pixel i dithered by column
// x + i of row y; `pixel` gets the source, the pixel already there and the dither.
template <typename PixelFn>
void ditherSpan(void* destination, const void* source, int32_t count, int32_t x, int32_t y, PixelFn pixel)
{
    auto* d = static_cast<uint16_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int32_t i = 0; i < count; ++i)
        d[i] = pixel(s[i], d[i], ditherAt(x + i, y));
}

} // namespace

uint32_t scaleArgb(uint32_t argb, uint32_t factor)
{
    factor &= 0xff;
    if (factor == 0)
        return 0;
    if (factor == 255)
        return argb;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t t = channel(argb, shift) * factor;
        out |= ((t + 128 + ((t + 127) >> 8)) >> 8) << shift;
    }
    return out;
}

uint32_t unpremultiplyArgb(uint32_t argb)
{
    uint32_t alpha = argb >> 24;
    if (argb == 0 || alpha == 255)
        return argb;
    uint32_t k = lookupTables().alphaReciprocal[alpha];
    auto un = [k](uint32_t c) { return std::min<uint32_t>(255, (c * k + 127) >> 8); };
    return alpha << 24 | un(channel(argb, 16)) << 16 | un(channel(argb, 8)) << 8 | un(channel(argb, 0));
}

void spanApplyAlphaMask(void* destination, const void* mask, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* m = static_cast<const uint32_t*>(mask);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t a = m[i] >> 24;
        if (a == 255)
            continue;
        uint32_t out = 0;
        if (a != 0) {
            for (int shift = 0; shift < 32; shift += 8)
                out |= (channel(d[i], shift) * a >> 8) << shift;
        }
        d[i] = out;
    }
}

void span565To555(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint16_t*>(destination);
    const auto* s = static_cast<const uint16_t*>(source);
    for (int32_t i = 0; i < count; ++i)
        d[i] = uint16_t(((s[i] >> 1) & 0x7fe0) | (s[i] & 0x1f));
}

void span555To565(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint16_t*>(destination);
    const auto* s = static_cast<const uint16_t*>(source);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = s[i];
        d[i] = uint16_t(((v << 1) & 0xffc0) | ((v >> 4) & 0x20) | (v & 0x1f));
    }
}

void spanArgbTo24Blend(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int32_t i = 0; i < count; ++i, d += 3) {
        uint32_t a = s[i] >> 24;
        if (a == 0)
            continue;
        uint32_t k = 256 - a;
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(a == 255 ? channel(s[i], 8 * c) : channel(s[i], 8 * c) + (d[c] * k >> 8));
    }
}

void spanArgbTo24(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int32_t i = 0; i < count; ++i, d += 3) {
        d[0] = uint8_t(s[i]);
        d[1] = uint8_t(s[i] >> 8);
        d[2] = uint8_t(s[i] >> 16);
    }
}

void spanForceOpaque(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int32_t i = 0; i < count; ++i)
        d[i] = s[i] | 0xff000000u;
}

void spanArgbBlend(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t a = s[i] >> 24;
        if (a == 255) {
            d[i] = s[i];
        } else if (a != 0) {
            d[i] = blendWord(s[i], d[i]);
        }
    }
}

void span555ToArgb(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* s = static_cast<const uint16_t*>(source);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = s[i];
        d[i] = 0xff000000u | uint32_t(expand5To8[(v >> 10) & 31]) << 16 | uint32_t(expand5To8[(v >> 5) & 31]) << 8 |
               expand5To8[v & 31];
    }
}

void span565ToArgb(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* s = static_cast<const uint16_t*>(source);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = s[i];
        d[i] = 0xff000000u | uint32_t(expand5To8[v >> 11]) << 16 | expandGreen6((v >> 5) & 63) << 8 |
               expand5To8[v & 31];
    }
}

namespace {

// Adds each byte of `b` to the byte of `a` beside it, saturating at 0xFF: the low seven
// bits add without crossing bytes, and a carry out of bit 7 fills the byte.
inline uint32_t addBytesSaturating(uint32_t a, uint32_t b)
{
    const uint32_t tops = (a ^ b) & 0x80808080u;
    const uint32_t low = (a & 0x7f7f7f7fu) + (b & 0x7f7f7f7fu);
    const uint32_t carries = ((a & b) | (tops & low)) & 0x80808080u;
    return (low ^ tops) | ((carries >> 7) * 0xffu);
}

// The dither words of one row: the value in each colour byte, 0 in the alpha byte, so
// one saturating byte addition dithers the three colours.
inline uint32_t ditherWord(int32_t row, int32_t column)
{
    return uint32_t(ditherMatrix[row & 3][column & 3]) * 0x010101u;
}

// Each colour's top five bits into place; the alpha byte is dropped.
inline uint16_t pack555(uint32_t word)
{
    return uint16_t(((word >> 9) & 0x7c00) | ((word >> 6) & 0x03e0) | ((word >> 3) & 0x001f));
}

inline uint16_t dither555(uint32_t argb, uint32_t dither)
{
    return pack555(addBytesSaturating(argb & 0x00ffffffu, dither));
}

} // namespace

void ditherSpanTo555(const SpanConvertJob* job)
{
    uint16_t* d = job->destination;
    const uint32_t* s = job->source;
    int32_t remaining = job->count;
    int32_t column = job->column;
    if (remaining > 0 && (reinterpret_cast<uintptr_t>(d) & 3) != 0) {
        *d++ = dither555(*s++, ditherWord(job->row, column++));
        --remaining;
    }
    // Four consecutive columns cover the row's four cells once.
    const uint32_t dither[4] = {ditherWord(job->row, column), ditherWord(job->row, column + 1),
                                ditherWord(job->row, column + 2), ditherWord(job->row, column + 3)};
    for (; remaining >= 4; remaining -= 4, s += 4, d += 4) {
        const uint32_t pairs[2] = {uint32_t(dither555(s[0], dither[0])) | uint32_t(dither555(s[1], dither[1])) << 16,
                                   uint32_t(dither555(s[2], dither[2])) | uint32_t(dither555(s[3], dither[3])) << 16};
        std::memcpy(d, pairs, sizeof pairs);
    }
    for (int32_t i = 0; i < remaining; ++i)
        d[i] = dither555(s[i], dither[i]);
}

void blendSpanOver555(const SpanConvertJob* job)
{
    uint16_t* d = job->destination;
    const uint32_t* s = job->source;
    for (int32_t i = 0; i < job->count; ++i) {
        const uint32_t source = s[i];
        const uint32_t alpha = source >> 24;
        if (alpha == 0)
            continue;
        const uint32_t dither = ditherWord(job->row, job->column + i);
        if (alpha == 255) {
            d[i] = dither555(source, dither);
            continue;
        }
        // The destination widened with zero low bits; red and blue scale in one product
        // (each at most 248 x 255, so the two cannot meet), green in another.
        const uint32_t existing = d[i];
        const uint32_t wide = (existing & 0x7c00) << 9 | (existing & 0x03e0) << 6 | (existing & 0x001f) << 3;
        const uint32_t k = 256 - alpha;
        const uint32_t scaled = ((wide & 0x00ff00ffu) * k >> 8 & 0x00ff00ffu) | ((wide & 0x0000ff00u) * k >> 8 & 0x0000ff00u);
        // A premultiplied source keeps every sum within its byte; one whose colour
        // exceeds its alpha saturates rather than spilling into its neighbour.
        d[i] = pack555(addBytesSaturating(addBytesSaturating(source & 0x00ffffffu, scaled), dither));
    }
}

void spanArgbTo565Dither(void* destination, const void* source, int32_t count, int32_t x, int32_t y)
{
    ditherSpan(destination, source, count, x, y,
               [](uint32_t s, uint16_t, uint32_t dither) { return argbTo565Dithered(s, dither); });
}

void spanArgbTo565DitherBlend(void* destination, const void* source, int32_t count, int32_t x, int32_t y)
{
    ditherSpan(destination, source, count, x, y, [](uint32_t s, uint16_t existing, uint32_t dither) {
        uint32_t a = s >> 24;
        if (a == 255)
            return argbTo565Dithered(s, dither);
        if (a == 0)
            return existing;
        uint32_t k = 256 - a;
        uint32_t red = channel(s, 16) + dither + (expand5To8[existing >> 11] * k >> 8);
        uint32_t blue = channel(s, 0) + dither + (expand5To8[existing & 31] * k >> 8);
        uint32_t green = channel(s, 8) + dither / 2 + (expandGreen6((existing >> 5) & 63) * k >> 8);
        return pack565Saturating(blue, green, red);
    });
}

// ---- Vector forms -------------------------------------------------------------------

namespace {

#if defined(__x86_64__)
// Two widened pixels in each 128-bit half: s + (d x (256 - a) >> 8), each lane's low byte.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i blendWidened(__m256i s, __m256i d)
{
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xff), 0xff);
    const __m256i t = _mm256_srli_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(_mm256_set1_epi16(256), a)), 8);
    return _mm256_and_si256(_mm256_add_epi16(s, t), _mm256_set1_epi16(0xff));
}

// Eight words a step: a step of opaque sources is stored as it is, a step of clear ones
// skipped; otherwise each channel pair is widened to 16 bits, d x (256 - a) >> 8 added
// to s, the low bytes packed back and the alpha-0 words given their destination again.
// Answers the words done.
__attribute__((target("avx2"))) int32_t blendRowWide(uint32_t* d, const uint32_t* s, int32_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaBits = _mm256_set1_epi32(int32_t(0xff000000u));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i alpha = _mm256_and_si256(source, alphaBits);
        const __m256i opaque = _mm256_cmpeq_epi32(alpha, alphaBits);
        if (_mm256_movemask_epi8(opaque) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), source);
            continue;
        }
        const __m256i clear = _mm256_cmpeq_epi32(alpha, zero);
        if (_mm256_movemask_epi8(clear) == -1)
            continue;
        const __m256i destination = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i low = blendWidened(_mm256_unpacklo_epi8(source, zero), _mm256_unpacklo_epi8(destination, zero));
        const __m256i high = blendWidened(_mm256_unpackhi_epi8(source, zero), _mm256_unpackhi_epi8(destination, zero));
        const __m256i blended = _mm256_blendv_epi8(_mm256_packus_epi16(low, high), destination, clear);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), blended);
    }
    return i;
}

// The same four words a step.
int32_t blendRowSse2(uint32_t* d, const uint32_t* s, int32_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaBits = _mm_set1_epi32(int32_t(0xff000000u));
    const __m128i full = _mm_set1_epi16(256);
    const __m128i lowBytes = _mm_set1_epi16(0xff);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i alpha = _mm_and_si128(source, alphaBits);
        const __m128i opaque = _mm_cmpeq_epi32(alpha, alphaBits);
        if (_mm_movemask_epi8(opaque) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), source);
            continue;
        }
        const __m128i clear = _mm_cmpeq_epi32(alpha, zero);
        if (_mm_movemask_epi8(clear) == 0xffff)
            continue;
        const __m128i destination = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const auto half = [&](__m128i sw, __m128i dw) {
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sw, 0xff), 0xff);
            const __m128i t = _mm_srli_epi16(_mm_mullo_epi16(dw, _mm_sub_epi16(full, a)), 8);
            return _mm_and_si128(_mm_add_epi16(sw, t), lowBytes);
        };
        const __m128i low = half(_mm_unpacklo_epi8(source, zero), _mm_unpacklo_epi8(destination, zero));
        const __m128i high = half(_mm_unpackhi_epi8(source, zero), _mm_unpackhi_epi8(destination, zero));
        const __m128i packed = _mm_packus_epi16(low, high);
        const __m128i blended = _mm_or_si128(_mm_andnot_si128(clear, packed), _mm_and_si128(clear, destination));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), blended);
    }
    return i;
}
#endif

using u32x4 = uint32_t __attribute__((vector_size(16)));
using u16x4 = uint16_t __attribute__((vector_size(8)));

} // namespace

void copyBytesForward(void* destination, const void* source, size_t bytes)
{
    using u8x16 = uint8_t __attribute__((vector_size(16)));
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        u8x16 a, b, c, e;
        std::memcpy(&a, s + i, 16);
        std::memcpy(&b, s + i + 16, 16);
        std::memcpy(&c, s + i + 32, 16);
        std::memcpy(&e, s + i + 48, 16);
        std::memcpy(d + i, &a, 16);
        std::memcpy(d + i + 16, &b, 16);
        std::memcpy(d + i + 32, &c, 16);
        std::memcpy(d + i + 48, &e, 16);
    }
    // Fewer than 64 bytes: the library's short moves, which overlap safely.
    std::memmove(d + i, s + i, bytes - i);
}

void spanArgbBlendVector(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    int32_t i = 0;
#if defined(__x86_64__)
    if (detail::hasWideLanes)
        i = blendRowWide(d, s, count);
    i += blendRowSse2(d + i, s + i, count - i);
#endif
    spanArgbBlend(d + i, s + i, count - i);
}

void spanArgbTo565DitherVector(void* destination, const void* source, int32_t count, int32_t x, int32_t y)
{
    auto* d = static_cast<uint16_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    // Four pixels a step cover the four columns of the dither row once, starting at the
    // first pixel's column.
    const uint8_t* row = ditherMatrix[y & 3];
    const u32x4 dither = {row[x & 3], row[(x + 1) & 3], row[(x + 2) & 3], row[(x + 3) & 3]};
    const u32x4 greenDither = dither >> 1;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        u32x4 words;
        std::memcpy(&words, s + i, sizeof words);
        const u32x4 r = ((words >> 16) & 0xff) + dither;
        const u32x4 g = ((words >> 8) & 0xff) + greenDither;
        const u32x4 b = (words & 0xff) + dither;
        // A channel that reaches 255 with its dither saturates at the field's maximum.
        const u32x4 red = r > 254 ? u32x4{} + 0xf800 : (r & 0xf8) << 8;
        const u32x4 green = g > 254 ? u32x4{} + 0x7e0 : (g & 0xfc) << 3;
        const u32x4 blue = b > 254 ? u32x4{} + 31 : b >> 3;
        const u16x4 packed = __builtin_convertvector(red | green | blue, u16x4);
        std::memcpy(d + i, &packed, sizeof packed);
    }
    spanArgbTo565Dither(d + i, s + i, count - i, x + i, y);
}

// ---- The row converter table -------------------------------------------------------------

namespace {

template <SpanConverter converter>
void plainRow(void* destination, const void* source, int32_t count, int32_t, int32_t)
{
    converter(destination, source, count);
}

template <int32_t bytesPerPixel>
void copyRow(void* destination, const void* source, int32_t count, int32_t, int32_t)
{
    copyBytesForward(destination, source, size_t(count) * bytesPerPixel);
}

// The 5-5-5 converters take their row as a job.
template <void (*converter)(const SpanConvertJob*)>
void jobRow(void* destination, const void* source, int32_t count, int32_t x, int32_t y)
{
    if (count <= 0)
        return;
    const SpanConvertJob job{static_cast<uint16_t*>(destination), static_cast<const uint32_t*>(source), count, y, x};
    converter(&job);
}

using ConverterTable = std::array<std::array<RowConverter, kRowConverterFormats>, kRowConverterFormats>;

ConverterTable makeConverterTable()
{
    const bool vector = lookupTables().vectorUnit;
    ConverterTable t{};
    const RowConverter blend = vector ? plainRow<spanArgbBlendVector> : plainRow<spanArgbBlend>;
    const RowConverter to565 = vector ? spanArgbTo565DitherVector : spanArgbTo565Dither;
    t[kFormat32Alpha][kFormat32Alpha] = blend;
    t[kFormat32Alpha][kFormat32] = plainRow<spanForceOpaque>;
    t[kFormat32Alpha][kFormat565] = plainRow<span565ToArgb>;
    t[kFormat32][kFormat565] = plainRow<span565ToArgb>;
    t[kFormat32Alpha][kFormat555] = plainRow<span555ToArgb>;
    t[kFormat32][kFormat555] = plainRow<span555ToArgb>;
    t[kFormat32][kFormat32Alpha] = blend;
    t[kFormat32][kFormat32] = copyRow<4>;
    t[kFormat24][kFormat32Alpha] = plainRow<spanArgbTo24Blend>;
    t[kFormat24][kFormat32] = plainRow<spanArgbTo24>;
    t[kFormat565][kFormat32Alpha] = to565;
    t[kFormat565][kFormat32] = to565;
    t[kFormat565][kFormat565] = copyRow<2>;
    t[kFormat555][kFormat555] = copyRow<2>;
    t[kFormat565][kFormat555] = plainRow<span555To565>;
    t[kFormat555][kFormat565] = plainRow<span565To555>;
    t[kFormat555][kFormat32Alpha] = jobRow<blendSpanOver555>;
    t[kFormat555][kFormat32] = jobRow<ditherSpanTo555>;
    return t;
}

} // namespace

RowConverter rowConverter(int32_t destinationFormat, int32_t sourceFormat)
{
    static const ConverterTable table = makeConverterTable();
    if (destinationFormat < 0 || destinationFormat >= kRowConverterFormats || sourceFormat < 0
        || sourceFormat >= kRowConverterFormats)
        return nullptr;
    return table[size_t(destinationFormat)][size_t(sourceFormat)];
}

void surfaceDescInit(PixelView* view)
{
    *view = PixelView{};
    view->format = PixelView::kNoFormat;
}

int32_t bytesPerPixelOfFormat(int32_t format)
{
    switch (format) {
    case 3:
        return 1;
    case 4:
    case 5:
        return 2;
    case 6:
        return 3;
    case 7:
    case 8:
        return 4;
    default:
        return 0;
    }
}

} // namespace render
