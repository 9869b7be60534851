#include "media/video/vp6/VP6Coefficients.h"

#include <algorithm>

namespace media {

const uint8_t kVP6Zigzag[64] = {
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

const uint8_t kVP6CoefficientGroup[64] = {
    0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
};

const VP6TokenCategory kVP6Categories[6] = {
    {5, 1, {159}},
    {7, 2, {165, 145}},
    {11, 3, {173, 148, 140}},
    {19, 4, {176, 155, 140, 135}},
    {35, 5, {180, 157, 141, 134, 130}},
    {67, 11, {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129}},
};

namespace {

int32_t parseCategory(VP6BoolDecoder& decoder, const uint8_t* p)
{
    int32_t token;
    if (!decoder.decodeBool(p[6]))
        token = 5 + int32_t(decoder.decodeBool(p[7]));
    else if (decoder.decodeBool(p[8]))
        token = 9 + int32_t(decoder.decodeBool(p[10]));
    else
        token = 7 + int32_t(decoder.decodeBool(p[9]));
    const VP6TokenCategory& category = kVP6Categories[token - kVP6TokenFirstCategory];
    int32_t extra = 0;
    for (int32_t bit = 0; bit < category.extraBits; ++bit)
        extra = extra << 1 | int32_t(decoder.decodeBool(category.probabilities[bit]));
    return category.base + extra;
}

int32_t parseRun(VP6BoolDecoder& decoder, const uint8_t* r)
{
    if (decoder.decodeBool(r[0])) {
        if (decoder.decodeBool(r[4])) {
            int32_t run = 9;
            for (int32_t bit = 0; bit < 6; ++bit)
                run += int32_t(decoder.decodeBool(r[8 + bit])) << bit;
            return run;
        }
        if (decoder.decodeBool(r[5]))
            return 7 + int32_t(decoder.decodeBool(r[7]));
        return 5 + int32_t(decoder.decodeBool(r[6]));
    }
    if (decoder.decodeBool(r[1]))
        return 3 + int32_t(decoder.decodeBool(r[3]));
    return 1 + int32_t(decoder.decodeBool(r[2]));
}

int16_t signedValue(int32_t magnitude, bool negative) { return int16_t(negative ? -magnitude : magnitude); }

} // namespace

VP6Coefficients::VP6Coefficients()
{
    for (int32_t i = 0; i < 64; ++i) {
        m_scan[i] = uint8_t(i);
        m_selector[i] = uint8_t(i);
    }
}

void VP6Coefficients::rebuildScan(const uint8_t coeffReorder[64], int32_t subVersion)
{
    int32_t index = 0;
    m_scan[index++] = 0;
    for (int32_t band = 0; band < 16; ++band) {
        for (int32_t position = 1; position < 64; ++position) {
            if (coeffReorder[position] == band)
                m_scan[index++] = uint8_t(position);
        }
    }
    const int32_t extra = subVersion > 6 ? 1 : 0;
    int32_t largest = 0;
    for (int32_t j = 0; j < 64; ++j) {
        largest = std::max<int32_t>(largest, m_scan[j]);
        m_selector[j] = uint8_t(largest + extra);
    }
}

void VP6Coefficients::parseMacroblockBool(VP6BoolDecoder& decoder, const VP6Models& models,
                                          const VP6DcNeighbours& neighbours, VP6MacroblockCoefficients& out) const
{
    for (int32_t b = 0; b < 6; ++b)
        parseBlockBool(decoder, models, b < 4 ? 0 : 1, *neighbours.left[b], *neighbours.above[b], out.block[b],
                       out.selector[b]);
}

void VP6Coefficients::parseBlockBool(VP6BoolDecoder& decoder, const VP6Models& models, int32_t plane, uint8_t& left,
                                     uint8_t& above, int16_t* coefficients, uint8_t& selector) const
{
    const uint8_t* c = models.coeffDcContext[plane][(left != 0) + (above != 0)];
    const uint8_t* d = models.coeffDc[plane];
    int32_t cls;
    if (!decoder.decodeBool(c[0])) {
        left = above = 0;
        cls = 0;
    } else {
        left = above = 1;
        int32_t magnitude;
        if (!decoder.decodeBool(c[2])) {
            magnitude = 1;
            cls = 1;
        } else {
            cls = 2;
            if (decoder.decodeBool(c[3]))
                magnitude = parseCategory(decoder, d);
            else if (decoder.decodeBool(c[4]))
                magnitude = 3 + int32_t(decoder.decodeBool(d[5]));
            else
                magnitude = 2;
        }
        coefficients[0] = signedValue(magnitude, decoder.decodeEquiprobable());
    }

    int32_t k = 1;
    while (k < 64) {
        const uint8_t* a = models.coeffAc[plane][cls][kVP6CoefficientGroup[k]];
        // After a run a coefficient must follow: the run would have been longer.
        const bool coefficient = (k > 1 && cls == 0) || decoder.decodeBool(a[0]);
        if (coefficient) {
            int32_t magnitude;
            if (!decoder.decodeBool(a[2])) {
                magnitude = 1;
                cls = 1;
            } else {
                cls = 2;
                if (decoder.decodeBool(a[3]))
                    magnitude = parseCategory(decoder, a);
                else if (decoder.decodeBool(a[4]))
                    magnitude = 3 + int32_t(decoder.decodeBool(a[5]));
                else
                    magnitude = 2;
            }
            coefficients[m_scan[k]] = signedValue(magnitude, decoder.decodeEquiprobable());
            ++k;
        } else {
            if (!decoder.decodeBool(a[1]))
                break;
            k += parseRun(decoder, models.coeffRun[k >= 6 ? 1 : 0]);
            cls = 0;
        }
    }
    selector = m_selector[std::min(k, 64) - 1];
}

// Huffman coding.

void vp6TokenLeafWeights(const uint8_t q[kVP6TokenNodes], uint16_t w[kVP6TokenLeaves])
{
    const int32_t q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3], q4 = q[4], q5 = q[5], q6 = q[6], q7 = q[7], q8 = q[8],
                  q9 = q[9], q10 = q[10];
    w[11] = uint16_t(q0 * q1 >> 8);
    w[0] = uint16_t(q0 * (255 - q1) >> 8);
    w[1] = uint16_t((255 - q0) * q2 >> 8);
    const int32_t a = (255 - q0) * (255 - q2) >> 8;
    const int32_t b = q3 * a >> 8;
    w[2] = uint16_t(q4 * b >> 8);
    const int32_t b1 = b * (255 - q4) >> 8;
    w[3] = uint16_t(q5 * b1 >> 8);
    w[4] = uint16_t((255 - q5) * b1 >> 8);
    const int32_t a1 = a * (255 - q3) >> 8;
    const int32_t c = q6 * a1 >> 8;
    w[5] = uint16_t(q7 * c >> 8);
    w[6] = uint16_t((255 - q7) * c >> 8);
    const int32_t a2 = a1 * (255 - q6) >> 8;
    const int32_t d = q8 * a2 >> 8;
    w[7] = uint16_t(q9 * d >> 8);
    w[8] = uint16_t((255 - q9) * d >> 8);
    const int32_t a3 = a2 * (255 - q8) >> 8;
    w[9] = uint16_t(q10 * a3 >> 8);
    w[10] = uint16_t((255 - q10) * a3 >> 8);
}

void vp6RunLeafWeights(const uint8_t r[kVP6RunNodes], uint16_t w[kVP6RunLeaves])
{
    const int32_t r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4], r5 = r[5], r6 = r[6], r7 = r[7];
    const int32_t a = r0 * r1 >> 8;
    w[0] = uint16_t(r2 * a >> 8);
    w[1] = uint16_t(a * (255 - r2) >> 8);
    const int32_t b = r0 * (255 - r1) >> 8;
    w[2] = uint16_t(r3 * b >> 8);
    w[3] = uint16_t((255 - r3) * b >> 8);
    const int32_t e = r4 * (255 - r0) >> 8;
    const int32_t c = r5 * e >> 8;
    w[4] = uint16_t(r6 * c >> 8);
    w[5] = uint16_t((255 - r6) * c >> 8);
    const int32_t d = (255 - r5) * e >> 8;
    w[6] = uint16_t(r7 * d >> 8);
    w[7] = uint16_t((255 - r7) * d >> 8);
    w[8] = uint16_t((255 - r0) * (255 - r4) >> 8);
}

