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

inline int32_t descale(int32_t x, int32_t n) { return (x + (1 << (n - 1))) >> n; }

inline uint8_t clampPixel(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One 1-D inverse pass over eight values `step` apart, each result descaled by `shift`.
template <class In>
inline void inverse1D(const In* in, int32_t step, int32_t* out, int32_t outStep, int32_t shift)
{
    const int32_t d0 = in[0], d1 = in[step], d2 = in[2 * step], d3 = in[3 * step];
    const int32_t d4 = in[4 * step], d5 = in[5 * step], d6 = in[6 * step], d7 = in[7 * step];

    int32_t z1 = (d2 + d6) * k0_541196100;
    const int32_t tmp2e = z1 + d6 * -k1_847759065;
    const int32_t tmp3e = z1 + d2 * k0_765366865;
    const int32_t tmp0e = (d0 + d4) * (1 << kConstBits);
    const int32_t tmp1e = (d0 - d4) * (1 << kConstBits);
    const int32_t tmp10 = tmp0e + tmp3e, tmp13 = tmp0e - tmp3e;
    const int32_t tmp11 = tmp1e + tmp2e, tmp12 = tmp1e - tmp2e;

    int32_t tmp0 = d7, tmp1 = d5, tmp2 = d3, tmp3 = d1;
    z1 = tmp0 + tmp3;
    int32_t z2 = tmp1 + tmp2, z3 = tmp0 + tmp2, z4 = tmp1 + tmp3;
    const int32_t z5 = (z3 + z4) * k1_175875602;
    tmp0 *= k0_298631336;
    tmp1 *= k2_053119869;
    tmp2 *= k3_072711026;
    tmp3 *= k1_501321110;
    z1 *= -k0_899976223;
    z2 *= -k2_562915447;
    z3 *= -k1_961570560;
    z4 *= -k0_390180644;
    z3 += z5;
    z4 += z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;

    out[0] = descale(tmp10 + tmp3, shift);
    out[7 * outStep] = descale(tmp10 - tmp3, shift);
    out[outStep] = descale(tmp11 + tmp2, shift);
    out[6 * outStep] = descale(tmp11 - tmp2, shift);
    out[2 * outStep] = descale(tmp12 + tmp1, shift);
    out[5 * outStep] = descale(tmp12 - tmp1, shift);
    out[3 * outStep] = descale(tmp13 + tmp0, shift);
    out[4 * outStep] = descale(tmp13 - tmp0, shift);
}

} // namespace

void inverseTransform(const int16_t in[64], int16_t out[64])
{
    int32_t work[64];
    // Columns, scaled up by two bits; an all-zero AC column is its DC × 4.
    for (int32_t c = 0; c < 8; ++c) {
        const int16_t* col = in + c;
        if (!col[8] && !col[16] && !col[24] && !col[32] && !col[40] && !col[48] && !col[56]) {
            const int32_t dc = col[0] * (1 << kPass1Bits);
            for (int32_t r = 0; r < 8; ++r)
                work[r * 8 + c] = dc;
            continue;
        }
        inverse1D(col, 8, work + c, 8, kConstBits - kPass1Bits);
    }
    // Rows, with the 1/8 normalisation; an all-zero AC row is (DC + 16) >> 5.
    for (int32_t r = 0; r < 8; ++r) {
        const int32_t* row = work + r * 8;
        int32_t values[8];
        if (!row[1] && !row[2] && !row[3] && !row[4] && !row[5] && !row[6] && !row[7]) {
            const int32_t dc = descale(row[0], kPass1Bits + 3);
            for (int32_t& v : values)
                v = dc;
        } else {
            inverse1D(row, 1, values, 1, kConstBits + kPass1Bits + 3);
        }
        for (int32_t c = 0; c < 8; ++c)
            out[r * 8 + c] = int16_t(values[c]);
    }
}

