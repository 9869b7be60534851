// The 32-bit box blur kernel four rows at a time. The four rows are interleaved pixel by
// pixel (pixel x of rows y to y + 3 in four consecutive words), so one 128-bit load takes
// a pixel of each row and the last pass stores the four results of one column position
// as 16 contiguous bytes: exactly where the transposed output puts them. Channel sums sit
// in 16-bit lanes: the box's precision keeps every sum below 65,536, so the wrapping
// arithmetic of the lanes is exact; the division is the reciprocal of the scalar code
// (for the power-of-two totals the scalar shift gives the same quotients).
#include "render/software/BoxBlur.h"

#include "render/software/PixelFormats.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace render {

float passSpreadFactor(int32_t passes)
{
    static constexpr float kSpread[11] = {0.0f, 1.0f, 2.1f, 2.7f, 3.1f, 3.5f, 3.8f, 4.0f, 4.2f, 4.4f, 4.6f};
    if (passes >= 0 && passes <= 10)
        return kSpread[passes];
    return float(passes / 2);
}

#if defined(__x86_64__)
namespace {

constexpr int32_t kWideRows = 4;

[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i loadFour(const uint32_t* interleaved, int32_t x)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(interleaved + intptr_t(x) * 4)));
}

// The four pixels of one output position from the sums.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m128i divideFour(__m256i sum, __m256i q)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sum));
    const __m256i high = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(sum, 1));
    // A pixel whose alpha sum is 0 is 0 whatever its colour sums.
    const __m256i lowClear = _mm256_shuffle_epi32(_mm256_cmpeq_epi32(low, zero), 0xff);
    const __m256i highClear = _mm256_shuffle_epi32(_mm256_cmpeq_epi32(high, zero), 0xff);
    const __m256i lowOut = _mm256_andnot_si256(lowClear, _mm256_srli_epi32(_mm256_mullo_epi32(low, q), 24));
    const __m256i highOut = _mm256_andnot_si256(highClear, _mm256_srli_epi32(_mm256_mullo_epi32(high, q), 24));
    // Rows 0 and 2 in the low lane, 1 and 3 in the high one.
    const __m256i words = _mm256_packus_epi32(lowOut, highOut);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    return _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 1, 2, 0));
}

[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i loadClamped(const uint32_t* interleaved, int32_t x,
                                                                                   int32_t n)
{
    return loadFour(interleaved, std::clamp(x, 0, n - 1));
}

// The sums of the next output position: `dw` leaves p1 and enters p2, `l` leaves p0 and
// enters p3.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i slideFour(__m256i sum, __m256i p0, __m256i p1,
                                                                                __m256i p2, __m256i p3, __m256i dw,
                                                                                __m256i l)
{
    return _mm256_add_epi16(sum, _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(p2, p1), dw),
                                                  _mm256_mullo_epi16(_mm256_sub_epi16(p3, p0), l)));
}

