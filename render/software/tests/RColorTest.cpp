#include "CanvasFixture.h"
#include "FillFixture.h"

#include "render/software/RColor.h"
#include "render/software/TempAlloc.h"

#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace render;
using render::testing::bindRaster;
using render::testing::MemoryCanvas;

TEST(RColor, SolidRecordFollowsTheCanvasFormat)
{
    struct Case {
        const char* what;
        int32_t format;
        bool withCanvas;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"32-bit canvas: one pixel", kFormat32Alpha, true, 4},
        {"24-bit canvas: one pixel", kFormat24, true, 4},
        {"16-bit canvas: 4 x 4 pattern", kFormat555, true, 32},
        {"no canvas: 4 x 4 pattern", kFormat32Alpha, false, 32},
    };
    for (const Case& c : cases) {
        MemoryCanvas canvas(4, 4, c.format);
        RRaster raster = bindRaster(canvas);
        if (!c.withCanvas)
            raster.m_canvas = nullptr;
        RColor colour(&raster, false);
        EXPECT_EQ(colour.m_kindRecord, nullptr);
        colour.setKind(RColor::kSolid);
        ASSERT_NE(colour.m_kindRecord, nullptr) << c.what;
        EXPECT_EQ(colour.m_kindRecordSize, c.bytes) << c.what;
        void* record = colour.m_kindRecord;
        colour.setKind(RColor::kSolid);
        EXPECT_EQ(colour.m_kindRecord, record) << "the same kind again changes nothing";
    }
    RRaster raster;
    RColor colour(&raster, true);
    for (auto kind : {RColor::kBitmap, RColor::kGradient, RColor::kGlyphText, RColor::kProjectedBitmap,
                      RColor::kShader, RColor::kClip, RColor::kClear}) {
        colour.setKind(kind);
        EXPECT_EQ(colour.m_kind, kind);
        bool hasRecord = kind != RColor::kClip && kind != RColor::kClear;
        EXPECT_EQ(colour.m_kindRecord != nullptr, hasRecord) << int(kind);
    }
}

TEST(RColor, SetSolidTransformsThenPremultiplies)
{
    ColorTransform multiply;
    multiply.flags = ColorTransform::kHasMultiply | ColorTransform::kHasAdd;
    multiply.redMultiplier = 128;
    multiply.redOffset = 10;
    multiply.blueOffset = -300;
    ColorTransform addOnly;
    addOnly.flags = ColorTransform::kHasAdd;
    addOnly.greenOffset = 200;
    addOnly.alphaOffset = -127;
    struct Case {
        const char* what;
        uint32_t argb;
        const ColorTransform* transform;
        RPixel expected;
        uint8_t blend;
    };
    const Case cases[] = {
        {"opaque is copied", 0xff102030, nullptr, {0x30, 0x20, 0x10, 255}, 0},
        {"alpha 128 premultiplies by 129 >> 8", 0x80ff8040, nullptr, {0x40 * 129 >> 8, 0x80 * 129 >> 8, 255 * 129 >> 8, 128}, 1},
        {"multipliers with offsets, clamped", 0xff6440c8, &multiply, {0, 0x40, 10 + (0x64 * 128 >> 8), 255}, 0},
        {"offsets only", 0xff000000 | 0x102030, &addOnly, {0x30 * 129 >> 8, 0xe8 * 129 >> 8, 0x10 * 129 >> 8, 128}, 1},
    };
    RRaster raster;
    for (const Case& c : cases) {
        RColor colour(&raster, true);
        colour.setSolid(c.argb, c.transform);
        EXPECT_EQ(colour.m_kind, RColor::kSolid);
        EXPECT_EQ(colour.m_colour, c.expected) << c.what;
        EXPECT_EQ(colour.m_blend, c.blend) << c.what;
    }
}

class StubBitmap : public render::testing::PlainBitmap {
public:
    explicit StubBitmap(bool alpha) : PlainBitmap(1, 1, std::vector<uint32_t>{0xff000000u}, alpha) {}
};

