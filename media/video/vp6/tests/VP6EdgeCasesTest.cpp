// The edge cases of the models and the tokens, one table: each case builds its stream
// (by hand, bit by bit, or through the writer) and checks what the decoder makes of it.
#include "media/video/vp6/VP6Coefficients.h"
#include "media/video/vp6/VP6Models.h"
#include "tools/vp6write/Syntax.h"
#include "tools/vp6write/Tokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace media;

VP6BoolDecoder decoderOver(const std::vector<uint8_t>& bytes)
{
    VP6BoolDecoder decoder;
    decoder.init(bytes.data(), bytes.data() + bytes.size());
    return decoder;
}

// Models after a key frame whose coefficient models are random, for the cases that must
// see a change (or its absence) against something other than the defaults.
VP6Models keyFrameModels(uint32_t seed)
{
    std::mt19937 random(seed);
    vp6write::CoefficientModelUpdates plan;
    for (auto& plane : plan.dc)
        for (auto& node : plane)
            node = uint8_t(2 + 2 * (random() % 127));
    for (auto& plane : plan.ac)
        for (auto& cls : plane)
            for (auto& group : cls)
                for (auto& node : group)
                    if (random() % 2)
                        node = uint8_t(2 + 2 * (random() % 127));
    vp6write::BoolEncoder encoder;
    vp6write::writeCoefficientModelUpdates(encoder, plan);
    const std::vector<uint8_t> bytes = encoder.finish();
    VP6BoolDecoder decoder = decoderOver(bytes);
    VP6Models models;
    models.resetForKeyFrame();
    (void)models.parseCoefficientModels(decoder, true);
    return models;
}

// One inter picture's model syntax, all from one plan.
std::vector<uint8_t> interModelStream(const vp6write::CoefficientModelUpdates& coefficients,
                                      const vp6write::MbTypeModelUpdates& types, const vp6write::VectorModelUpdates& vectors)
{
    vp6write::BoolEncoder encoder;
    vp6write::writeMbTypeModelUpdates(encoder, types);
    vp6write::writeVectorModelUpdates(encoder, vectors);
    vp6write::writeCoefficientModelUpdates(encoder, coefficients);
    return encoder.finish();
}

void parseInterModels(VP6Models& models, const std::vector<uint8_t>& bytes)
{
    VP6BoolDecoder decoder = decoderOver(bytes);
    models.parseMbTypeModels(decoder);
    models.parseVectorModels(decoder);
    EXPECT_FALSE(models.parseCoefficientModels(decoder, false));
}

void interPictureWithoutUpdatesKeepsTheModels()
{
    VP6Models models = keyFrameModels(3);
    const std::vector<uint8_t> none = interModelStream({}, {}, {});
    parseInterModels(models, none); // the first inter picture computes the type probabilities
    const VP6Models before = models;
    parseInterModels(models, none);
    EXPECT_EQ(std::memcmp(&models, &before, sizeof models), 0);
}

void keyFrameWithoutUpdatesSetsEveryTokenProbabilityTo128()
{
    VP6Models models = keyFrameModels(4);
    models.coeffRun[1][3] = 7;
    vp6write::BoolEncoder encoder;
    vp6write::writeCoefficientModelUpdates(encoder, {});
    const std::vector<uint8_t> bytes = encoder.finish();
    VP6BoolDecoder decoder = decoderOver(bytes);
    models.resetForKeyFrame();
    EXPECT_FALSE(models.parseCoefficientModels(decoder, true));
    for (const uint8_t* p = &models.coeffDc[0][0]; p < &models.coeffDc[0][0] + sizeof models.coeffDc; ++p)
        ASSERT_EQ(*p, 128);
    for (const uint8_t* p = &models.coeffAc[0][0][0][0]; p < &models.coeffAc[0][0][0][0] + sizeof models.coeffAc; ++p)
        ASSERT_EQ(*p, 128);
    EXPECT_EQ(std::memcmp(models.coeffRun, kVP6CoeffRunDefault, sizeof models.coeffRun), 0);
    // The DC contexts of probability 128, per context: nodes 0 to 4.
    const uint8_t contexts[3][5] = {{194, 1, 210, 187, 163}, {118, 1, 156, 151, 143}, {55, 1, 81, 120, 119}};
    for (int32_t plane = 0; plane < 2; ++plane)
        EXPECT_EQ(std::memcmp(models.coeffDcContext[plane], contexts, sizeof contexts), 0) << "plane " << plane;
}

