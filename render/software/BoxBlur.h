// The row kernel of the box blur, for the bitmap filters: 32-bit premultiplied pixels
// (two channels per 32-bit lane word; the blur filter) and 8-bit masks (the shadow
// family). One call blurs `rows` rows of `n` pixels with a fractional-width box, `passes`
// times, and writes each result row as a column (pixel k of row y at destination + y x
// pixel size + k x destination step), so that two calls blur both axes over contiguous
// rows. With the vector unit the 32-bit kernel runs four rows at once, with the same
// results.
#pragma once

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace render {

// How far n box-blur passes spread a blur of 1, as the blur and shadow bounds and the
// GPU filters estimate it: 0, 1, 2.1, 2.7, 3.1, 3.5, 3.8, 4.0, 4.2, 4.4, 4.6 for 0 to 10
// passes, n / 2 (integer division) for any other n.
float passSpreadFactor(int32_t passes);

// The kernel of one blur size: the window of output x weighs pixels x - h to x + h with
// `e` each and pixels x - h - 1 and x + h + 1 with `l` each; the weights sum to `m`, and
// a sum times `q` shifted right by 24 divides by m.
struct BoxKernel {
    uint32_t e = 0;
    uint32_t h = 0;
    uint32_t l = 0;
    uint32_t m = 0;
    uint32_t q = 0;
    // m is a power of two: the division is the shift by `shift`. For such an m (always
    // below 256) the reciprocal gives the same quotients, so the two forms never differ.
    bool exact = false;
    int32_t shift = 0;
};

// The blur size a row of n pixels takes: at most 254, at most half the row.
inline double limitBlur(double blur, int32_t n)
{
    return std::min(std::min(blur, 254.0), double(n) * 0.5);
}

// `precisionBits` is 7 for 32-bit pixels and 8 for masks: the weight of a full pixel is
// 2^(precisionBits - i) for the smallest i in 1..7 with r < 2^i, 1 from 128 on, so that
// no channel sum passes 16 bits.
inline BoxKernel makeBoxKernel(double r, int precisionBits)
{
    BoxKernel k;
    k.e = 1;
    for (int i = 1; i <= 7; ++i) {
        if (r < double(1 << i)) {
            k.e = 1u << (precisionBits - i);
            break;
        }
    }
    const double s = r * 0.5 - 0.5;
    k.h = uint32_t(s);
    k.l = uint32_t(s * k.e - double(k.h) * k.e);
    k.m = 2 * (k.h * k.e + k.l) + k.e;
    k.q = (1u << 24) / k.m + 1;
    k.exact = (k.m & (k.m - 1)) == 0;
    while (k.exact && (1u << k.shift) < k.m)
        ++k.shift;
    return k;
}

// 32-bit premultiplied pixels: red with blue and alpha with green in two lane words.
struct ArgbLanes {
    using Pixel = uint32_t;
    static constexpr int kPrecisionBits = 7;
    struct Sum {
        uint32_t rb = 0;
        uint32_t ag = 0;
    };
    static void add(Sum& sum, Pixel p, uint32_t weight)
    {
        sum.rb += (p & 0x00ff00ffu) * weight;
        sum.ag += (p >> 8 & 0x00ff00ffu) * weight;
    }
    // Weight `lw` leaves p0 and enters p3, `dw` leaves p1 and enters p2.
    static void slide(Sum& sum, Pixel p0, Pixel p1, Pixel p2, Pixel p3, uint32_t lw, uint32_t dw)
    {
        sum.rb += dw * ((p2 & 0x00ff00ffu) - (p1 & 0x00ff00ffu)) + lw * ((p3 & 0x00ff00ffu) - (p0 & 0x00ff00ffu));
        sum.ag += dw * ((p2 >> 8 & 0x00ff00ffu) - (p1 >> 8 & 0x00ff00ffu))
            + lw * ((p3 >> 8 & 0x00ff00ffu) - (p0 >> 8 & 0x00ff00ffu));
    }
    static Pixel output(const Sum& sum, const BoxKernel& k)
    {
        // No alpha, no colour: premultiplied pixels of alpha 0 are 0.
        if ((sum.ag >> 16) == 0)
            return 0;
        if (k.exact) {
            return (sum.ag >> 16 >> k.shift) << 24 | ((sum.rb >> 16) >> k.shift) << 16
                | ((sum.ag & 0xffffu) >> k.shift) << 8 | ((sum.rb & 0xffffu) >> k.shift);
        }
        const uint64_t q = k.q;
        return uint32_t(((sum.ag >> 16) * q) >> 24) << 24 | uint32_t(((sum.rb >> 16) * q) >> 24) << 16
            | uint32_t(((sum.ag & 0xffffu) * q) >> 24) << 8 | uint32_t(((sum.rb & 0xffffu) * q) >> 24);
    }
};

// 8-bit masks.
struct ByteLanes {
    using Pixel = uint8_t;
    static constexpr int kPrecisionBits = 8;
    struct Sum {
        uint32_t v = 0;
    };
    static void add(Sum& sum, Pixel p, uint32_t weight) { sum.v += p * weight; }
    static void slide(Sum& sum, Pixel p0, Pixel p1, Pixel p2, Pixel p3, uint32_t lw, uint32_t dw)
    {
        sum.v += dw * (uint32_t(p2) - p1) + lw * (uint32_t(p3) - p0);
    }
    static Pixel output(const Sum& sum, const BoxKernel& k)
    {
        return Pixel(k.exact ? sum.v >> k.shift : uint32_t((uint64_t(sum.v) * k.q) >> 24));
    }
};

// One pass over a row: `in` holds n pixels, outputs go to out[k x step] (step in pixels).
template <class Lanes>
void blurRowPass(const typename Lanes::Pixel* in, typename Lanes::Pixel* out, intptr_t step, int32_t n,
                 const BoxKernel& k)
{
    using Pixel = typename Lanes::Pixel;
    const int32_t h = int32_t(k.h);
    const auto at = [&](int32_t i) { return in[std::clamp(i, 0, n - 1)]; };
    typename Lanes::Sum sum;
    Lanes::add(sum, at(-h - 1), k.l);
    Lanes::add(sum, at(h + 1), k.l);
    for (int32_t i = -h; i <= h; ++i)
        Lanes::add(sum, at(i), k.e);
    const uint32_t dw = k.e - k.l;
    // The middle: no position of the window leaves the row.
    const int32_t middleBegin = std::min(n, h + 1);
    const int32_t middleEnd = std::max(middleBegin, n - h - 2);
    int32_t x = 0;
    for (; x < middleBegin; ++x) {
        out[intptr_t(x) * step] = Lanes::output(sum, k);
        Lanes::slide(sum, at(x - h - 1), at(x - h), at(x + h + 1), at(x + h + 2), k.l, dw);
    }
    for (; x < middleEnd; ++x) {
        out[intptr_t(x) * step] = Lanes::output(sum, k);
        Lanes::slide(sum, in[x - h - 1], in[x - h], in[x + h + 1], in[x + h + 2], k.l, dw);
    }
    for (; x < n; ++x) {
        out[intptr_t(x) * step] = Lanes::output(sum, k);
        Lanes::slide(sum, at(x - h - 1), at(x - h), at(x + h + 1), at(x + h + 2), k.l, dw);
    }
    (void)sizeof(Pixel);
}

// The row kernel, one row at a time: `rows` rows of n pixels from `source` (rows `sourceStep` bytes apart)
// blurred `passes` times into columns of `dest` (pixels `destStep` bytes apart). A blur
// of at most 1 copies; passes below 1 write nothing. False when the scratch rows cannot
// be had.
template <class Lanes>
bool blurPassesScalar(const uint8_t* source, intptr_t sourceStep, uint8_t* dest, intptr_t destStep, int32_t n,
                int32_t rows, double blur, int32_t passes)
{
    using Pixel = typename Lanes::Pixel;
    if (n <= 0 || rows <= 0 || passes < 1)
        return true;
    const double r = limitBlur(blur, n);
    if (!(r > 1.0)) {
        for (int32_t y = 0; y < rows; ++y) {
            const auto* in = reinterpret_cast<const Pixel*>(source + intptr_t(y) * sourceStep);
            uint8_t* column = dest + intptr_t(y) * intptr_t(sizeof(Pixel));
            for (int32_t x = 0; x < n; ++x)
                std::memcpy(column + intptr_t(x) * destStep, &in[x], sizeof(Pixel));
        }
        return true;
    }
    const BoxKernel k = makeBoxKernel(r, Lanes::kPrecisionBits);
    Gelmo::SystemBlock<Pixel> scratch(static_cast<Pixel*>(
        Gelmo::systemAlloc(sizeof(Pixel) * size_t(n) * 2, Gelmo::AllocFlags::CanFail)));
    if (!scratch)
        return false;
    Pixel* rowsOf[2] = {scratch.get(), scratch.get() + n};
    // The destination step in whole pixels: columns of 32-bit canvases and masks are
    // aligned to their pixels.
    const intptr_t step = destStep / intptr_t(sizeof(Pixel));
    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* in = reinterpret_cast<const Pixel*>(source + intptr_t(y) * sourceStep);
        for (int32_t pass = 0; pass < passes; ++pass) {
            if (pass == passes - 1) {
                blurRowPass<Lanes>(in, reinterpret_cast<Pixel*>(dest) + y, step, n, k);
            } else {
                Pixel* out = rowsOf[pass & 1];
                blurRowPass<Lanes>(in, out, 1, n, k);
                in = out;
            }
        }
    }
    return true;
}

// The 32-bit kernel: four rows at a time through the vector unit where the machine has
// one (unless `scalarOnly`), the rest one at a time; the same results either way.
bool blurPassesArgb(const uint8_t* source, intptr_t sourceStep, uint8_t* dest, intptr_t destStep, int32_t n,
                    int32_t rows, double blur, int32_t passes, bool scalarOnly = false);

} // namespace render
