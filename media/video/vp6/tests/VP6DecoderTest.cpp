// The VP6 decoder on pictures of our own writer (tools/vp6write): the handle's sizes,
// cropping and refusals, the reference pictures, and the macroblock layer's pixels where
// they can be derived by hand (flat intra blocks, a known DC, whole- and sub-pixel vectors
// over the decoded reference, the edge filter on a known step, the stop of the loop).
#include "media/video/vp6/VP6Decoder.h"
#include "media/video/vp6/VP6Reconstruction.h"
#include "tools/vp6write/Picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace media;
using vp6write::MacroblockCoding;
using vp6write::PicturePlan;
using vp6write::StreamWriter;

struct Handle {
    VP6Decoder* d = VP6Decoder::create();
    ~Handle() { VP6Decoder::destroy(d); }
    int32_t decode(const std::vector<uint8_t>& picture) const
    {
        return VP6Decoder::decodeFrame(d, picture.data(), picture.size());
    }
};

PicturePlan keyPlan(int32_t columns, int32_t rows, int32_t filterHeader = 0)
{
    PicturePlan plan;
    plan.header.columns = columns;
    plan.header.rows = rows;
    plan.header.filterHeader = filterHeader;
    plan.macroblocks.resize(size_t(columns) * size_t(rows));
    return plan;
}

PicturePlan interPlan(const StreamWriter& writer)
{
    PicturePlan plan;
    plan.header.keyFrame = false;
    plan.macroblocks.resize(size_t(writer.columns()) * size_t(writer.rows()));
    for (MacroblockCoding& m : plan.macroblocks)
        m.type.type = 0;
    return plan;
}

// A key frame of random coefficients, so that motion has a texture to move over.
PicturePlan texturedKey(int32_t columns, int32_t rows, int32_t filterHeader, uint32_t seed)
{
    PicturePlan plan = keyPlan(columns, rows, filterHeader);
    std::mt19937 random(seed);
    for (MacroblockCoding& m : plan.macroblocks) {
        for (vp6write::BlockPlan& block : m.tokens.blocks) {
            block.coefficients[0] = int16_t(int32_t(random() % 9) - 4);
            for (int32_t k = 1; k < 20; ++k)
                block.coefficients[k] = int16_t(int32_t(random() % 13) - 6);
        }
    }
    return plan;
}

int32_t at(const VP6Decoder* d, VP6Reference reference, int32_t plane, int32_t x, int32_t y)
{
    const VP6PlaneView view = vp6ReferencePlane(d, reference, plane);
    return view.data[ptrdiff_t(y) * view.stride + x];
}

bool samePlane(const VP6Decoder* d, int32_t plane)
{
    const VP6PlaneView a = vp6ReferencePlane(d, VP6Reference::Previous, plane);
    const VP6PlaneView b = vp6ReferencePlane(d, VP6Reference::Golden, plane);
    for (int32_t y = 0; y < a.height; ++y) {
        if (std::memcmp(a.data + ptrdiff_t(y) * a.stride, b.data + ptrdiff_t(y) * b.stride, size_t(a.width)))
            return false;
    }
    return true;
}

TEST(VP6Decoder, InterPictureToAFreshDecoderIsRefusedAndLeavesNothingToOutput)
{
    StreamWriter writer;
    (void)writer.write(keyPlan(2, 2));
    const std::vector<uint8_t> inter = writer.write(interPlan(writer));
    Handle h;
    int32_t width = -1, height = -1;
    EXPECT_EQ(VP6Decoder::peekFrameSize(h.d, inter.data(), inter.size(), 0, &width, &height), kVP6BadHeader);
    EXPECT_EQ(h.decode(inter), kVP6NoPicture);
    EXPECT_EQ(VP6Decoder::outputFrame(h.d, nullptr, 0, 0, nullptr, nullptr), kVP6NoPicture);
}

