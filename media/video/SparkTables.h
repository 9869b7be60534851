// The tables every Sorenson Spark decoder and encoder of the process shares, each built on
// its first use and freed with its last: the inverse quantisation table and the
// quantisation table (counted through `SorensonTables`, whose callers hold the player's
// global lock), and the H.263 variable-length code tables, counted by the decoders and
// encoders themselves (`sparkReleaseCodeTables` in SparkDecoder.h drops one count).
//
// Codes are H.263's: MCBPC for I and P pictures, CBPY, MVD and the transform coefficients
// (102 run/level/last events and the escape), as lookup tables over the next bits for the
// decoder and as code words for the encoder.
#pragma once

#include <cstdint>

namespace media {

struct SorensonTables {
    // The inverse quantisation table, for a decoder. Answers false when memory is short.
    static bool acquireDecoder();
    static void releaseDecoder();
    // The inverse quantisation and the quantisation tables, for an encoder.
    static bool acquireEncoder();
    static void releaseEncoder();
};

namespace detail {

constexpr int32_t kSparkMaxQuant = 31;
constexpr int32_t kSparkLevelMin = -1024;
constexpr int32_t kSparkLevelMax = 1023;
constexpr int32_t kSparkCoefficientMin = -2048;
constexpr int32_t kSparkCoefficientMax = 2047;

// MCBPC of a P picture: type × 4 + CBPC, and the stuffing value.
constexpr int32_t kMcbpcPStuffing = 20;
// MCBPC of an I picture: (type − 3) × 4 + CBPC, and the stuffing value.
constexpr int32_t kMcbpcIStuffing = 8;
constexpr int32_t kTcoefEscape = 102;
constexpr int32_t kTcoefEvents = 102;

// A lookup entry over the next `bits` bits: the value and its code's length, 0 when the
// bits start no code.
struct VlcEntry {
    int16_t value;
    uint8_t length;
};

struct VlcLookup {
    int32_t bits;
    const VlcEntry* entries;
};

struct CodeWord {
    uint32_t code;
    uint8_t length;
};

struct TcoefEvent {
    uint8_t last, run, level;
};

struct SparkCodeTables {
    VlcLookup mcbpcI, mcbpcP, cbpy, mvd, tcoef;
    // Codes by value: MCBPC (I: 0..8, P: 0..20), CBPY 0..15, MVD −32..32 at [v + 32] (sign
    // included), and the coefficient events without their sign bit.
    CodeWord mcbpcICode[9], mcbpcPCode[21], cbpyCode[16], mvdCode[65], tcoefCode[103];
    TcoefEvent events[102];
    // The event index of (last, run, |level|), −1 where the table has no code; runs 0..63,
    // levels 1..12.
    int8_t eventIndex[2][64][13];
};

// The code tables; built if a release under memory pressure took them, so a decoder or
// encoder that holds a count always finds them. Null when memory is short.
const SparkCodeTables* sparkCodeTables();
// One count on the code tables (built on the first). False when memory is short.
bool acquireSparkCodeTables();
// Drops one count; the last frees them. Answers the counts left.
int32_t releaseSparkCodeTables();

// REC for quantiser qp (1..31) and level −1024..1023.
const int16_t* sparkInverseQuantTable(); // [(qp − 1) × 2048 + level + 1024]
// The level for quantiser qp and coefficient −2048..2047.
const int16_t* sparkQuantTable(); // [(qp − 1) × 4096 + coefficient + 2048]

inline int16_t dequantise(const int16_t* table, int32_t qp, int32_t level)
{
    return table[(qp - 1) * 2048 + level + 1024];
}

inline int32_t quantise(const int16_t* table, int32_t qp, int32_t coefficient)
{
    if (coefficient < kSparkCoefficientMin)
        coefficient = kSparkCoefficientMin;
    if (coefficient > kSparkCoefficientMax)
        coefficient = kSparkCoefficientMax;
    return table[(qp - 1) * 4096 + coefficient + 2048];
}

} // namespace detail

} // namespace media
