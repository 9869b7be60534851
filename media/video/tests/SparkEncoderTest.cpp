// The Spark encoder: headers (size codes, picture types, quantisers, temporal
// references), the macroblock layer on scenes that pin one rule each (flat blocks, static
// scenes and their intra refreshes, escapes), its refusals and skips, the score, and whole
// streams decoded by our decoder (exactly the encoder's reconstruction) and by libavcodec's.
#include "media/video/SparkEncoder.h"

#include "media/video/SparkCore_p.h"
#include "testsupport/VideoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace media;
using namespace media::detail;
using media::videotest::Planes;

class SparkEncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SorensonTables::acquireEncoder());
        ASSERT_TRUE(acquireSparkCodeTables());
    }
    void TearDown() override
    {
        releaseSparkCodeTables();
        SorensonTables::releaseEncoder();
    }
};

struct EncoderDeleter {
    void operator()(SparkEncoder* e) const { sparkEncoderDestroy(e); }
};
using Encoder = std::unique_ptr<SparkEncoder, EncoderDeleter>;
struct DecoderDeleter {
    void operator()(SparkDecoder* d) const { sparkDecoderDestroy(d); }
};
using Decoder = std::unique_ptr<SparkDecoder, DecoderDeleter>;

// A 32-bit source frame that owns its pixels.
struct Source {
    std::vector<uint8_t> pixels;
    VideoFrameTarget desc;
    Source(int32_t w, int32_t h) : pixels(size_t(w) * h * 4, 0)
    {
        desc = {kVideoFrameArgb32, w, h, 0, w * 4, pixels.data()};
    }
    void fill(int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b)
    {
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x) {
                uint8_t* p = &pixels[(size_t(y) * desc.width + x) * 4];
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
    }
};

struct Coded {
    int32_t result = -1;
    std::vector<uint8_t> bytes;
    int32_t score = -1;
    int32_t type = -1;
};

Coded encode(SparkEncoder* e, const VideoFrameTarget& source, bool key, int32_t bytesPerFrame, int32_t quality,
             float rate = 15, size_t capacity = 1 << 20)
{
    Coded c;
    c.bytes.assign(capacity, 0xAA);
    int32_t length = int32_t(capacity);
    c.result = sparkEncodeFrame(e, source, key, bytesPerFrame, quality, rate, c.bytes.data(), &length, &c.score, &c.type);
    c.bytes.resize(size_t(std::max(length, 0)));
    return c;
}

SparkPictureHeader headerOf(const std::vector<uint8_t>& bytes)
{
    SparkBitReader reader(bytes.data(), bytes.size());
    SparkPictureHeader header;
    EXPECT_EQ(readSparkPictureHeader(reader, header), 0);
    return header;
}

uint32_t sizeCodeOf(const std::vector<uint8_t>& bytes)
{
    SparkBitReader reader(bytes.data(), bytes.size());
    reader.skip(30);
    return reader.read(3);
}

Encoder adapterEncoder(int32_t w, int32_t h, bool zeroMotion = true, int32_t dropFrames = 0)
{
    Encoder e(sparkEncoderCreate(w, h));
    SparkEncoderParams params;
    params.disposableRun = 1;
    params.zeroMotion = zeroMotion ? 1 : 0;
    params.dropFrames = dropFrames;
    EXPECT_EQ(sparkEncoderSetParams(e.get(), &params), kSparkOk);
    return e;
}

