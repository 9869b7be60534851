// Coefficient tokens: macroblocks of random plans through the writer and back, in the
// boolean coding (with the neighbours' DC flags over a grid of macroblocks) and in the
// Huffman coding (with the zero-block counters), over random scans and models; and the
// Huffman tree construction on small weights by hand.
#include "media/video/vp6/VP6Coefficients.h"
#include "tools/vp6write/Tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace media;
using vp6write::BlockPlan;
using vp6write::MacroblockPlan;

int16_t randomValue(std::mt19937& random)
{
    // Every token: 1 to 4, then each category from its base to its top.
    static constexpr int32_t kLow[] = {1, 2, 3, 4, 5, 7, 11, 19, 35, 67};
    static constexpr int32_t kHigh[] = {1, 2, 3, 4, 6, 10, 18, 34, 66, 2114};
    const uint32_t token = random() % 10;
    const int32_t magnitude = kLow[token] + int32_t(random() % uint32_t(kHigh[token] - kLow[token] + 1));
    return int16_t(random() % 2 ? -magnitude : magnitude);
}

// The plane's counters as the writer and decoder will keep them, so that plans agree
// with them.
struct Counters {
    int32_t dc[2] = {};
    int32_t ac[2] = {};
};

BlockPlan randomBlock(std::mt19937& random, int32_t plane, bool huffman, Counters& counters)
{
    BlockPlan block;
    const bool dcSkipped = huffman && counters.dc[plane] > 0;
    if (dcSkipped)
        --counters.dc[plane];
    if (!dcSkipped && random() % 3)
        block.coefficients[0] = randomValue(random);
    if (huffman && !dcSkipped && block.coefficients[0] == 0 && random() % 6 == 0) {
        block.dcEnd = true; // all zero, the AC counter untouched
        return block;
    }
    if (huffman && !dcSkipped && block.coefficients[0] == 0 && random() % 3 == 0) {
        // Short counters mostly, now and then the longest form.
        block.dcZeroBlocks = random() % 5 == 0 ? int32_t(10 + random() % 64) : int32_t(random() % 10);
        counters.dc[plane] = block.dcZeroBlocks;
    }
    if (huffman && counters.ac[plane] > 0) {
        --counters.ac[plane];
        return block;
    }
    const uint32_t density = random() % 4;
    int32_t k = 1;
    int32_t last = 0;
    while (k < 64) {
        const uint32_t pick = random() % 16;
        if (pick == 0)
            break; // an early end
        if (pick < 4 + density * 2) {
            k += 1 + int32_t(random() % uint32_t(std::min(64 - k, pick < 3 ? 63 : 8)));
            continue; // zeros to the next value
        }
        block.coefficients[k] = randomValue(random);
        last = k++;
    }
    // Zeros after the last value: an end, or a run that reaches the end.
    if (last < 63 && random() % 4 == 0) {
        const int32_t from = last + 1;
        block.trailingRun = 64 - from + int32_t(random() % uint32_t(72 - (64 - from) + 1));
    }
    if (huffman && last == 0 && !block.trailingRun && random() % 3 == 0) {
        block.acZeroBlocks = int32_t(random() % 12);
        counters.ac[plane] = block.acZeroBlocks;
    }
    return block;
}

int32_t lastValue(const BlockPlan& block)
{
    for (int32_t k = 63; k >= 1; --k) {
        if (block.coefficients[k])
            return k;
    }
    return 0;
}

