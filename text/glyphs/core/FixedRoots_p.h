// The reciprocal square root behind the 16.16 roots, and the unit vector built on it,
// inline for the rasteriser's normal pass. Private to text/glyphs/core.
#pragma once

#include "text/glyphs/core/FixedMath.h"
#include "text/glyphs/core/GlyphTables_p.h"

#include <bit>
#include <cstdint>

namespace saffron::detail {

// The reciprocal square root of a non-zero argument normalised by an even left shift
// c: r is about 2^46 / sqrt(x << c) (2^31 for 2^30). Two Newton steps from the seed,
// the first in 16.16 with 1.5 = 0x18000, the second in 32 bits with 1.5 * 2^31.
struct ReciprocalRoot {
    uint64_t r;
    int c;
};

inline ReciprocalRoot reciprocalRoot(uint32_t x)
{
    const int c = std::countl_zero(x) & ~1;
    const uint32_t n = x << c;
    const uint64_t s = 256u + kRootSeeds[(n >> 25) - 32];
    const uint64_t half1 = (uint64_t(n) * (s * s)) >> 33;
    const uint64_t y1 = (s * (0x18000u - half1)) >> 8;
    const auto half2 = static_cast<uint64_t>((static_cast<unsigned __int128>(n) * (y1 * y1)) >> 34);
    const uint64_t r = (y1 * (0xC0000000u - half2)) >> 17;
    return {r, c};
}

// The body of fixedNormalize, for callers that find many normals in a row.
inline int normalizeInline(Fixed x, Fixed y, Fixed* ux, Fixed* uy)
{
    if (x == 0 && y == 0)
        return 0;
    if (x == 0) {
        *ux = 0;
        *uy = y < 0 ? -kFixedOne : kFixedOne;
        return 1;
    }
    if (y == 0) {
        *ux = x < 0 ? -kFixedOne : kFixedOne;
        *uy = 0;
        return 1;
    }
    const uint64_t mx = fixedMagnitude(x);
    const uint64_t my = fixedMagnitude(y);
    const uint64_t sum = mx * mx + my * my;
    // Bring the sum into 32 bits by an even shift k (sum = n * 2^k).
    const int bits = 64 - std::countl_zero(sum);
    int k = bits > 32 ? bits - 32 : -(32 - bits);
    if (k & 1)
        k += 1;
    const auto n = static_cast<uint32_t>(k >= 0 ? sum >> k : sum << -k);
    const ReciprocalRoot root = reciprocalRoot(n);
    // 1/sqrt(sum) = r * 2^-(46 + k/2 - c/2), so a 16.16 component is m * r >> s.
    const int s = 30 + k / 2 - root.c / 2;
    auto component = [&](uint64_t m, bool negative) {
        const uint64_t product = m * root.r;
        const uint64_t whole = s >= 0 ? product >> s : product << -s;
        const bool discarded = s > 0 && (product & ((uint64_t(1) << s) - 1)) != 0;
        const auto magnitude = static_cast<uint32_t>(whole);
        if (!negative)
            return static_cast<Fixed>(magnitude);
        return static_cast<Fixed>(0u - magnitude - (discarded ? 1u : 0u));
    };
    *ux = component(mx, x < 0);
    *uy = component(my, y < 0);
    return 1;
}

} // namespace saffron::detail
