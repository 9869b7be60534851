// Whole VP6 pictures from a plan: the raw and boolean-coded picture header of both kinds
// (dimensions, filter information, the separated coefficient partition and its offset,
// `useHuffman`), the model updates, every macroblock's type and vector deltas, and the
// tokens in the main partition, a second boolean partition or Huffman codes. The writer
// keeps what the stream's syntax carries from picture to picture (the models, the type and
// vector maps that give each macroblock's candidate context), so a sequence of plans
// written through one `StreamWriter` is a stream.
//
// Also: the alpha packet (a 24-bit offset, the colour picture, the alpha picture) and a
// seeded planner that covers the syntax's cases for tests, seeds and benchmarks.
#pragma once

#include "tools/vp6write/Syntax.h"
#include "tools/vp6write/Tokens.h"

#include <cstdint>
#include <vector>

namespace vp6write {

struct PictureHeader {
    bool keyFrame = true;
    int32_t quantizer = 0;
    bool separated = false;
    bool useHuffman = false;
    // Key frames.
    int32_t subVersion = 8;
    int32_t filterHeader = 0;
    int32_t columns = 1; // macroblocks, 1 to 255
    int32_t rows = 1;
    // Filter information: key frames with a filter header, and inter pictures of
    // sub-version 8 with one when `filterInfo` is set.
    bool filterInfo = false;
    int32_t filterMode = 0;
    int32_t varianceThreshold = 0; // 5 bits as sent
    int32_t maxVectorBits = 0;
    int32_t filterSelect = 0; // 4 bits, sub-version 8
    // Inter pictures.
    bool goldenRefresh = false;
    int32_t deblockEdges = 0; // 0 to 3, with a filter header
};

struct MacroblockCoding {
    media::VP6MbType type;
    // The delta of types 2 and 6 in [0]; of each four-vector block of sub-type 2 in [block].
    int32_t delta[4][2] = {};
    // Instead of `delta`: the vectors those macroblocks or blocks are to end with, from
    // which the writer takes the deltas against the candidate it finds.
    bool aimed = false;
    MacroblockPlan tokens;
};

struct PicturePlan {
    PictureHeader header;
    CoefficientModelUpdates coefficientUpdates;
    MbTypeModelUpdates typeUpdates;
    VectorModelUpdates vectorUpdates;
    // Rows × columns of the current dimensions, row by row (types ignored on key frames).
    std::vector<MacroblockCoding> macroblocks;
};

class StreamWriter {
public:
    // Throws std::invalid_argument for a plan the syntax cannot say (an inter picture
    // before a key frame, a macroblock count that is not the picture's, Huffman tokens
    // without a partition of their own).
    std::vector<uint8_t> write(const PicturePlan& plan);

    int32_t columns() const { return m_columns; }
    int32_t rows() const { return m_rows; }
    // The models the next picture's updates start from.
    const media::VP6Models& models() const { return m_models; }
    // The vector the last picture gave macroblock (row, column), quarter pixels.
    int32_t vector(int32_t row, int32_t column, int32_t component) const;

private:
    int32_t cell(int32_t row, int32_t column) const { return (row + 3) * (m_columns + 6) + column + 3; }
    int32_t candidates(int32_t row, int32_t column, int32_t reference, int32_t found[2][2], int32_t& index) const;
    void writeMacroblockMode(BoolEncoder& main, int32_t row, int32_t column, const MacroblockCoding& coding,
                             int32_t& previous);

    media::VP6Models m_models;
    bool m_started = false;
    int32_t m_subVersion = 0;
    int32_t m_filterHeader = 0;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    std::vector<uint8_t> m_types;
    std::vector<int32_t> m_vectors;
};

// The data of a codec-5 picture: the 24-bit big-endian size of the colour picture, the
// colour picture, the alpha picture.
std::vector<uint8_t> alphaPacket(const std::vector<uint8_t>& colour, const std::vector<uint8_t>& alpha);

// What a seeded plan covers.
struct PlanKind {
    int32_t columns = 11;
    int32_t rows = 9;
    int32_t subVersion = 8;
    int32_t filterHeader = 1;
    bool useHuffman = false;
    bool separated = true;
};
// Picture `index` of a seeded stream: a key frame at 0 and every 10th picture, inter
// pictures with every macroblock type (four-vector macroblocks with all sub-types), deltas
// kept inside the allowed area, golden refreshes, and the filter modes in turn; random
// coefficients of moderate size.
PicturePlan seededPlan(uint32_t seed, int32_t index, const PlanKind& kind);

} // namespace vp6write