// What decoding a plan gives: values at their scan positions and the selector.
void expectDecoded(const VP6MacroblockCoefficients& out, const MacroblockPlan& plan, const VP6Coefficients& coefficients,
                   bool huffman, const Counters& before, const std::string& where)
{
    Counters counters = before;
    for (int32_t b = 0; b < 6; ++b) {
        const int32_t plane = b < 4 ? 0 : 1;
        const BlockPlan& block = plan.blocks[b];
        int16_t expected[64] = {};
        for (int32_t k = 0; k < 64; ++k) {
            if (block.coefficients[k])
                expected[coefficients.scan()[k]] = block.coefficients[k];
        }
        const int32_t last = lastValue(block);
        int32_t end = block.trailingRun || last == 63 ? 64 : last + 1;
        int32_t selector;
        if (huffman) {
            const bool dcSkipped = counters.dc[plane] > 0;
            if (dcSkipped)
                --counters.dc[plane];
            else if (block.coefficients[0] == 0 && !block.dcEnd)
                counters.dc[plane] = block.dcZeroBlocks;
            if (block.dcEnd && !dcSkipped) {
                end = 0;
            } else if (counters.ac[plane] > 0) {
                --counters.ac[plane];
                end = 1;
            } else if (end == 1) {
                counters.ac[plane] = block.acZeroBlocks;
            }
            selector = coefficients.selectors()[end == 0 ? 0 : std::min(end, 63)];
        } else {
            selector = coefficients.selectors()[end - 1];
        }
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(out.block[b][i], expected[i]) << where << " block " << b << " position " << i;
        ASSERT_EQ(out.selector[b], selector) << where << " block " << b;
    }
}

void advanceCounters(Counters& counters, const MacroblockPlan& plan)
{
    // The same walk as the expectation's, for the next macroblock's start.
    for (int32_t b = 0; b < 6; ++b) {
        const int32_t plane = b < 4 ? 0 : 1;
        const BlockPlan& block = plan.blocks[b];
        const bool dcSkipped = counters.dc[plane] > 0;
        if (dcSkipped)
            --counters.dc[plane];
        else if (block.coefficients[0] == 0 && !block.dcEnd)
            counters.dc[plane] = block.dcZeroBlocks;
        if (block.dcEnd && !dcSkipped)
            continue;
        if (counters.ac[plane] > 0)
            --counters.ac[plane];
        else if (lastValue(block) == 0 && !block.trailingRun)
            counters.ac[plane] = block.acZeroBlocks;
    }
}

// Random probabilities for every token model; `extreme` picks only 1 and 255, which
// makes Huffman leaves of weight 0.
VP6Models randomModels(std::mt19937& random, bool extreme)
{
    VP6Models models;
    auto fill = [&](uint8_t* p, size_t count) {
        for (size_t i = 0; i < count; ++i)
            p[i] = extreme ? (random() % 2 ? 255 : 1) : uint8_t(1 + random() % 255);
    };
    fill(&models.coeffDc[0][0], sizeof models.coeffDc);
    fill(&models.coeffDcContext[0][0][0], sizeof models.coeffDcContext);
    fill(&models.coeffAc[0][0][0][0], sizeof models.coeffAc);
    fill(&models.coeffRun[0][0], sizeof models.coeffRun);
    for (int32_t position = 1; position < 64; ++position)
        models.coeffReorder[position] = uint8_t(random() % 16);
    return models;
}

// The DC flags of one picture: per column two luma records and one per chroma plane
// above, per row the same on the left.
struct FlagGrid {
    explicit FlagGrid(int32_t columns) : above(size_t(columns) * 4, 0) {}
    void startRow() { std::fill(std::begin(left), std::end(left), uint8_t(0)); }
    VP6DcNeighbours at(int32_t column)
    {
        uint8_t* a = &above[size_t(column) * 4];
        VP6DcNeighbours n;
        const int32_t leftIndex[6] = {0, 0, 1, 1, 2, 3};
        const int32_t aboveIndex[6] = {0, 1, 0, 1, 2, 3};
        for (int32_t b = 0; b < 6; ++b) {
            n.left[b] = &left[leftIndex[b]];
            n.above[b] = &a[aboveIndex[b]];
        }
        return n;
    }
    std::vector<uint8_t> above;
    uint8_t left[4] = {};
};