TEST_F(SparkEncoderTest, HeadersCarrySizeCodesTypesAndQuantisers)
{
    struct SizeCase {
        int32_t width, height;
        uint32_t code;
    };
    for (const SizeCase& c : {SizeCase{320, 240, 5}, SizeCase{100, 100, 0}, SizeCase{400, 300, 1}, SizeCase{176, 144, 3}}) {
        Encoder e(sparkEncoderCreate(c.width, c.height));
        ASSERT_NE(e, nullptr);
        Source s(c.width, c.height);
        const Coded coded = encode(e.get(), s.desc, true, 0, 50);
        ASSERT_EQ(coded.result, kSparkOk);
        EXPECT_EQ(sizeCodeOf(coded.bytes), c.code) << c.width << "x" << c.height;
        const SparkPictureHeader h = headerOf(coded.bytes);
        EXPECT_EQ(h.version, 1);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
    }

    // With a run of one disposable picture: I P D P D, temporal references counting up.
    Encoder e = adapterEncoder(64, 48);
    Source s(64, 48);
    const int32_t expected[] = {kSparkIntra, kSparkInter, kSparkDisposable, kSparkInter, kSparkDisposable};
    for (int32_t i = 0; i < 5; ++i) {
        const Coded coded = encode(e.get(), s.desc, i == 0, 0, 50);
        ASSERT_EQ(coded.result, kSparkOk);
        EXPECT_EQ(coded.type, expected[i]) << "frame " << i;
        EXPECT_EQ(headerOf(coded.bytes).type, expected[i]) << "frame " << i;
        EXPECT_EQ(headerOf(coded.bytes).temporalReference, i);
    }

    // Under a budget the first key frame starts at quantiser 5.
    Encoder budget(sparkEncoderCreate(32, 32));
    Source b(32, 32);
    EXPECT_EQ(headerOf(encode(budget.get(), b.desc, true, 500, 0).bytes).quantiser, 5);

    // Quality mode: 100 is quantiser 1, 0 is 31.
    for (auto [quality, quant] : {std::pair{100, 1}, std::pair{0, 31}, std::pair{50, 16}}) {
        Encoder q(sparkEncoderCreate(32, 32));
        Source t(32, 32);
        EXPECT_EQ(headerOf(encode(q.get(), t.desc, true, 0, quality).bytes).quantiser, quant) << quality;
    }
}

// Reads the macroblock layer of a picture of this module's codes: per macroblock whether it
// was sent as COD 1, its MCBPC and CBPY, and each intra block's INTRADC. Coefficient events
// are walked and their escapes recorded.
struct Walk {
    struct Escape {
        bool wide;
        int32_t last, run, level;
    };
    std::vector<int32_t> mcbpc; // −1 for COD 1
    std::vector<int32_t> intraDc;
    std::vector<Escape> escapes;
    std::vector<TcoefEvent> tableEvents;
};

Walk walkPicture(const std::vector<uint8_t>& bytes, int32_t mbCount)
{
    const SparkCodeTables& codes = *sparkCodeTables();
    SparkBitReader r(bytes.data(), bytes.size());
    SparkPictureHeader h;
    EXPECT_EQ(readSparkPictureHeader(r, h), 0);
    Walk walk;
    for (int32_t mb = 0; mb < mbCount; ++mb) {
        int32_t type = 3, cbp = 0;
        if (h.type == kSparkIntra) {
            const int32_t mcbpc = r.decode(codes.mcbpcI);
            walk.mcbpc.push_back(mcbpc);
            type = 3 + (mcbpc >> 2);
            cbp = mcbpc & 3;
        } else {
            if (r.read(1)) {
                walk.mcbpc.push_back(-1);
                continue;
            }
            const int32_t mcbpc = r.decode(codes.mcbpcP);
            walk.mcbpc.push_back(mcbpc);
            type = mcbpc >> 2;
            cbp = mcbpc & 3;
        }
        int32_t cbpy = r.decode(codes.cbpy);
        if (type < 3)
            cbpy ^= 15;
        cbp |= cbpy << 2;
        if (type == 1 || type == 4)
            r.skip(2);
        if (type < 3)
            for (int32_t v = 0; v < (type == 2 ? 8 : 2); ++v)
                r.decode(codes.mvd);
        for (int32_t block = 0; block < 6; ++block) {
            if (type >= 3)
                walk.intraDc.push_back(int32_t(r.read(8)));
            if (!(cbp & (32 >> block)))
                continue;
            for (;;) {
                const int32_t index = r.decode(codes.tcoef);
                if (index == kNoCode) {
                    ADD_FAILURE() << "a code that matches nothing";
                    return walk;
                }
                int32_t last;
                if (index == kTcoefEscape) {
                    Walk::Escape e;
                    e.wide = r.read(1) != 0;
                    e.last = int32_t(r.read(1));
                    e.run = int32_t(r.read(6));
                    e.level = r.readSigned(e.wide ? 11 : 7);
                    walk.escapes.push_back(e);
                    last = e.last;
                } else {
                    walk.tableEvents.push_back(codes.events[index]);
                    r.skip(1);
                    last = codes.events[index].last;
                }
                if (last)
                    break;
            }
        }
    }
    EXPECT_FALSE(r.overrun());
    return walk;
}