void vp6BuildHuffmanTree(const uint16_t* weights, int32_t leaves, uint16_t* tree)
{
    struct Node {
        uint32_t weight;
        uint16_t code;
        int32_t next;
    };
    Node nodes[2 * kVP6TokenLeaves];
    int32_t head = -1;
    // In front of the first node that is not lighter: a new node goes before older nodes
    // of the same weight.
    auto insert = [&](int32_t index) {
        int32_t* link = &head;
        while (*link >= 0 && nodes[*link].weight < nodes[index].weight)
            link = &nodes[*link].next;
        nodes[index].next = *link;
        *link = index;
    };
    for (int32_t i = 0; i < leaves; ++i) {
        nodes[i] = {std::max<uint32_t>(weights[i], 1), uint16_t(2 * i + 1), -1};
        insert(i);
    }
    int32_t count = leaves;
    for (int32_t m = leaves - 1; m >= 1; --m) {
        const int32_t a = head;
        const int32_t b = nodes[a].next;
        head = nodes[b].next;
        tree[2 * (m - 1)] = nodes[a].code;
        tree[2 * (m - 1) + 1] = nodes[b].code;
        nodes[count] = {nodes[a].weight + nodes[b].weight, uint16_t(2 * (m - 1)), -1};
        insert(count++);
    }
}

