// The Spark decoder: picture headers and sizes, hand-written pictures that pin one rule
// each (flat intra blocks, escapes of both versions, vector prediction and its wrap,
// vectors outside the picture, disposable pictures, short frames), and streams of
// libavcodec's `flv` encoder against libavcodec's decode of the same bytes.
#include "media/video/SparkDecoder.h"

#include "media/video/SparkCore_p.h"
#include "testsupport/VideoTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace media;
using namespace media::detail;
using media::videotest::Planes;

// The process's tables for one test: the inverse quantisation table as the adapter takes
// it, and a count on the code tables for the hand writer.
class SparkDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SorensonTables::acquireDecoder());
        ASSERT_TRUE(acquireSparkCodeTables());
    }
    void TearDown() override
    {
        releaseSparkCodeTables();
        SorensonTables::releaseDecoder();
    }
};

struct DecoderDeleter {
    void operator()(SparkDecoder* d) const { sparkDecoderDestroy(d); }
};
using Decoder = std::unique_ptr<SparkDecoder, DecoderDeleter>;

// Writes pictures syntax element by syntax element.
class HandStream {
public:
    HandStream() : m_bytes(1 << 16), m_writer(m_bytes.data(), m_bytes.size()), m_codes(*sparkCodeTables()) {}

    HandStream& bits(uint32_t value, int32_t count)
    {
        m_writer.put(value, count);
        return *this;
    }
    // Size code 0 or 1 write the sizes after it.
    HandStream& header(int32_t version, int32_t sizeCode, int32_t width, int32_t height, int32_t type, int32_t quant)
    {
        bits(1, 17).bits(uint32_t(version), 5).bits(0, 8).bits(uint32_t(sizeCode), 3);
        if (sizeCode == 0)
            bits(uint32_t(width), 8).bits(uint32_t(height), 8);
        else if (sizeCode == 1)
            bits(uint32_t(width), 16).bits(uint32_t(height), 16);
        return bits(uint32_t(type), 2).bits(0, 1).bits(uint32_t(quant), 5).bits(0, 1);
    }
    // An intra macroblock of six uncoded blocks with these INTRADC values, in an I or a
    // P picture.
    HandStream& flatIntra(const int32_t (&dc)[6], bool inPPicture)
    {
        if (inPPicture)
            bits(0, 1).code(m_codes.mcbpcPCode[12]);
        else
            code(m_codes.mcbpcICode[0]);
        code(m_codes.cbpyCode[0]);
        for (int32_t value : dc)
            bits(uint32_t(value), 8);
        return *this;
    }
    HandStream& notCoded() { return bits(1, 1); }
    // COD 0, an inter macroblock with one vector difference and the coded block pattern
    // of its blocks (bit 5 the top-left luma block … bit 0 V).
    HandStream& inter(int32_t dx, int32_t dy, int32_t cbp)
    {
        bits(0, 1).code(m_codes.mcbpcPCode[cbp & 3]).code(m_codes.cbpyCode[(cbp >> 2) ^ 15]);
        return code(m_codes.mvdCode[dx + 32]).code(m_codes.mvdCode[dy + 32]);
    }
    HandStream& code(CodeWord word)
    {
        m_writer.put(word);
        return *this;
    }
    std::vector<uint8_t> bytes()
    {
        m_writer.align();
        return std::vector<uint8_t>(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(m_writer.bits() / 8));
    }

private:
    std::vector<uint8_t> m_bytes;
    SparkBitWriter m_writer;
    const SparkCodeTables& m_codes;
};

uint8_t lumaAt(const SparkDecoder* d, int32_t x, int32_t y)
{
    const YuvFrame& f = sparkDecoderGetPicture(d);
    return f.y[int64_t(y) * f.yStride + x];
}