TEST(RColor, SetBitmapRecordsFillTypeAndBlend)
{
    StubBitmap opaque(false);
    StubBitmap withAlpha(true);
    ColorTransform none;
    ColorTransform fade;
    fade.flags = ColorTransform::kHasMultiply;
    fade.alphaMultiplier = 200;
    struct Case {
        const char* what;
        RBitmapSource* bitmap;
        const ColorTransform* transform;
        bool clipped;
        bool smooth;
        uint16_t fillType;
        uint8_t blend;
    };
    const Case cases[] = {
        {"opaque, repeating, smoothed", &opaque, &none, false, true, 0x40, 0},
        {"clipped, not smoothed", &opaque, &none, true, false, 0x43, 0},
        {"bitmap with alpha", &withAlpha, &none, false, false, 0x42, 1},
        {"alpha-reducing transform", &opaque, &fade, true, true, 0x41, 1},
    };
    MATRIX matrix;
    matrix.tx = 77;
    RRaster raster;
    for (const Case& c : cases) {
        RColor colour(&raster, true);
        colour.setBitmap(*c.transform, c.bitmap, matrix, c.clipped, c.smooth);
        ASSERT_NE(colour.bitmapRecord(), nullptr) << c.what;
        EXPECT_EQ(colour.bitmapRecord()->fillType, c.fillType) << c.what;
        EXPECT_EQ(colour.bitmapRecord()->matrix.tx, 77);
        EXPECT_EQ(colour.bitmapRecord()->transform.alphaMultiplier, c.transform->alphaMultiplier);
        EXPECT_EQ(colour.m_blend, c.blend) << c.what;
    }
    RColor missing(&raster, true);
    missing.setBitmap(none, nullptr, matrix, false, false);
    EXPECT_EQ(missing.m_kind, RColor::kSolid) << "without a bitmap the colour is transparent solid";
    EXPECT_EQ(missing.m_colour, RPixel{});
}

// Shades pixel i of a run as (u, v) of that pixel, recording the runs.
class CoordinateShader : public ShaderJob {
public:
    void prepareForPixelInput() override { ++m_prepared; }
    void shadePixels(float u, float v, float du, float dv, int32_t count, RPixel* out) override
    {
        m_runs.push_back(count);
        for (int32_t i = 0; i < count; ++i)
            out[i] = RPixel{uint16_t(u + du * float(i) + 0.5f), uint16_t(v + dv * float(i) + 0.5f), 0, 255};
    }
    void blendPixels(const RPixel*, RPixel*, int32_t) override {}
    void dropOutput() override { ++m_dropped; }
    int m_prepared = 0;
    int m_dropped = 0;
    std::vector<int32_t> m_runs;
};

TEST(RColor, ShaderSpansRunInGroupsOfFourThenTheRest)
{
    MemoryCanvas canvas(16, 8, kFormat32Alpha);
    RRaster raster = bindRaster(canvas, 5);
    CoordinateShader job;
    RColor colour(&raster, true);
    MATRIX matrix;
    colour.setShader(ColorTransform{}, matrix, &job);
    EXPECT_EQ(job.m_prepared, 1);
    EXPECT_EQ(colour.m_blend, 1);
    colour.shaderRecord()->inverse._fixed = {0x20000, 0, 0, 0x10000};
    colour.shaderRecord()->offsetX = 3 << 16;

    std::vector<RPixel> out(7);
    colour.shaderSpan(2, 9, out.data());
    EXPECT_EQ(job.m_runs, (std::vector<int32_t>{4, 3}));
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(out[size_t(i)].b, 2 * (2 + i) + 3) << "u of pixel " << i;
        EXPECT_EQ(out[size_t(i)].g, 5) << "v of pixel " << i;
    }
    colour.shaderPixel(4);
    EXPECT_EQ(colour.m_colour.b, 11);

    colour.m_flags |= RColor::kPrepared;
    colour.releaseCache();
    EXPECT_EQ(job.m_dropped, 1);
    EXPECT_EQ(colour.m_flags & RColor::kPrepared, 0);
}

TEST(ColourTransformTable, RecordByVersionAndMultiplier)
{
    struct Case {
        const char* what;
        int32_t version;
        uint32_t flags;
        int16_t alphaMultiplier;
        int16_t redMultiplier;
        bool premultipliedSource;
        bool record;
        uint8_t mode;
    };
    const Case cases[] = {
        {"no flags", 7, 0, 128, 256, false, false, 0},
        {"alpha 256 only, SWF 7", 7, 1, 256, 256, false, false, 0},
        {"alpha 256 only, SWF 6: full record", 6, 1, 256, 256, false, true, ColourTransformTable::kLookup},
        {"alpha 128 only, SWF 7: scale", 7, 1, 128, 256, false, true, ColourTransformTable::kScaleByAlpha},
        {"alpha 128, SWF 6: unpremultiplied", 6, 1, 128, 256, false, true, ColourTransformTable::kUnpremultiplied},
        {"colour change, partly transparent source", 7, 1, 256, 128, true, true, ColourTransformTable::kUnpremultiplied},
        {"colour change, opaque source", 7, 1, 256, 128, false, true, ColourTransformTable::kLookup},
    };
    for (const Case& c : cases) {
        RRaster raster;
        raster.m_swfVersion = c.version;
        ColorTransform t;
        t.flags = c.flags;
        t.alphaMultiplier = c.alphaMultiplier;
        t.redMultiplier = c.redMultiplier;
        ColourTransformTablePtr table = buildColourTransformTable(raster, t, c.premultipliedSource);
        EXPECT_EQ(table != nullptr, c.record) << c.what;
        if (table) {
            EXPECT_EQ(table->mode, c.mode) << c.what;
            EXPECT_EQ(table->terms[0], c.alphaMultiplier) << c.what;
        }
    }
}