constexpr int32_t kColumns = 6;
constexpr int32_t kRows = 5;

TEST(VP6Coefficients, BooleanMacroblocksDecodeBackOverAGrid)
{
    std::mt19937 random(31);
    for (int32_t round = 0; round < 8; ++round) {
        const VP6Models models = randomModels(random, round % 4 == 3);
        VP6Coefficients coefficients;
        coefficients.rebuildScan(models.coeffReorder, int32_t(random() % 9));
        std::vector<MacroblockPlan> plans;
        Counters none;
        for (int32_t i = 0; i < kColumns * kRows; ++i) {
            MacroblockPlan plan;
            for (int32_t b = 0; b < 6; ++b)
                plan.blocks[b] = randomBlock(random, b < 4 ? 0 : 1, false, none);
            plans.push_back(plan);
        }
        vp6write::BoolEncoder encoder;
        FlagGrid written(kColumns);
        for (int32_t row = 0; row < kRows; ++row) {
            written.startRow();
            for (int32_t column = 0; column < kColumns; ++column)
                vp6write::writeMacroblockBool(encoder, models, written.at(column), plans[size_t(row * kColumns + column)]);
        }
        const std::vector<uint8_t> bytes = encoder.finish();
        VP6BoolDecoder decoder;
        decoder.init(bytes.data(), bytes.data() + bytes.size());
        FlagGrid read(kColumns);
        for (int32_t row = 0; row < kRows; ++row) {
            read.startRow();
            for (int32_t column = 0; column < kColumns; ++column) {
                VP6MacroblockCoefficients out;
                coefficients.parseMacroblockBool(decoder, models, read.at(column), out);
                expectDecoded(out, plans[size_t(row * kColumns + column)], coefficients, false, none,
                              "round " + std::to_string(round) + " macroblock " + std::to_string(row * kColumns + column));
                if (HasFatalFailure())
                    return;
            }
        }
        EXPECT_EQ(read.above, written.above) << "round " << round;
    }
}

TEST(VP6Coefficients, HuffmanMacroblocksDecodeBackWithTheirZeroBlockCounters)
{
    std::mt19937 random(37);
    for (int32_t round = 0; round < 8; ++round) {
        const VP6Models models = randomModels(random, round % 4 == 3);
        VP6Coefficients coefficients;
        coefficients.rebuildScan(models.coeffReorder, int32_t(random() % 9));
        coefficients.buildHuffmanTrees(models);
        std::vector<MacroblockPlan> plans;
        Counters planned;
        for (int32_t i = 0; i < kColumns * kRows; ++i) {
            MacroblockPlan plan;
            for (int32_t b = 0; b < 6; ++b)
                plan.blocks[b] = randomBlock(random, b < 4 ? 0 : 1, true, planned);
            plans.push_back(plan);
        }
        vp6write::BitWriter writer;
        vp6write::HuffmanTokenWriter tokens(models);
        for (const MacroblockPlan& plan : plans)
            tokens.writeMacroblock(writer, plan);
        const std::vector<uint8_t> bytes = writer.finish();
        VP6BitReader reader;
        reader.init(bytes.data(), bytes.size());
        Counters counters;
        for (size_t i = 0; i < plans.size(); ++i) {
            VP6MacroblockCoefficients out;
            coefficients.parseMacroblockHuffman(reader, out);
            expectDecoded(out, plans[i], coefficients, true, counters,
                          "round " + std::to_string(round) + " macroblock " + std::to_string(i));
            if (HasFatalFailure())
                return;
            advanceCounters(counters, plans[i]);
        }
    }
}

