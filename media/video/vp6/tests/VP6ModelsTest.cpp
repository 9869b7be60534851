// The probability models: their tables against the text they were typed from, the update
// syntax of every model through the writer (random plans, fixed seeds), the type
// probabilities computed from the statistics, and macroblock types and vector deltas in
// every context and form.
#include "media/video/vp6/VP6Models.h"
#include "tools/vp6write/Syntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <random>
#include <vector>

namespace {

using namespace media;

// A probability the seven-bit form can carry.
uint8_t sendableProbability(std::mt19937& random)
{
    const uint32_t v = random() % 128;
    return v ? uint8_t(v << 1) : uint8_t(1);
}

VP6BoolDecoder decoderOver(const std::vector<uint8_t>& bytes)
{
    VP6BoolDecoder decoder;
    decoder.init(bytes.data(), bytes.data() + bytes.size());
    return decoder;
}

TEST(VP6Models, TablesHoldTheirFirstAndLastEntries)
{
    struct Pin {
        const char* table;
        int32_t value, expected;
    };
    const Pin pins[] = {
        {"stats default 0 first", kVP6MbTypeStatsDefault[0][0][0], 69},
        {"stats default 0 last", kVP6MbTypeStatsDefault[0][9][1], 0},
        {"stats default 1 first", kVP6MbTypeStatsDefault[1][0][0], 229},
        {"stats default 2 type 3", kVP6MbTypeStatsDefault[2][3][1], 34},
        {"set 0.0 first", kVP6MbTypeStatsSets[0][0][0][0], 9},
        {"set 0.0 last", kVP6MbTypeStatsSets[0][0][9][1], 4},
        {"set 0.15 first", kVP6MbTypeStatsSets[0][15][0][0], 194},
        {"set 1.0 type 1 weight", kVP6MbTypeStatsSets[1][0][1][1], 0},
        {"set 1.12 type 2", kVP6MbTypeStatsSets[1][12][2][1], 172},
        {"set 1.15 first", kVP6MbTypeStatsSets[1][15][0][0], 251},
        {"set 2.0 last", kVP6MbTypeStatsSets[2][0][9][1], 4},
        {"set 2.14 type 3", kVP6MbTypeStatsSets[2][14][3][0], 175},
        {"set 2.15 last", kVP6MbTypeStatsSets[2][15][9][1], 0},
        {"vector form y", kVP6VectorFormDefault[1], 164},
        {"vector short x first", kVP6VectorShortDefault[0][0], 225},
        {"vector short y last", kVP6VectorShortDefault[1][6], 228},
        {"vector bits x first", kVP6VectorBitsDefault[0][0], 247},
        {"vector bits y last", kVP6VectorBitsDefault[1][7], 253},
        {"reorder position 1", kVP6CoeffReorderDefault[1], 0},
        {"reorder position 2", kVP6CoeffReorderDefault[2], 1},
        {"reorder position 57", kVP6CoeffReorderDefault[57], 14},
        {"reorder position 63", kVP6CoeffReorderDefault[63], 15},
        {"run 0 first", kVP6CoeffRunDefault[0][0], 198},
        {"run 0 last", kVP6CoeffRunDefault[0][13], 249},
        {"run 1 first", kVP6CoeffRunDefault[1][0], 135},
        {"run 1 last", kVP6CoeffRunDefault[1][13], 254},
        {"dc update 0 first", kVP6DcUpdate[0][0], 146},
        {"dc update 0 last", kVP6DcUpdate[0][10], 249},
        {"dc update 1 first", kVP6DcUpdate[1][0], 179},
        {"dc update 1 last", kVP6DcUpdate[1][10], 255},
        {"reorder update 1", kVP6ReorderUpdate[1], 132},
        {"reorder update 50", kVP6ReorderUpdate[50], 253},
        {"reorder update 51", kVP6ReorderUpdate[51], 255},
        {"reorder update 63", kVP6ReorderUpdate[63], 255},
        {"run update 0 first", kVP6RunUpdate[0][0], 219},
        {"run update 0 last", kVP6RunUpdate[0][13], 248},
        {"run update 1 first", kVP6RunUpdate[1][0], 198},
        {"run update 1 last", kVP6RunUpdate[1][13], 255},
        {"ac update first", kVP6AcUpdate[0][0][0][0], 227},
        {"ac update class 0 plane 1 first", kVP6AcUpdate[0][1][0][0], 240},
        {"ac update class 1 plane 0 group 1", kVP6AcUpdate[1][0][1][1], 199},
        {"ac update class 2 plane 0 group 0 node 9", kVP6AcUpdate[2][0][0][9], 253},
        {"ac update class 2 plane 1 first", kVP6AcUpdate[2][1][0][0], 243},
        {"ac update last", kVP6AcUpdate[2][1][5][10], 255},
        {"vector update x first", kVP6VectorUpdate[0][0], 237},
        {"vector update x last", kVP6VectorUpdate[0][16], 252},
        {"vector update y first", kVP6VectorUpdate[1][0], 231},
        {"vector update y last", kVP6VectorUpdate[1][16], 254},
    };
    for (const Pin& pin : pins)
        EXPECT_EQ(pin.value, pin.expected) << pin.table;
    // Every reorder band from 0 to 15, never falling.
    for (int32_t i = 2; i < 64; ++i)
        EXPECT_GE(kVP6CoeffReorderDefault[i], kVP6CoeffReorderDefault[i - 1]) << "position " << i;
    // The three context rows of the DC context rule.
    const int16_t rows[3][5][2] = {{{122, 133}, {0, 1}, {78, 171}, {139, 117}, {168, 79}},
                                   {{133, 51}, {0, 1}, {169, 71}, {214, 44}, {210, 38}},
                                   {{142, -16}, {0, 1}, {221, -30}, {246, -3}, {203, 17}}};
    for (int32_t context = 0; context < 3; ++context) {
        for (int32_t node = 0; node < 5; ++node) {
            EXPECT_EQ(kVP6DcContextRule[node][context][0], rows[context][node][0]) << context << ", " << node;
            EXPECT_EQ(kVP6DcContextRule[node][context][1], rows[context][node][1]) << context << ", " << node;
        }
    }
}

// What a plan of coefficient updates makes of `models`, by the rules of the syntax.
void applyCoefficientUpdates(VP6Models& models, const vp6write::CoefficientModelUpdates& plan, bool keyFrame)
{
    uint8_t defaults[kVP6TokenNodes];
    std::memset(defaults, 128, sizeof defaults);
    for (int32_t plane = 0; plane < 2; ++plane) {
        for (int32_t node = 0; node < kVP6TokenNodes; ++node) {
            if (plan.dc[plane][node])
                defaults[node] = *plan.dc[plane][node];
            if (plan.dc[plane][node] || keyFrame)
                models.coeffDc[plane][node] = defaults[node];
        }
    }
    if (keyFrame)
        std::memcpy(models.coeffRun, kVP6CoeffRunDefault, sizeof models.coeffRun);
    if (plan.reorder) {
        for (int32_t position = 1; position < 64; ++position) {
            if (plan.reorderBands[position])
                models.coeffReorder[position] = *plan.reorderBands[position];
        }
    }
    for (int32_t table = 0; table < 2; ++table) {
        for (int32_t node = 0; node < kVP6RunNodes; ++node) {
            if (plan.run[table][node])
                models.coeffRun[table][node] = *plan.run[table][node];
        }
    }
    for (int32_t cls = 0; cls < 3; ++cls) {
        for (int32_t plane = 0; plane < 2; ++plane) {
            for (int32_t group = 0; group < kVP6CoefficientGroups; ++group) {
                for (int32_t node = 0; node < kVP6TokenNodes; ++node) {
                    const auto& update = plan.ac[plane][cls][group][node];
                    if (update)
                        defaults[node] = *update;
                    if (update || keyFrame)
                        models.coeffAc[plane][cls][group][node] = defaults[node];
                }
            }
        }
    }
}

vp6write::CoefficientModelUpdates randomCoefficientUpdates(std::mt19937& random, uint32_t percent)
{
    vp6write::CoefficientModelUpdates plan;
    auto maybe = [&](std::optional<uint8_t>& slot) {
        if (random() % 100 < percent)
            slot = sendableProbability(random);
    };
    for (auto& plane : plan.dc)
        for (auto& node : plane)
            maybe(node);
    plan.reorder = random() % 2;
    for (int32_t position = 1; position < 64; ++position) {
        if (random() % 100 < percent)
            plan.reorderBands[position] = uint8_t(random() % 16);
    }
    for (auto& table : plan.run)
        for (auto& node : table)
            maybe(node);
    for (auto& plane : plan.ac)
        for (auto& cls : plane)
            for (auto& group : cls)
                for (auto& node : group)
                    maybe(node);
    return plan;
}

void expectSameCoefficientModels(const VP6Models& actual, const VP6Models& expected, const std::string& what)
{
    EXPECT_EQ(std::memcmp(actual.coeffDc, expected.coeffDc, sizeof actual.coeffDc), 0) << what;
    EXPECT_EQ(std::memcmp(actual.coeffAc, expected.coeffAc, sizeof actual.coeffAc), 0) << what;
    EXPECT_EQ(std::memcmp(actual.coeffRun, expected.coeffRun, sizeof actual.coeffRun), 0) << what;
    EXPECT_EQ(std::memcmp(actual.coeffReorder, expected.coeffReorder, sizeof actual.coeffReorder), 0) << what;
}

TEST(VP6Models, CoefficientUpdatesDecodeBackOnKeyAndInterPictures)
{
    std::mt19937 random(21);
    VP6Models decoded;
    VP6Models expected;
    decoded.resetForKeyFrame();
    expected.resetForKeyFrame();
    // A sequence of pictures: sparse and dense plans, key frames among inter pictures.
    for (int32_t picture = 0; picture < 24; ++picture) {
        const bool keyFrame = picture % 6 == 0;
        const uint32_t percent = picture % 3 == 0 ? 90 : 15;
        const vp6write::CoefficientModelUpdates plan = randomCoefficientUpdates(random, percent);
        vp6write::BoolEncoder encoder;
        vp6write::writeCoefficientModelUpdates(encoder, plan);
        encoder.encodeEquiprobable(true); // what follows is still in step
        const std::vector<uint8_t> bytes = encoder.finish();
        VP6BoolDecoder decoder = decoderOver(bytes);
        if (keyFrame) {
            decoded.resetForKeyFrame();
            expected.resetForKeyFrame();
        }
        EXPECT_EQ(decoded.parseCoefficientModels(decoder, keyFrame), plan.reorder) << "picture " << picture;
        EXPECT_EQ(decoder.decodeEquiprobable(), 1u) << "picture " << picture;
        applyCoefficientUpdates(expected, plan, keyFrame);
        expectSameCoefficientModels(decoded, expected, "picture " + std::to_string(picture));
    }
}

TEST(VP6Models, TypeProbabilitiesFollowFromTheStatistics)
{
    VP6Models models;
    models.resetForKeyFrame();
    models.computeMbTypeProbabilities();
    // Context 0 after type 0, from the default statistics by hand.
    EXPECT_EQ(models.mbTypeSame[0][0], 98);
    const uint8_t tree[9] = {216, 26, 138, 1, 168, 73, 213, 153, 253};
    for (int32_t node = 0; node < 9; ++node)
        EXPECT_EQ(models.mbTypeTree[0][0][node], tree[node]) << "node " << node;
    // Context 1 after type 9 (same count 0, weight 0): same = 255 − 0 / 1.
    EXPECT_EQ(models.mbTypeSame[1][9], 255);

    // One type with any weight: after type 0 every node leans to it as far as the + 1 of
    // the divisions lets it; after that type itself nothing is left to weigh.
    std::memset(models.mbTypeStats, 0, sizeof models.mbTypeStats);
    models.mbTypeStats[1][3][0] = 10;
    models.mbTypeStats[1][3][1] = 1;
    models.computeMbTypeProbabilities();
    const uint8_t towardType3[9] = {253, 1, 1, 1, 253, 1, 1, 1, 1};
    for (int32_t node = 0; node < 9; ++node) {
        EXPECT_EQ(models.mbTypeTree[1][0][node], towardType3[node]) << "node " << node;
        EXPECT_EQ(models.mbTypeTree[1][3][node], 1) << "node " << node;
    }
    EXPECT_EQ(models.mbTypeSame[1][0], 255);
    EXPECT_EQ(models.mbTypeSame[1][3], 255 - 2550 / 12);
}

TEST(VP6Models, TypeModelUpdatesSelectSetsAndAddClampedDeltas)
{
    std::mt19937 random(5);
    for (int32_t round = 0; round < 20; ++round) {
        VP6Models decoded;
        decoded.resetForKeyFrame();
        uint8_t expected[3][10][2];
        std::memcpy(expected, decoded.mbTypeStats, sizeof expected);
        vp6write::MbTypeModelUpdates plan;
        for (int32_t context = 0; context < 3; ++context) {
            if (random() % 2) {
                plan.set[context] = uint8_t(random() % 16);
                std::memcpy(expected[context], kVP6MbTypeStatsSets[context][*plan.set[context]], sizeof expected[context]);
            }
            if (random() % 3) {
                plan.deltas[context].emplace();
                for (int32_t type = 0; type < 10; ++type) {
                    for (int32_t field = 0; field < 2; ++field) {
                        // Short codes, long codes and zeros; large ones meet the clamps.
                        static constexpr int16_t kSizes[] = {0, 4, 8, 12, 16, 20, 24, 28, 100, 252, 508};
                        int16_t delta = kSizes[random() % 11];
                        if (random() % 2)
                            delta = int16_t(-delta);
                        (*plan.deltas[context])[type][field] = delta;
                        expected[context][type][field] =
                            uint8_t(std::clamp(expected[context][type][field] + delta, 0, 255));
                    }
                }
            }
        }
        vp6write::BoolEncoder encoder;
        vp6write::writeMbTypeModelUpdates(encoder, plan);
        const std::vector<uint8_t> bytes = encoder.finish();
        VP6BoolDecoder decoder = decoderOver(bytes);
        decoded.parseMbTypeModels(decoder);
        EXPECT_EQ(std::memcmp(decoded.mbTypeStats, expected, sizeof expected), 0) << "round " << round;
        VP6Models recomputed = decoded;
        recomputed.computeMbTypeProbabilities();
        EXPECT_EQ(std::memcmp(decoded.mbTypeTree, recomputed.mbTypeTree, sizeof decoded.mbTypeTree), 0);
        EXPECT_EQ(std::memcmp(decoded.mbTypeSame, recomputed.mbTypeSame, sizeof decoded.mbTypeSame), 0);
    }
}

TEST(VP6Models, VectorModelUpdatesDecodeBack)
{
    std::mt19937 random(9);
    for (int32_t round = 0; round < 20; ++round) {
        VP6Models decoded;
        decoded.resetForKeyFrame();
        VP6Models expected = decoded;
        vp6write::VectorModelUpdates plan;
        auto maybe = [&](std::optional<uint8_t>& slot, uint8_t& target) {
            if (random() % 3 == 0) {
                slot = sendableProbability(random);
                target = *slot;
            }
        };
        for (int32_t c = 0; c < 2; ++c) {
            maybe(plan.form[c], expected.vectorForm[c]);
            maybe(plan.sign[c], expected.vectorSign[c]);
            for (int32_t node = 0; node < kVP6VectorShortNodes; ++node)
                maybe(plan.shortTree[c][node], expected.vectorShort[c][node]);
            for (int32_t bit = 0; bit < kVP6VectorLongBits; ++bit)
                maybe(plan.bits[c][bit], expected.vectorBits[c][bit]);
        }
        vp6write::BoolEncoder encoder;
        vp6write::writeVectorModelUpdates(encoder, plan);
        const std::vector<uint8_t> bytes = encoder.finish();
        VP6BoolDecoder decoder = decoderOver(bytes);
        decoded.parseVectorModels(decoder);
        EXPECT_EQ(std::memcmp(&decoded, &expected, sizeof decoded), 0) << "round " << round;
    }
}

TEST(VP6Models, TypeSequencesDecodeBackInEveryContext)
{
    std::mt19937 random(13);
    VP6Models models;
    models.resetForKeyFrame();
    for (int32_t round = 0; round < 4; ++round) {
        // Statistics of a predefined set per context, so that some types are all but
        // excluded by their probabilities and still decode.
        for (int32_t context = 0; context < 3; ++context)
            std::memcpy(models.mbTypeStats[context], kVP6MbTypeStatsSets[context][random() % 16],
                        sizeof models.mbTypeStats[context]);
        models.computeMbTypeProbabilities();
        struct Step {
            int32_t context;
            VP6MbType type;
        };
        std::vector<Step> steps;
        for (int32_t i = 0; i < 3000; ++i) {
            Step step{int32_t(random() % 3), {}};
            step.type.type = int32_t(random() % 10);
            if (step.type.type == kVP6MbTypeFourVectors) {
                static constexpr int32_t kSubTypes[4] = {0, 2, 3, 4};
                for (int32_t& subType : step.type.subTypes)
                    subType = kSubTypes[random() % 4];
            }
            steps.push_back(step);
        }
        vp6write::BoolEncoder encoder;
        int32_t previous = 0;
        for (const Step& step : steps) {
            vp6write::writeMbType(encoder, models, step.context, previous, step.type);
            previous = step.type.type;
        }
        const std::vector<uint8_t> bytes = encoder.finish();
        VP6BoolDecoder decoder = decoderOver(bytes);
        previous = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            const VP6MbType type = models.parseMbType(decoder, steps[i].context, previous);
            ASSERT_EQ(type.type, steps[i].type.type) << "round " << round << " macroblock " << i;
            for (int32_t b = 0; b < 4; ++b)
                ASSERT_EQ(type.subTypes[b], steps[i].type.subTypes[b]) << "macroblock " << i << " block " << b;
            previous = type.type;
        }
    }
}