TEST_F(SparkDecoderTest, PictureHeadersGiveSizesOrBadHeader)
{
    Decoder decoder(sparkDecoderCreate(320, 240));
    ASSERT_NE(decoder, nullptr);
    struct Case {
        const char* name;
        uint32_t startCode;
        int32_t version, sizeCode, width, height;
        int32_t result, expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {"8-bit sizes", 1, 0, 0, 100, 50, 0, 100, 50},
        {"16-bit sizes", 1, 1, 1, 1000, 700, 0, 1000, 700},
        {"CIF", 1, 0, 2, 0, 0, 0, 352, 288},
        {"QCIF", 1, 1, 3, 0, 0, 0, 176, 144},
        {"SQCIF", 1, 0, 4, 0, 0, 0, 128, 96},
        {"320 x 240", 1, 0, 5, 0, 0, 0, 320, 240},
        {"160 x 120", 1, 0, 6, 0, 0, 0, 160, 120},
        {"size code 7", 1, 0, 7, 0, 0, kSparkBadHeader, 0, 0},
        {"width 0", 1, 0, 0, 0, 50, kSparkBadHeader, 0, 0},
        {"height 0", 1, 0, 1, 50, 0, kSparkBadHeader, 0, 0},
        {"bad start code", 3, 0, 5, 0, 0, kSparkBadHeader, 0, 0},
        {"version 2", 1, 2, 5, 0, 0, kSparkBadHeader, 0, 0},
    };
    for (const Case& c : cases) {
        HandStream s;
        s.bits(c.startCode, 17).bits(uint32_t(c.version), 5).bits(0, 8).bits(uint32_t(c.sizeCode), 3);
        if (c.sizeCode == 0)
            s.bits(uint32_t(c.width), 8).bits(uint32_t(c.height), 8);
        else if (c.sizeCode == 1)
            s.bits(uint32_t(c.width), 16).bits(uint32_t(c.height), 16);
        s.bits(2, 2).bits(0, 1).bits(9, 5).bits(0, 1);
        const std::vector<uint8_t> bytes = s.bytes();
        int32_t type = -1, width = 0, height = 0;
        EXPECT_EQ(sparkDecoderGetFrameInfo(decoder.get(), bytes.data(), bytes.size(), &type, &width, &height), c.result)
            << c.name;
        if (c.result == 0) {
            EXPECT_EQ(type, kSparkDisposable) << c.name;
            EXPECT_EQ(width, c.expectedWidth) << c.name;
            EXPECT_EQ(height, c.expectedHeight) << c.name;
        } else {
            EXPECT_EQ(sparkDecodeFrame(decoder.get(), bytes.data(), bytes.size(), nullptr), c.result) << c.name;
        }
    }
}

TEST_F(SparkDecoderTest, FlatIntraPicturePadsTheSizeAndAnotherSizeDecodesNothing)
{
    Decoder decoder(sparkDecoderCreate(100, 50));
    ASSERT_NE(decoder, nullptr);
    // 112 × 64 padded: 7 × 4 macroblocks, every block INTRADC 255 (128) without coefficients.
    HandStream s;
    s.header(0, 0, 100, 50, kSparkIntra, 5);
    for (int32_t mb = 0; mb < 28; ++mb)
        s.flatIntra({255, 255, 255, 255, 255, 255}, false);
    const std::vector<uint8_t> bytes = s.bytes();

    HandStream other;
    other.header(0, 5, 0, 0, kSparkIntra, 5);
    const std::vector<uint8_t> otherSize = other.bytes();
    EXPECT_EQ(sparkDecodeFrame(decoder.get(), otherSize.data(), otherSize.size(), nullptr), kSparkSizeChanged);
    EXPECT_EQ(sparkDecoderGetPicture(decoder.get()).y, nullptr) << "nothing decoded";

    ASSERT_EQ(sparkDecodeFrame(decoder.get(), bytes.data(), bytes.size(), nullptr), kSparkOk);
    const YuvFrame& f = sparkDecoderGetPicture(decoder.get());
    EXPECT_EQ(f.width, 100);
    EXPECT_EQ(f.height, 50);
    EXPECT_EQ(f.yStride, 112 + 32);
    EXPECT_EQ(f.uvStride, 56 + 32);
    EXPECT_EQ(f.alpha, nullptr);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 112; ++x)
            ASSERT_EQ(f.y[y * f.yStride + x], 128) << x << "," << y;
    EXPECT_EQ(f.u[31 * f.uvStride + 55], 128);

    // Converted, the 100 × 50 picture is mid-grey in a target of its size.
    std::vector<uint32_t> pixels(100 * 50, 0);
    VideoFrameTarget target{kVideoFrameArgb32, 100, 50, 0, 400, pixels.data()};
    ASSERT_EQ(sparkDecodeFrame(decoder.get(), bytes.data(), bytes.size(), &target), kSparkOk);
    EXPECT_EQ(pixels[0], pixels[100 * 50 - 1]);
    EXPECT_EQ(pixels[0] >> 24, 0xFFu);
}

