#include "media/video/vp6/VP6Models.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace media {

const uint8_t kVP6MbTypeStatsDefault[3][10][2] = {
    {{69, 42}, {1, 2}, {1, 7}, {44, 42}, {6, 22}, {1, 3}, {0, 2}, {1, 5}, {0, 1}, {0, 0}},
    {{229, 8}, {1, 1}, {0, 8}, {0, 0}, {0, 0}, {1, 2}, {0, 1}, {0, 0}, {1, 1}, {0, 0}},
    {{122, 35}, {1, 1}, {1, 6}, {46, 34}, {0, 0}, {1, 2}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
};
const uint8_t kVP6MbTypeStatsSets[3][16][10][2] = {
    {
        {{9, 15}, {32, 25}, {7, 19}, {9, 21}, {1, 12}, {14, 12}, {3, 18}, {14, 23}, {3, 10}, {0, 4}},
        {{48, 39}, {1, 2}, {11, 27}, {29, 44}, {7, 27}, {1, 4}, {0, 3}, {1, 6}, {1, 2}, {0, 0}},
        {{21, 32}, {1, 2}, {4, 10}, {32, 43}, {6, 23}, {2, 3}, {1, 19}, {1, 6}, {12, 21}, {0, 7}},
        {{69, 83}, {0, 0}, {0, 2}, {10, 29}, {3, 12}, {0, 1}, {0, 3}, {0, 3}, {2, 2}, {0, 0}},
        {{11, 20}, {1, 4}, {18, 36}, {43, 48}, {13, 35}, {0, 2}, {0, 5}, {3, 12}, {1, 2}, {0, 0}},
        {{70, 44}, {0, 1}, {2, 10}, {37, 46}, {8, 26}, {0, 2}, {0, 2}, {0, 2}, {0, 1}, {0, 0}},
        {{8, 15}, {0, 1}, {8, 21}, {74, 53}, {22, 42}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {0, 0}},
        {{141, 42}, {0, 0}, {1, 4}, {11, 24}, {1, 11}, {0, 1}, {0, 1}, {0, 2}, {0, 0}, {0, 0}},
        {{8, 19}, {4, 10}, {24, 45}, {21, 37}, {9, 29}, {0, 3}, {1, 7}, {11, 25}, {0, 2}, {0, 1}},
        {{46, 42}, {0, 1}, {2, 10}, {54, 51}, {10, 30}, {0, 2}, {0, 2}, {0, 1}, {0, 1}, {0, 0}},
        {{28, 32}, {0, 0}, {3, 10}, {75, 51}, {14, 33}, {0, 1}, {0, 2}, {0, 1}, {1, 2}, {0, 0}},
        {{100, 46}, {0, 1}, {3, 9}, {21, 37}, {5, 20}, {0, 1}, {0, 2}, {1, 2}, {0, 1}, {0, 0}},
        {{27, 29}, {0, 1}, {9, 25}, {53, 51}, {12, 34}, {0, 1}, {0, 3}, {1, 5}, {0, 2}, {0, 0}},
        {{80, 38}, {0, 0}, {1, 4}, {69, 33}, {5, 16}, {0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}},
        {{16, 20}, {0, 0}, {2, 8}, {104, 49}, {15, 33}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
        {{194, 16}, {0, 0}, {1, 1}, {1, 9}, {1, 3}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 0}},
    },
    {
        {{41, 22}, {1, 0}, {1, 31}, {0, 0}, {0, 0}, {0, 1}, {1, 7}, {0, 1}, {98, 25}, {4, 10}},
        {{123, 37}, {6, 4}, {1, 27}, {0, 0}, {0, 0}, {5, 8}, {1, 7}, {0, 1}, {12, 10}, {0, 2}},
        {{26, 14}, {14, 12}, {0, 24}, {0, 0}, {0, 0}, {55, 17}, {1, 9}, {0, 36}, {5, 7}, {1, 3}},
        {{209, 5}, {0, 0}, {0, 27}, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}},
        {{2, 5}, {4, 5}, {0, 121}, {0, 0}, {0, 0}, {0, 3}, {2, 4}, {1, 4}, {2, 2}, {0, 1}},
        {{175, 5}, {0, 1}, {0, 48}, {0, 0}, {0, 0}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 0}},
        {{83, 5}, {2, 3}, {0, 102}, {0, 0}, {0, 0}, {1, 3}, {0, 2}, {0, 1}, {0, 0}, {0, 0}},
        {{233, 6}, {0, 0}, {0, 8}, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}},
        {{34, 16}, {112, 21}, {1, 28}, {0, 0}, {0, 0}, {6, 8}, {1, 7}, {0, 3}, {2, 5}, {0, 2}},
        {{159, 35}, {2, 2}, {0, 25}, {0, 0}, {0, 0}, {3, 6}, {0, 5}, {0, 1}, {4, 4}, {0, 1}},
        {{75, 39}, {5, 7}, {2, 48}, {0, 0}, {0, 0}, {3, 11}, {2, 16}, {1, 4}, {7, 10}, {0, 2}},
        {{212, 21}, {0, 1}, {0, 9}, {0, 0}, {0, 0}, {1, 2}, {0, 2}, {0, 0}, {2, 2}, {0, 0}},
        {{4, 2}, {0, 0}, {0, 172}, {0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {2, 0}, {0, 0}},
        {{187, 22}, {1, 1}, {0, 17}, {0, 0}, {0, 0}, {3, 6}, {0, 4}, {0, 1}, {4, 4}, {0, 1}},
        {{133, 6}, {1, 2}, {1, 70}, {0, 0}, {0, 0}, {0, 2}, {0, 4}, {0, 3}, {1, 1}, {0, 0}},
        {{251, 1}, {0, 0}, {0, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    },
    {
        {{2, 3}, {2, 3}, {0, 2}, {0, 2}, {0, 0}, {11, 4}, {1, 4}, {0, 2}, {3, 2}, {0, 4}},
        {{49, 46}, {3, 4}, {7, 31}, {42, 41}, {0, 0}, {2, 6}, {1, 7}, {1, 4}, {2, 4}, {0, 1}},
        {{26, 25}, {1, 1}, {2, 10}, {67, 39}, {0, 0}, {1, 1}, {0, 14}, {0, 2}, {31, 26}, {1, 6}},
        {{103, 46}, {1, 2}, {2, 10}, {33, 42}, {0, 0}, {1, 4}, {0, 3}, {0, 1}, {1, 3}, {0, 0}},
        {{14, 31}, {9, 13}, {14, 54}, {22, 29}, {0, 0}, {2, 6}, {4, 18}, {6, 13}, {1, 5}, {0, 1}},
        {{85, 39}, {0, 0}, {1, 9}, {69, 40}, {0, 0}, {0, 1}, {0, 3}, {0, 1}, {2, 3}, {0, 0}},
        {{31, 28}, {0, 0}, {3, 14}, {130, 34}, {0, 0}, {0, 1}, {0, 3}, {0, 1}, {3, 3}, {0, 1}},
        {{171, 25}, {0, 0}, {1, 5}, {25, 21}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0}},
        {{17, 21}, {68, 29}, {6, 15}, {13, 22}, {0, 0}, {6, 12}, {3, 14}, {4, 10}, {1, 7}, {0, 3}},
        {{51, 39}, {0, 1}, {2, 12}, {91, 44}, {0, 0}, {0, 2}, {0, 3}, {0, 1}, {2, 3}, {0, 1}},
        {{81, 25}, {0, 0}, {2, 9}, {106, 26}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
        {{140, 37}, {0, 1}, {1, 8}, {24, 33}, {0, 0}, {1, 2}, {0, 2}, {0, 1}, {1, 2}, {0, 0}},
        {{14, 23}, {1, 3}, {11, 53}, {90, 31}, {0, 0}, {0, 3}, {1, 5}, {2, 6}, {1, 2}, {0, 0}},
        {{123, 29}, {0, 0}, {1, 7}, {57, 30}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 0}},
        {{13, 14}, {0, 0}, {4, 20}, {175, 20}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
        {{202, 23}, {0, 0}, {1, 3}, {2, 9}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}},
    },
};

