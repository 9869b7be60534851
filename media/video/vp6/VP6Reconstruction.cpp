#include "media/video/vp6/VP6Reconstruction.h"

#include <cstdlib>
#include <cstring>

namespace media {

const uint8_t kVP6AcQuant[64] = {94, 92, 90, 88, 86, 82, 78, 74, 70, 66, 62, 58, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                                 44, 43, 42, 40, 39, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21,
                                 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
const uint8_t kVP6DcQuant[64] = {47, 47, 47, 47, 45, 43, 43, 43, 43, 43, 42, 41, 41, 40, 40, 40, 40, 35, 35, 35, 35, 33,
                                 33, 33, 33, 32, 32, 32, 27, 27, 26, 26, 25, 25, 24, 24, 23, 23, 19, 19, 19, 19, 18, 18,
                                 17, 16, 16, 16, 16, 16, 15, 11, 11, 11, 10, 10, 9,  8,  7,  5,  3,  3,  2,  2};
const uint8_t kVP6EdgeThreshold[64] = {14, 14, 13, 13, 12, 12, 10, 10, 10, 10, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
                                       8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 6, 6,
                                       6,  6,  6,  6,  5,  5,  5,  5,  4,  4,  4, 4, 4, 4, 4, 3, 3, 3, 3, 2};

const int16_t kVP6BicubicTaps[17][8][4] = {
    {{0, 128, 0, 0}, {-3, 122, 9, 0}, {-4, 109, 24, -1}, {-5, 91, 45, -3}, {-4, 68, 68, -4}, {-3, 45, 91, -5}, {-1, 24, 109, -4}, {0, 9, 122, -3}},
    {{0, 128, 0, 0}, {-4, 124, 9, -1}, {-5, 110, 25, -2}, {-6, 91, 46, -3}, {-5, 69, 69, -5}, {-3, 46, 91, -6}, {-2, 25, 110, -5}, {-1, 9, 124, -4}},
    {{0, 128, 0, 0}, {-4, 123, 10, -1}, {-6, 110, 26, -2}, {-7, 92, 47, -4}, {-6, 70, 70, -6}, {-4, 47, 92, -7}, {-2, 26, 110, -6}, {-1, 10, 123, -4}},
    {{0, 128, 0, 0}, {-5, 124, 10, -1}, {-7, 110, 27, -2}, {-7, 91, 48, -4}, {-6, 70, 70, -6}, {-4, 48, 92, -8}, {-2, 27, 110, -7}, {-1, 10, 124, -5}},
    {{0, 128, 0, 0}, {-6, 124, 11, -1}, {-8, 111, 28, -3}, {-8, 92, 49, -5}, {-7, 71, 71, -7}, {-5, 49, 92, -8}, {-3, 28, 111, -8}, {-1, 11, 124, -6}},
    {{0, 128, 0, 0}, {-6, 123, 12, -1}, {-9, 111, 29, -3}, {-9, 93, 50, -6}, {-8, 72, 72, -8}, {-6, 50, 93, -9}, {-3, 29, 111, -9}, {-1, 12, 123, -6}},
    {{0, 128, 0, 0}, {-7, 124, 12, -1}, {-10, 111, 30, -3}, {-10, 93, 51, -6}, {-9, 73, 73, -9}, {-6, 51, 93, -10}, {-3, 30, 111, -10}, {-1, 12, 124, -7}},
    {{0, 128, 0, 0}, {-7, 123, 13, -1}, {-11, 112, 31, -4}, {-11, 94, 52, -7}, {-10, 74, 74, -10}, {-7, 52, 94, -11}, {-4, 31, 112, -11}, {-1, 13, 123, -7}},
    {{0, 128, 0, 0}, {-8, 124, 13, -1}, {-12, 112, 32, -4}, {-12, 94, 53, -7}, {-10, 74, 74, -10}, {-7, 53, 94, -12}, {-4, 32, 112, -12}, {-1, 13, 124, -8}},
    {{0, 128, 0, 0}, {-9, 124, 14, -1}, {-13, 112, 33, -4}, {-13, 95, 54, -8}, {-11, 75, 75, -11}, {-8, 54, 95, -13}, {-4, 33, 112, -13}, {-1, 14, 124, -9}},
    {{0, 128, 0, 0}, {-9, 123, 15, -1}, {-14, 113, 34, -5}, {-14, 95, 55, -8}, {-12, 76, 76, -12}, {-8, 55, 95, -14}, {-5, 34, 112, -13}, {-1, 15, 123, -9}},
    {{0, 128, 0, 0}, {-10, 124, 15, -1}, {-14, 113, 34, -5}, {-15, 96, 56, -9}, {-13, 77, 77, -13}, {-9, 56, 96, -15}, {-5, 34, 113, -14}, {-1, 15, 124, -10}},
    {{0, 128, 0, 0}, {-10, 123, 16, -1}, {-15, 113, 35, -5}, {-16, 98, 56, -10}, {-14, 78, 78, -14}, {-10, 56, 98, -16}, {-5, 35, 113, -15}, {-1, 16, 123, -10}},
    {{0, 128, 0, 0}, {-11, 124, 17, -2}, {-16, 113, 36, -5}, {-17, 98, 57, -10}, {-14, 78, 78, -14}, {-10, 57, 98, -17}, {-5, 36, 113, -16}, {-2, 17, 124, -11}},
    {{0, 128, 0, 0}, {-12, 125, 17, -2}, {-17, 114, 37, -6}, {-18, 99, 58, -11}, {-15, 79, 79, -15}, {-11, 58, 99, -18}, {-6, 37, 114, -17}, {-2, 17, 125, -12}},
    {{0, 128, 0, 0}, {-12, 124, 18, -2}, {-18, 114, 38, -6}, {-19, 99, 59, -11}, {-16, 80, 80, -16}, {-11, 59, 99, -19}, {-6, 38, 114, -18}, {-2, 18, 124, -12}},
    {{0, 128, 0, 0}, {-4, 118, 16, -2}, {-7, 106, 34, -5}, {-8, 90, 53, -7}, {-8, 72, 72, -8}, {-7, 53, 90, -8}, {-5, 34, 106, -7}, {-2, 16, 118, -4}},
};

namespace {

// Reference of each macroblock type: 0 intra, 1 previous, 2 golden.
constexpr uint8_t kTypeReference[kVP6MbTypes] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};
// Left records: upper and lower luma, U, V. Above records: the column's first or second
// luma record, U, V.
constexpr int32_t kLeftRecord[6] = {0, 0, 1, 1, 2, 3};

// The allowed area's slack around the picture, in quarter pixels: 46 pixels, so that the
// two-pixel filter margin stays inside the 48-pixel border.
constexpr int32_t kVectorSlack = 184;

int16_t saturate16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
int16_t wrap16(int32_t v) { return int16_t(v); }

// (c × x) >> 16 for the transform's constants, in 32 bits for |x| up to 65,536: a
// constant above 32,767 is split as (c − 65,536) × x, whose shift plus x is the same.
template <int32_t kC>
inline int32_t mul16(int32_t x)
{
    if constexpr (kC > 32767)
        return (((kC - 65536) * x) >> 16) + x;
    else
        return (kC * x) >> 16;
}

constexpr int32_t kC1 = 64277, kC2 = 60547, kC3 = 54491, kC4 = 46341, kC5 = 36410, kC6 = 25080, kC7 = 12785;

template <bool kFull>
inline int32_t limit16(int32_t v)
{
    return kFull ? saturate16(v) : wrap16(v);
}

// The 8-point pass over eight lines at once: line l's inputs are in[k * across + l * along]
// for k = 0 to 7, its outputs out[k * across + l * along]. The first pass (rows) stores
// 16-bit results; the second (columns) rounds them to the residual. `kFull` saturates
// where the full transform does; the reduced one keeps 16 bits there instead, and its
// inputs 4 to 7 are zero.
template <bool kFull, bool kFirst>
inline void transformPass(const int16_t* in, int16_t* out, int32_t across, int32_t along, int32_t lines)
{
    for (int32_t l = 0; l < lines; ++l) {
        const int16_t* p = in + l * along;
        const int32_t i0 = p[0], i1 = p[across], i2 = p[2 * across], i3 = p[3 * across];
        const int32_t i4 = kFull ? p[4 * across] : 0, i5 = kFull ? p[5 * across] : 0;
        const int32_t i6 = kFull ? p[6 * across] : 0, i7 = kFull ? p[7 * across] : 0;
        const int32_t a = mul16<kC1>(i1) + mul16<kC7>(i7);
        const int32_t b = mul16<kC7>(i1) - mul16<kC1>(i7);
        const int32_t c = mul16<kC3>(i3) + mul16<kC5>(i5);
        const int32_t d = mul16<kC3>(i5) - mul16<kC5>(i3);
        const int32_t aMinusC = kFirst ? a - c : limit16<kFull>(a - c);
        const int32_t bMinusD = kFirst ? b - d : limit16<kFull>(b - d);
        const int32_t cd = kFirst ? a + c : limit16<kFull>(a + c);
        const int32_t dd = kFirst ? b + d : limit16<kFull>(b + d);
        const int32_t ad = mul16<kC4>(aMinusC);
        const int32_t bd = mul16<kC4>(bMinusD);
        const int32_t sum04 = kFirst ? limit16<kFull>(i0 + i4) : i0 + i4;
        const int32_t diff04 = kFirst ? limit16<kFull>(i0 - i4) : i0 - i4;
        const int32_t e = mul16<kC4>(sum04);
        const int32_t f = mul16<kC4>(diff04);
        const int32_t g = mul16<kC2>(i2) + mul16<kC6>(i6);
        const int32_t h = mul16<kC6>(i2) - mul16<kC2>(i6);
        const int32_t ed = e - g, gd = e + g, add = f + ad, bdd = bd - h, fd = f - ad, hd = bd + h;
        int16_t* q = out + l * along;
        const auto put = [](int32_t o) { return kFirst ? wrap16(o) : wrap16((o + 8) >> 4); };
        q[0] = put(gd + cd);
        q[across] = put(add + hd);
        q[2 * across] = put(add - hd);
        q[3 * across] = put(ed + dd);
        q[4 * across] = put(ed - dd);
        q[5 * across] = put(fd + bdd);
        q[6 * across] = put(fd - bdd);
        q[7 * across] = put(gd - cd);
    }
}

template <bool kFull>
void transform(const int16_t* coefficients, int32_t dcFactor, int32_t acFactor, int16_t* residual)
{
    int16_t input[64];
    std::memset(input, 0, sizeof input);
    const int32_t count = kFull ? 64 : 10;
    input[0] = int16_t(coefficients[0] * dcFactor);
    for (int32_t i = 1; i < count; ++i)
        input[kVP6Zigzag[i]] = int16_t(coefficients[i] * acFactor);
    // Rows, then columns. The reduced transform's rows 4 to 7 are zero, and so are their
    // results.
    int16_t rows[64];
    transformPass<kFull, true>(input, rows, 1, 8, kFull ? 8 : 4);
    transformPass<kFull, false>(rows, residual, 8, 1, 8);
}

constexpr uint8_t kFlatGrey[8] = {128, 128, 128, 128, 128, 128, 128, 128};

// Eight pixels of prediction plus residual.
inline void addRow(const uint8_t* __restrict prediction, const int16_t* __restrict residual,
                   uint8_t* __restrict out)
{
#pragma GCC unroll 8
    for (int32_t c = 0; c < 8; ++c)
        out[c] = vp6Clamp(prediction[c] + residual[c]);
}

void copyBlock(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride)
{
    for (int32_t r = 0; r < 8; ++r)
        std::memcpy(dst + r * dstStride, src + r * srcStride, 8);
}

inline void edgeFilterLine(uint8_t* p, int32_t step, int32_t threshold)
{
    const int32_t v = (p[-2 * step] + 3 * p[0] - p[step] - 3 * p[-step] + 4) >> 3;
    const int32_t d = vp6EdgeAdjust(v, threshold);
    if (d) {
        // |d| is below the threshold, at most 14: inside the clamp table.
        p[-step] = vp6ClampNear(p[-step] + d);
        p[0] = vp6ClampNear(p[0] - d);
    }
}

int32_t blockVariance(const uint8_t* src, int32_t stride)
{
    int32_t sum = 0, squares = 0;
    for (int32_t r = 0; r < 8; r += 2) {
        for (int32_t c = 0; c < 8; c += 2) {
            const int32_t p = src[r * stride + c];
            sum += p;
            squares += p * p;
        }
    }
    return (16 * squares - sum * sum) >> 8;
}

// One filtered line of eight: out[c] from src[c + k × step], k = 0 … taps − 1.
template <int32_t kTaps, bool kClamp>
inline void filterLine(const uint8_t* __restrict src, int32_t step, const int32_t* taps, uint8_t* __restrict out)
{
    const int32_t t0 = taps[0], t1 = taps[1], t2 = kTaps > 2 ? taps[2] : 0, t3 = kTaps > 2 ? taps[3] : 0;
#pragma GCC unroll 8
    for (int32_t c = 0; c < 8; ++c) {
        int32_t sum = 64 + t0 * src[c] + t1 * src[c + step];
        if constexpr (kTaps > 2)
            sum += t2 * src[c + 2 * step] + t3 * src[c + 3 * step];
        sum >>= 7;
        out[c] = kClamp ? vp6Clamp(sum) : uint8_t(sum);
    }
}

void bilinear(const uint8_t* base, int32_t stride, int32_t fx, int32_t fy, uint8_t* out)
{
    const int32_t h[2] = {128 - 16 * fx, 16 * fx};
    const int32_t v[2] = {128 - 16 * fy, 16 * fy};
    if (fx && !fy) {
        for (int32_t r = 0; r < 8; ++r)
            filterLine<2, false>(base + r * stride, 1, h, out + 8 * r);
        return;
    }
    if (!fx) {
        for (int32_t r = 0; r < 8; ++r)
            filterLine<2, false>(base + r * stride, stride, v, out + 8 * r);
        return;
    }
    uint8_t temp[9 * 8];
    for (int32_t r = 0; r < 9; ++r)
        filterLine<2, false>(base + r * stride, 1, h, temp + 8 * r);
    for (int32_t r = 0; r < 8; ++r)
        filterLine<2, false>(temp + 8 * r, 8, v, out + 8 * r);
}

void bicubic(const uint8_t* base, int32_t stride, int32_t fx, int32_t fy, int32_t set, uint8_t* out)
{
    int32_t h[4], v[4];
    for (int32_t k = 0; k < 4; ++k) {
        h[k] = kVP6BicubicTaps[set][fx][k];
        v[k] = kVP6BicubicTaps[set][fy][k];
    }
    if (fx && !fy) {
        for (int32_t r = 0; r < 8; ++r)
            filterLine<4, true>(base + r * stride - 1, 1, h, out + 8 * r);
        return;
    }
    if (!fx) {
        for (int32_t r = 0; r < 8; ++r)
            filterLine<4, true>(base + (r - 1) * stride, stride, v, out + 8 * r);
        return;
    }
    uint8_t temp[11 * 8];
    for (int32_t r = 0; r < 11; ++r)
        filterLine<4, true>(base + (r - 1) * stride - 1, 1, h, temp + 8 * r);
    for (int32_t r = 0; r < 8; ++r)
        filterLine<4, true>(temp + 8 * r, 8, v, out + 8 * r);
}

} // namespace

void vp6TransformFull(const int16_t* coefficients, int32_t dcFactor, int32_t acFactor, int16_t* residual)
{
    transform<true>(coefficients, dcFactor, acFactor, residual);
}

void vp6TransformReduced(const int16_t* coefficients, int32_t dcFactor, int32_t acFactor, int16_t* residual)
{
    transform<false>(coefficients, dcFactor, acFactor, residual);
}

void vp6TransformDcOnly(const int16_t* coefficients, int32_t dcFactor, int32_t, int16_t* residual)
{
    const int16_t value = wrap16((coefficients[0] * dcFactor + 15) >> 5);
    for (int32_t i = 0; i < 64; ++i)
        residual[i] = value;
}

int32_t vp6EdgeAdjust(int32_t v, int32_t threshold)
{
    const int32_t magnitude = std::abs(v);
    if (magnitude >= 2 * threshold)
        return 0;
    const int32_t adjusted = threshold - std::abs(threshold - magnitude);
    return v < 0 ? -adjusted : adjusted;
}

void vp6SetQuantizer(VP6DecoderState& state, int32_t quantizer)
{
    if (state.dequantQuantizer == quantizer)
        return;
    state.dequantQuantizer = quantizer;
    state.dcFactor = 4 * kVP6DcQuant[quantizer];
    state.acFactor = 4 * kVP6AcQuant[quantizer];
}

void VP6Reconstruction::startPicture()
{
    const int32_t columns = m_s.blockColumns / 2;
    for (int32_t i = 0; i < 2 * columns; ++i)
        m_s.aboveY[i] = VP6DcRecord{};
    for (int32_t i = 0; i < columns; ++i) {
        m_s.aboveU[i] = VP6DcRecord{};
        m_s.aboveV[i] = VP6DcRecord{};
    }
    std::memset(m_lastDc, 0, sizeof m_lastDc);
    m_lastDc[1][kVP6RefIntra] = 128;
    m_lastDc[2][kVP6RefIntra] = 128;
    m_previousType = 0;
}

void VP6Reconstruction::startRow()
{
    for (VP6DcRecord& record : m_left)
        record = VP6DcRecord{};
}

void VP6Reconstruction::decodeMacroblocks()
{
    startPicture();
    const int32_t rows = m_s.blockRows / 2;
    const int32_t columns = m_s.blockColumns / 2;
    const int32_t blocks = m_s.alphaOnly ? 4 : 6;
    for (int32_t row = 0; row < rows; ++row) {
        startRow();
        for (int32_t column = 0; column < columns; ++column) {
            m_row = row;
            m_column = column;
            if (m_s.isInter) {
                if (!decodeMacroblockMode(row, column))
                    return;
            } else {
                m_type = 1;
                std::memset(m_vector, 0, sizeof m_vector);
                const int32_t cell = (row + 3) * m_s.gridColumns + column + 3;
                m_s.typeMap[cell] = 1;
                m_s.vectorMap[2 * cell] = 0;
                m_s.vectorMap[2 * cell + 1] = 0;
            }
            parseCoefficients();
            predictDc();
            for (int32_t b = 0; b < blocks; ++b)
                reconstructBlock(b);
        }
    }
}

void VP6Reconstruction::parseCoefficients()
{
    m_blocks = VP6MacroblockCoefficients{};
    if (m_source == VP6TokenSource::Huffman) {
        m_s.coefficients.parseMacroblockHuffman(m_s.huffman, m_blocks);
        return;
    }
    VP6DcNeighbours neighbours;
    VP6DcRecord* above = m_s.aboveY + 2 * m_column;
    for (int32_t b = 0; b < 4; ++b) {
        neighbours.left[b] = &m_left[kLeftRecord[b]].nonZero;
        neighbours.above[b] = &above[b & 1].nonZero;
    }
    neighbours.left[4] = &m_left[2].nonZero;
    neighbours.left[5] = &m_left[3].nonZero;
    neighbours.above[4] = &m_s.aboveU[m_column].nonZero;
    neighbours.above[5] = &m_s.aboveV[m_column].nonZero;
    VP6BoolDecoder& decoder = m_source == VP6TokenSource::SecondBool ? m_s.second : m_s.main;
    m_s.coefficients.parseMacroblockBool(decoder, m_s.models, neighbours, m_blocks);
}

int32_t VP6Reconstruction::findCandidates(int32_t row, int32_t column, int32_t reference)
{
    std::memset(m_candidate, 0, sizeof m_candidate);
    m_candidateIndex = 12;
    int32_t found = 0;
    const int32_t origin = (row + 3) * m_s.gridColumns + column + 3;
    for (int32_t i = 0; i < 12 && found < 2; ++i) {
        const int32_t cell = origin + m_s.candidateOffsets[i];
        if (kTypeReference[m_s.typeMap[cell]] != reference)
            continue;
        const int32_t x = m_s.vectorMap[2 * cell];
        const int32_t y = m_s.vectorMap[2 * cell + 1];
        if (x == 0 && y == 0)
            continue;
        if (found == 0) {
            m_candidate[0][0] = x;
            m_candidate[0][1] = y;
            m_candidateIndex = i;
            found = 1;
        } else if (x != m_candidate[0][0] || y != m_candidate[0][1]) {
            m_candidate[1][0] = x;
            m_candidate[1][1] = y;
            found = 2;
        }
    }
    return found == 0 ? 1 : found == 1 ? 2 : 0;
}

bool VP6Reconstruction::allowed(int32_t left, int32_t top, int32_t size) const
{
    return left >= -kVectorSlack && left + 4 * size < 4 * m_s.width + kVectorSlack && top >= -kVectorSlack &&
           top + 4 * size < 4 * m_s.height + kVectorSlack;
}

bool VP6Reconstruction::decodeMacroblockMode(int32_t row, int32_t column)
{
    VP6BoolDecoder& decoder = m_s.main;
    const int32_t context = findCandidates(row, column, kVP6RefPrevious);
    const VP6MbType type = m_s.models.parseMbType(decoder, context, m_previousType);
    m_type = type.type;
    m_previousType = type.type;
    const int32_t cell = (row + 3) * m_s.gridColumns + column + 3;
    m_s.typeMap[cell] = uint8_t(type.type);

    const auto nearBase = [this](int32_t component) { return m_candidateIndex <= 1 ? m_candidate[0][component] : 0; };
    int32_t vector[2] = {0, 0};
    switch (type.type) {
    case 2:
    case 6:
        if (type.type == 6)
            findCandidates(row, column, kVP6RefGolden);
        vector[0] = nearBase(0) + m_s.models.parseVectorDelta(decoder, 0);
        vector[1] = nearBase(1) + m_s.models.parseVectorDelta(decoder, 1);
        break;
    case 3:
    case 4:
        vector[0] = m_candidate[type.type - 3][0];
        vector[1] = m_candidate[type.type - 3][1];
        break;
    case 8:
    case 9:
        findCandidates(row, column, kVP6RefGolden);
        vector[0] = m_candidate[type.type - 8][0];
        vector[1] = m_candidate[type.type - 8][1];
        break;
    default:
        break;
    }

    if (type.type == kVP6MbTypeFourVectors) {
        int32_t sum[2] = {0, 0};
        bool inside = true;
        for (int32_t b = 0; b < 4; ++b) {
            int32_t* v = m_vector[b];
            switch (type.subTypes[b]) {
            case 2:
                v[0] = nearBase(0) + m_s.models.parseVectorDelta(decoder, 0);
                v[1] = nearBase(1) + m_s.models.parseVectorDelta(decoder, 1);
                break;
            case 3:
            case 4:
                v[0] = m_candidate[type.subTypes[b] - 3][0];
                v[1] = m_candidate[type.subTypes[b] - 3][1];
                break;
            default:
                v[0] = v[1] = 0;
                break;
            }
            v[0] = int16_t(v[0]);
            v[1] = int16_t(v[1]);
            sum[0] += v[0];
            sum[1] += v[1];
            const int32_t left = 4 * (16 * column + 8 * (b & 1)) + v[0];
            const int32_t top = 4 * (16 * row + 8 * (b >> 1)) + v[1];
            inside = inside && allowed(left, top, 8);
        }
        for (int32_t b = 4; b < 6; ++b) {
            m_vector[b][0] = vp6ChromaAverage(sum[0]);
            m_vector[b][1] = vp6ChromaAverage(sum[1]);
        }
        m_s.vectorMap[2 * cell] = int16_t(m_vector[3][0]);
        m_s.vectorMap[2 * cell + 1] = int16_t(m_vector[3][1]);
        return inside;
    }

    vector[0] = int16_t(vector[0]);
    vector[1] = int16_t(vector[1]);
    for (int32_t b = 0; b < 6; ++b) {
        m_vector[b][0] = vector[0];
        m_vector[b][1] = vector[1];
    }
    m_s.vectorMap[2 * cell] = int16_t(vector[0]);
    m_s.vectorMap[2 * cell + 1] = int16_t(vector[1]);
    return allowed(64 * column + vector[0], 64 * row + vector[1], 16);
}

void VP6Reconstruction::predictDc()
{
    const int32_t reference = kTypeReference[m_type];
    VP6DcRecord* above = m_s.aboveY + 2 * m_column;
    for (int32_t b = 0; b < 6; ++b) {
        const int32_t plane = b < 4 ? 0 : b - 3;
        VP6DcRecord& left = m_left[kLeftRecord[b]];
        VP6DcRecord& up = b < 4 ? above[b & 1] : b == 4 ? m_s.aboveU[m_column] : m_s.aboveV[m_column];
        int32_t prediction;
        if (left.reference == reference && up.reference == reference)
            prediction = (left.dc + up.dc) / 2;
        else if (left.reference == reference)
            prediction = left.dc;
        else if (up.reference == reference)
            prediction = up.dc;
        else
            prediction = m_lastDc[plane][reference];
        const int16_t dc = int16_t(m_blocks.block[b][0] + prediction);
        m_blocks.block[b][0] = dc;
        m_lastDc[plane][reference] = dc;
        left.dc = up.dc = dc;
        left.reference = up.reference = uint8_t(reference);
    }
}

void VP6Reconstruction::reconstructBlock(int32_t block)
{
    const int32_t plane = block < 4 ? 0 : block - 3;
    const int32_t x = block < 4 ? 16 * m_column + 8 * (block & 1) : 8 * m_column;
    const int32_t y = block < 4 ? 16 * m_row + 8 * (block >> 1) : 8 * m_row;
    const int32_t stride = m_s.current.stride(plane);
    const size_t offset = size_t(y) * size_t(stride) + size_t(x);
    uint8_t* destination = m_s.current.plane(plane) + offset;

    const int16_t* coefficients = m_blocks.block[block];
    const int32_t selector = m_blocks.selector[block];
    int16_t residual[64];
    const bool dcOnly = selector == 1;
    vp6Tables().transform[dcOnly ? 0 : selector < 11 ? 1 : 2](coefficients, m_s.dcFactor, m_s.acFactor, residual);
    const bool noResidual = dcOnly && coefficients[0] == 0;

    if (m_type == 1) {
        if (noResidual) {
            for (int32_t r = 0; r < 8; ++r)
                std::memset(destination + r * stride, 128, 8);
            return;
        }
        for (int32_t r = 0; r < 8; ++r)
            addRow(kFlatGrey, residual + 8 * r, destination + r * stride);
        return;
    }
    const uint8_t* prediction;
    int32_t predictionStride;
    uint8_t compensated[64];
    if (m_type == 0 || m_type == 5) {
        const VP6FrameBuffer& reference = m_type == 5 ? m_s.golden : m_s.previous;
        prediction = reference.plane(plane) + offset;
        predictionStride = stride;
    } else {
        motionCompensate(block, compensated);
        prediction = compensated;
        predictionStride = 8;
    }
    if (noResidual) {
        copyBlock(prediction, predictionStride, destination, stride);
        return;
    }
    for (int32_t r = 0; r < 8; ++r)
        addRow(prediction + r * predictionStride, residual + 8 * r, destination + r * stride);
}

void VP6Reconstruction::motionCompensate(int32_t block, uint8_t* prediction)
{
    const bool luma = block < 4;
    const int32_t plane = luma ? 0 : block - 3;
    const int32_t x = luma ? 16 * m_column + 8 * (block & 1) : 8 * m_column;
    const int32_t y = luma ? 16 * m_row + 8 * (block >> 1) : 8 * m_row;
    const bool golden = kTypeReference[m_type] == kVP6RefGolden;
    const VP6FrameBuffer& reference = golden ? m_s.golden : m_s.previous;
    int32_t stride = reference.stride(plane);

    const int32_t vx = m_vector[block][0];
    const int32_t vy = m_vector[block][1];
    const int32_t mask = luma ? 3 : 7;
    const int32_t shift = luma ? 2 : 3;
    const int32_t ix = (vx + (vx < 0 ? mask : 0)) >> shift;
    const int32_t iy = (vy + (vy < 0 ? mask : 0)) >> shift;
    int32_t fx = vx & mask;
    int32_t fy = vy & mask;
    const uint8_t* source = reference.plane(plane) + ptrdiff_t(y + iy) * stride + (x + ix);

    uint8_t edge[12 * 12];
    if (m_s.filterHeader != 0 && m_s.deblockEdges != 0 && ((ix & 7) || (iy & 7))) {
        const uint8_t* from = source - 2 * stride - 2;
        for (int32_t r = 0; r < 12; ++r)
            std::memcpy(edge + 12 * r, from + ptrdiff_t(r) * stride, 12);
        const int32_t threshold = kVP6EdgeThreshold[m_s.quantizer];
        if (ix & 7) {
            const int32_t column = (-ix & 7) + 2;
            for (int32_t r = 0; r < 12; ++r)
                edgeFilterLine(edge + 12 * r + column, 1, threshold);
        }
        if (iy & 7) {
            const int32_t row = (-iy & 7) + 2;
            for (int32_t c = 0; c < 12; ++c)
                edgeFilterLine(edge + 12 * row + c, 12, threshold);
        }
        source = edge + 2 * 12 + 2;
        stride = 12;
    }
    if (!fx && !fy) {
        copyBlock(source, stride, prediction, 8);
        return;
    }

    bool useBicubic = false;
    if (luma && m_s.filterHeader != 0) {
        if (m_s.filterMode == 1) {
            useBicubic = true;
        } else if (m_s.filterMode == 2) {
            useBicubic = true;
            const int32_t limit = 2 << m_s.maxVectorBits;
            if (m_s.maxVectorBits != 0 && (std::abs(vx) > limit || std::abs(vy) > limit))
                useBicubic = false;
            if (m_s.varianceThreshold != 0 && blockVariance(source, stride) < m_s.varianceThreshold)
                useBicubic = false;
        }
    }
    if (luma) {
        fx *= 2;
        fy *= 2;
    }
    const uint8_t* base = source - (vx < 0 && fx ? 1 : 0) - (vy < 0 && fy ? stride : 0);
    if (useBicubic)
        bicubic(base, stride, fx, fy, m_s.filterSelect, prediction);
    else
        bilinear(base, stride, fx, fy, prediction);
}

} // namespace media
