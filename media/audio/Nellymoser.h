// The Nellymoser codec: 256 mono samples to one 64-byte block and back. Two overlapped
// MDCTs of 128 coefficients per block, a spectral envelope of 23 bands coded as an index
// and 22 deltas, a fixed-point bit allocation both sides compute from the envelope alone,
// and scalar quantisation of the coefficients. The codec knows nothing of sample rates.
//
// The calls answer 0 or one of the error codes below, and check their handle and packet
// before they touch anything. A handle carries the overlap from block to block, so blocks
// go through it in order; it is used by one thread at a time.
#pragma once

#include <cstdint>

namespace media {

enum NellyError : int32_t {
    kNellyOk = 0,
    kNellyOutOfMemory = 6000,
    kNellyBadHandle = 6100,
    kNellyNotEncoder = 6110,
    kNellyNotDecoder = 6115,
    kNellyNoSamples = 6125,
    kNellyNoData = 6130,
    kNellyBadReadBit = 6135,
    kNellyBadWriteBit = 6140,
    kNellyBadReadIndex = 6145,
    kNellyBadWriteIndex = 6150,
    kNellyNoPacket = 6170,
};

constexpr int32_t kNellyBlockSamples = 256;
constexpr int32_t kNellyBlockBytes = 64;
constexpr int32_t kNellyBands = 23;
// Coefficients per half-block with coded values; the last four of 128 are never coded.
constexpr int32_t kNellyCodedCoefficients = 124;
constexpr int32_t kNellyHalfCoefficients = 128;
// Bits for one half's coefficient codes.
constexpr int32_t kNellyDetailBits = 198;
constexpr int32_t kNellyMaxCodeBits = 6;

struct NellyCodec;

// One call's samples and coded bytes. The data is a ring of `dataSize` bytes: positions
// wrap to 0 when they reach it. Bits are packed least significant first.
struct NellyPacket {
    // 256 samples, written by the decoder, read by the encoder.
    int16_t* samples = nullptr;
    // Set to 256 by a successful decode.
    uint16_t sampleCount = 0;
    uint8_t* data = nullptr;
    uint16_t dataSize = 0;
    uint16_t readIndex = 0;
    uint8_t readBit = 0;
    uint16_t writeIndex = 0;
    uint8_t writeBit = 0;
};

int32_t nellyCreateDecoder(NellyCodec** handle);
int32_t nellyCreateEncoder(NellyCodec** handle);
// Decodes the block at the read position into the packet's 256 samples.
int32_t nellyDecode(NellyCodec* decoder, NellyPacket* packet);
// Encodes the packet's 256 samples into one block at the write position.
int32_t nellyEncode(NellyCodec* encoder, NellyPacket* packet);
// Free the handle and set it to null.
int32_t nellyDestroyDecoder(NellyCodec** handle);
int32_t nellyDestroyEncoder(NellyCodec** handle);

// The tables of the coding.
extern const int16_t kNellyBandEdges[kNellyBands + 1];
extern const int16_t kNellyInitialTable[64];
extern const int16_t kNellyDeltaTable[32];
// The ascending dequantisation segment of each code width (1 to 6 bits).
const float* nellyDequantisation(int32_t bits);

// Bits per coefficient for the 124 coefficients' envelope values (1/2,048 log2 units),
// at most 6 each and 198 in all; answers the spare bits (198 minus their sum).
int32_t nellyAllocateBits(const float* values, int32_t* bits);

// The transforms, through a 64-point FFT. `state` is the 64-value folded overlap.
// Inverse: 128 coefficients to 128 samples.
void nellyInverseMdct(const float* coefficients, float* state, float* samples);
// Forward: 128 new samples to 128 coefficients.
void nellyForwardMdct(const float* samples, float* state, float* coefficients);
// z[n] = 1/8 × sum over k of x[k] cos(pi/128 (n + 1/2)(k + 1/2)), the core of both.
void nellyDct4(const float* input, float* output);

} // namespace media