// One 16 × 16 inter macroblock over the mid-grey reference of a new decoder: its top-left
// block's residual is one escaped DC event, so every pixel of it is 127 + (REC × 4 + 16) >> 5.
TEST_F(SparkDecoderTest, EscapesReadTheirLevelsByVersion)
{
    struct Case {
        const char* name;
        int32_t version;
        int32_t form; // 0: 8-bit (version 0), 1: 7-bit, 2: 11-bit
        int32_t level, quant;
        int32_t expected;
    };
    const Case cases[] = {
        {"version 0, +100", 0, 0, 100, 1, 127 + 25},
        {"version 0, -100", 0, 0, -100, 1, 127 - 25},
        {"version 1 narrow, +50", 1, 1, 50, 1, 127 + 13},
        {"version 1 narrow, -64", 1, 1, -64, 2, 127 + ((-(2 * 129 - 1) * 4 + 16) >> 5)},
        {"version 1 wide, +200", 1, 2, 200, 1, 127 + 50},
        {"version 1 wide, -200", 1, 2, -200, 1, 127 - 50},
        {"version 1 wide, +1023", 1, 2, 1023, 1, 255},
        {"version 1 wide, -1023", 1, 2, -1023, 1, 0},
    };
    for (const Case& c : cases) {
        Decoder decoder(sparkDecoderCreate(16, 16));
        ASSERT_NE(decoder, nullptr);
        HandStream s;
        s.header(c.version, 0, 16, 16, kSparkInter, c.quant).inter(0, 0, 32);
        s.code(sparkCodeTables()->tcoefCode[kTcoefEscape]);
        if (c.version == 1)
            s.bits(c.form == 2 ? 1 : 0, 1);
        const int32_t width = c.form == 0 ? 8 : c.form == 1 ? 7 : 11;
        s.bits(1, 1).bits(0, 6).bits(uint32_t(c.level) & ((1u << width) - 1), width);
        // A second macroblock row would need more; a 16 × 16 picture has one.
        const std::vector<uint8_t> bytes = s.bytes();
        ASSERT_EQ(sparkDecodeFrame(decoder.get(), bytes.data(), bytes.size(), nullptr), kSparkOk) << c.name;
        EXPECT_EQ(lumaAt(decoder.get(), 0, 0), c.expected) << c.name;
        EXPECT_EQ(lumaAt(decoder.get(), 7, 7), c.expected) << c.name;
        EXPECT_EQ(lumaAt(decoder.get(), 8, 0), 127) << c.name << ": the uncoded block is the reference";
    }
}

TEST_F(SparkDecoderTest, ARunPastTheLastPositionAbandonsTheBlock)
{
    // An intra macroblock whose top-left block's one event runs to position 64: that block
    // keeps the mid-grey of a new decoder, the others are their INTRADC.
    for (int32_t run : {62, 63}) {
        Decoder decoder(sparkDecoderCreate(16, 16));
        ASSERT_NE(decoder, nullptr);
        HandStream s;
        s.header(1, 0, 16, 16, kSparkIntra, 4).code(sparkCodeTables()->mcbpcICode[0]).code(sparkCodeTables()->cbpyCode[8]);
        s.bits(200, 8).code(sparkCodeTables()->tcoefCode[kTcoefEscape]).bits(0, 1).bits(1, 1).bits(uint32_t(run), 6).bits(5, 7);
        for (int32_t block = 1; block < 6; ++block)
            s.bits(60, 8);
        const std::vector<uint8_t> bytes = s.bytes();
        ASSERT_EQ(sparkDecodeFrame(decoder.get(), bytes.data(), bytes.size(), nullptr), kSparkOk) << run;
        if (run == 63) {
            EXPECT_EQ(lumaAt(decoder.get(), 0, 0), 127) << "abandoned";
            EXPECT_EQ(lumaAt(decoder.get(), 7, 7), 127) << "abandoned";
        } else {
            EXPECT_NE(lumaAt(decoder.get(), 0, 0), 127) << "position 63 is the block's last";
        }
        EXPECT_EQ(lumaAt(decoder.get(), 8, 0), 60);
    }
}

// Three macroblocks in a row over an intra picture of flat 8 × 8 blocks.
class VectorPicture {
public:
    // Four luma blocks, then U and V, of each macroblock.
    static constexpr int32_t kBlock[3][6] = {
        {40, 80, 60, 100, 90, 170}, {120, 160, 140, 180, 130, 60}, {200, 220, 30, 50, 30, 110}};