TEST(ColourTransformTable, TablesAndTheThreeModes)
{
    RRaster raster;
    raster.m_swfVersion = 9;
    ColorTransform t;
    t.flags = ColorTransform::kHasMultiply | ColorTransform::kHasAdd;
    t.redMultiplier = 128;
    t.redOffset = 10;
    t.greenOffset = 300;
    t.alphaOffset = 20;
    ColourTransformTablePtr table = buildColourTransformTable(raster, t, false);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->red[100], 60);
    EXPECT_EQ(table->green[0], 255) << "clamped";
    EXPECT_EQ(table->alpha[0], 0) << "a transparent pixel stays transparent";
    EXPECT_EQ(table->alpha[1], 21);
    ASSERT_EQ(table->mode, ColourTransformTable::kLookup);
    RPixel pixel{7, 8, 100, 255};
    applyColourTransform(*table, &pixel, 1);
    EXPECT_EQ(pixel, (RPixel{7, 255, 60, 255}));

    table->mode = ColourTransformTable::kUnpremultiplied;
    RPixel pixels[2] = {{0, 0, 50, 128}, {1, 1, 1, 0}};
    applyColourTransform(*table, pixels, 2);
    // Red 50 at alpha 128 unpremultiplies to 99, maps to 59 and premultiplies by 148.
    EXPECT_EQ(pixels[0], (RPixel{0, uint16_t((255 + 255 * 148) >> 8), uint16_t((59 + 59 * 148) >> 8), 148}));
    EXPECT_EQ(pixels[1], RPixel{}) << "a new alpha of 0 clears the pixel";

    ColorTransform fade;
    fade.flags = ColorTransform::kHasMultiply;
    fade.alphaMultiplier = 128;
    ColourTransformTablePtr scale = buildColourTransformTable(raster, fade, true);
    ASSERT_TRUE(scale);
    RPixel faded{100, 50, 200, 255};
    applyColourTransform(*scale, &faded, 1);
    EXPECT_EQ(faded, (RPixel{50, 25, 100, 127}));
}

// A main context and the band context of one worker slot with its arena.
struct Band {
    explicit Band(int32_t slot)
    {
        band.m_workerSlot = slot;
        band.m_tempAlloc = &arena;
    }
    TempAlloc arena;
    RRaster main;
    RRaster band;
};