// One pass over four interleaved rows; the results go to out + x x step (in words), four
// words at a time.
__attribute__((target("avx2"))) void widePass(const uint32_t* in, uint32_t* out, intptr_t step, int32_t n,
                                              const BoxKernel& k)
{
    const int32_t h = int32_t(k.h);
    const __m256i e = _mm256_set1_epi16(int16_t(k.e));
    const __m256i l = _mm256_set1_epi16(int16_t(k.l));
    const __m256i dw = _mm256_set1_epi16(int16_t(k.e - k.l));
    const __m256i q = _mm256_set1_epi32(int32_t(k.q));
    __m256i sum = _mm256_mullo_epi16(_mm256_add_epi16(loadClamped(in, -h - 1, n), loadClamped(in, h + 1, n)), l);
    for (int32_t i = -h; i <= h; ++i)
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(loadClamped(in, i, n), e));
    const int32_t middleBegin = std::min(n, h + 1);
    const int32_t middleEnd = std::max(middleBegin, n - h - 2);
    int32_t x = 0;
    for (; x < middleBegin; ++x) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + intptr_t(x) * step), divideFour(sum, q));
        sum = slideFour(sum, loadClamped(in, x - h - 1, n), loadClamped(in, x - h, n), loadClamped(in, x + h + 1, n),
                        loadClamped(in, x + h + 2, n), dw, l);
    }
    if (x < middleEnd) {
        // Each step's leaving pixels are the last step's second and fourth.
        __m256i p0 = loadFour(in, x - h - 1);
        __m256i p2 = loadFour(in, x + h + 1);
        for (; x < middleEnd; ++x) {
            const __m256i p1 = loadFour(in, x - h);
            const __m256i p3 = loadFour(in, x + h + 2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + intptr_t(x) * step), divideFour(sum, q));
            sum = slideFour(sum, p0, p1, p2, p3, dw, l);
            p0 = p1;
            p2 = p3;
        }
    }
    for (; x < n; ++x) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + intptr_t(x) * step), divideFour(sum, q));
        sum = slideFour(sum, loadClamped(in, x - h - 1, n), loadClamped(in, x - h, n), loadClamped(in, x + h + 1, n),
                        loadClamped(in, x + h + 2, n), dw, l);
    }
}

// The rows in whole groups of four, through `scratch` (two blocks of 4 x n words);
// answers how many rows that was.
__attribute__((target("avx2"))) int32_t blurWide(const uint8_t* source, intptr_t sourceStep, uint8_t* dest,
                                                 intptr_t destStep, int32_t n, int32_t rows, const BoxKernel& k,
                                                 int32_t passes, uint32_t* scratch)
{
    uint32_t* buffers[2] = {scratch, scratch + intptr_t(n) * kWideRows};
    const intptr_t columnStep = destStep / 4;
    int32_t y = 0;
    for (; y + kWideRows <= rows; y += kWideRows) {
        uint32_t* in = buffers[0];
        for (int32_t j = 0; j < kWideRows; ++j) {
            const auto* row = reinterpret_cast<const uint32_t*>(source + intptr_t(y + j) * sourceStep);
            for (int32_t x = 0; x < n; ++x)
                in[intptr_t(x) * kWideRows + j] = row[x];
        }
        for (int32_t pass = 0; pass < passes; ++pass) {
            if (pass == passes - 1) {
                widePass(in, reinterpret_cast<uint32_t*>(dest) + y, columnStep, n, k);
            } else {
                uint32_t* out = buffers[(pass + 1) & 1];
                widePass(in, out, kWideRows, n, k);
                in = out;
            }
        }
    }
    return y;
}

} // namespace
#endif

bool blurPassesArgb(const uint8_t* source, intptr_t sourceStep, uint8_t* dest, intptr_t destStep, int32_t n,
                    int32_t rows, double blur, int32_t passes, bool scalarOnly)
{
    int32_t done = 0;
#if defined(__x86_64__)
    const double r = limitBlur(blur, n);
    const bool wide = !scalarOnly && detail::hasWideLanes && r > 1.0 && passes >= 1 && n > 0 && rows >= 4
        && destStep % 4 == 0;
    if (wide) {
        Gelmo::SystemBlock<uint32_t> scratch(static_cast<uint32_t*>(
            Gelmo::systemAlloc(sizeof(uint32_t) * size_t(n) * kWideRows * 2, Gelmo::AllocFlags::CanFail)));
        if (!scratch)
            return false;
        done = blurWide(source, sourceStep, dest, destStep, n, rows, makeBoxKernel(r, ArgbLanes::kPrecisionBits),
                        passes, scratch.get());
    }
#endif
    return blurPassesScalar<ArgbLanes>(source + intptr_t(done) * sourceStep, sourceStep, dest + intptr_t(done) * 4,
                                       destStep, n, rows - done, blur, passes);
}

} // namespace render