void dcContextProbabilitiesAreClampedToOne()
{
    vp6write::CoefficientModelUpdates plan;
    plan.dc[0][0] = 1;
    vp6write::BoolEncoder encoder;
    vp6write::writeCoefficientModelUpdates(encoder, plan);
    const std::vector<uint8_t> bytes = encoder.finish();
    VP6BoolDecoder decoder = decoderOver(bytes);
    VP6Models models;
    models.resetForKeyFrame();
    (void)models.parseCoefficientModels(decoder, true);
    // (1 × 142 + 128) >> 8 = 1, less 16: below 1.
    EXPECT_EQ(models.coeffDcContext[0][2][0], 1);
    EXPECT_EQ(models.coeffDcContext[0][0][0], 133);
    EXPECT_EQ(models.coeffDcContext[0][1][0], 52);
}

void statisticsDeltasAreClampedAt0And255()
{
    VP6Models models;
    models.resetForKeyFrame();
    vp6write::MbTypeModelUpdates plan;
    plan.deltas[0].emplace();
    (*plan.deltas[0])[0] = {-508, 508}; // 69 and 42
    (*plan.deltas[0])[1] = {-4, 252};   // 1 and 2
    (*plan.deltas[0])[3] = {-8, -24};   // 44 and 42
    const std::vector<uint8_t> bytes = interModelStream({}, plan, {});
    parseInterModels(models, bytes);
    EXPECT_EQ(models.mbTypeStats[0][0][0], 0);
    EXPECT_EQ(models.mbTypeStats[0][0][1], 255);
    EXPECT_EQ(models.mbTypeStats[0][1][0], 0);
    EXPECT_EQ(models.mbTypeStats[0][1][1], 254);
    EXPECT_EQ(models.mbTypeStats[0][3][0], 36);
    EXPECT_EQ(models.mbTypeStats[0][3][1], 18);
}

// Six luma and chroma blocks at the given context flags, coded bit by bit with the token
// nodes the decoder must take.
void zeroDcAndAcEndGivesOnlyZerosAndTheFirstSelector()
{
    VP6Models models = keyFrameModels(5);
    VP6Coefficients coefficients;
    coefficients.rebuildScan(models.coeffReorder, 7); // selector[0] is then 1, not 0
    vp6write::BoolEncoder encoder;
    for (int32_t b = 0; b < 6; ++b) {
        const int32_t plane = b < 4 ? 0 : 1;
        encoder.encode(false, models.coeffDcContext[plane][0][0]); // DC 0
        encoder.encode(false, models.coeffAc[plane][0][0][0]);     // zero or end
        encoder.encode(false, models.coeffAc[plane][0][0][1]);     // end
    }
    const std::vector<uint8_t> bytes = encoder.finish();
    VP6BoolDecoder decoder = decoderOver(bytes);
    uint8_t flags[12] = {};
    VP6DcNeighbours neighbours;
    for (int32_t b = 0; b < 6; ++b) {
        neighbours.left[b] = &flags[b];
        neighbours.above[b] = &flags[6 + b];
    }
    VP6MacroblockCoefficients out;
    coefficients.parseMacroblockBool(decoder, models, neighbours, out);
    for (int32_t b = 0; b < 6; ++b) {
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(out.block[b][i], 0) << "block " << b;
        EXPECT_EQ(out.selector[b], coefficients.selectors()[0]) << "block " << b;
    }
    EXPECT_EQ(coefficients.selectors()[0], 1);
}