TEST(ThreadCopies, MainContextsUseTheColourAndBandsOneCloneEach)
{
    Band fixture(std::min(2, lookupTables().workerSlotCount - 1));
    RRaster& main = fixture.main;
    RRaster& band = fixture.band;
    TempAlloc& arena = fixture.arena;

    StubBitmap bitmap(true);
    RColor clip(&main, false);
    clip.m_clipParent = reinterpret_cast<RColor*>(kClipChainEnd);
    RColor colour(&main, false);
    colour.setBitmap(ColorTransform{}, &bitmap, MATRIX{}, false, true);
    colour.m_order = 42;
    colour.m_clipParent = &clip;
    colour.m_next = &clip;

    EXPECT_EQ(colour.getThreadCopy(&main), &colour) << "worker slot -1 paints with the colour itself";
    RColor* copy = colour.getThreadCopy(&band);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &colour);
    EXPECT_EQ(colour.getThreadCopy(&band), copy) << "asked twice, one clone";
    EXPECT_EQ(copy->getThreadCopy(&band), copy);
    EXPECT_EQ(arena.blockCount(), 1u) << "the clone lives in the band's arena";
    EXPECT_EQ(copy->m_order, 42u);
    EXPECT_EQ(copy->m_raster, &band);
    EXPECT_EQ(copy->m_stamp, RColor::kNoPosition);
    EXPECT_EQ(copy->m_next, nullptr);
    EXPECT_EQ(copy->m_clipParent, clip.getThreadCopy(&band)) << "the clip parent's own copy";
    EXPECT_EQ(copy->m_clipParent->m_clipParent, reinterpret_cast<RColor*>(kClipChainEnd));
    ASSERT_NE(copy->bitmapRecord(), nullptr);
    EXPECT_NE(copy->bitmapRecord(), colour.bitmapRecord()) << "a bitmap colour copies its record";
    EXPECT_EQ(copy->bitmapRecord()->bitmap, &bitmap);

    RColor solid(&main, false);
    solid.setSolid(0xff00ff00, nullptr);
    EXPECT_EQ(solid.getThreadCopy(&band)->m_kindRecord, solid.m_kindRecord) << "solid colours share their record";

    RColor text(&main, false);
    text.setKind(RColor::kGlyphText);
    text.densityInfo()->addGlyph(DensityGlyph{}, 0);
    RColor* textCopy = text.getThreadCopy(&band);
    ASSERT_NE(textCopy->densityInfo(), nullptr);
    EXPECT_NE(textCopy->densityInfo(), text.densityInfo());
    EXPECT_EQ(textCopy->densityInfo()->m_glyphs, text.densityInfo()->m_glyphs) << "band copies share the glyphs";
    EXPECT_EQ(textCopy->densityInfo()->m_glyphCount, 1);
}

TEST(ThreadCopies, DropFollowsTheClipChainOnlyThroughColourRecords)
{
    Band fixture(0);
    RRaster& main = fixture.main;
    RRaster& band = fixture.band;
    RColor top(&main, false);
    RColor middle(&main, false);
    RColor colour(&main, false);
    top.m_clipParent = reinterpret_cast<RColor*>(kClipChainEnd);
    middle.m_clipParent = &top;
    colour.m_clipParent = &middle;

    auto copiesHeld = [&] {
        return std::vector<bool>{colour.m_threadCopies[0] != nullptr, middle.m_threadCopies[0] != nullptr,
                                 top.m_threadCopies[0] != nullptr};
    };
    colour.getThreadCopy(&band);
    EXPECT_EQ(copiesHeld(), (std::vector<bool>{true, true, true})) << "a copy copies its clip chain";
    colour.dropThreadCopies(false);
    EXPECT_EQ(copiesHeld(), (std::vector<bool>{false, true, true}));
    colour.getThreadCopy(&band);
    middle.m_clipParent = nullptr;
    colour.dropThreadCopies(true);
    EXPECT_EQ(copiesHeld(), (std::vector<bool>{false, false, true})) << "a clip parent of 0 ends the chain";
    middle.m_clipParent = &top;
    colour.dropThreadCopies(true);
    EXPECT_EQ(copiesHeld(), (std::vector<bool>{false, false, false}));
}

TEST(ThreadCopies, ReleaseCacheOfAnUnpreparedColourFreesOnlyItsGroupAndCopies)
{
    Band fixture(0);
    RRaster& main = fixture.main;
    RRaster& band = fixture.band;
    RColor colour(&main, false);
    colour.setSolid(0x80ffffff, nullptr);
    auto* group = static_cast<GroupRecord*>(Gelmo::systemAlloc(sizeof(GroupRecord), Gelmo::AllocFlags::Zero));
    group->levelCount = 2;
    group->levels[1].blendMode = kBlendMultiply;
    group->levels[1].transformTable =
        static_cast<ColourTransformTable*>(Gelmo::systemAlloc(sizeof(ColourTransformTable), Gelmo::AllocFlags::Zero));
    colour.m_groupRecord = group;
    RColor* copy = colour.getThreadCopy(&band);
    ASSERT_NE(copy->m_groupRecord, nullptr);
    EXPECT_NE(copy->m_groupRecord, group) << "the group record is copied into the arena";
    EXPECT_EQ(copy->m_groupRecord->levels[1].blendMode, kBlendMultiply);
    void* record = colour.m_kindRecord;

    colour.releaseCache();
    EXPECT_EQ(colour.m_groupRecord, nullptr);
    EXPECT_EQ(colour.m_threadCopies[0], nullptr);
    EXPECT_EQ(colour.m_kindRecord, record) << "the kind data stays";
    EXPECT_EQ(colour.m_colour.a, 128);
    fixture.arena.endPass();
}

