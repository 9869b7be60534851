#include "CanvasFixture.h"

#include "render/software/PixelFormats.h"
#include "render/software/RColor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace render;
using render::testing::bindRaster;
using render::testing::MemoryCanvas;

TEST(PainterTables, LookupTablesHoldTheirListedValues)
{
    const LookupTables& t = lookupTables();
    for (int i = 1; i < 32; ++i) {
        int expected = (i == 12 || i == 28) ? 8 * i - 1 : 8 * i + 7;
        EXPECT_EQ(expand5To8[size_t(i)], expected) << i;
    }
    EXPECT_EQ(expand5To8[0], 0);
    EXPECT_EQ(expand5To8[12], 95);
    EXPECT_EQ(expand5To8[28], 223);

    EXPECT_EQ(t.alphaReciprocal[0], 0u);
    EXPECT_EQ(t.alphaReciprocal[1], 65280u);
    EXPECT_EQ(t.alphaReciprocal[255], 256u);
    EXPECT_EQ(t.edgeStepReciprocal[0], 0u);
    EXPECT_EQ(t.edgeStepReciprocal[1], 1u << 24);
    EXPECT_EQ(t.edgeStepReciprocal[512], 1u << 15);

    for (int f = 0; f < 64; ++f) {
        const auto& w = t.bilinearWeights[size_t(f)];
        EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 8) << "fraction " << f;
    }
    EXPECT_EQ(t.bilinearWeights[0][0], 8) << "no fraction weighs the top-left pixel alone";

    const std::pair<int, int> slots[] = {{1, 1}, {4, 4}, {32, 15}, {0, 1}};
    for (auto [processors, expected] : slots)
        EXPECT_EQ(workerSlotCountFor(processors), expected) << processors;
    EXPECT_GE(t.workerSlotCount, 1);
    EXPECT_TRUE(t.vectorUnit);

    const uint8_t expectedBits[] = {1, 2, 4, 8, 16, 16, 24, 32, 32, 32, 32};
    for (size_t f = 0; f < bitsPerPixel.size(); ++f)
        EXPECT_EQ(bitsPerPixel[f], expectedBits[f]) << f;
}

TEST(PainterTables, PairEntriesDitherTwoNeighbouringColumns)
{
    const LookupTables& t = lookupTables();
    for (int row = 0; row < 4; ++row) {
        for (int k = 0; k < 4; ++k) {
            uint32_t entry = t.ditherPairs555[size_t(row)][size_t(k)];
            uint32_t first = ditherMatrix[row][k];
            uint32_t second = ditherMatrix[row][(k + 1) & 3];
            EXPECT_EQ(entry, first | first << 8 | second << 16 | second << 24) << row << "," << k;
        }
        // Entry 3 wraps: it dithers columns 3 and 0.
        EXPECT_EQ(t.ditherPairs555[size_t(row)][3] >> 24, ditherMatrix[row][0]);
        EXPECT_EQ(t.dither565[size_t(row)][1][1], ditherMatrix[row][1] >> 1);
    }
}

TEST(PainterTables, OnlyThePaintableFormatsHavePainters)
{
    const PainterTables& p = painterTables();
    for (int f = 0; f < kPaintableFormatCount; ++f) {
        bool paintable = f == kFormat555 || f == kFormat24 || f == kFormat32 || f == kFormat32Alpha;
        EXPECT_EQ(p.writeSpan[size_t(f)] != nullptr, paintable) << f;
        EXPECT_EQ(p.solidSpan[size_t(f)] != nullptr, paintable) << f;
        EXPECT_EQ(p.readSpan[size_t(f)] != nullptr, paintable) << f;
    }
}

// Pixels whose channels survive every format: 5-bit expansions, alpha 255.
std::vector<RPixel> representablePixels()
{
    std::vector<RPixel> pixels;
    for (int i = 0; i < 11; ++i)
        pixels.push_back(RPixel{expand5To8[size_t(i * 3 % 32)], expand5To8[size_t(i * 7 % 32)],
                                expand5To8[size_t(i * 5 % 32)], 255});
    return pixels;
}

TEST(SpanPainters, WriteThenReadRoundTripsInEveryPaintableFormat)
{
    for (int32_t format : {kFormat555, kFormat24, kFormat32, kFormat32Alpha}) {
        std::vector<RPixel> pixels = representablePixels();
        MemoryCanvas canvas(16, 3, format);
        RRaster raster = bindRaster(canvas, 1);
        raster.m_writeSpan(&raster, 2, 2 + int32_t(pixels.size()), pixels.data(), false);
        std::vector<RPixel> back(pixels.size());
        raster.m_readSpan(&raster, 2, 2 + int32_t(pixels.size()), back.data());
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(back[i], pixels[i]) << "format " << format << " pixel " << i;
    }
}