const uint8_t kVP6VectorFormDefault[2] = {162, 164};
const uint8_t kVP6VectorSignDefault[2] = {128, 128};
const uint8_t kVP6VectorShortDefault[2][kVP6VectorShortNodes] = {
    {225, 146, 172, 147, 214, 39, 156},
    {204, 170, 119, 235, 140, 230, 228},
};
const uint8_t kVP6VectorBitsDefault[2][kVP6VectorLongBits] = {
    {247, 210, 135, 68, 138, 220, 239, 246},
    {244, 184, 201, 44, 173, 221, 239, 253},
};

const uint8_t kVP6CoeffReorderDefault[64] = {
    0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 7, 7, 7, 7, 8, 8, 9, 9, 9,
    9, 9, 9, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15,
    15, 15,
};

const uint8_t kVP6CoeffRunDefault[2][kVP6RunNodes] = {
    {198, 197, 196, 146, 198, 204, 169, 142, 130, 136, 149, 149, 191, 249},
    {135, 201, 181, 154, 98, 117, 132, 126, 146, 169, 184, 240, 246, 254},
};

const uint8_t kVP6DcUpdate[2][kVP6TokenNodes] = {
    {146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249},
    {179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255},
};

const uint8_t kVP6ReorderUpdate[64] = {
    0, 132, 132, 159, 153, 151, 161, 170, 164, 162, 136, 110, 103, 114, 129, 118, 124, 125, 132, 136, 114, 110,
    142, 135, 134, 123, 143, 126, 153, 183, 166, 161, 171, 180, 179, 164, 203, 218, 225, 217, 215, 206, 203,
    217, 229, 241, 248, 243, 253, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};