TEST_F(SparkEncoderTest, FlatMidGreyBlocksGoOutAsIntraDc255)
{
    Encoder e(sparkEncoderCreate(32, 16));
    Source s(32, 16);
    s.fill(0, 0, 32, 16, 131, 131, 131); // luma, U and V all 128
    const Coded coded = encode(e.get(), s.desc, true, 0, 80);
    ASSERT_EQ(coded.result, kSparkOk);
    const Walk walk = walkPicture(coded.bytes, 2);
    EXPECT_EQ(walk.mcbpc, (std::vector<int32_t>{0, 0})) << "intra, no chroma coefficients";
    EXPECT_EQ(walk.intraDc, std::vector<int32_t>(12, 255));
    Decoder d(sparkDecoderCreate(32, 16));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(sparkDecodeFrame(d.get(), coded.bytes.data(), coded.bytes.size(), nullptr), kSparkOk);
    const Planes decoded = Planes::of(sparkDecoderGetPicture(d.get()));
    EXPECT_EQ(decoded.y, std::vector<uint8_t>(32 * 16, 128));
    EXPECT_EQ(decoded.u, std::vector<uint8_t>(16 * 8, 128));
}

TEST_F(SparkEncoderTest, StaticSceneIsNotCodedButForARefreshOfEachMacroblockEvery132Frames)
{
    constexpr int32_t w = 160, h = 128, mbs = 10 * 8;
    Encoder e = adapterEncoder(w, h);
    SparkEncoderParams params;
    sparkEncoderGetParams(e.get(), &params);
    params.disposableRun = 0;
    ASSERT_EQ(sparkEncoderSetParams(e.get(), &params), kSparkOk);
    // Flat macroblocks of different colours: intra coding rebuilds them exactly.
    Source s(w, h);
    for (int32_t mb = 0; mb < mbs; ++mb)
        s.fill((mb % 10) * 16, (mb / 10) * 16, 16, 16, uint8_t(30 + mb * 2), uint8_t(200 - mb), uint8_t(90 + mb % 7 * 20));
    ASSERT_EQ(encode(e.get(), s.desc, true, 0, 50).result, kSparkOk);
    // Each macroblock once in the first 132 inter frames, and again 132 frames later.
    std::vector<int32_t> refreshes(mbs, 0), first(mbs, 0);
    for (int32_t frame = 1; frame <= 264; ++frame) {
        const Coded coded = encode(e.get(), s.desc, false, 0, 50);
        ASSERT_EQ(coded.result, kSparkOk);
        const Walk walk = walkPicture(coded.bytes, mbs);
        ASSERT_EQ(walk.mcbpc.size(), size_t(mbs));
        for (int32_t mb = 0; mb < mbs; ++mb) {
            if (walk.mcbpc[size_t(mb)] == -1)
                continue;
            EXPECT_EQ(walk.mcbpc[size_t(mb)], 12) << "frame " << frame << " mb " << mb << ": an intra refresh";
            if (refreshes[size_t(mb)]++ == 0) {
                EXPECT_LE(frame, 132) << "mb " << mb;
                first[size_t(mb)] = frame;
            } else {
                EXPECT_EQ(frame, first[size_t(mb)] + 132) << "mb " << mb;
            }
        }
        if (frame == 1) {
            EXPECT_EQ(coded.score, 100) << "nothing moved";
        }
    }
    EXPECT_EQ(refreshes, std::vector<int32_t>(mbs, 2));
}