TEST(VP6Decoder, KeyFrameSizeCropsOnOutputAndRefusesALargerOne)
{
    StreamWriter writer;
    const std::vector<uint8_t> key = writer.write(keyPlan(20, 15));
    Handle h;
    int32_t width = 0, height = 0;
    ASSERT_EQ(VP6Decoder::peekFrameSize(h.d, key.data(), key.size(), 0, &width, &height), kVP6Ok);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    ASSERT_EQ(h.decode(key), kVP6Ok);
    ASSERT_EQ(VP6Decoder::outputFrame(h.d, nullptr, 312, 236, nullptr, nullptr), kVP6Ok);
    EXPECT_EQ(h.d->width, 312);
    EXPECT_EQ(h.d->height, 236);
    ASSERT_NE(h.d->planes[0], nullptr);
    EXPECT_EQ(h.d->planes[0][0], 128);

    // The converter sees the cropped size.
    std::vector<uint32_t> pixels(312 * 236, 0);
    VideoFrameTarget target;
    target.width = 312;
    target.height = 236;
    target.rowBytes = 312 * 4;
    target.pixels = pixels.data();
    ASSERT_EQ(VP6Decoder::outputFrame(h.d, &target, 312, 236, nullptr, nullptr), kVP6Ok);
    EXPECT_EQ(pixels[0] >> 24, 0xFFu);
    EXPECT_EQ(VP6Decoder::outputFrame(h.d, nullptr, 336, 240, nullptr, nullptr), kVP6NoPicture);
}

TEST(VP6Decoder, KeyFrameHeadersOutsideTheFormatAreRefused)
{
    struct Case {
        const char* name;
        int32_t subVersion;
        bool refused;
    };
    const Case cases[] = {{"sub-version 9", 9, true}, {"sub-version 31", 31, true}, {"sub-version 8", 8, false},
                          {"sub-version 6", 6, false}};
    for (const Case& c : cases) {
        StreamWriter writer;
        PicturePlan plan = keyPlan(2, 1);
        plan.header.subVersion = c.subVersion;
        const std::vector<uint8_t> key = writer.write(plan);
        Handle h;
        int32_t width = 0, height = 0;
        EXPECT_EQ(VP6Decoder::peekFrameSize(h.d, key.data(), key.size(), 0, &width, &height),
                  c.refused ? kVP6BadHeader : kVP6Ok)
            << c.name;
        EXPECT_EQ(h.decode(key), c.refused ? kVP6NoPicture : kVP6Ok) << c.name;
    }
    // The interlace bit.
    StreamWriter writer;
    std::vector<uint8_t> key = writer.write(keyPlan(2, 1));
    key[1] |= 1;
    Handle h;
    EXPECT_EQ(h.decode(key), kVP6NoPicture);
}

TEST(VP6Decoder, GoldenPictureFollowsKeyFramesAndRefreshesOnly)
{
    StreamWriter writer;
    Handle h;
    ASSERT_EQ(h.decode(writer.write(texturedKey(3, 2, 0, 5))), kVP6Ok);
    for (int32_t plane = 0; plane < 3; ++plane)
        EXPECT_TRUE(samePlane(h.d, plane)) << "after the key frame, plane " << plane;

    // A residual on every block changes the picture; the golden one stays.
    PicturePlan inter = interPlan(writer);
    inter.macroblocks[0].tokens.blocks[0].coefficients[0] = 6;
    ASSERT_EQ(h.decode(writer.write(inter)), kVP6Ok);
    EXPECT_FALSE(samePlane(h.d, 0));

    inter = interPlan(writer);
    inter.header.goldenRefresh = true;
    inter.macroblocks[1].tokens.blocks[0].coefficients[0] = 9;
    ASSERT_EQ(h.decode(writer.write(inter)), kVP6Ok);
    for (int32_t plane = 0; plane < 3; ++plane)
        EXPECT_TRUE(samePlane(h.d, plane)) << "after the refresh, plane " << plane;
}