    static std::vector<uint8_t> intra()
    {
        HandStream s;
        s.header(1, 0, 48, 16, kSparkIntra, 4);
        for (const auto& mb : kBlock)
            s.flatIntra({mb[0], mb[1], mb[2], mb[3], mb[4], mb[5]}, false);
        return s.bytes();
    }
};

TEST_F(SparkDecoderTest, VectorsPredictFromTheLeftInTheTopRowAndWrap)
{
    Decoder decoder(sparkDecoderCreate(48, 16));
    ASSERT_NE(decoder, nullptr);
    const std::vector<uint8_t> intra = VectorPicture::intra();
    ASSERT_EQ(sparkDecodeFrame(decoder.get(), intra.data(), intra.size(), nullptr), kSparkOk);

    // Macroblock 0: 31 half pixels right. Macroblock 1: predictor 31 (its left one) plus 2
    // is 33, wrapped to −31: 15.5 pixels left, into macroblock 0's blocks.
    HandStream s;
    s.header(1, 0, 48, 16, kSparkInter, 4).inter(31, 0, 0).inter(2, 0, 0).notCoded();
    const std::vector<uint8_t> inter = s.bytes();
    ASSERT_EQ(sparkDecodeFrame(decoder.get(), inter.data(), inter.size(), nullptr), kSparkOk);
    const auto& b = VectorPicture::kBlock;
    EXPECT_EQ(lumaAt(decoder.get(), 16, 0), b[0][0]) << "x 0.5 within the first block";
    EXPECT_EQ(lumaAt(decoder.get(), 16 + 7, 0), (b[0][0] + b[0][1] + 1) >> 1) << "x 7.5 between blocks";
    EXPECT_EQ(lumaAt(decoder.get(), 16 + 8, 0), b[0][1]);
    // Macroblock 0 at +15.5: between the first macroblock's right block and the second's
    // left block.
    EXPECT_EQ(lumaAt(decoder.get(), 0, 0), (b[0][1] + b[1][0] + 1) >> 1);
    EXPECT_EQ(lumaAt(decoder.get(), 1, 0), b[1][0]);
    EXPECT_EQ(lumaAt(decoder.get(), 32, 0), b[2][0]) << "not coded: the reference";
    // libavcodec predicts the same pixels from the same flat blocks, chroma included.
    media::videotest::FlvDecoder reference;
    Planes theirs;
    ASSERT_TRUE(reference.decode(intra, theirs));
    ASSERT_TRUE(reference.decode(inter, theirs));
    EXPECT_TRUE(Planes::of(sparkDecoderGetPicture(decoder.get())) == theirs);

    // Predictor 31 plus 1 is 32, wrapped to −32: 16 pixels left, onto macroblock 0.
    HandStream t;
    t.header(1, 0, 48, 16, kSparkInter, 4).inter(31, 0, 0).inter(1, 0, 0).notCoded();
    const std::vector<uint8_t> edge = t.bytes();
    Decoder fresh(sparkDecoderCreate(48, 16));
    ASSERT_EQ(sparkDecodeFrame(fresh.get(), intra.data(), intra.size(), nullptr), kSparkOk);
    ASSERT_EQ(sparkDecodeFrame(fresh.get(), edge.data(), edge.size(), nullptr), kSparkOk);
    EXPECT_EQ(lumaAt(fresh.get(), 16, 0), b[0][0]);
    EXPECT_EQ(lumaAt(fresh.get(), 16 + 8, 8), b[0][3]);
}

TEST_F(SparkDecoderTest, VectorsOutsideThePictureReadReplicatedEdges)
{
    Decoder decoder(sparkDecoderCreate(48, 16));
    ASSERT_NE(decoder, nullptr);
    const std::vector<uint8_t> intra = VectorPicture::intra();
    ASSERT_EQ(sparkDecodeFrame(decoder.get(), intra.data(), intra.size(), nullptr), kSparkOk);
    // Macroblock 0 at (−16, −16) pixels reads the top-left corner's border; macroblock 2 at
    // (+15.5, +15.5) past the bottom-right corner (its predictor is macroblock 1's zero
    // vector).
    HandStream s;
    s.header(1, 0, 48, 16, kSparkInter, 4).inter(-32, -32, 0).inter(32, 32, 0).inter(31, 31, 0);
    const std::vector<uint8_t> inter = s.bytes();
    ASSERT_EQ(sparkDecodeFrame(decoder.get(), inter.data(), inter.size(), nullptr), kSparkOk);
    const auto& b = VectorPicture::kBlock;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(lumaAt(decoder.get(), x, y), b[0][0]) << x << "," << y;
    for (int32_t y = 1; y < 16; ++y)
        for (int32_t x = 33; x < 48; ++x)
            ASSERT_EQ(lumaAt(decoder.get(), x, y), b[2][3]) << x << "," << y;
    const YuvFrame& f = sparkDecoderGetPicture(decoder.get());
    EXPECT_EQ(f.u[0], 90);
    EXPECT_EQ(f.v[7 * f.uvStride + 7], 170);
    media::videotest::FlvDecoder reference;
    Planes theirs;
    ASSERT_TRUE(reference.decode(intra, theirs));
    ASSERT_TRUE(reference.decode(inter, theirs));
    EXPECT_TRUE(Planes::of(f) == theirs);
}

