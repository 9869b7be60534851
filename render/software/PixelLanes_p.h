// Private to render/software: the vector forms of the span painters. Two intermediate
// pixels fill one vector of eight 16-bit lanes; the compiler maps these generic vectors
// to the machine's vector unit (and to plain code where it has none), so the scalar and
// vector forms compute the same results by construction.
#pragma once

#include "render/software/PixelFormats.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render::lanes {

using u16x8 = uint16_t __attribute__((vector_size(16)));
using i16x8 = int16_t __attribute__((vector_size(16)));

inline u16x8 load2(const RPixel* p)
{
    u16x8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(RPixel* p, u16x8 v)
{
    std::memcpy(static_cast<void*>(p), &v, sizeof v);
}

using u8x8 = uint8_t __attribute__((vector_size(8)));

// Two 32-bit ARGB words to two intermediate pixels (each byte to its lane).
inline u16x8 expand2(const void* words)
{
    u8x8 bytes;
    std::memcpy(&bytes, words, sizeof bytes);
    return __builtin_convertvector(bytes, u16x8);
}

// Two intermediate pixels whose lanes are all 0..255 to two ARGB words.
inline void packValid2(void* words, u16x8 v)
{
    u8x8 bytes = __builtin_convertvector(v, u8x8);
    std::memcpy(words, &bytes, sizeof bytes);
}

// Two intermediate pixels to two ARGB words, every lane clamped to 0..255 first.
inline void pack2(void* words, u16x8 v)
{
    u16x8 over = u16x8(v > 255);
    packValid2(words, (v & ~over) | (over & 255));
}

// Source-over of two pixels before saturation: s + (d * (256 - sA) >> 8). With lanes of
// 0..255 (a source's colour may exceed its alpha) every result is at most 510, so it
// neither wraps nor reaches the sign bit of a 16-bit lane.
inline u16x8 overUnsaturated2(u16x8 s, u16x8 d)
{
    u16x8 alpha = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7);
    u16x8 k = 256 - alpha;
    return s + ((d * k) >> 8);
}

// Source-over of two pixels, saturated at 255 (a source whose colour exceeds its alpha
// must not leave 0..255).
inline u16x8 over2(u16x8 s, u16x8 d)
{
    u16x8 v = overUnsaturated2(s, d);
    u16x8 over = u16x8(v > 255);
    return (v & ~over) | (over & 255);
}

// Two vectors of two pixels each whose lanes are 0..32767 to four ARGB words, every
// lane saturated at 255 as it is narrowed: the same bytes as pack2 on each half, in one
// unsigned saturating pack where the machine has it.
inline void packSaturated4(void* words, u16x8 low, u16x8 high)
{
#if defined(__SSE2__)
    __m128i bytes = _mm_packus_epi16(__m128i(low), __m128i(high));
    std::memcpy(words, &bytes, sizeof bytes);
#else
    pack2(words, low);
    pack2(static_cast<uint8_t*>(words) + 8, high);
#endif
}

// The same for one vector of two pixels.
inline void packSaturated2(void* words, u16x8 v)
{
#if defined(__SSE2__)
    __m128i bytes = _mm_packus_epi16(__m128i(v), __m128i(v));
    std::memcpy(words, &bytes, 8);
#else
    pack2(words, v);
#endif
}

// Four 32-bit ARGB words, one load, to two vectors of two pixels each.
inline void expand4(const void* words, u16x8* low, u16x8* high)
{
    using u8x16 = uint8_t __attribute__((vector_size(16)));
    u8x16 bytes;
    std::memcpy(&bytes, words, sizeof bytes);
    u8x8 first = __builtin_shufflevector(bytes, bytes, 0, 1, 2, 3, 4, 5, 6, 7);
    u8x8 second = __builtin_shufflevector(bytes, bytes, 8, 9, 10, 11, 12, 13, 14, 15);
    *low = __builtin_convertvector(first, u16x8);
    *high = __builtin_convertvector(second, u16x8);
}

} // namespace render::lanes
