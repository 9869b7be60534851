// The macroblock layer of one VP6 picture: the order of macroblocks, the ten macroblock
// types with their vector candidates and vectors, the prediction of DC coefficients,
// dequantisation, the three inverse transforms (full, reduced to the top-left 4 × 4 and
// DC-only), motion compensation with the edge filter and the bilinear and bicubic
// filters, and the writing of each 8 × 8 block into the current frame buffer.
//
// A reconstruction runs over the decoder state for one picture whose header and models
// are parsed and whose coefficient source is set up.
#pragma once

#include "media/video/vp6/VP6Coefficients.h"
#include "media/video/vp6/VP6DecoderState_p.h"

#include <cstdint>

namespace media {

// Quantiser tables by quantizer 0 to 63.
extern const uint8_t kVP6AcQuant[64];
extern const uint8_t kVP6DcQuant[64];
extern const uint8_t kVP6EdgeThreshold[64];
// Bicubic taps per filter set 0 to 16 and eighth-pixel fraction.
extern const int16_t kVP6BicubicTaps[17][8][4];

// Coefficient sources of a picture.
enum class VP6TokenSource : int32_t { MainBool, SecondBool, Huffman };

// The sums of four luma vector components to the chroma component: rounded to nearest,
// halves away from zero.
inline int32_t vp6ChromaAverage(int32_t sum) { return sum >= 0 ? (sum + 2) >> 2 : (sum + 1) >> 2; }

// The three inverse transforms over dequantised coefficients in zigzag order into an
// 8 × 8 residual.
void vp6TransformFull(const int16_t* coefficients, int32_t dcFactor, int32_t acFactor, int16_t* residual);
void vp6TransformReduced(const int16_t* coefficients, int32_t dcFactor, int32_t acFactor, int16_t* residual);
void vp6TransformDcOnly(const int16_t* coefficients, int32_t dcFactor, int32_t acFactor, int16_t* residual);

// The edge filter's adjustment of a filter value v at threshold t.
int32_t vp6EdgeAdjust(int32_t v, int32_t threshold);

// Sets the factors of `quantizer` when it changed.
void vp6SetQuantizer(VP6DecoderState& state, int32_t quantizer);

class VP6Reconstruction {
public:
    VP6Reconstruction(VP6DecoderState& state, VP6TokenSource source) : m_s(state), m_source(source) {}

    // The whole macroblock loop; stops early when a vector leaves the allowed area.
    void decodeMacroblocks();

    // Context 1 with no candidate, 2 with one, 0 with two.
    int32_t findCandidates(int32_t row, int32_t column, int32_t reference);
    // False when a vector leaves the allowed area.
    bool decodeMacroblockMode(int32_t row, int32_t column);
    void predictDc();
    void reconstructBlock(int32_t block);
    // The prediction of `block` into an 8 × 8 buffer of stride 8.
    void motionCompensate(int32_t block, uint8_t* prediction);

    // After findCandidates.
    int32_t candidate(int32_t which, int32_t component) const { return m_candidate[which][component]; }
    int32_t candidateIndex() const { return m_candidateIndex; }
    // After decodeMacroblockMode: the type and the vectors of the six blocks.
    int32_t macroblockType() const { return m_type; }
    int32_t blockVector(int32_t block, int32_t component) const { return m_vector[block][component]; }

private:
    void startPicture();
    void startRow();
    void parseCoefficients();
    bool allowed(int32_t left, int32_t top, int32_t size) const;

    VP6DecoderState& m_s;
    VP6TokenSource m_source;
    int32_t m_row = 0;
    int32_t m_column = 0;
    int32_t m_type = 1;
    int32_t m_previousType = 0;
    int32_t m_candidate[2][2] = {};
    int32_t m_candidateIndex = 12;
    int32_t m_vector[6][2] = {};
    VP6DcRecord m_left[4];
    int32_t m_lastDc[3][3] = {};
    VP6MacroblockCoefficients m_blocks;
};

} // namespace media