TEST(VP6Decoder, DcOnlyIntraBlocksAreFlat)
{
    struct Case {
        const char* name;
        int32_t lumaDc;
        int32_t expectedLuma;
    };
    // A chroma DC of -128 cancels the prediction of 128 that chroma starts from.
    const Case cases[] = {{"DC 0", 0, 128}, {"DC 1 at quantizer 0", 1, 128 + 6}, {"DC -5", -5, 128 - 29}};
    for (const Case& c : cases) {
        for (int32_t subVersion : {6, 8}) {
            StreamWriter writer;
            PicturePlan plan = keyPlan(1, 1);
            plan.header.subVersion = subVersion;
            plan.macroblocks[0].tokens.blocks[0].coefficients[0] = int16_t(c.lumaDc);
            plan.macroblocks[0].tokens.blocks[4].coefficients[0] = -128;
            plan.macroblocks[0].tokens.blocks[5].coefficients[0] = -128;
            Handle h;
            ASSERT_EQ(h.decode(writer.write(plan)), kVP6Ok);
            // Blocks 1 to 3 are predicted from block 0 and carry its DC.
            for (int32_t y = 0; y < 16; ++y)
                for (int32_t x = 0; x < 16; ++x)
                    ASSERT_EQ(at(h.d, VP6Reference::Previous, 0, x, y), c.expectedLuma)
                        << c.name << ", sub-version " << subVersion << " at " << x << "," << y;
            EXPECT_EQ(at(h.d, VP6Reference::Previous, 1, 3, 5), 128) << c.name;
            EXPECT_EQ(at(h.d, VP6Reference::Previous, 2, 7, 7), 128) << c.name;
        }
    }
}