TEST(SpanPainters, ThirtyTwoBitAlphaFollowsFormatAndGroups)
{
    struct Case {
        int32_t format;
        bool hasGroups;
        uint16_t alpha;
    };
    const Case cases[] = {{kFormat32, true, 255}, {kFormat32, false, 64}, {kFormat32Alpha, true, 64}};
    for (const Case& c : cases) {
        MemoryCanvas canvas(4, 1, c.format);
        RRaster raster = bindRaster(canvas);
        raster.m_hasGroups = c.hasGroups;
        *reinterpret_cast<uint32_t*>(canvas.memory()) = 0x40302010;
        RPixel p;
        raster.m_readSpan(&raster, 0, 1, &p);
        EXPECT_EQ(p, (RPixel{0x10, 0x20, 0x30, c.alpha})) << c.format << " groups " << c.hasGroups;
    }
}

TEST(SpanPainters, ThirtyTwoBitWriterClampsLanesAndForcesOpacity)
{
    MemoryCanvas canvas(4, 1, kFormat32Alpha);
    RRaster raster = bindRaster(canvas);
    const RPixel pixels[3] = {{300, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}};
    raster.m_writeSpan(&raster, 0, 3, pixels, false);
    const auto* out = reinterpret_cast<const uint32_t*>(canvas.memory());
    EXPECT_EQ(out[0], 0x030201ffu) << "an out-of-range lane stays in its channel";
    EXPECT_EQ(out[1], 0x07060504u);
    raster.m_writeSpan(&raster, 1, 2, pixels + 1, true);
    EXPECT_EQ(out[1], 0xff060504u) << "force-opaque on a one-pixel span";
}

uint16_t top5(uint32_t b, uint32_t g, uint32_t r)
{
    return uint16_t((std::min(r, 255u) >> 3) << 10 | (std::min(g, 255u) >> 3) << 5 | std::min(b, 255u) >> 3);
}

TEST(SpanPainters, FiveFiveFiveWriterDithersInPairs)
{
    MemoryCanvas canvas(8, 1, kFormat555);
    RRaster raster = bindRaster(canvas);
    const RPixel grey[3] = {{100, 100, 100, 255}, {100, 100, 100, 255}, {100, 100, 100, 255}};
    const auto* out = reinterpret_cast<const uint16_t*>(canvas.memory());

    raster.m_writeSpan(&raster, 0, 1, grey, false);
    EXPECT_EQ(out[0], top5(100, 100, 100)) << "without dither the top five bits are kept";
    const RPixel odd{0x87, 0xff, 0x08, 255};
    raster.m_writeSpan(&raster, 0, 1, &odd, false);
    EXPECT_EQ(out[0], (1 << 10) | (31 << 5) | 16);

    raster.m_dither = true;
    const uint8_t* d = ditherMatrix[0];
    raster.m_writeSpan(&raster, 0, 3, grey, false);
    // Odd span of 3: the lone first pixel takes pair entry 3 (blue and red d[3], green
    // d[0]); the remaining pair takes columns (2 + i) & 3.
    EXPECT_EQ(out[0], top5(100 + d[3], 100 + d[0], 100 + d[3]));
    EXPECT_EQ(out[1], top5(100 + d[2], 100 + d[2], 100 + d[2]));
    EXPECT_EQ(out[2], top5(100 + d[3], 100 + d[3], 100 + d[3]));

    selectRow(&raster, 0);
    const RPixel white[2] = {{255, 255, 255, 255}, {255, 255, 255, 255}};
    raster.m_writeSpan(&raster, 4, 6, white, false);
    EXPECT_EQ(out[4], 0x7fff) << "dither saturates at 255";
    EXPECT_EQ(out[5], 0x7fff);
}

