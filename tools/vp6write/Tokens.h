// The coefficient tokens of one VP6 macroblock, written from a plan of coefficient values
// in both codings: with the boolean encoder and the token models (the DC context flags of
// the neighbours kept as the decoder keeps them), and with the Huffman codes of the trees
// the decoder builds for a picture, with the four zero-block counters that carry over from
// block to block.
#pragma once

#include "media/video/vp6/VP6Coefficients.h"
#include "tools/vp6write/BoolEncoder.h"

#include <cstdint>

namespace vp6write {

// One block's coefficients by coefficient index (index k reaches zigzag position scan[k];
// 0 is the DC), magnitudes up to 2114. Zeros between values are runs; after the last value
// comes an end of block, or nothing when it is at index 63.
struct BlockPlan {
    int16_t coefficients[64] = {};
    // Instead of the end of block: a run of this many zeros (1 to 72) that carries the
    // index to 64 or past.
    int32_t trailingRun = 0;
    // Huffman coding only. An all-zero block sent as the DC tree's end of block.
    bool dcEnd = false;
    // The counter sent after a DC token of 0, and after an end of block at index 1: how many
    // of the plane's next blocks have that DC (or first AC) zero without any bits (0 to 73).
    int32_t dcZeroBlocks = 0;
    int32_t acZeroBlocks = 0;
};

struct MacroblockPlan {
    BlockPlan blocks[6];
};

// The flags of `neighbours` are read and set as the decoder does.
void writeMacroblockBool(BoolEncoder& encoder, const media::VP6Models& probabilities,
                         const media::VP6DcNeighbours& neighbours, const MacroblockPlan& plan);

class HuffmanTokenWriter {
public:
    // The code words of the picture's trees (media::VP6HuffmanTrees, built from
    // `probabilities`); every counter at 0, as at a picture's start.
    explicit HuffmanTokenWriter(const media::VP6Models& probabilities);

    // A plan that a counter has made zero must say so (the value is not sent); anything
    // the coding cannot say throws.
    void writeMacroblock(BitWriter& writer, const MacroblockPlan& plan);

    static void writeZeroBlockCount(BitWriter& writer, int32_t count);

private:
    struct Code {
        uint32_t bits = 0;
        int32_t length = 0;
    };
    static void deriveCodes(const uint16_t* tree, Code* codes);
    void writeBlock(BitWriter& writer, int32_t plane, const BlockPlan& block);
    void writeValue(BitWriter& writer, const Code* codes, int32_t value);

    Code m_dc[2][media::kVP6TokenLeaves];
    Code m_ac[2][3][media::kVP6HuffmanGroups][media::kVP6TokenLeaves];
    Code m_run[2][media::kVP6RunLeaves];
    int32_t m_dcZeroBlocks[2] = {};
    int32_t m_acZeroBlocks[2] = {};
};

} // namespace vp6write