void forwardTransform(const int16_t in[64], int16_t out[64])
{
    int32_t work[64];
    // Rows, scaled up by two bits.
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < 8; ++i) {
            int32_t d[8];
            if (pass == 0) {
                for (int32_t k = 0; k < 8; ++k)
                    d[k] = in[i * 8 + k];
            } else {
                for (int32_t k = 0; k < 8; ++k)
                    d[k] = work[k * 8 + i];
            }
            const int32_t tmp0 = d[0] + d[7], tmp7 = d[0] - d[7];
            const int32_t tmp1 = d[1] + d[6], tmp6 = d[1] - d[6];
            const int32_t tmp2 = d[2] + d[5], tmp5 = d[2] - d[5];
            const int32_t tmp3 = d[3] + d[4], tmp4 = d[3] - d[4];
            const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
            const int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

            int32_t o[8];
            // The columns' pass takes the rows' two bits and the three of the 1/8 that makes
            // a flat block's DC eight times its value.
            const int32_t shiftEven = pass == 0 ? 0 : kPass1Bits + 3;
            const int32_t shift = pass == 0 ? kConstBits - kPass1Bits : kConstBits + kPass1Bits + 3;
            if (pass == 0) {
                o[0] = (tmp10 + tmp11) * (1 << kPass1Bits);
                o[4] = (tmp10 - tmp11) * (1 << kPass1Bits);
            } else {
                o[0] = descale(tmp10 + tmp11, shiftEven);
                o[4] = descale(tmp10 - tmp11, shiftEven);
            }
            const int32_t z1e = (tmp12 + tmp13) * k0_541196100;
            o[2] = descale(z1e + tmp13 * k0_765366865, shift);
            o[6] = descale(z1e + tmp12 * -k1_847759065, shift);

            int32_t z1 = tmp4 + tmp7, z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
            const int32_t z5 = (z3 + z4) * k1_175875602;
            const int32_t t4 = tmp4 * k0_298631336, t5 = tmp5 * k2_053119869;
            const int32_t t6 = tmp6 * k3_072711026, t7 = tmp7 * k1_501321110;
            z1 *= -k0_899976223;
            z2 *= -k2_562915447;
            z3 *= -k1_961570560;
            z4 *= -k0_390180644;
            z3 += z5;
            z4 += z5;
            o[7] = descale(t4 + z1 + z3, shift);
            o[5] = descale(t5 + z2 + z4, shift);
            o[3] = descale(t6 + z2 + z3, shift);
            o[1] = descale(t7 + z1 + z4, shift);

            if (pass == 0) {
                for (int32_t k = 0; k < 8; ++k)
                    work[i * 8 + k] = o[k];
            } else {
                for (int32_t k = 0; k < 8; ++k)
                    out[k * 8 + i] = int16_t(o[k]);
            }
        }
    }
}

void predictBlock(const uint8_t* s, int32_t stride, int32_t size, int32_t halfX, int32_t halfY, uint8_t* out,
                  int32_t outStride)
{
    if (!halfX && !halfY) {
        for (int32_t y = 0; y < size; ++y)
            std::memcpy(out + y * outStride, s + y * stride, size_t(size));
    } else if (halfX && !halfY) {
        for (int32_t y = 0; y < size; ++y, s += stride, out += outStride)
            for (int32_t x = 0; x < size; ++x)
                out[x] = uint8_t((s[x] + s[x + 1] + 1) >> 1);
    } else if (!halfX) {
        for (int32_t y = 0; y < size; ++y, s += stride, out += outStride)
            for (int32_t x = 0; x < size; ++x)
                out[x] = uint8_t((s[x] + s[x + stride] + 1) >> 1);
    } else {
        for (int32_t y = 0; y < size; ++y, s += stride, out += outStride)
            for (int32_t x = 0; x < size; ++x)
                out[x] = uint8_t((s[x] + s[x + 1] + s[x + stride] + s[x + stride + 1] + 2) >> 2);
    }
}

void addResidual(const int16_t residual[64], uint8_t* out, int32_t stride)
{
    for (int32_t y = 0; y < 8; ++y, out += stride)
        for (int32_t x = 0; x < 8; ++x)
            out[x] = clampPixel(out[x] + residual[y * 8 + x]);
}

void storeBlock(const int16_t values[64], uint8_t* out, int32_t stride)
{
    for (int32_t y = 0; y < 8; ++y, out += stride)
        for (int32_t x = 0; x < 8; ++x)
            out[x] = clampPixel(values[y * 8 + x]);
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