void VP6HuffmanTrees::build(const VP6Models& models)
{
    uint16_t weights[kVP6TokenLeaves];
    for (int32_t plane = 0; plane < 2; ++plane) {
        vp6TokenLeafWeights(models.coeffDc[plane], weights);
        vp6BuildHuffmanTree(weights, kVP6TokenLeaves, dc[plane]);
        for (int32_t cls = 0; cls < 3; ++cls) {
            for (int32_t group = 0; group < kVP6CoefficientGroups; ++group) {
                vp6TokenLeafWeights(models.coeffAc[plane][cls][group], weights);
                vp6BuildHuffmanTree(weights, kVP6TokenLeaves, ac[plane][cls][group]);
            }
        }
    }
    for (int32_t table = 0; table < 2; ++table) {
        vp6RunLeafWeights(models.coeffRun[table], weights);
        vp6BuildHuffmanTree(weights, kVP6RunLeaves, run[table]);
    }
}

void VP6Coefficients::buildHuffmanTrees(const VP6Models& models)
{
    m_trees.build(models);
    m_dcZeroBlocks[0] = m_dcZeroBlocks[1] = 0;
    m_acZeroBlocks[0] = m_acZeroBlocks[1] = 0;
}

namespace {

int32_t readSymbol(VP6BitReader& reader, const uint16_t* tree)
{
    // Every pair points further down the entries, so this ends within the tree's depth.
    uint32_t i = 0;
    do
        i = tree[i + reader.readBits(1)];
    while (!(i & 1));
    return int32_t(i >> 1);
}

// A token's magnitude with its raw extra bits.
int32_t readMagnitude(VP6BitReader& reader, int32_t token)
{
    if (token < kVP6TokenFirstCategory)
        return token;
    const VP6TokenCategory& category = kVP6Categories[token - kVP6TokenFirstCategory];
    return category.base + int32_t(reader.readBits(category.extraBits));
}

// How many of the plane's next blocks have their DC (or first AC) zero without bits.
int32_t readZeroBlockCount(VP6BitReader& reader)
{
    const uint32_t v = reader.readBits(2);
    if (v < 2)
        return int32_t(v);
    if (v == 2)
        return 2 + int32_t(reader.readBits(2));
    if (reader.readBits(1) == 0)
        return 6 + int32_t(reader.readBits(2));
    return 10 + int32_t(reader.readBits(6));
}

} // namespace

void VP6Coefficients::parseMacroblockHuffman(VP6BitReader& reader, VP6MacroblockCoefficients& out)
{
    for (int32_t b = 0; b < 6; ++b)
        parseBlockHuffman(reader, b < 4 ? 0 : 1, out.block[b], out.selector[b]);
}

void VP6Coefficients::parseBlockHuffman(VP6BitReader& reader, int32_t plane, int16_t* coefficients, uint8_t& selector)
{
    int32_t cls = 0;
    if (m_dcZeroBlocks[plane] > 0) {
        --m_dcZeroBlocks[plane];
    } else {
        const int32_t token = readSymbol(reader, m_trees.dc[plane]);
        if (token == kVP6TokenEndOfBlock) {
            selector = m_selector[0];
            return;
        }
        if (token == 0) {
            m_dcZeroBlocks[plane] = readZeroBlockCount(reader);
        } else {
            const int32_t magnitude = readMagnitude(reader, token);
            coefficients[0] = signedValue(magnitude, reader.readBits(1));
            cls = magnitude == 1 ? 1 : 2;
        }
    }

    int32_t k = 1;
    if (m_acZeroBlocks[plane] > 0) {
        --m_acZeroBlocks[plane];
    } else {
        while (k < 64) {
            const uint16_t* tree = m_trees.ac[plane][cls][std::min<int32_t>(kVP6CoefficientGroup[k], 3)];
            const int32_t token = readSymbol(reader, tree);
            if (token == kVP6TokenEndOfBlock) {
                if (k == 1)
                    m_acZeroBlocks[plane] = readZeroBlockCount(reader);
                break;
            }
            if (token == 0) {
                const int32_t r = readSymbol(reader, m_trees.run[k >= 6 ? 1 : 0]);
                k += r <= 7 ? r + 1 : 9 + int32_t(reader.readBits(6));
                cls = 0;
            } else {
                const int32_t magnitude = readMagnitude(reader, token);
                coefficients[m_scan[k]] = signedValue(magnitude, reader.readBits(1));
                cls = magnitude == 1 ? 1 : 2;
                ++k;
            }
        }
    }
    selector = m_selector[std::min(k, 63)];
}

} // namespace media
