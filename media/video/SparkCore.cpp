#include "media/video/SparkCore_p.h"

#include <cstring>

namespace media::detail {

const uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

namespace {

// The LLM constants × 2^13, rounded.
constexpr int32_t kConstBits = 13;
constexpr int32_t kPass1Bits = 2;
constexpr int32_t k0_298631336 = 2446;
constexpr int32_t k0_390180644 = 3196;
constexpr int32_t k0_541196100 = 4433;
constexpr int32_t k0_765366865 = 6270;
constexpr int32_t k0_899976223 = 7373;
constexpr int32_t k1_175875602 = 9633;
constexpr int32_t k1_501321110 = 12299;
constexpr int32_t k1_847759065 = 15137;
constexpr int32_t k1_961570560 = 16069;
constexpr int32_t k2_053119869 = 16819;
constexpr int32_t k2_562915447 = 20995;
constexpr int32_t k3_072711026 = 25172;

// The 1-D passes run over eight lanes at once, lane i taking values[k × 8 + i] (k = 0..7),
// so that the compiler turns each into vector operations; a transpose between two passes
// turns rows into lanes. Skipping all-zero columns and rows would give the same results
// (a DC-only column is its DC × 4, a DC-only row (DC + 16) >> 5), so the passes run whole.
// `Inputs` 4: values 4 to 7 of every lane are zero, and left out (exactly: they only
// ever add their products).
template <int32_t Shift, int32_t Inputs = 8>
void inversePass(const int32_t* __restrict in, int32_t* __restrict out)
{
    constexpr int32_t round = 1 << (Shift - 1);
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t d0 = in[i], d1 = in[8 + i], d2 = in[16 + i], d3 = in[24 + i];
        const int32_t d4 = Inputs > 4 ? in[32 + i] : 0, d5 = Inputs > 4 ? in[40 + i] : 0;
        const int32_t d6 = Inputs > 4 ? in[48 + i] : 0, d7 = Inputs > 4 ? in[56 + i] : 0;

        const int32_t z1e = (d2 + d6) * k0_541196100;
        const int32_t tmp2e = z1e + d6 * -k1_847759065;
        const int32_t tmp3e = z1e + d2 * k0_765366865;
        const int32_t tmp0e = (d0 + d4) * (1 << kConstBits);
        const int32_t tmp1e = (d0 - d4) * (1 << kConstBits);
        const int32_t tmp10 = tmp0e + tmp3e, tmp13 = tmp0e - tmp3e;
        const int32_t tmp11 = tmp1e + tmp2e, tmp12 = tmp1e - tmp2e;

        const int32_t z5 = (d7 + d3 + d5 + d1) * k1_175875602;
        const int32_t z1 = (d7 + d1) * -k0_899976223;
        const int32_t z2 = (d5 + d3) * -k2_562915447;
        const int32_t z3 = (d7 + d3) * -k1_961570560 + z5;
        const int32_t z4 = (d5 + d1) * -k0_390180644 + z5;
        const int32_t tmp0 = d7 * k0_298631336 + z1 + z3;
        const int32_t tmp1 = d5 * k2_053119869 + z2 + z4;
        const int32_t tmp2 = d3 * k3_072711026 + z2 + z3;
        const int32_t tmp3 = d1 * k1_501321110 + z1 + z4;

        out[i] = (tmp10 + tmp3 + round) >> Shift;
        out[56 + i] = (tmp10 - tmp3 + round) >> Shift;
        out[8 + i] = (tmp11 + tmp2 + round) >> Shift;
        out[48 + i] = (tmp11 - tmp2 + round) >> Shift;
        out[16 + i] = (tmp12 + tmp1 + round) >> Shift;
        out[40 + i] = (tmp12 - tmp1 + round) >> Shift;
        out[24 + i] = (tmp13 + tmp0 + round) >> Shift;
        out[32 + i] = (tmp13 - tmp0 + round) >> Shift;
    }
}

// The forward pass: outputs descaled by `shift`, but 0 and 4, which the first pass scales
// up by two bits and the second descales by five.
template <int32_t Shift, bool FirstPass>
void forwardPass(const int32_t* __restrict in, int32_t* __restrict out)
{
    constexpr int32_t round = 1 << (Shift - 1);
    // The second pass takes the first's two bits and the three of the 1/8 that makes a
    // flat block's DC eight times its value.
    constexpr int32_t evenShift = kPass1Bits + 3;
    constexpr int32_t evenRound = 1 << (evenShift - 1);
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t d0 = in[i], d1 = in[8 + i], d2 = in[16 + i], d3 = in[24 + i];
        const int32_t d4 = in[32 + i], d5 = in[40 + i], d6 = in[48 + i], d7 = in[56 + i];
        const int32_t tmp0 = d0 + d7, tmp7 = d0 - d7;
        const int32_t tmp1 = d1 + d6, tmp6 = d1 - d6;
        const int32_t tmp2 = d2 + d5, tmp5 = d2 - d5;
        const int32_t tmp3 = d3 + d4, tmp4 = d3 - d4;
        const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
        const int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

        if constexpr (FirstPass) {
            out[i] = (tmp10 + tmp11) * (1 << kPass1Bits);
            out[32 + i] = (tmp10 - tmp11) * (1 << kPass1Bits);
        } else {
            out[i] = (tmp10 + tmp11 + evenRound) >> evenShift;
            out[32 + i] = (tmp10 - tmp11 + evenRound) >> evenShift;
        }
        const int32_t z1e = (tmp12 + tmp13) * k0_541196100;
        out[16 + i] = (z1e + tmp13 * k0_765366865 + round) >> Shift;
        out[48 + i] = (z1e + tmp12 * -k1_847759065 + round) >> Shift;

        const int32_t z5 = (tmp4 + tmp6 + tmp5 + tmp7) * k1_175875602;
        const int32_t z1 = (tmp4 + tmp7) * -k0_899976223;
        const int32_t z2 = (tmp5 + tmp6) * -k2_562915447;
        const int32_t z3 = (tmp4 + tmp6) * -k1_961570560 + z5;
        const int32_t z4 = (tmp5 + tmp7) * -k0_390180644 + z5;
        out[56 + i] = (tmp4 * k0_298631336 + z1 + z3 + round) >> Shift;
        out[40 + i] = (tmp5 * k2_053119869 + z2 + z4 + round) >> Shift;
        out[24 + i] = (tmp6 * k3_072711026 + z2 + z3 + round) >> Shift;
        out[8 + i] = (tmp7 * k1_501321110 + z1 + z4 + round) >> Shift;
    }
}