TEST(Gradients, PackedStopsTakeTheirAlphaFromPercentages)
{
    const uint8_t ratios[3] = {0, 128, 255};
    const uint32_t colours[3] = {0xff0000, 0x00ff00, 0x1234567};
    const double alphas[3] = {100, 50, 0};
    GradientStops stops;
    packGradientStops(&stops, 3, ratios, colours, alphas);
    EXPECT_EQ(stops.count, 3);
    EXPECT_EQ(stops.ratios[1], 128);
    EXPECT_EQ(stops.colours[0], 0xffff0000u);
    EXPECT_EQ(stops.colours[1], 0x7f00ff00u) << "50% of 255 truncates to 127";
    EXPECT_EQ(stops.colours[2], 0x00234567u);
    EXPECT_EQ(stops.colours[3], 0u);
    std::vector<uint8_t> many(20, 1);
    std::vector<uint32_t> manyColours(20, 0);
    std::vector<double> manyAlphas(20, 100);
    packGradientStops(&stops, 20, many.data(), manyColours.data(), manyAlphas.data());
    EXPECT_EQ(stops.count, kMaxGradientStops);
}

// Counts the images handed back.
class ImageCounter : public GlyphImageOwner {
public:
    void releaseImage(void*) override { ++m_released; }
    void renderImage(DensityGlyph& glyph, const GlyphSettings&) override { glyph.cached = 1; }
    int m_released = 0;
};

TEST(RDensityInfo, GlyphsGrowAndImagesAreReleasedOnReset)
{
    ImageCounter renderer;
    RDensityInfo density(&renderer);
    density.init();
    EXPECT_EQ(density.m_glyphCapacity, RDensityInfo::kInitialGlyphs);
    EXPECT_EQ(density.m_settingsCapacity, RDensityInfo::kInitialSettings);
    EXPECT_EQ(density.m_bound, 0x7fff);
    int image = 0;
    for (int i = 0; i < 40; ++i) {
        DensityGlyph glyph;
        glyph.key = uint16_t(100 - i);
        glyph.image = (i % 3 == 0) ? &image : nullptr;
        glyph.cached = i % 3 == 0 ? 1 : 0;
        density.addGlyph(glyph, 7);
    }
    EXPECT_EQ(density.m_glyphCount, 40);
    EXPECT_EQ(density.m_glyphCapacity, 64) << "grown by doubling";
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(density.m_index[i].glyph, density.m_glyphs + i) << "index rebuilt over the new array";
        EXPECT_EQ(density.m_index[i].key, 100 - i);
        EXPECT_EQ(density.m_glyphs[i].settingsIndex, 7);
    }
    std::swap(density.m_index[0], density.m_index[1]);
    density.reset();
    EXPECT_EQ(renderer.m_released, 14);
    EXPECT_EQ(density.m_glyphCount, 0);
    EXPECT_EQ(density.m_index[0].glyph, density.m_glyphs) << "reset points every entry at its record again";
    EXPECT_EQ(density.m_glyphs[0].cached, 0);

    density.release();
    EXPECT_EQ(density.m_glyphs, nullptr);
    EXPECT_EQ(density.m_glyphCapacity, 0);
    density.addGlyph(DensityGlyph{}, 0);
    EXPECT_EQ(density.m_glyphCapacity, RDensityInfo::kFirstGrowth) << "an emptied list first grows to 20";
}

TEST(RDensityInfo, SettingsDifferingInAnyValueAreAppended)
{
    RDensityInfo density;
    density.init();
    const GlyphSettings base;
    density.addGlyphWithSettings(DensityGlyph{}, base);
    density.addGlyphWithSettings(DensityGlyph{}, base);
    EXPECT_EQ(density.m_settingsCount, 1) << "an equal set is reused";
    std::vector<GlyphSettings> variants(7, base);
    variants[0].size = 12;
    variants[1].colorType = 1;
    variants[2].insideCutoff = 0.25f;
    variants[3].outsideCutoff = -0.5f;
    variants[4].unit = 2.2f;
    variants[5].inside = 1;
    variants[6].outside = 1;
    for (const GlyphSettings& v : variants)
        density.addGlyphWithSettings(DensityGlyph{}, v);
    EXPECT_EQ(density.m_settingsCount, 8);
    EXPECT_GE(density.m_settingsCapacity, 8);
    EXPECT_EQ(density.m_glyphs[8].settingsIndex, 7);
    EXPECT_EQ(density.m_settings[5].unit, 2.2f);
    density.addGlyphWithSettings(DensityGlyph{}, variants[4]);
    EXPECT_EQ(density.m_glyphs[9].settingsIndex, 5);
}

} // namespace