void runOfNineWithZeroExtraBitsAdvancesNine()
{
    VP6Models models = keyFrameModels(6);
    VP6Coefficients coefficients;
    coefficients.rebuildScan(models.coeffReorder, 0);
    // Boolean: DC 1, a long run whose six extra bits are 0, then −1 at index 10, then the end.
    vp6write::BoolEncoder encoder;
    const uint8_t* c = models.coeffDcContext[0][0];
    encoder.encode(true, c[0]);
    encoder.encode(false, c[2]);
    encoder.encodeEquiprobable(false);
    const uint8_t* a = models.coeffAc[0][1][0];
    encoder.encode(false, a[0]);
    encoder.encode(true, a[1]);
    const uint8_t* r = models.coeffRun[0];
    encoder.encode(true, r[0]);
    encoder.encode(true, r[4]);
    for (int32_t bit = 0; bit < 6; ++bit)
        encoder.encode(false, r[8 + bit]);
    const uint8_t* a10 = models.coeffAc[0][0][kVP6CoefficientGroup[10]]; // no node 0: a value must follow
    encoder.encode(false, a10[2]);
    encoder.encodeEquiprobable(true);
    const uint8_t* a11 = models.coeffAc[0][1][kVP6CoefficientGroup[11]];
    encoder.encode(false, a11[0]);
    encoder.encode(false, a11[1]);
    const std::vector<uint8_t> bytes = encoder.finish();
    VP6BoolDecoder decoder = decoderOver(bytes);
    uint8_t flags[2] = {};
    VP6DcNeighbours neighbours;
    for (int32_t b = 0; b < 6; ++b) {
        neighbours.left[b] = &flags[0];
        neighbours.above[b] = &flags[1];
    }
    VP6MacroblockCoefficients out;
    coefficients.parseMacroblockBool(decoder, models, neighbours, out);
    EXPECT_EQ(out.block[0][0], 1);
    EXPECT_EQ(out.block[0][coefficients.scan()[10]], -1);
    EXPECT_EQ(out.selector[0], coefficients.selectors()[10]);
    for (int32_t i = 1; i < 64; ++i) {
        if (i != coefficients.scan()[10]) {
            EXPECT_EQ(out.block[0][i], 0) << "position " << i;
        }
    }

    // Huffman: the long-run symbol and six zero bits.
    coefficients.buildHuffmanTrees(models);
    vp6write::MacroblockPlan plan;
    plan.blocks[0].coefficients[0] = 1;
    plan.blocks[0].coefficients[10] = -1;
    for (int32_t b = 1; b < 6; ++b)
        plan.blocks[b].dcEnd = true;
    vp6write::BitWriter writer;
    vp6write::HuffmanTokenWriter(models).writeMacroblock(writer, plan);
    const std::vector<uint8_t> huffman = writer.finish();
    VP6BitReader reader;
    reader.init(huffman.data(), huffman.size());
    VP6MacroblockCoefficients outHuffman;
    coefficients.parseMacroblockHuffman(reader, outHuffman);
    EXPECT_EQ(outHuffman.block[0][coefficients.scan()[10]], -1);
    EXPECT_EQ(outHuffman.selector[0], coefficients.selectors()[11]);
}

void defaultReorderGivesTheIdentityScan()
{
    VP6Coefficients coefficients;
    coefficients.rebuildScan(kVP6CoeffReorderDefault, 0);
    for (int32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(coefficients.scan()[i], i);
        EXPECT_EQ(coefficients.selectors()[i], i);
    }
}

void band0AtPosition63ComesThird()
{
    uint8_t reorder[64];
    std::memcpy(reorder, kVP6CoeffReorderDefault, sizeof reorder);
    reorder[63] = 0;
    for (int32_t subVersion : {6, 7}) {
        VP6Coefficients coefficients;
        coefficients.rebuildScan(reorder, subVersion);
        const uint8_t start[4] = {0, 1, 63, 2};
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(coefficients.scan()[i], start[i]) << "index " << i;
        EXPECT_EQ(coefficients.scan()[63], 62);
        const int32_t extra = subVersion > 6 ? 1 : 0;
        EXPECT_EQ(coefficients.selectors()[0], 0 + extra);
        EXPECT_EQ(coefficients.selectors()[1], 1 + extra);
        for (int32_t i = 2; i < 64; ++i)
            ASSERT_EQ(coefficients.selectors()[i], 63 + extra) << "index " << i << " sub-version " << subVersion;
    }
}