inline void transpose(const int32_t* __restrict in, int32_t* __restrict out)
{
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            out[c * 8 + r] = in[r * 8 + c];
}

} // namespace

void inverseTransform(const int16_t in[64], int16_t out[64])
{
    int32_t a[64], b[64];
    for (int32_t i = 0; i < 64; ++i)
        a[i] = in[i];
    // Columns, scaled up by two bits; then rows, with the 1/8 normalisation.
    inversePass<kConstBits - kPass1Bits>(a, b);
    transpose(b, a);
    inversePass<kConstBits + kPass1Bits + 3>(a, b);
    transpose(b, a);
    for (int32_t i = 0; i < 64; ++i)
        out[i] = int16_t(a[i]);
}

void inverseTransformTopLeft(const int16_t in[64], int16_t out[64])
{
    int32_t a[64], b[64];
    for (int32_t i = 0; i < 32; ++i)
        a[i] = in[i];
    // Only rows 0 to 3 hold coefficients, and after the columns only columns 0 to 3 of the
    // transposed block do.
    inversePass<kConstBits - kPass1Bits, 4>(a, b);
    transpose(b, a);
    inversePass<kConstBits + kPass1Bits + 3, 4>(a, b);
    transpose(b, a);
    for (int32_t i = 0; i < 64; ++i)
        out[i] = int16_t(a[i]);
}

void forwardTransform(const int16_t in[64], int16_t out[64])
{
    int32_t a[64], b[64];
    // Rows, scaled up by two bits; then columns.
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            a[c * 8 + r] = in[r * 8 + c];
    forwardPass<kConstBits - kPass1Bits, true>(a, b);
    transpose(b, a);
    forwardPass<kConstBits + kPass1Bits + 3, false>(a, b);
    for (int32_t i = 0; i < 64; ++i)
        out[i] = int16_t(b[i]);
}