const uint8_t kVP6RunUpdate[2][kVP6RunNodes] = {
    {219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248},
    {198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255},
};

const uint8_t kVP6AcUpdate[3][2][6][11] = {
    {
        {
            {227, 246, 230, 247, 244, 255, 255, 255, 255, 255, 255},
            {255, 255, 209, 231, 231, 249, 249, 253, 255, 255, 255},
            {255, 255, 225, 242, 241, 251, 253, 255, 255, 255, 255},
            {255, 255, 241, 253, 252, 255, 255, 255, 255, 255, 255},
            {255, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
        {
            {240, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 240, 253, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
    },
    {
        {
            {206, 203, 227, 239, 247, 255, 253, 255, 255, 255, 255},
            {207, 199, 220, 236, 243, 252, 252, 255, 255, 255, 255},
            {212, 219, 230, 243, 244, 253, 252, 255, 255, 255, 255},
            {236, 237, 247, 252, 253, 255, 255, 255, 255, 255, 255},
            {240, 240, 248, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
        {
            {230, 233, 249, 255, 255, 255, 255, 255, 255, 255, 255},
            {238, 238, 250, 255, 255, 255, 255, 255, 255, 255, 255},
            {248, 251, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
    },
    {
        {
            {225, 239, 227, 231, 244, 253, 243, 255, 255, 253, 255},
            {232, 234, 224, 228, 242, 249, 242, 252, 251, 251, 255},
            {235, 249, 238, 240, 251, 255, 249, 255, 253, 253, 255},
            {249, 253, 251, 250, 255, 255, 255, 255, 255, 255, 255},
            {251, 250, 249, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
        {
            {243, 244, 250, 250, 255, 255, 255, 255, 255, 255, 255},
            {249, 248, 250, 253, 255, 255, 255, 255, 255, 255, 255},
            {253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
    },
};

const uint8_t kVP6VectorUpdate[2][kVP6VectorUpdates] = {
    {237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252},
    {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254},
};

const int16_t kVP6DcContextRule[kVP6DcContextNodes][3][2] = {
    {{122, 133}, {133, 51}, {142, -16}},
    {{0, 1}, {0, 1}, {0, 1}},
    {{78, 171}, {169, 71}, {221, -30}},
    {{139, 117}, {214, 44}, {246, -3}},
    {{168, 79}, {210, 38}, {203, 17}},
};

void VP6Models::resetForKeyFrame()
{
    std::memcpy(mbTypeStats, kVP6MbTypeStatsDefault, sizeof mbTypeStats);
    std::memcpy(vectorForm, kVP6VectorFormDefault, sizeof vectorForm);
    std::memcpy(vectorSign, kVP6VectorSignDefault, sizeof vectorSign);
    std::memcpy(vectorShort, kVP6VectorShortDefault, sizeof vectorShort);
    std::memcpy(vectorBits, kVP6VectorBitsDefault, sizeof vectorBits);
    std::memcpy(coeffReorder, kVP6CoeffReorderDefault, sizeof coeffReorder);
}

bool VP6Models::parseCoefficientModels(VP6BoolDecoder& decoder, bool keyFrame)
{
    // One running default per token node, shared by the DC and AC updates: a key frame's
    // entries that are not updated take the value most recently sent for their node.
    uint8_t defaults[kVP6TokenNodes];
    std::fill(std::begin(defaults), std::end(defaults), uint8_t(128));

    for (int32_t plane = 0; plane < 2; ++plane) {
        for (int32_t node = 0; node < kVP6TokenNodes; ++node) {
            if (decoder.decodeBool(kVP6DcUpdate[plane][node])) {
                defaults[node] = decoder.readProbability();
                coeffDc[plane][node] = defaults[node];
            } else if (keyFrame) {
                coeffDc[plane][node] = defaults[node];
            }
        }
    }

    if (keyFrame)
        std::memcpy(coeffRun, kVP6CoeffRunDefault, sizeof coeffRun);

    bool reordered = false;
    if (decoder.decodeBool(128)) {
        reordered = true;
        for (int32_t position = 1; position < 64; ++position) {
            if (decoder.decodeBool(kVP6ReorderUpdate[position]))
                coeffReorder[position] = uint8_t(decoder.readBits(4));
        }
    }

    for (int32_t table = 0; table < 2; ++table) {
        for (int32_t node = 0; node < kVP6RunNodes; ++node) {
            if (decoder.decodeBool(kVP6RunUpdate[table][node]))
                coeffRun[table][node] = decoder.readProbability();
        }
    }

    for (int32_t cls = 0; cls < 3; ++cls) {
        for (int32_t plane = 0; plane < 2; ++plane) {
            for (int32_t group = 0; group < kVP6CoefficientGroups; ++group) {
                uint8_t* probabilities = coeffAc[plane][cls][group];
                for (int32_t node = 0; node < kVP6TokenNodes; ++node) {
                    if (decoder.decodeBool(kVP6AcUpdate[cls][plane][group][node])) {
                        defaults[node] = decoder.readProbability();
                        probabilities[node] = defaults[node];
                    } else if (keyFrame) {
                        probabilities[node] = defaults[node];
                    }
                }
            }
        }
    }

    deriveDcContexts();
    return reordered;
}

void VP6Models::deriveDcContexts()
{
    for (int32_t plane = 0; plane < 2; ++plane) {
        for (int32_t context = 0; context < 3; ++context) {
            for (int32_t node = 0; node < kVP6DcContextNodes; ++node) {
                const int32_t factor = kVP6DcContextRule[node][context][0];
                const int32_t offset = kVP6DcContextRule[node][context][1];
                const int32_t value = ((coeffDc[plane][node] * factor + 128) >> 8) + offset;
                coeffDcContext[plane][context][node] = uint8_t(std::clamp(value, 1, 255));
            }
        }
    }
}

namespace {

// One statistics delta: zero, or a sign and a magnitude from a small tree.
int32_t parseStatisticsDelta(VP6BoolDecoder& decoder)
{
    if (!decoder.decodeBool(kVP6StatDeltaNonZero))
        return 0;
    const bool negative = decoder.decodeEquiprobable();
    int32_t magnitude;
    if (decoder.decodeBool(kVP6StatDeltaLong)) {
        if (decoder.decodeBool(kVP6StatDeltaFree))
            magnitude = 4 * int32_t(decoder.readBits(7));
        else if (decoder.decodeBool(kVP6StatDelta12))
            magnitude = 12;
        else if (decoder.decodeBool(kVP6StatDelta16))
            magnitude = 16;
        else if (decoder.decodeBool(kVP6StatDelta20))
            magnitude = 20;
        else
            magnitude = 24;
    } else {
        magnitude = decoder.decodeBool(kVP6StatDelta4) ? 4 : 8;
    }
    return negative ? -magnitude : magnitude;
}

} // namespace

void VP6Models::parseMbTypeModels(VP6BoolDecoder& decoder)
{
    for (int32_t context = 0; context < kVP6MbTypeContexts; ++context) {
        if (decoder.decodeBool(kVP6MbTypeSetFlag)) {
            const uint32_t set = decoder.readBits(4);
            std::memcpy(mbTypeStats[context], kVP6MbTypeStatsSets[context][set], sizeof mbTypeStats[context]);
        }
        if (decoder.decodeBool(kVP6MbTypeDeltaFlag)) {
            for (int32_t type = 0; type < kVP6MbTypes; ++type) {
                for (int32_t field = 0; field < 2; ++field) {
                    const int32_t value = mbTypeStats[context][type][field] + parseStatisticsDelta(decoder);
                    mbTypeStats[context][type][field] = uint8_t(std::clamp(value, 0, 255));
                }
            }
        }
    }
    computeMbTypeProbabilities();
}

void VP6Models::computeMbTypeProbabilities()
{
    for (int32_t context = 0; context < kVP6MbTypeContexts; ++context) {
        for (int32_t previous = 0; previous < kVP6MbTypes; ++previous) {
            int32_t w[kVP6MbTypes];
            int32_t total = 0;
            for (int32_t type = 0; type < kVP6MbTypes; ++type) {
                w[type] = type == previous ? 0 : 100 * mbTypeStats[context][type][1];
                total += w[type];
            }
            const int32_t same = mbTypeStats[context][previous][0];
            const int32_t weight = mbTypeStats[context][previous][1];
            mbTypeSame[context][previous] = uint8_t(255 - (255 * same) / (same + weight + 1));

            uint8_t* t = mbTypeTree[context][previous];
            auto ratio = [](int32_t part, int32_t whole) { return uint8_t(1 + 255 * part / (whole + 1)); };
            t[0] = ratio(w[0] + w[2] + w[3] + w[4], total);
            t[1] = ratio(w[0] + w[2], w[0] + w[2] + w[3] + w[4]);
            t[2] = ratio(w[1] + w[7], w[1] + w[5] + w[6] + w[7] + w[8] + w[9]);
            t[3] = ratio(w[0], w[0] + w[2]);
            t[4] = ratio(w[3], w[3] + w[4]);
            t[5] = ratio(w[1], w[1] + w[7]);
            t[6] = ratio(w[5] + w[6], w[5] + w[6] + w[8] + w[9]);
            t[7] = ratio(w[5], w[5] + w[6]);
            t[8] = ratio(w[8], w[8] + w[9]);
        }
    }
}

void VP6Models::parseVectorModels(VP6BoolDecoder& decoder)
{
    for (int32_t c = 0; c < 2; ++c) {
        if (decoder.decodeBool(kVP6VectorUpdate[c][0]))
            vectorForm[c] = decoder.readProbability();
        if (decoder.decodeBool(kVP6VectorUpdate[c][1]))
            vectorSign[c] = decoder.readProbability();
    }
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t node = 0; node < kVP6VectorShortNodes; ++node) {
            if (decoder.decodeBool(kVP6VectorUpdate[c][2 + node]))
                vectorShort[c][node] = decoder.readProbability();
        }
    }
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t bit = 0; bit < kVP6VectorLongBits; ++bit) {
            if (decoder.decodeBool(kVP6VectorUpdate[c][9 + bit]))
                vectorBits[c][bit] = decoder.readProbability();
        }
    }
}

VP6MbType VP6Models::parseMbType(VP6BoolDecoder& decoder, int32_t context, int32_t previous) const
{
    VP6MbType result;
    if (decoder.decodeBool(mbTypeSame[context][previous])) {
        result.type = previous;
    } else {
        const uint8_t* t = mbTypeTree[context][previous];
        if (decoder.decodeBool(t[0])) {
            if (decoder.decodeBool(t[2])) {
                if (decoder.decodeBool(t[6]))
                    result.type = 8 + int32_t(decoder.decodeBool(t[8]));
                else
                    result.type = 5 + int32_t(decoder.decodeBool(t[7]));
            } else {
                result.type = decoder.decodeBool(t[5]) ? 7 : 1;
            }
        } else if (decoder.decodeBool(t[1])) {
            result.type = 3 + int32_t(decoder.decodeBool(t[4]));
        } else {
            result.type = 2 * int32_t(decoder.decodeBool(t[3]));
        }
    }
    if (result.type == kVP6MbTypeFourVectors) {
        static constexpr int32_t kSubType[4] = {0, 2, 3, 4};
        for (int32_t& subType : result.subTypes) {
            const uint32_t high = decoder.decodeEquiprobable();
            subType = kSubType[high << 1 | decoder.decodeEquiprobable()];
        }
    }
    return result;
}

int32_t VP6Models::parseVectorDelta(VP6BoolDecoder& decoder, int32_t component) const
{
    int32_t delta = 0;
    if (decoder.decodeBool(vectorForm[component])) {
        const uint8_t* bits = vectorBits[component];
        // Bit 3 last: without any of bits 4 to 7 the short form would have served, so it
        // is known to be set.
        static constexpr int32_t kOrder[7] = {0, 1, 2, 7, 6, 5, 4};
        for (int32_t bit : kOrder)
            delta |= int32_t(decoder.decodeBool(bits[bit])) << bit;
        if (!(delta & 0xF0) || decoder.decodeBool(bits[3]))
            delta |= 8;
    } else {
        const uint8_t* s = vectorShort[component];
        if (decoder.decodeBool(s[0])) {
            if (decoder.decodeBool(s[4]))
                delta = 6 + int32_t(decoder.decodeBool(s[6]));
            else
                delta = 4 + int32_t(decoder.decodeBool(s[5]));
        } else if (decoder.decodeBool(s[1])) {
            delta = 2 + int32_t(decoder.decodeBool(s[3]));
        } else {
            delta = int32_t(decoder.decodeBool(s[2]));
        }
    }
    if (delta && decoder.decodeBool(vectorSign[component]))
        delta = -delta;
    return delta;
}

} // namespace media