TEST(SpanPainters, SolidFillersPaintTheColourRecord)
{
    RPixel colour{0x10, 0x20, 0x30, 0x80};
    for (int32_t format : {kFormat24, kFormat32, kFormat32Alpha}) {
        MemoryCanvas canvas(8, 1, format);
        RRaster raster = bindRaster(canvas);
        RColor solid(&raster, true);
        solid.setKind(RColor::kSolid);
        *static_cast<uint32_t*>(solid.m_kindRecord) = packArgbPixel(colour);
        painterTables().solidSpan[size_t(format)](&solid, 1, 6, format == kFormat32);
        std::vector<RPixel> back(8);
        raster.m_readSpan(&raster, 0, 8, back.data());
        for (int32_t x = 0; x < 8; ++x) {
            RPixel expected = (x >= 1 && x < 6) ? RPixel{0x10, 0x20, 0x30, uint16_t(format == kFormat32Alpha ? 0x80 : 255)}
                                                : RPixel{0xee, 0xee, 0xee, uint16_t(format == kFormat24 ? 255 : 0xee)};
            EXPECT_EQ(back[size_t(x)], expected) << "format " << format << " x " << x;
        }
    }

    MemoryCanvas canvas(8, 4, kFormat555);
    RRaster raster = bindRaster(canvas, 2);
    raster.m_xOrigin = 1;
    RColor solid(&raster, true);
    solid.setKind(RColor::kSolid);
    auto* pattern = static_cast<uint16_t*>(solid.m_kindRecord);
    buildSolidPattern555(RPixel{100, 150, 200, 255}, pattern);
    EXPECT_EQ(pattern[2 * 4 + 1], top5(100 + ditherMatrix[2][1], 150 + ditherMatrix[2][1], 200 + ditherMatrix[2][1]));
    painterTables().solidSpan[kFormat555](&solid, 0, 6, false);
    const auto* out = reinterpret_cast<const uint16_t*>(canvas.storedRow(2));
    for (int32_t x = 0; x < 6; ++x)
        EXPECT_EQ(out[x + 1], pattern[8 + ((x + 1) & 3)]) << "column (x + origin) & 3, x " << x;
}

TEST(SpanPainters, FixedReadersAndArgbConversions)
{
    RPixel out[2];
    painterTables().readOpaqueWhite(nullptr, 3, 5, out);
    EXPECT_EQ(out[1], (RPixel{255, 255, 255, 255}));
    painterTables().readTransparent(nullptr, 3, 5, out);
    EXPECT_EQ(out[1], RPixel{});

    const uint32_t words[3] = {0x80402010, 0xffffffff, 0};
    RPixel pixels[3];
    expandArgb(words, 3, pixels);
    EXPECT_EQ(pixels[0], (RPixel{0x10, 0x20, 0x40, 0x80}));
    uint32_t back[3];
    packArgb(pixels, 3, back);
    EXPECT_EQ(std::memcmp(words, back, sizeof words), 0);
}

TEST(SpanPainters, ArgbExpansionStepsEqualThePerWordRule)
{
    render::testing::forEachLaneWidth([](bool wide) {
        std::vector<uint32_t> words(67);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = uint32_t(i * 2654435761u) ^ 0x5a5a5a5au;
        for (int32_t count = 0; count <= 67; ++count) {
            std::vector<RPixel> pixels(68, RPixel{1, 2, 3, 4});
            expandArgb(words.data(), count, pixels.data());
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(pixels[size_t(i)], expandArgbPixel(words[size_t(i)])) << "wide " << wide << " count " << count;
            ASSERT_EQ(pixels[size_t(count)], (RPixel{1, 2, 3, 4})) << "wide " << wide << " count " << count;
        }
    });
}

TEST(SpanPainters, OnePixelClearZeroesOnlyForClearColours)
{
    MemoryCanvas canvas(4, 1, kFormat32Alpha);
    RRaster raster = bindRaster(canvas);
    RColor colour(&raster, true);
    const auto* out = reinterpret_cast<const uint32_t*>(canvas.memory());
    painterTables().onePixel[RColor::kSolid](&colour, 1);
    EXPECT_EQ(out[1], 0xeeeeeeeeu);
    colour.setKind(RColor::kClear);
    painterTables().onePixel[RColor::kSolid](&colour, 1);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0xeeeeeeeeu);
}

TEST(SpanPainters, PointTransformSaturates)
{
    MATRIX m;
    m._fixed = {0x20000, 0, 0, 0x10000};
    m.tx = 3 << 16;
    m.ty = -(1 << 16);
    int32_t x = 0;
    int32_t y = 0;
    painterTables().pointTransform(m, 5 << 16, 7 << 16, &x, &y);
    EXPECT_EQ(x, 13 << 16);
    EXPECT_EQ(y, 6 << 16);
    painterTables().pointTransform(m, INT32_MAX, INT32_MIN, &x, &y);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, INT32_MIN);
}