namespace {

template <int32_t Size>
void predict(const uint8_t* __restrict s, int32_t stride, int32_t halfX, int32_t halfY, uint8_t* __restrict out,
             int32_t outStride)
{
    if (!halfX && !halfY) {
        for (int32_t y = 0; y < Size; ++y)
            std::memcpy(out + y * outStride, s + y * stride, Size);
    } else if (halfX && !halfY) {
        for (int32_t y = 0; y < Size; ++y, s += stride, out += outStride)
            for (int32_t x = 0; x < Size; ++x)
                out[x] = uint8_t((s[x] + s[x + 1] + 1) >> 1);
    } else if (!halfX) {
        for (int32_t y = 0; y < Size; ++y, s += stride, out += outStride)
            for (int32_t x = 0; x < Size; ++x)
                out[x] = uint8_t((s[x] + s[x + stride] + 1) >> 1);
    } else {
        for (int32_t y = 0; y < Size; ++y, s += stride, out += outStride)
            for (int32_t x = 0; x < Size; ++x)
                out[x] = uint8_t((s[x] + s[x + 1] + s[x + stride] + s[x + stride + 1] + 2) >> 2);
    }
}

} // namespace

void predictBlock(const uint8_t* s, int32_t stride, int32_t size, int32_t halfX, int32_t halfY, uint8_t* out,
                  int32_t outStride)
{
    if (size == 8)
        predict<8>(s, stride, halfX, halfY, out, outStride);
    else
        predict<16>(s, stride, halfX, halfY, out, outStride);
}

void addResidual(const int16_t* __restrict residual, uint8_t* __restrict out, int32_t stride)
{
    for (int32_t y = 0; y < 8; ++y, out += stride, residual += 8)
        for (int32_t x = 0; x < 8; ++x) {
            const int32_t v = out[x] + residual[x];
            out[x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

void storeBlock(const int16_t* __restrict values, uint8_t* __restrict out, int32_t stride)
{
    for (int32_t y = 0; y < 8; ++y, out += stride, values += 8)
        for (int32_t x = 0; x < 8; ++x) {
            const int32_t v = values[x];
            out[x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

MotionVector predictVector(const MotionVector (*vectors)[4], int32_t mbColumns, int32_t mbX, int32_t mbY,
                           int32_t block)
{
    struct Where {
        int32_t dx, dy, block;
    };
    // The left, above and above-right candidates of each luma block.
    static constexpr Where kCandidates[4][3] = {
        {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}},
        {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
        {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
        {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
    };
    MotionVector candidate[3];
    for (int32_t i = 0; i < 3; ++i) {
        const Where& w = kCandidates[block][i];
        const int32_t x = mbX + w.dx, y = mbY + w.dy;
        if (x < 0 || x >= mbColumns || y < 0)
            candidate[i] = {};
        else
            candidate[i] = vectors[y * mbColumns + x][w.block];
    }
    // In the top row nothing lies above: every candidate is the left one.
    if (mbY == 0 && block < 2)
        candidate[1] = candidate[2] = candidate[0];
    return {medianOf(candidate[0].x, candidate[1].x, candidate[2].x),
            medianOf(candidate[0].y, candidate[1].y, candidate[2].y)};
}

int32_t chromaVectorOne(int32_t v)
{
    const int32_t magnitude = v < 0 ? -v : v;
    const int32_t chroma = (magnitude & 3) == 0 ? magnitude / 2 : (magnitude >> 1) | 1;
    return v < 0 ? -chroma : chroma;
}

int32_t chromaVectorFour(int32_t sum)
{
    static constexpr int32_t kRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    const int32_t magnitude = sum < 0 ? -sum : sum;
    const int32_t chroma = (magnitude >> 4) * 2 + kRound[magnitude & 15];
    return sum < 0 ? -chroma : chroma;
}

void extendBorders(const BorderedPlane& p)
{
    for (int32_t y = 0; y < p.height; ++y) {
        uint8_t* row = p.origin + int64_t(y) * p.stride;
        std::memset(row - p.border, row[0], size_t(p.border));
        std::memset(row + p.width, row[p.width - 1], size_t(p.border));
    }
    const size_t rowBytes = size_t(p.width + 2 * p.border);
    uint8_t* top = p.origin - p.border;
    uint8_t* bottom = p.origin + int64_t(p.height - 1) * p.stride - p.border;
    for (int32_t i = 1; i <= p.border; ++i) {
        std::memcpy(top - int64_t(i) * p.stride, top, rowBytes);
        std::memcpy(bottom + int64_t(i) * p.stride, bottom, rowBytes);
    }
}

} // namespace media::detail
