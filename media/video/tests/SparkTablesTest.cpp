// The tables every Spark codec shares and the transforms both sides run: the counts that
// build and free the tables, the quantisation rules at their edges, the code tables'
// shape, and the integer transforms against the exact ones.
#include "media/video/SparkDecoder.h"

#include "media/video/SparkCore_p.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>

namespace {

using namespace media;
using namespace media::detail;

TEST(SparkTables, CountsBuildTheTablesOnceAndTheLastReleaseFreesThem)
{
    ASSERT_EQ(sparkInverseQuantTable(), nullptr);
    ASSERT_TRUE(SorensonTables::acquireDecoder());
    const int16_t* inverse = sparkInverseQuantTable();
    ASSERT_NE(inverse, nullptr);
    ASSERT_TRUE(SorensonTables::acquireEncoder());
    EXPECT_EQ(sparkInverseQuantTable(), inverse) << "one table for every user";
    EXPECT_NE(sparkQuantTable(), nullptr);
    SorensonTables::releaseDecoder();
    EXPECT_NE(sparkInverseQuantTable(), nullptr) << "the encoder still holds it";
    SorensonTables::releaseEncoder();
    EXPECT_EQ(sparkInverseQuantTable(), nullptr);
    EXPECT_EQ(sparkQuantTable(), nullptr);
    SorensonTables::releaseDecoder(); // one release too many changes nothing
    EXPECT_EQ(sparkInverseQuantTable(), nullptr);

    // Every decoder holds a count on the code tables; the adapter's releases under memory
    // pressure answer the counts left, and a decoder rebuilds what they freed.
    ASSERT_TRUE(SorensonTables::acquireDecoder());
    SparkDecoder* a = sparkDecoderCreate(16, 16);
    SparkDecoder* b = sparkDecoderCreate(16, 16);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(sparkReleaseCodeTables(), 1);
    EXPECT_EQ(sparkReleaseCodeTables(), 0);
    EXPECT_EQ(sparkReleaseCodeTables(), 0);
    // A 16 × 16 intra picture of one macroblock, every block INTRADC 255.
    const uint8_t flat[] = {0x00, 0x00, 0x80, 0x00, 0x08, 0x08, 0x02, 0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(sparkDecodeFrame(a, flat, sizeof flat, nullptr), kSparkOk) << "the tables come back when needed";
    EXPECT_EQ(sparkDecoderGetPicture(a).y[0], 128);
    sparkDecoderDestroy(a);
    sparkDecoderDestroy(b);
    SorensonTables::releaseDecoder();
}

TEST(SparkTables, QuantisationFollowsTheRulesAtTheirEdges)
{
    ASSERT_TRUE(SorensonTables::acquireEncoder());
    const int16_t* inverse = sparkInverseQuantTable();
    const int16_t* forward = sparkQuantTable();
    struct Rec {
        int32_t qp, level, rec;
    };
    for (const Rec& c : {Rec{1, 1, 3}, Rec{2, 1, 5}, Rec{2, -1, -5}, Rec{5, 3, 35}, Rec{4, -2, -19}, Rec{7, 0, 0},
                         Rec{31, 1023, 2047}, Rec{31, -1024, -2048}, Rec{1, 1023, 2047}, Rec{1, -1023, -2047}})
        EXPECT_EQ(dequantise(inverse, c.qp, c.level), c.rec) << "qp " << c.qp << " level " << c.level;
    struct Level {
        int32_t qp, coefficient, level;
    };
    for (const Level& c : {Level{1, 200, 100}, Level{1, -3, -1}, Level{4, 10, 1}, Level{4, 9, 0}, Level{4, -10, -1},
                           Level{31, 2047, 32}, Level{31, -2048, -32}, Level{1, 2047, 1023}, Level{1, -2048, -1024},
                           Level{2, 1, 0}, Level{3, -7, -1}})
        EXPECT_EQ(quantise(forward, c.qp, c.coefficient), c.level) << "qp " << c.qp << " coefficient " << c.coefficient;
    SorensonTables::releaseEncoder();
}

TEST(SparkTables, CodeTablesAreCompletePrefixCodesWhereH263IsComplete)
{
    ASSERT_TRUE(acquireSparkCodeTables());
    const SparkCodeTables& t = *sparkCodeTables();
    // The sum of 2^-length over a table's codes: 1 where every bit pattern starts a code;
    // the room H.263 leaves holds codes of its annexes.
    const auto kraft = [](const CodeWord* words, int32_t count) {
        double sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += std::ldexp(1.0, -words[i].length);
        return sum;
    };
    EXPECT_DOUBLE_EQ(kraft(t.mcbpcPCode, 21), 1.0 - 1.0 / 512);
    EXPECT_DOUBLE_EQ(kraft(t.mcbpcICode, 9), 1.0 - 7.0 / 512);
    EXPECT_DOUBLE_EQ(kraft(t.cbpyCode, 16), 1.0 - 1.0 / 32);
    // A coefficient code and its sign bit, either way, weigh what the code alone does.
    EXPECT_DOUBLE_EQ(kraft(t.tcoefCode, kTcoefEvents + 1), 1.0 - 1.0 / 512);
    EXPECT_DOUBLE_EQ(kraft(t.mvdCode, 65), 1.0 - 1.0 / 2048);
    // Every event decodes back to itself through the lookup.
    for (int32_t i = 0; i <= kTcoefEscape; ++i) {
        const CodeWord w = t.tcoefCode[i];
        const VlcEntry e = t.tcoef.entries[w.code << (t.tcoef.bits - w.length)];
        EXPECT_EQ(e.value, i);
        EXPECT_EQ(e.length, w.length);
    }
    for (int32_t v = -32; v <= 32; ++v) {
        const CodeWord w = t.mvdCode[v + 32];
        EXPECT_EQ(t.mvd.entries[w.code << (t.mvd.bits - w.length)].value, v);
    }
    EXPECT_EQ(t.eventIndex[0][26][1], 57);
    EXPECT_EQ(t.eventIndex[1][40][1], 101);
    EXPECT_EQ(t.eventIndex[0][27][1], -1);
    EXPECT_EQ(t.eventIndex[1][0][4], -1);
    releaseSparkCodeTables();
}

TEST(SparkVectors, ChromaVectorsRoundAsH263Does)
{
    // One vector: multiples of 4 halve; the rest land on the half pixel between.
    const int32_t one[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 3}, {7, 3}, {8, 4}, {31, 15},
                              {-1, -1}, {-2, -1}, {-4, -2}, {-5, -3}, {-32, -16}};
    for (const auto& c : one)
        EXPECT_EQ(chromaVectorOne(c[0]), c[1]) << c[0];
    // Four vectors: by the sum of the four.
    const int32_t four[][2] = {{0, 0}, {2, 0}, {3, 1}, {13, 1}, {14, 2}, {16, 2}, {17, 2}, {19, 3},
                               {30, 4}, {32, 4}, {-19, -3}, {-14, -2}, {124, 15}};
    for (const auto& c : four)
        EXPECT_EQ(chromaVectorFour(c[0]), c[1]) << c[0];
    EXPECT_EQ(medianOf(3, -7, 1), 1);
    EXPECT_EQ(wrapVector(32), -32);
    EXPECT_EQ(wrapVector(-33), 31);
    EXPECT_EQ(wrapVector(31), 31);
}

// The exact 2-D DCT pair with the orthonormal scale (a flat block of m has DC 8m).
double basis(int32_t u, int32_t x) { return (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16); }

TEST(SparkTransforms, IntegerTransformsStayWithinOneOfTheExactOnes)
{
    std::srand(11);
    int32_t worstInverse = 0, worstForward = 0;
    for (int32_t round = 0; round < 400; ++round) {
        int16_t coefficients[64] = {}, samples[64];
        const int32_t count = 1 + round % 12;
        for (int32_t i = 0; i < count; ++i)
            coefficients[std::rand() % 64] = int16_t(std::rand() % 1024 - 512);
        if (round % 3 == 0)
            coefficients[0] = int16_t(std::rand() % 2040);
        inverseTransform(coefficients, samples);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                double exact = 0;
                for (int32_t v = 0; v < 8; ++v)
                    for (int32_t u = 0; u < 8; ++u)
                        exact += basis(v, y) * basis(u, x) * coefficients[v * 8 + u];
                worstInverse = std::max(worstInverse, int32_t(std::lround(std::abs(samples[y * 8 + x] - exact) + 0.49)));
            }

        int16_t pixels[64], forward[64];
        for (int16_t& p : pixels)
            p = int16_t(std::rand() % 511 - 255);
        forwardTransform(pixels, forward);
        for (int32_t v = 0; v < 8; ++v)
            for (int32_t u = 0; u < 8; ++u) {
                double exact = 0;
                for (int32_t y = 0; y < 8; ++y)
                    for (int32_t x = 0; x < 8; ++x)
                        exact += basis(v, y) * basis(u, x) * pixels[y * 8 + x];
                worstForward = std::max(worstForward, int32_t(std::lround(std::abs(forward[v * 8 + u] - exact) + 0.49)));
            }
    }
    EXPECT_LE(worstInverse, 1);

    // The top-left short form is the full transform on its blocks.
    for (int32_t round = 0; round < 200; ++round) {
        int16_t coefficients[64] = {}, full[64], shortForm[64];
        for (int32_t position = 0; position < 10; ++position)
            if (std::rand() % 3)
                coefficients[kZigzag[position]] = int16_t(std::rand() % 4095 - 2047);
        inverseTransform(coefficients, full);
        inverseTransformTopLeft(coefficients, shortForm);
        ASSERT_TRUE(std::equal(full, full + 64, shortForm)) << "round " << round;
    }
    EXPECT_LE(worstForward, 1);

    // A flat block: DC 8m forwards, the value back.
    int16_t flat[64], dc[64], back[64];
    for (int16_t& p : flat)
        p = 77;
    forwardTransform(flat, dc);
    EXPECT_EQ(dc[0], 8 * 77);
    for (int32_t i = 1; i < 64; ++i)
        EXPECT_EQ(dc[i], 0) << i;
    inverseTransform(dc, back);
    for (int16_t v : back)
        EXPECT_EQ(v, 77);
}

} // namespace