void chromaDcCounterOf3SkipsThreeChromaDcs()
{
    VP6Models models = keyFrameModels(8);
    VP6Coefficients coefficients;
    coefficients.rebuildScan(models.coeffReorder, 0);
    coefficients.buildHuffmanTrees(models);
    // U of the first macroblock sends DC 0 and the counter 3: its V and both chroma
    // blocks of the second macroblock and U of the third take no DC bits; V of the
    // third reads its DC again.
    std::vector<vp6write::MacroblockPlan> plans(3);
    for (auto& plan : plans) {
        for (int32_t b = 0; b < 6; ++b)
            plan.blocks[b].coefficients[1] = int16_t(b + 2);
        for (int32_t b = 0; b < 4; ++b)
            plan.blocks[b].coefficients[0] = 5;
    }
    plans[0].blocks[4].dcZeroBlocks = 3;
    plans[2].blocks[5].coefficients[0] = -9;
    vp6write::BitWriter writer;
    vp6write::HuffmanTokenWriter tokens(models);
    for (const auto& plan : plans)
        tokens.writeMacroblock(writer, plan);
    // A mark after the tokens: reached exactly when no skipped DC took bits.
    writer.writeBits(0xA5C3, 16);
    const std::vector<uint8_t> bytes = writer.finish();

    VP6BitReader reader;
    reader.init(bytes.data(), bytes.size());
    for (size_t m = 0; m < plans.size(); ++m) {
        VP6MacroblockCoefficients out;
        coefficients.parseMacroblockHuffman(reader, out);
        for (int32_t b = 0; b < 6; ++b) {
            EXPECT_EQ(out.block[b][0], plans[m].blocks[b].coefficients[0]) << "macroblock " << m << " block " << b;
            EXPECT_EQ(out.block[b][coefficients.scan()[1]], b + 2) << "macroblock " << m << " block " << b;
        }
    }
    EXPECT_EQ(reader.readBits(16), 0xA5C3u);
}

void huffmanLeafWeightsOf0CountAs1()
{
    // Nodes 0 and 1 at 255 make the zero leaf 0 (and most others): the tree is then the
    // one of those leaves at weight 1.
    uint8_t q[11];
    std::memset(q, 255, sizeof q);
    uint16_t weights[12];
    vp6TokenLeafWeights(q, weights);
    EXPECT_EQ(weights[0], 0);
    uint16_t ones[12];
    for (int32_t i = 0; i < 12; ++i)
        ones[i] = weights[i] ? weights[i] : 1;
    uint16_t tree[22], reference[22];
    vp6BuildHuffmanTree(weights, 12, tree);
    vp6BuildHuffmanTree(ones, 12, reference);
    EXPECT_EQ(std::memcmp(tree, reference, sizeof tree), 0);
}

TEST(VP6Syntax, EdgeCases)
{
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"an inter picture without updates keeps the models", interPictureWithoutUpdatesKeepsTheModels},
        {"a key frame without updates sets every DC and AC probability to 128",
         keyFrameWithoutUpdatesSetsEveryTokenProbabilityTo128},
        {"a DC context probability below 1 is clamped", dcContextProbabilitiesAreClampedToOne},
        {"statistics deltas are clamped at 0 and 255", statisticsDeltasAreClampedAt0And255},
        {"a zero DC and an AC end give only zeros and selector 0", zeroDcAndAcEndGivesOnlyZerosAndTheFirstSelector},
        {"a run of 9 with zero extra bits advances 9", runOfNineWithZeroExtraBitsAdvancesNine},
        {"the default reorder gives the identity scan", defaultReorderGivesTheIdentityScan},
        {"band 0 at position 63 comes third, selectors 63 or 64", band0AtPosition63ComesThird},
        {"a chroma DC counter of 3 skips three chroma DCs", chromaDcCounterOf3SkipsThreeChromaDcs},
        {"Huffman leaf weights of 0 count as 1", huffmanLeafWeightsOf0CountAs1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

} // namespace