TEST_F(SparkEncoderTest, MotionSearchFollowsAShiftedPicture)
{
    // A texture moved 2 pixels right and 1 down between two frames: with the search the
    // inter frame takes vectors and codes little; without it, much more.
    constexpr int32_t w = 64, h = 64;
    const auto texture = [](Source& s, int32_t dx, int32_t dy) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t u = x - dx, v = y - dy;
                const uint8_t value = uint8_t(60 + ((u * 7 + v * 13) % 23) * 6 + ((u / 4 + v / 4) % 2) * 40);
                s.fill(x, y, 1, 1, value, value, value);
            }
    };
    Source still(w, h), moved(w, h);
    texture(still, 0, 0);
    texture(moved, 2, 1);
    size_t sizes[2];
    for (int32_t zeroMotion = 0; zeroMotion < 2; ++zeroMotion) {
        Encoder e(sparkEncoderCreate(w, h));
        SparkEncoderParams params;
        params.zeroMotion = zeroMotion;
        ASSERT_EQ(sparkEncoderSetParams(e.get(), &params), kSparkOk);
        ASSERT_EQ(encode(e.get(), still.desc, true, 0, 70).result, kSparkOk);
        const Coded inter = encode(e.get(), moved.desc, false, 0, 70);
        ASSERT_EQ(inter.result, kSparkOk);
        sizes[zeroMotion] = inter.bytes.size();
    }
    EXPECT_LT(sizes[0] * 2, sizes[1]) << "with the search " << sizes[0] << " bytes, without " << sizes[1];
}

TEST_F(SparkEncoderTest, EscapesTakeTheNarrowFormInsideSevenBitsAndTheWideOneOutside)
{
    constexpr int32_t w = 64, h = 64;
    Encoder e(sparkEncoderCreate(w, h));
    Source s(w, h);
    // Hard stripes and checks at quantiser 1: levels far past the table.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool on = ((x / (1 + y / 16)) + (y / 3)) % 2 == 0;
            s.fill(x, y, 1, 1, on ? 250 : 10, on ? 240 : 20, uint8_t((x * 4) & 255));
        }
    const Coded coded = encode(e.get(), s.desc, true, 0, 100);
    ASSERT_EQ(coded.result, kSparkOk);
    const Walk walk = walkPicture(coded.bytes, 16);
    int32_t wide = 0, narrow = 0;
    for (const Walk::Escape& escape : walk.escapes) {
        EXPECT_EQ(escape.wide, escape.level < -64 || escape.level > 63) << "level " << escape.level;
        EXPECT_NE(escape.level, 0);
        const int32_t magnitude = std::abs(escape.level);
        const bool inTable = escape.last ? magnitude <= 3 && escape.run <= 40 : magnitude <= 12 && escape.run <= 26;
        if (inTable) {
            EXPECT_EQ(sparkCodeTables()->eventIndex[escape.last][escape.run][magnitude], -1)
                << "an event with a code is never escaped";
        }
        (escape.wide ? wide : narrow)++;
    }
    EXPECT_GT(wide, 0);
    EXPECT_GT(narrow, 0);
    EXPECT_FALSE(walk.tableEvents.empty());
}