TEST(VP6Coefficients, TablesHoldTheirTextsEntries)
{
    EXPECT_EQ(kVP6Zigzag[0], 0);
    EXPECT_EQ(kVP6Zigzag[2], 8);
    EXPECT_EQ(kVP6Zigzag[19], 33);
    EXPECT_EQ(kVP6Zigzag[20], 40);
    EXPECT_EQ(kVP6Zigzag[61], 55);
    EXPECT_EQ(kVP6Zigzag[63], 63);
    bool seen[64] = {};
    for (uint8_t raster : kVP6Zigzag)
        seen[raster] = true;
    EXPECT_EQ(std::count(std::begin(seen), std::end(seen), true), 64) << "the zigzag order is a permutation";

    struct Group {
        int32_t index, group;
    };
    for (const Group& g : {Group{1, 0}, Group{2, 1}, Group{4, 1}, Group{5, 2}, Group{10, 2}, Group{11, 3}, Group{21, 3},
                           Group{22, 4}, Group{36, 4}, Group{37, 5}, Group{63, 5}})
        EXPECT_EQ(kVP6CoefficientGroup[g.index], g.group) << "index " << g.index;

    const int32_t bases[6] = {5, 7, 11, 19, 35, 67};
    const int32_t extraBits[6] = {1, 2, 3, 4, 5, 11};
    const int32_t first[6] = {159, 165, 173, 176, 180, 254};
    const int32_t last[6] = {159, 145, 140, 135, 130, 129};
    for (int32_t c = 0; c < 6; ++c) {
        EXPECT_EQ(kVP6Categories[c].base, bases[c]) << "category " << c + 1;
        EXPECT_EQ(kVP6Categories[c].extraBits, extraBits[c]) << "category " << c + 1;
        EXPECT_EQ(kVP6Categories[c].probabilities[0], first[c]) << "category " << c + 1;
        EXPECT_EQ(kVP6Categories[c].probabilities[extraBits[c] - 1], last[c]) << "category " << c + 1;
        // Each category's values end where the next one's begin.
        if (c < 5) {
            EXPECT_EQ(bases[c] + (1 << extraBits[c]), bases[c + 1]) << "category " << c + 1;
        }
    }
}

TEST(VP6Coefficients, HuffmanTreesPutNewNodesBeforeOlderOnesOfTheSameWeight)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> weights;
        std::vector<uint16_t> tree;
    };
    const Case cases[] = {
        // Leaves 1 and 0 pair first; their node (8) goes before leaf 2 (8).
        {"5 3 8", {5, 3, 8}, {2, 5, 3, 1}},
        // All equal: each new leaf goes in front, so leaves 2 and 1 pair first.
        {"1 1 1", {1, 1, 1}, {1, 2, 5, 3}},
        {"0 0 0 counts as 1 1 1", {0, 0, 0}, {1, 2, 5, 3}},
        {"4 0 1 counts as 4 1 1", {4, 0, 1}, {2, 1, 5, 3}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> tree(2 * (c.weights.size() - 1));
        vp6BuildHuffmanTree(c.weights.data(), int32_t(c.weights.size()), tree.data());
        EXPECT_EQ(tree, c.tree) << c.name;
    }
}

TEST(VP6Coefficients, HuffmanLeafWeightsFollowTheTokenAndRunTrees)
{
    // All nodes at 128: each split halves (with the products' truncation).
    uint8_t q[11];
    std::memset(q, 128, sizeof q);
    uint16_t w[12];
    vp6TokenLeafWeights(q, w);
    // end = 128·128 >> 8 = 64, zero = 128·127 >> 8 = 63, one = 127·128 >> 8 = 63, and so on.
    const uint16_t tokens[12] = {63, 63, 15, 7, 7, 7, 7, 3, 3, 3, 3, 64};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(w[i], tokens[i]) << "token leaf " << i;
    uint8_t r[14];
    std::memset(r, 128, sizeof r);
    uint16_t runs[9];
    vp6RunLeafWeights(r, runs);
    const uint16_t expectedRuns[9] = {32, 31, 31, 31, 15, 15, 15, 15, 63};
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(runs[i], expectedRuns[i]) << "run leaf " << i;
}

} // namespace
