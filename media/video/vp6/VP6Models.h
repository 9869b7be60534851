// The probability models of a VP6 decoder: the macroblock-type statistics with the type
// probabilities computed from them, the motion-vector delta models and the coefficient
// token models, with their key-frame defaults, the syntax that updates them at the start
// of every picture, and the syntax of one macroblock's type and of one vector delta.
//
// A probability is a byte, the chance in 256 that the next bit is 0. The tables of the
// syntax (defaults, predefined sets, update probabilities) are public so that the test
// writer codes against the same numbers.
#pragma once

#include "media/video/vp6/VP6BoolDecoder.h"

#include <cstdint>

namespace media {

constexpr int32_t kVP6MbTypeContexts = 3;
constexpr int32_t kVP6MbTypes = 10;
constexpr int32_t kVP6MbTypeSets = 16;
constexpr int32_t kVP6MbTypeTreeNodes = 9;
// The macroblock type with four vectors, one per luma block.
constexpr int32_t kVP6MbTypeFourVectors = 7;
constexpr int32_t kVP6TokenNodes = 11;
constexpr int32_t kVP6DcContextNodes = 5;
constexpr int32_t kVP6CoefficientGroups = 6;
constexpr int32_t kVP6RunNodes = 14;
constexpr int32_t kVP6VectorShortNodes = 7;
constexpr int32_t kVP6VectorLongBits = 8;
constexpr int32_t kVP6VectorUpdates = 17;
// The largest magnitude of a vector delta (eight bits of the long form).
constexpr int32_t kVP6MaxVectorDelta = 255;

// The fixed probabilities of the type-model syntax: a set selection per context, a delta
// block per context, and the tree of one statistics delta.
constexpr uint8_t kVP6MbTypeSetFlag = 174;
constexpr uint8_t kVP6MbTypeDeltaFlag = 254;
constexpr uint8_t kVP6StatDeltaNonZero = 205;
constexpr uint8_t kVP6StatDeltaLong = 171;
constexpr uint8_t kVP6StatDeltaFree = 199;
constexpr uint8_t kVP6StatDelta12 = 140;
constexpr uint8_t kVP6StatDelta16 = 125;
constexpr uint8_t kVP6StatDelta20 = 104;
constexpr uint8_t kVP6StatDelta4 = 83;

// Same count and weight of every type, per context.
extern const uint8_t kVP6MbTypeStatsDefault[kVP6MbTypeContexts][kVP6MbTypes][2];
extern const uint8_t kVP6MbTypeStatsSets[kVP6MbTypeContexts][kVP6MbTypeSets][kVP6MbTypes][2];
extern const uint8_t kVP6VectorFormDefault[2];
extern const uint8_t kVP6VectorSignDefault[2];
extern const uint8_t kVP6VectorShortDefault[2][kVP6VectorShortNodes];
extern const uint8_t kVP6VectorBitsDefault[2][kVP6VectorLongBits];
extern const uint8_t kVP6CoeffReorderDefault[64];
extern const uint8_t kVP6CoeffRunDefault[2][kVP6RunNodes];
// Update probabilities: the chance that a model entry keeps its value.
extern const uint8_t kVP6DcUpdate[2][kVP6TokenNodes];
extern const uint8_t kVP6ReorderUpdate[64]; // entry 0 unused
extern const uint8_t kVP6RunUpdate[2][kVP6RunNodes];
extern const uint8_t kVP6AcUpdate[3][2][kVP6CoefficientGroups][kVP6TokenNodes]; // [class][plane][group][node]
// Per component: form, sign, the seven short-tree nodes, the eight long-form bits.
extern const uint8_t kVP6VectorUpdate[2][kVP6VectorUpdates];
// (factor, offset) of the DC context probabilities, per node and context.
extern const int16_t kVP6DcContextRule[kVP6DcContextNodes][3][2];

// One macroblock's type and, for the four-vector type, the sub-types of its luma blocks
// (0 no vector, 2 candidate plus a delta, 3 first candidate, 4 second candidate).
struct VP6MbType {
    int32_t type = 0;
    int32_t subTypes[4] = {};
};

struct VP6Models {
    uint8_t mbTypeStats[kVP6MbTypeContexts][kVP6MbTypes][2] = {}; // same count, weight
    uint8_t mbTypeSame[kVP6MbTypeContexts][kVP6MbTypes] = {};
    uint8_t mbTypeTree[kVP6MbTypeContexts][kVP6MbTypes][kVP6MbTypeTreeNodes] = {};
    uint8_t vectorForm[2] = {}; // x, y; bit 0 is the short form
    uint8_t vectorSign[2] = {};
    uint8_t vectorShort[2][kVP6VectorShortNodes] = {};
    uint8_t vectorBits[2][kVP6VectorLongBits] = {};
    uint8_t coeffReorder[64] = {}; // band of each zigzag position
    uint8_t coeffDc[2][kVP6TokenNodes] = {}; // plane 0 luma, 1 chroma
    uint8_t coeffDcContext[2][3][kVP6DcContextNodes] = {};
    uint8_t coeffAc[2][3][kVP6CoefficientGroups][kVP6TokenNodes] = {}; // [plane][class][group]
    uint8_t coeffRun[2][kVP6RunNodes] = {}; // coefficient index below 6, from 6

    // The defaults of a key frame (the DC and AC probabilities and the run models are set
    // by the key frame's coefficient models). The scan follows from the reorder bands; the
    // macroblock-type map that a key frame also resets to intra is the reconstruction's.
    void resetForKeyFrame();
    // Every picture. True when `coeffReorder` was updated, so that the scan is rebuilt.
    [[nodiscard]] bool parseCoefficientModels(VP6BoolDecoder& decoder, bool keyFrame);
    // Inter pictures: set selections and statistics deltas, then the type probabilities.
    void parseMbTypeModels(VP6BoolDecoder& decoder);
    void parseVectorModels(VP6BoolDecoder& decoder);
    // `mbTypeSame` and `mbTypeTree` from the statistics.
    void computeMbTypeProbabilities();

    // Per macroblock of an inter picture. `context` comes from the vector candidates,
    // `previous` is the type of the macroblock before (0 at a picture's start).
    VP6MbType parseMbType(VP6BoolDecoder& decoder, int32_t context, int32_t previous) const;
    // A delta of the x (0) or y (1) component, in quarter pixels for luma.
    int32_t parseVectorDelta(VP6BoolDecoder& decoder, int32_t component) const;

private:
    void deriveDcContexts();
};

} // namespace media