TEST_F(SparkDecoderTest, HalfPixelVectorsOfBothKindsPredictAsLibavcodecDoes)
{
    // Two rows of three macroblocks of flat blocks, then an inter picture of one-vector and
    // four-vector macroblocks at odd half-pixel vectors: every candidate of the median
    // (left, above, above-right, inside a four-vector macroblock) and both chroma roundings.
    constexpr int32_t w = 48, h = 32;
    Decoder decoder(sparkDecoderCreate(w, h));
    ASSERT_NE(decoder, nullptr);
    HandStream i;
    i.header(1, 0, w, h, kSparkIntra, 4);
    for (int32_t mb = 0; mb < 6; ++mb)
        i.flatIntra({20 + mb * 30, 200 - mb * 20, 90 + mb * 11, 150 - mb * 7, 60 + mb * 25, 190 - mb * 23}, false);
    const std::vector<uint8_t> intra = i.bytes();
    ASSERT_EQ(sparkDecodeFrame(decoder.get(), intra.data(), intra.size(), nullptr), kSparkOk);

    HandStream s;
    const SparkCodeTables& c = *sparkCodeTables();
    const auto four = [&](std::initializer_list<std::pair<int32_t, int32_t>> differences) {
        s.bits(0, 1).code(c.mcbpcPCode[8]).code(c.cbpyCode[15]);
        for (const auto& d : differences)
            s.code(c.mvdCode[d.first + 32]).code(c.mvdCode[d.second + 32]);
    };
    s.header(1, 0, w, h, kSparkInter, 4).inter(5, -3, 0).inter(-6, 7, 0);
    four({{3, 1}, {-2, 5}, {7, -7}, {1, 1}});
    four({{-3, 2}, {1, -5}, {2, 2}, {-1, 3}});
    s.inter(9, -11, 0);
    four({{5, 5}, {-7, 1}, {0, -3}, {3, 0}});
    const std::vector<uint8_t> inter = s.bytes();
    ASSERT_EQ(sparkDecodeFrame(decoder.get(), inter.data(), inter.size(), nullptr), kSparkOk);
    media::videotest::FlvDecoder reference;
    Planes theirs;
    ASSERT_TRUE(reference.decode(intra, theirs));
    ASSERT_TRUE(reference.decode(inter, theirs));
    const Planes ours = Planes::of(sparkDecoderGetPicture(decoder.get()));
    EXPECT_EQ(ours.y, theirs.y);
    EXPECT_EQ(ours.u, theirs.u);
    EXPECT_EQ(ours.v, theirs.v);
}

TEST_F(SparkDecoderTest, DisposablePicturesAreNeverAReference)
{
    Decoder decoder(sparkDecoderCreate(16, 16));
    ASSERT_NE(decoder, nullptr);
    HandStream i, d, p, p2, t3;
    i.header(1, 0, 16, 16, kSparkIntra, 4).flatIntra({60, 60, 60, 60, 60, 60}, false);
    d.header(1, 0, 16, 16, kSparkDisposable, 4).flatIntra({200, 200, 200, 200, 200, 200}, true);
    p.header(1, 0, 16, 16, kSparkInter, 4).notCoded();
    p2.header(1, 0, 16, 16, kSparkInter, 4).flatIntra({90, 90, 90, 90, 90, 90}, true);
    t3.header(1, 0, 16, 16, 3, 4);
    const struct {
        std::vector<uint8_t> bytes;
        int32_t luma;
    } steps[] = {{i.bytes(), 60}, {d.bytes(), 200}, {p.bytes(), 60}, {p2.bytes(), 90}, {p.bytes(), 90}};
    int32_t n = 0;
    for (const auto& step : steps) {
        ASSERT_EQ(sparkDecodeFrame(decoder.get(), step.bytes.data(), step.bytes.size(), nullptr), kSparkOk) << n;
        EXPECT_EQ(lumaAt(decoder.get(), 5, 5), step.luma) << "frame " << n;
        ++n;
    }
    // Type 3 walks nothing: the current buffer is published as it stands, then swapped.
    const uint8_t* before = sparkDecoderGetPicture(decoder.get()).y;
    const std::vector<uint8_t> typeThree = t3.bytes();
    ASSERT_EQ(sparkDecodeFrame(decoder.get(), typeThree.data(), typeThree.size(), nullptr), kSparkOk);
    EXPECT_NE(sparkDecoderGetPicture(decoder.get()).y, before);
}