// A frame of pixels whose value is y << 16 | x, counting every fetch.
class CountingFrames : public FrameSource {
public:
    void* rowBuffer(int32_t, size_t bytes) override
    {
        m_buffer.resize(bytes);
        return m_buffer.data();
    }
    bool rowNeedsFetch(int32_t, int32_t x, int32_t y, int32_t count) override
    {
        bool needed = x != m_cachedX || y != m_cachedY || count > m_cachedCount;
        m_cachedX = x;
        m_cachedY = y;
        m_cachedCount = count;
        return needed;
    }
    void fetchRow32(int32_t x, int32_t y, int32_t count, uint32_t* out) override
    {
        ++m_rowFetches;
        for (int32_t i = 0; i < count; ++i)
            out[i] = value(x + i, y);
    }
    void fetchRow16(int32_t x, int32_t y, int32_t count, uint16_t* out) override
    {
        ++m_rowFetches;
        for (int32_t i = 0; i < count; ++i)
            out[i] = uint16_t(value(x + i, y));
    }
    uint32_t fetchPixel(int32_t x, int32_t y) override
    {
        ++m_pixelFetches;
        return value(x, y);
    }
    static uint32_t value(int32_t x, int32_t y) { return 0xff000000u | uint32_t(y) << 8 | uint32_t(x); }

    int m_rowFetches = 0;
    int m_pixelFetches = 0;

private:
    std::vector<uint8_t> m_buffer;
    int32_t m_cachedX = -1;
    int32_t m_cachedY = -1;
    int32_t m_cachedCount = 0;
};

TEST(FrameSamplers, WholeRowsScaledRowsAndSinglePixels)
{
    struct Case {
        const char* what;
        int32_t dx;
        int32_t dy;
        int rowFetches;
        int pixelFetches;
    };
    const Case cases[] = {
        {"one source pixel per output pixel", 0x10000, 0, 1, 0},
        {"a horizontal scale through the row buffer, fetched once", 0x8000, 0, 1, 0},
        {"a mirrored row, pixel by pixel", -0x10000, 0, 0, 4},
        {"a rotated mapping, pixel by pixel", 0x10000, 0x4000, 0, 4},
    };
    for (const Case& c : cases) {
        CountingFrames frames;
        SampleContext context;
        context.dx = c.dx;
        context.dy = c.dy;
        context.frames = &frames;
        int32_t x0 = (10 << 16) + 0x2000;
        int32_t y0 = 3 << 16;
        for (int pass = 0; pass < 2; ++pass) {
            int32_t x = x0;
            int32_t y = y0;
            uint32_t out[4];
            painterTables().sampleIntoCanvas[kFormat32Alpha][kSourceFormatFrames](context, &x, &y, 4, out);
            EXPECT_EQ(x, x0 + 4 * c.dx) << c.what;
            EXPECT_EQ(y, y0 + 4 * c.dy) << c.what;
            for (int32_t i = 0; i < 4; ++i) {
                int32_t xi = x0 + i * c.dx;
                int32_t yi = y0 + i * c.dy;
                EXPECT_EQ(out[i], CountingFrames::value(xi >> 16, yi >> 16)) << c.what << " pixel " << i;
            }
        }
        // The whole-row case fetches straight into the output on every call.
        EXPECT_EQ(frames.m_rowFetches, c.rowFetches * (c.dx == 0x10000 && c.dy == 0 ? 2 : 1)) << c.what;
        EXPECT_EQ(frames.m_pixelFetches, c.pixelFetches * 2) << c.what;
    }

    {
        CountingFrames frames;
        SampleContext context;
        context.frames = &frames;
        int32_t x = 7 << 16;
        int32_t y = 2 << 16;
        uint32_t out[3];
        painterTables().sampleIntoCanvas[kFormat32][kSourceFormatFrames](context, &x, &y, 3, out);
        for (uint32_t v : out)
            EXPECT_EQ(v, CountingFrames::value(7, 2)) << "a zero step repeats one whole source pixel";
    }

    CountingFrames frames;
    SampleContext context;
    context.dx = 0x10000;
    context.frames = &frames;
    int32_t x = 2 << 16;
    int32_t y = 1 << 16;
    RPixel pixels[3];
    painterTables().sampleToIntermediate[kSourceFormatFrames](context, &x, &y, 3, pixels);
    EXPECT_EQ(pixels[2], expandArgbPixel(CountingFrames::value(4, 1)));
    uint16_t row16[2];
    x = 2 << 16;
    painterTables().sampleIntoCanvas[kFormat555][kSourceFormatFrames](context, &x, &y, 2, row16);
    EXPECT_EQ(row16[1], uint16_t(CountingFrames::value(3, 1)));
}

} // namespace
