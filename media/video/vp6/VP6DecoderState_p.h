// Private to the VP6 decoder: the state behind a handle, shared by the picture layer
// (VP6Decoder.cpp) and the macroblock reconstruction (VP6Reconstruction.cpp).
#pragma once

#include "media/video/vp6/VP6BoolDecoder.h"
#include "media/video/vp6/VP6Coefficients.h"
#include "media/video/vp6/VP6Models.h"

#include <cstdint>

namespace media {

// One bordered picture. Luma has 48 pixels of border on every side, chroma 24; the
// allocation (32-byte aligned) holds a spare luma row, the luma plane and, unless the
// decoder is alpha-only, the two chroma planes.
struct VP6FrameBuffer {
    static constexpr int32_t kBorder = 48;
    static constexpr int32_t kChromaBorder = 24;

    int32_t width = 0;
    int32_t height = 0;
    int32_t lumaStride = 0;
    int32_t chromaWidth = 0;
    int32_t chromaHeight = 0;
    int32_t chromaStride = 0;
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    void* allocation = nullptr;

    uint8_t* plane(int32_t which) const { return which == 0 ? y : which == 1 ? u : v; }
    int32_t stride(int32_t which) const { return which == 0 ? lumaStride : chromaStride; }
};

// Reference codes of the DC prediction records.
enum VP6ReferenceCode : uint8_t {
    kVP6RefIntra = 0,
    kVP6RefPrevious = 1,
    kVP6RefGolden = 2,
    kVP6RefNone = 4,
};

struct VP6DcRecord {
    uint8_t reference = kVP6RefNone;
    // The DC context flag of the boolean token coding.
    uint8_t nonZero = 0;
    int16_t dc = 0;
};

struct VP6DecoderState {
    // Header fields. `subVersion` and `filterHeader` are the last key frame's.
    int32_t subVersion = 0;
    int32_t filterHeader = 0;
    bool isInter = false;
    int32_t quantizer = 0;
    bool separatedCoefficients = false;
    bool goldenRefresh = false;
    int32_t deblockEdges = 0;
    int32_t filterMode = 0;
    int32_t varianceThreshold = 0;
    int32_t maxVectorBits = 0;
    int32_t filterSelect = 16;
    bool useHuffman = false;
    int32_t coefficientOffset = 0;

    // Picture size in pixels (multiples of 16); 0 until a key frame sets it, and again
    // after a failed re-dimensioning, so that inter pictures are refused.
    int32_t width = 0;
    int32_t height = 0;
    int32_t blockColumns = 0;
    int32_t blockRows = 0;
    // The macroblock grid with three macroblocks of margin on every side.
    int32_t gridColumns = 6;
    int32_t gridRows = 6;
    int32_t candidateOffsets[12] = {};

    VP6FrameBuffer current;
    VP6FrameBuffer previous;
    VP6FrameBuffer golden;
    bool hasPicture = false;

    uint8_t* typeMap = nullptr; // per grid cell
    int16_t* vectorMap = nullptr; // x, y per grid cell, quarter pixels
    VP6DcRecord* aboveY = nullptr; // two per macroblock column
    VP6DcRecord* aboveU = nullptr;
    VP6DcRecord* aboveV = nullptr;
    uint8_t* workArea = nullptr; // 6 × 640 bytes

    // Dequantisation; -1 before the first quantizer.
    int32_t dequantQuantizer = -1;
    int32_t dcFactor = 0;
    int32_t acFactor = 0;

    bool alphaOnly = false;
    bool decodeFailed = false;

    VP6Models models;
    VP6Coefficients coefficients;
    VP6BoolDecoder main;
    VP6BoolDecoder second;
    VP6BitReader huffman;
};

// The process-wide tables, built by the first `VP6Decoder::create`.
using VP6TransformOp = void (*)(const int16_t* coefficients, int32_t dcFactor, int32_t acFactor, int16_t* residual);
struct VP6Tables {
    // clamp[i + 256] limits i to 0 … 255 for i in −256 … 511.
    uint8_t clamp[768];
    // The inverse transforms by size: DC-only, reduced (top-left 4 × 4), full.
    VP6TransformOp transform[3];
};
extern VP6Tables g_vp6Tables;
inline const VP6Tables& vp6Tables() { return g_vp6Tables; }

// The pixel loops limit with two comparisons, which the compiler turns into vector
// minimum and maximum; the table serves single pixels whose value is known to be in its
// range.
inline uint8_t vp6Clamp(int32_t value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }
inline uint8_t vp6ClampNear(int32_t value) { return vp6Tables().clamp[value + 256]; }

} // namespace media