TEST_F(SparkDecoderTest, ShortFramesFailAfterTheWalkAndPublishNothing)
{
    media::videotest::FlvEncoder encoder(176, 144, 15, 4);
    ASSERT_TRUE(encoder.ok());
    const std::vector<uint8_t> first = encoder.encode(media::videotest::movingPicture(176, 144, 0));
    const std::vector<uint8_t> second = encoder.encode(media::videotest::movingPicture(176, 144, 1));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    Decoder decoder(sparkDecoderCreate(176, 144));
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(sparkDecodeFrame(decoder.get(), first.data(), first.size(), nullptr), kSparkOk);
    const Planes good = Planes::of(sparkDecoderGetPicture(decoder.get()));
    for (size_t cut : {second.size() / 2, size_t(9)}) {
        EXPECT_EQ(sparkDecodeFrame(decoder.get(), second.data(), cut, nullptr), kSparkDataRanOut) << cut;
        EXPECT_TRUE(Planes::of(sparkDecoderGetPicture(decoder.get())) == good) << cut;
    }
    EXPECT_EQ(sparkDecodeFrame(decoder.get(), first.data(), first.size() / 3, nullptr), kSparkDataRanOut);
    // The reference is still the first picture: the whole second frame decodes from it.
    ASSERT_EQ(sparkDecodeFrame(decoder.get(), second.data(), second.size(), nullptr), kSparkOk);
}

TEST_F(SparkDecoderTest, OptionsAndMissingState)
{
    Decoder decoder(sparkDecoderCreate(16, 16));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(sparkDecoderSetOption(decoder.get(), {kSparkOptionDeblocking, 2}), kSparkOk);
    EXPECT_EQ(sparkDecoderSetOption(decoder.get(), {7, 1}), kSparkBadOption);
    EXPECT_EQ(sparkDecoderSetOption(nullptr, {8, 1}), kSparkNoState);
    EXPECT_EQ(sparkDecodeFrame(nullptr, nullptr, 0, nullptr), kSparkNoState);
    EXPECT_EQ(sparkDecoderGetFrameInfo(nullptr, nullptr, 0, nullptr, nullptr, nullptr), kSparkNoState);
    EXPECT_EQ(sparkDecodeFrame(decoder.get(), nullptr, 0, nullptr), kSparkBadHeader);
    EXPECT_EQ(sparkDecoderCreate(0, 16), nullptr);
    EXPECT_EQ(sparkDecoderCreate(16, kSparkMaxSide + 1), nullptr);
}

TEST_F(SparkDecoderTest, StreamsOfLibavcodecsEncoderDecodeAsLibavcodecDoes)
{
    for (auto [w, h] : {std::pair{176, 144}, std::pair{320, 240}}) {
        media::videotest::FlvEncoder encoder(w, h, 12, 3);
        media::videotest::FlvDecoder reference;
        ASSERT_TRUE(encoder.ok());
        ASSERT_TRUE(reference.ok());
        Decoder decoder(sparkDecoderCreate(w, h));
        ASSERT_NE(decoder, nullptr);
        double worst = 99;
        for (int32_t frame = 0; frame < 30; ++frame) {
            const std::vector<uint8_t> bytes = encoder.encode(media::videotest::movingPicture(w, h, frame));
            ASSERT_FALSE(bytes.empty()) << frame;
            ASSERT_EQ(sparkDecodeFrame(decoder.get(), bytes.data(), bytes.size(), nullptr), kSparkOk)
                << w << "x" << h << " frame " << frame;
            Planes theirs;
            ASSERT_TRUE(reference.decode(bytes, theirs)) << frame;
            worst = std::min(worst, media::videotest::psnr(Planes::of(sparkDecoderGetPicture(decoder.get())), theirs));
        }
        EXPECT_GE(worst, 40.0) << w << "x" << h;
    }
}

} // namespace