TEST_F(SparkEncoderTest, RefusalsSmallBuffersAndSkippedFrames)
{
    Encoder e(sparkEncoderCreate(64, 48));
    ASSERT_NE(e, nullptr);
    Source s(64, 48);
    s.desc.format = 4;
    Coded refused = encode(e.get(), s.desc, true, 0, 50, 15, 64);
    EXPECT_EQ(refused.result, kSparkBadSourceFormat);
    refused.bytes.resize(64);
    EXPECT_EQ(refused.bytes, std::vector<uint8_t>(64, 0xAA)) << "nothing written";
    s.desc.format = kVideoFrameArgb32;

    for (int32_t y = 0; y < 48; ++y)
        s.fill(0, y, 64, 1, uint8_t(y * 5), uint8_t(255 - y * 5), uint8_t(y * 3));
    EXPECT_EQ(encode(e.get(), s.desc, true, 0, 100, 15, 20).result, kSparkOutputFull);

    SparkEncoderParams params;
    params.recordSize = 24;
    EXPECT_EQ(sparkEncoderSetParams(e.get(), &params), kSparkBadOption);
    EXPECT_EQ(sparkEncoderGetParams(e.get(), &params), kSparkBadOption);
    EXPECT_EQ(sparkEncoderSetParams(nullptr, &params), kSparkNoState);
    params = SparkEncoderParams{};
    ASSERT_EQ(sparkEncoderGetParams(e.get(), &params), kSparkOk);
    EXPECT_EQ(params.intraQpFromHalf, 1);
    EXPECT_EQ(params.disposableRun, 0);

    // With frame skip, a key frame far over a tiny budget leaves the balance so low that
    // the next frame is skipped, the temporal reference unchanged.
    Encoder skipping = adapterEncoder(64, 48, true, 1);
    const Coded first = encode(skipping.get(), s.desc, true, 20, 0);
    ASSERT_EQ(first.result, kSparkOk);
    ASSERT_GT(first.bytes.size(), 60u);
    const Coded skipped = encode(skipping.get(), s.desc, false, 20, 0);
    EXPECT_EQ(skipped.result, kSparkOk);
    EXPECT_TRUE(skipped.bytes.empty());
    Coded next;
    for (int32_t i = 0; i < 20 && (next = encode(skipping.get(), s.desc, false, 20, 0)).bytes.empty(); ++i) {
    }
    ASSERT_FALSE(next.bytes.empty());
    EXPECT_EQ(headerOf(next.bytes).temporalReference, 1) << "skips do not count";
    EXPECT_EQ(next.type, kSparkInter);
}

TEST_F(SparkEncoderTest, ScoreFollowsTheLargestChangeAndTheFrameRate)
{
    Encoder e(sparkEncoderCreate(32, 32));
    Source s(32, 32);
    s.fill(0, 0, 32, 32, 131, 131, 131);
    // The first frame has nothing to be measured against: s = 0.
    EXPECT_EQ(encode(e.get(), s.desc, true, 0, 50, 15).score, int32_t(std::lround(3000 * 0.14 / 15)));
    EXPECT_EQ(encode(e.get(), s.desc, false, 0, 50, 5).score, 100);

    // One macroblock brighter: M = 256 × the change of its luma.
    s.fill(16, 16, 16, 16, 200, 200, 200);
    const RgbYuvTables& t = *rgbYuvTables();
    const int32_t luma = ((t.yR[200] + t.yG[200] + t.yB[200]) >> 8) + 16;
    const double m = 256.0 * (luma - 128);
    for (float rate : {5.0f, 30.0f}) {
        Encoder f(sparkEncoderCreate(32, 32));
        Source flat(32, 32);
        flat.fill(0, 0, 32, 32, 131, 131, 131);
        encode(f.get(), flat.desc, true, 0, 50);
        const double inter = 100.0 * (1 - m / 56064.0);
        EXPECT_EQ(encode(f.get(), s.desc, false, 0, 50, rate).score,
                  int32_t(std::lround(inter + (3000 - 30 * inter) * 0.14 / std::max(rate, 10.0f))))
            << rate;
        const double intra = 100.0 * (1 - m / 65280.0);
        encode(f.get(), flat.desc, true, 0, 50);
        EXPECT_EQ(encode(f.get(), s.desc, true, 0, 50, rate).score,
                  int32_t(std::lround(intra + (3000 - 30 * intra) * 0.14 / std::max(rate, 10.0f))))
            << rate;
    }
}

