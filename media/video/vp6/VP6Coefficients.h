// The coefficient tokens of a VP6 macroblock: the six 8 × 8 blocks (four luma, then U and
// V) read either with the boolean decoder and the adaptive token models, or, when a
// picture asks for it, with Huffman codes built from those same models for the picture.
// Here too are the scan that the reorder bands give, the transform selector each block
// hands to the reconstruction, and the Huffman trees (which the test writer takes its
// code words from).
#pragma once

#include "media/video/vp6/VP6BoolDecoder.h"
#include "media/video/vp6/VP6Models.h"

#include <cstdint>

namespace media {

// Zigzag position to raster position.
extern const uint8_t kVP6Zigzag[64];
// The coefficient group of each coefficient index (entry 0, the DC, unused).
extern const uint8_t kVP6CoefficientGroup[64];

// Token values 0 zero (or a run), 1 to 4 those magnitudes, 5 to 10 the categories, and
// the Huffman coding's end of block.
constexpr int32_t kVP6TokenFirstCategory = 5;
constexpr int32_t kVP6TokenEndOfBlock = 11;
constexpr int32_t kVP6TokenLeaves = 12;
constexpr int32_t kVP6RunLeaves = 9;
// Huffman coding shares the trees of groups 3 to 5.
constexpr int32_t kVP6HuffmanGroups = 4;

struct VP6TokenCategory {
    uint16_t base;
    uint8_t extraBits;
    // Of the extra bits, most significant first (the boolean coding only).
    uint8_t probabilities[11];
};
// Tokens 5 to 10.
extern const VP6TokenCategory kVP6Categories[6];

// The DC non-zero flags of each block's left and above neighbours, which the boolean
// coding reads and sets; they live with the DC prediction records of the reconstruction.
// Blocks 0 and 1 share the upper left record, 2 and 3 the lower; 0 and 2 share the
// column's first above record, 1 and 3 its second; U and V have their own.
struct VP6DcNeighbours {
    uint8_t* left[6] = {};
    uint8_t* above[6] = {};
};

// One macroblock's coefficients: quantised, in zigzag order (index 0 is the DC), and the
// selector of each block. The decoders store only non-zero values, so the blocks must be
// all zero when a macroblock is parsed into them.
struct VP6MacroblockCoefficients {
    int16_t block[6][64] = {};
    uint8_t selector[6] = {};
};

// A tree of n leaves is 2(n − 1) entries; its root pair is entries 0 and 1. An odd entry
// e is the leaf e >> 1, an even one the index of the next pair.
struct VP6HuffmanTrees {
    uint16_t dc[2][2 * (kVP6TokenLeaves - 1)] = {};
    uint16_t ac[2][3][kVP6CoefficientGroups][2 * (kVP6TokenLeaves - 1)] = {};
    uint16_t run[2][2 * (kVP6RunLeaves - 1)] = {};

    void build(const VP6Models& models);
};

// The leaf weights of a token tree from its eleven node probabilities (leaf i is token i,
// leaf 11 the end of block), and of a run tree from the run probabilities (runs 1 to 8,
// then the long run).
void vp6TokenLeafWeights(const uint8_t probabilities[kVP6TokenNodes], uint16_t weights[kVP6TokenLeaves]);
void vp6RunLeafWeights(const uint8_t probabilities[kVP6RunNodes], uint16_t weights[kVP6RunLeaves]);
// The tree of `leaves` weights (a weight of 0 counts as 1) into 2(leaves − 1) entries.
void vp6BuildHuffmanTree(const uint16_t* weights, int32_t leaves, uint16_t* tree);

class VP6Coefficients {
public:
    VP6Coefficients();

    // After the key-frame defaults and after every reorder update.
    void rebuildScan(const uint8_t coeffReorder[64], int32_t subVersion);
    // Every picture with Huffman-coded coefficients, once its models are parsed; the
    // zero-block counters start again at 0.
    void buildHuffmanTrees(const VP6Models& models);

    // Decode the six blocks of one macroblock into `out` (all zero on entry) and set each
    // block's selector.
    void parseMacroblockBool(VP6BoolDecoder& decoder, const VP6Models& models, const VP6DcNeighbours& neighbours,
                             VP6MacroblockCoefficients& out) const;
    // `reader` runs on from block to block and macroblock to macroblock.
    void parseMacroblockHuffman(VP6BitReader& reader, VP6MacroblockCoefficients& out);

    // Coefficient index to zigzag position.
    const uint8_t* scan() const { return m_scan; }
    // Per coefficient index: the largest zigzag position a block ending there can hold
    // (plus 1 above sub-version 6).
    const uint8_t* selectors() const { return m_selector; }
    const VP6HuffmanTrees& huffmanTrees() const { return m_trees; }

private:
    void parseBlockBool(VP6BoolDecoder& decoder, const VP6Models& models, int32_t plane, uint8_t& left,
                        uint8_t& above, int16_t* coefficients, uint8_t& selector) const;
    void parseBlockHuffman(VP6BitReader& reader, int32_t plane, int16_t* coefficients, uint8_t& selector);

    uint8_t m_scan[64];
    uint8_t m_selector[64];
    VP6HuffmanTrees m_trees;
    // The blocks still to come, per plane (luma, chroma), whose DC or first AC is zero
    // without any bits.
    int32_t m_dcZeroBlocks[2] = {};
    int32_t m_acZeroBlocks[2] = {};
};

} // namespace media