// Up to sub-version 6 a block's selector is its largest zigzag position, so a block ending
// at position 10 takes the reduced transform, which reads positions 0 to 9 only, and one
// ending at 1 the DC-only transform (libavcodec uses that last coefficient in both).
TEST(VP6Reconstruction, UpToSubVersionSixTheLastCoefficientOfSomeBlocksIsNotTransformed)
{
    struct Case {
        const char* name;
        int32_t position;
        int32_t subVersion;
        bool ignored;
    };
    const Case cases[] = {{"position 10, sub-version 6", 10, 6, true}, {"position 1, sub-version 6", 1, 6, true},
                          {"position 10, sub-version 7", 10, 7, false}, {"position 1, sub-version 8", 1, 8, false},
                          {"position 11, sub-version 6", 11, 6, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> luma[2];
        for (int32_t with = 0; with < 2; ++with) {
            StreamWriter writer;
            PicturePlan plan = keyPlan(1, 1);
            plan.header.subVersion = c.subVersion;
            plan.header.quantizer = 40;
            vp6write::BlockPlan& block = plan.macroblocks[0].tokens.blocks[0];
            block.coefficients[0] = 3;
            if (c.position > 5)
                block.coefficients[5] = 4;
            if (with)
                block.coefficients[c.position] = 9;
            Handle h;
            ASSERT_EQ(h.decode(writer.write(plan)), kVP6Ok) << c.name;
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    luma[with].push_back(uint8_t(at(h.d, VP6Reference::Previous, 0, x, y)));
        }
        EXPECT_EQ(luma[0] == luma[1], c.ignored) << c.name;
    }
}

// One bilinear output of the reference, from the top-left pixel (x, y) of the
// neighbourhood, with eighth-pixel fractions.
int32_t bilinearAt(const VP6Decoder* d, int32_t plane, int32_t x, int32_t y, int32_t fx, int32_t fy)
{
    const auto row = [&](int32_t r) {
        return ((128 - 16 * fx) * at(d, VP6Reference::Previous, plane, x, r) +
                16 * fx * at(d, VP6Reference::Previous, plane, x + 1, r) + 64) >>
               7;
    };
    if (!fy)
        return row(y);
    if (!fx)
        return ((128 - 16 * fy) * at(d, VP6Reference::Previous, plane, x, y) +
                16 * fy * at(d, VP6Reference::Previous, plane, x, y + 1) + 64) >>
               7;
    return ((128 - 16 * fy) * row(y) + 16 * fy * row(y + 1) + 64) >> 7;
}

int32_t bicubicAt(const VP6Decoder* d, int32_t x, int32_t y, int32_t dx, int32_t dy, const int16_t* taps)
{
    int32_t sum = 64;
    for (int32_t k = 0; k < 4; ++k)
        sum += taps[k] * at(d, VP6Reference::Previous, 0, x + (k - 1) * dx, y + (k - 1) * dy);
    return std::clamp(sum >> 7, 0, 255);
}

struct MotionCase {
    const char* name;
    int32_t filterHeader;
    int32_t filterMode;
    int32_t maxVectorBits;
    int32_t vx, vy;
    // The expected luma pixel (x, y) of the moved block from the previous picture.
    int32_t (*expected)(const VP6Decoder*, int32_t x, int32_t y);
};

TEST(VP6Reconstruction, MotionVectorsInterpolateTheReference)
{
    constexpr int32_t kSelect = 5;
    const MotionCase cases[] = {
        {"whole pixels (8, -4)", 0, 0, 0, 8, -4,
         [](const VP6Decoder* d, int32_t x, int32_t y) { return at(d, VP6Reference::Previous, 0, x + 2, y - 1); }},
        {"(-3, 0): fraction 1 from the pixel to the left", 0, 0, 0, -3, 0,
         [](const VP6Decoder* d, int32_t x, int32_t y) { return bilinearAt(d, 0, x - 1, y, 2, 0); }},
        {"(5, -6): both fractions, bilinear", 0, 1, 0, 5, -6,
         [](const VP6Decoder* d, int32_t x, int32_t y) { return bilinearAt(d, 0, x + 1, y - 2, 2, 4); }},
        {"mode 2, 9 quarter pixels beyond 2 << 2: bilinear", 1, 2, 2, 9, 1,
         [](const VP6Decoder* d, int32_t x, int32_t y) { return bilinearAt(d, 0, x + 2, y, 2, 2); }},
        {"mode 2, 8 quarter pixels: bicubic", 1, 2, 2, 8, 1,
         [](const VP6Decoder* d, int32_t x, int32_t y) {
             return bicubicAt(d, x + 2, y, 0, 1, kVP6BicubicTaps[kSelect][2]);
         }},
        {"mode 1, (-1, 0): bicubic from the pixel to the left", 1, 1, 0, -1, 0,
         [](const VP6Decoder* d, int32_t x, int32_t y) {
             return bicubicAt(d, x - 1, y, 1, 0, kVP6BicubicTaps[kSelect][6]);
         }},
        // libavcodec reads a limit of 0 as 2 quarter pixels and filters this one bilinear.
        {"mode 2 with no vector limit: bicubic at (-3, 0)", 1, 2, 0, -3, 0,
         [](const VP6Decoder* d, int32_t x, int32_t y) {
             return bicubicAt(d, x - 1, y, 1, 0, kVP6BicubicTaps[kSelect][2]);
         }},
        {"mode 0: bilinear with a filter header", 1, 0, 0, 2, 0,
         [](const VP6Decoder* d, int32_t x, int32_t y) { return bilinearAt(d, 0, x, y, 4, 0); }},
    };
    for (const MotionCase& c : cases) {
        StreamWriter writer;
        Handle h;
        ASSERT_EQ(h.decode(writer.write(texturedKey(3, 3, c.filterHeader, 11))), kVP6Ok) << c.name;
        // Expectations read the reference before the inter picture replaces it.
        int32_t expected[8][8];
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                expected[y][x] = c.expected(h.d, 16 + x, 16 + y);
        PicturePlan inter = interPlan(writer);
        inter.header.filterInfo = true;
        inter.header.filterMode = c.filterMode;
        inter.header.maxVectorBits = c.maxVectorBits;
        inter.header.filterSelect = kSelect;
        MacroblockCoding& moved = inter.macroblocks[4];
        moved.type.type = 2;
        moved.aimed = true;
        moved.delta[0][0] = c.vx;
        moved.delta[0][1] = c.vy;
        ASSERT_EQ(h.decode(writer.write(inter)), kVP6Ok) << c.name;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                ASSERT_EQ(at(h.d, VP6Reference::Previous, 0, 16 + x, 16 + y), expected[y][x])
                    << c.name << " at " << x << "," << y;
    }
}

TEST(VP6Reconstruction, TypeTwoWithoutACandidateUsesTheDeltaAlone)
{
    // The first macroblock has no neighbours: delta (6, 4) is one and a half pixels right
    // and one down.
    StreamWriter writer;
    Handle h;
    ASSERT_EQ(h.decode(writer.write(texturedKey(2, 2, 0, 3))), kVP6Ok);
    int32_t expected[16][16];
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            expected[y][x] = bilinearAt(h.d, 0, x + 1, y + 1, 4, 0);
    PicturePlan inter = interPlan(writer);
    inter.macroblocks[0].type.type = 2;
    inter.macroblocks[0].delta[0][0] = 6;
    inter.macroblocks[0].delta[0][1] = 4;
    ASSERT_EQ(h.decode(writer.write(inter)), kVP6Ok);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(at(h.d, VP6Reference::Previous, 0, x, y), expected[y][x]) << x << "," << y;
}

TEST(VP6Reconstruction, FourVectorChromaIsTheRoundedAverage)
{
    struct Sum {
        int32_t sum, average;
    };
    for (const Sum& s : {Sum{5, 1}, Sum{4, 1}, Sum{-5, -1}, Sum{-4, -1}, Sum{6, 2}, Sum{-6, -2}, Sum{-7, -2}, Sum{0, 0}})
        EXPECT_EQ(vp6ChromaAverage(s.sum), s.average) << s.sum;

    struct Case {
        const char* name;
        int32_t vectors[4][2];
        // Chroma base offset and eighth-pixel fractions.
        int32_t bx, by, fx, fy;
    };
    const Case cases[] = {
        {"sums 5 and 4", {{1, 1}, {1, 1}, {1, 1}, {2, 1}}, 0, 0, 1, 1},
        {"sums -5 and -4", {{-1, -1}, {-1, -1}, {-1, -1}, {-2, -1}}, -1, -1, 7, 7},
    };
    for (const Case& c : cases) {
        StreamWriter writer;
        Handle h;
        ASSERT_EQ(h.decode(writer.write(texturedKey(2, 2, 0, 8))), kVP6Ok);
        int32_t expected[2][8][8];
        for (int32_t plane = 1; plane < 3; ++plane)
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    expected[plane - 1][y][x] = bilinearAt(h.d, plane, 8 + x + c.bx, 8 + y + c.by, c.fx, c.fy);
        PicturePlan inter = interPlan(writer);
        MacroblockCoding& m = inter.macroblocks[3];
        m.type.type = kVP6MbTypeFourVectors;
        m.aimed = true;
        for (int32_t b = 0; b < 4; ++b) {
            m.type.subTypes[b] = 2;
            m.delta[b][0] = c.vectors[b][0];
            m.delta[b][1] = c.vectors[b][1];
        }
        ASSERT_EQ(h.decode(writer.write(inter)), kVP6Ok);
        for (int32_t plane = 1; plane < 3; ++plane)
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    ASSERT_EQ(at(h.d, VP6Reference::Previous, plane, 8 + x, 8 + y), expected[plane - 1][y][x])
                        << c.name << ", plane " << plane << " at " << x << "," << y;
    }
}

TEST(VP6Reconstruction, EdgeFilterSmoothsTheBlockEdgeOfAMovedBlock)
{
    // Blocks 0 and 2 at 99, 1 and 3 at 116 (quantizer 0): a step at x = 8. A vector of one
    // pixel right brings the step to columns 6 and 7 of the predicted block; the filter
    // value (2 × 17 + 4) >> 3 = 4 is inside threshold 14, so the two pixels move by 4.
    for (int32_t deblock : {0, 1}) {
        StreamWriter writer;
        PicturePlan key = keyPlan(2, 1, 1);
        key.macroblocks[0].tokens.blocks[0].coefficients[0] = -5;
        key.macroblocks[0].tokens.blocks[1].coefficients[0] = 3;
        key.macroblocks[0].tokens.blocks[3].coefficients[0] = 0;
        Handle h;
        ASSERT_EQ(h.decode(writer.write(key)), kVP6Ok);
        ASSERT_EQ(at(h.d, VP6Reference::Previous, 0, 7, 0), 99);
        ASSERT_EQ(at(h.d, VP6Reference::Previous, 0, 8, 0), 116);
        PicturePlan inter = interPlan(writer);
        inter.header.deblockEdges = deblock;
        inter.macroblocks[0].type.type = 2;
        inter.macroblocks[0].delta[0][0] = 4;
        ASSERT_EQ(h.decode(writer.write(inter)), kVP6Ok);
        const int32_t expected[8] = {99, 99, 99, 99, 99, 99, deblock ? 103 : 99, deblock ? 112 : 116};
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                ASSERT_EQ(at(h.d, VP6Reference::Previous, 0, x, y), expected[x])
                    << "deblocking " << deblock << " at " << x << "," << y;
    }
    EXPECT_EQ(vp6EdgeAdjust(4, 14), 4);
    EXPECT_EQ(vp6EdgeAdjust(20, 14), 8);
    EXPECT_EQ(vp6EdgeAdjust(-20, 14), -8);
    EXPECT_EQ(vp6EdgeAdjust(28, 14), 0);
}

TEST(VP6Reconstruction, AVectorOutsideTheAllowedAreaStopsThePicture)
{
    // Macroblock (1, 0) moved up by 252 quarter pixels: its top edge at −188, 47 pixels
    // above the picture, stops the loop; at −184 it is still inside.
    for (int32_t vy : {-252, -248}) {
        StreamWriter writer;
        Handle h;
        ASSERT_EQ(h.decode(writer.write(keyPlan(1, 2))), kVP6Ok);
        PicturePlan inter = interPlan(writer);
        inter.macroblocks[1].type.type = 2;
        inter.macroblocks[1].delta[0][1] = vy;
        ASSERT_EQ(h.decode(writer.write(inter)), kVP6Ok);
        EXPECT_EQ(at(h.d, VP6Reference::Previous, 0, 5, 5), 128) << vy;
        // The spare buffer was never written: a stopped macroblock keeps its zeros.
        EXPECT_EQ(at(h.d, VP6Reference::Previous, 0, 5, 21), vy == -252 ? 0 : 128) << vy;
    }
}

// The same seeded plans with tokens in the main partition, a second boolean partition
// and Huffman codes decode to the same pictures.
TEST(VP6Decoder, TokenCodingsDecodeToTheSamePictures)
{
    struct Coding {
        const char* name;
        int32_t filterHeader;
        bool separated;
        bool huffman;
    };
    const Coding codings[] = {{"main partition", 1, false, false},
                              {"second partition", 1, true, false},
                              {"no filter header", 0, false, false},
                              {"Huffman", 1, true, true}};
    std::vector<std::vector<uint8_t>> reference;
    for (const Coding& c : codings) {
        vp6write::PlanKind kind;
        kind.columns = 5;
        kind.rows = 4;
        kind.filterHeader = c.filterHeader;
        kind.separated = c.separated;
        kind.useHuffman = c.huffman;
        StreamWriter writer;
        Handle h;
        for (int32_t index = 0; index < 12; ++index) {
            PicturePlan plan = vp6write::seededPlan(21, index, kind);
            // The filters depend on the filter header; keep them out of the comparison.
            plan.header.filterMode = 0;
            plan.header.deblockEdges = 0;
            plan.header.useHuffman = c.huffman;
            ASSERT_EQ(h.decode(writer.write(plan)), kVP6Ok) << c.name << " picture " << index;
            std::vector<uint8_t> planes;
            for (int32_t plane = 0; plane < 3; ++plane) {
                const VP6PlaneView view = vp6ReferencePlane(h.d, VP6Reference::Previous, plane);
                for (int32_t y = 0; y < view.height; ++y)
                    planes.insert(planes.end(), view.data + ptrdiff_t(y) * view.stride,
                                  view.data + ptrdiff_t(y) * view.stride + view.width);
            }
            if (&c == codings)
                reference.push_back(planes);
            else
                ASSERT_EQ(planes, reference[size_t(index)]) << c.name << " picture " << index;
        }
    }
}

} // namespace