struct StreamCase {
    const char* name;
    int32_t w, h;
    int32_t bytesPerFrame, quality;
    bool adapter; // the adapter's parameters (disposable run 1, zero motion), else the defaults
    int32_t dropFrames;
    bool flip;
};

TEST_F(SparkEncoderTest, StreamsDecodeToTheReconstructionAndAsLibavcodecDecodesThem)
{
    const StreamCase cases[] = {
        {"quality, with motion search", 176, 144, 0, 60, false, 0, false},
        {"quality, the adapter's parameters", 176, 144, 0, 40, true, 0, true},
        {"16,384 bytes a second at 15 fps", 176, 144, 16384 / 15, 0, true, 0, true},
        {"16,384 bytes a second at 15 fps, dropping frames", 176, 144, 16384 / 15, 0, true, 1, false},
        {"16,384 bytes a second with motion search", 176, 144, 16384 / 15, 0, false, 0, false},
        {"an odd size, padded", 99, 75, 0, 70, false, 0, true},
    };
    std::unique_ptr<YuvRgbConverter, void (*)(YuvRgbConverter*)> converter(yuvConverterCreate(0, false),
                                                                           yuvConverterDestroy);
    for (const StreamCase& c : cases) {
        const int32_t w = c.w, h = c.h;
        Encoder e = c.adapter ? adapterEncoder(w, h, true, c.dropFrames) : Encoder(sparkEncoderCreate(w, h));
        ASSERT_NE(e, nullptr);
        Decoder ours(sparkDecoderCreate(w, h));
        media::videotest::FlvDecoder theirs;
        ASSERT_TRUE(theirs.ok());
        double worstTheirs = 99, worstSource = 99;
        int32_t coded = 0;
        size_t total = 0;
        for (int32_t frame = 0; frame < 60; ++frame) {
            const Planes picture = media::videotest::movingPicture(w, h, frame);
            std::vector<uint8_t> bgra = media::videotest::toBgra(picture, converter.get());
            if (c.flip)
                for (int32_t y = 0; y < h / 2; ++y)
                    std::swap_ranges(bgra.begin() + std::ptrdiff_t(y) * w * 4, bgra.begin() + std::ptrdiff_t(y + 1) * w * 4,
                                     bgra.begin() + std::ptrdiff_t(h - 1 - y) * w * 4);
            const VideoFrameTarget source{kVideoFrameArgb32, w, h, c.flip ? 1 : 0, w * 4, bgra.data()};
            const Coded out = encode(e.get(), source, frame % 15 == 0, c.bytesPerFrame, c.quality);
            ASSERT_EQ(out.result, kSparkOk) << c.name << " frame " << frame;
            if (out.bytes.empty())
                continue;
            ++coded;
            total += out.bytes.size();
            ASSERT_EQ(sparkDecodeFrame(ours.get(), out.bytes.data(), out.bytes.size(), nullptr), kSparkOk)
                << c.name << " frame " << frame;
            const Planes decoded = Planes::of(sparkDecoderGetPicture(ours.get()));
            ASSERT_TRUE(decoded == Planes::of(sparkEncoderGetPicture(e.get())))
                << c.name << " frame " << frame << ": the decoder left the encoder's reconstruction";
            Planes reference;
            ASSERT_TRUE(theirs.decode(out.bytes, reference)) << c.name << " frame " << frame;
            worstTheirs = std::min(worstTheirs, media::videotest::psnr(decoded, reference));
            worstSource = std::min(worstSource, media::videotest::psnr(decoded, picture));
        }
        EXPECT_GE(worstTheirs, 40.0) << c.name;
        EXPECT_GE(worstSource, 20.0) << c.name << ": the picture is the source's, the right way up";
        EXPECT_GT(coded, 30) << c.name;
        if (c.bytesPerFrame) {
            EXPECT_LT(double(total) / coded, 3.0 * c.bytesPerFrame) << c.name << ": near its budget";
        }
    }
}

} // namespace