TEST(VP6Models, VectorDeltasDecodeBackInBothFormsWithTheirSigns)
{
    std::mt19937 random(17);
    VP6Models models;
    models.resetForKeyFrame();
    for (int32_t round = 0; round < 3; ++round) {
        std::vector<int32_t> deltas;
        for (int32_t delta = -kVP6MaxVectorDelta; delta <= kVP6MaxVectorDelta; ++delta)
            deltas.push_back(delta);
        std::shuffle(deltas.begin(), deltas.end(), random);
        vp6write::BoolEncoder encoder;
        for (size_t i = 0; i < deltas.size(); ++i)
            vp6write::writeVectorDelta(encoder, models, int32_t(i % 2), deltas[i]);
        const std::vector<uint8_t> bytes = encoder.finish();
        VP6BoolDecoder decoder = decoderOver(bytes);
        for (size_t i = 0; i < deltas.size(); ++i)
            ASSERT_EQ(models.parseVectorDelta(decoder, int32_t(i % 2)), deltas[i]) << "round " << round << " delta " << i;
        // The next round with other vector models.
        for (int32_t c = 0; c < 2; ++c) {
            models.vectorForm[c] = sendableProbability(random);
            models.vectorSign[c] = sendableProbability(random);
            for (uint8_t& p : models.vectorShort[c])
                p = sendableProbability(random);
            for (uint8_t& p : models.vectorBits[c])
                p = sendableProbability(random);
        }
    }
}

} // namespace
