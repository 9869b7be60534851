#include "render/software/RRaster.h"

#include "render/software/RColor.h"

#include "memory/WorkerPool.h"
#include "platform/SystemInfo.h"

#include "FillFixture.h"
#include "RasterScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using render::kClipChainEnd;
using render::RColor;
using render::REdge;
using render::RPixel;
using render::RRaster;
using render::SPOINT;
using render::SRECT;
using render::testing::MemoryCanvas;
using render::testing::Scene;

uint32_t pack(const RPixel& p)
{
    return render::packArgbPixel(p);
}

RPixel overPixel(const RPixel& source, RPixel destination)
{
    uint32_t keep = 256u - source.a;
    return RPixel{uint16_t(source.b + ((destination.b * keep) >> 8)), uint16_t(source.g + ((destination.g * keep) >> 8)),
                  uint16_t(source.r + ((destination.r * keep) >> 8)), uint16_t(source.a + ((destination.a * keep) >> 8))};
}

TEST(RRasterFill, OverlapFollowsTheEdgeKind)
{
    struct Case {
        const char* name;
        uint8_t kind;
        int8_t secondDirection;
        bool overlapFilled;
    };
    const Case cases[] = {
        {"toggling", 0, 1, false},
        {"winding, same direction", 2, 1, true},
        {"winding, opposite directions", 2, -1, false},
    };
    for (int32_t s : {1, 2, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " s=" << s);
            Scene scene(s);
            RColor* red = scene.colour(0xffff0000);
            REdge* second = scene.rect(red, 24 * s, 24 * s, 56 * s, 56 * s, c.kind, c.secondDirection);
            scene.shape(scene.rect(red, 8 * s, 8 * s, 40 * s, 40 * s, c.kind, 1, second), red);
            scene.raster.paint();
            EXPECT_EQ(scene.at(10, 10), 0xffff0000u);
            EXPECT_EQ(scene.at(50, 50), 0xffff0000u);
            EXPECT_EQ(scene.at(30, 30), c.overlapFilled ? 0xffff0000u : 0u);
            EXPECT_EQ(scene.at(4, 30), 0u);
            EXPECT_EQ(scene.at(60, 30), 0u);
        }
    }
}

TEST(RRasterFill, PartialCoverageWeighsSamples)
{
    // s = 4: a rectangle from sub-pixel 2 to 14 over whole pixel rows.
    Scene wide(4);
    RColor* blue = wide.colour(0xff0000ff);
    wide.shape(wide.rect(blue, 2, 0, 14, 8), blue);
    wide.raster.paint();
    EXPECT_EQ(wide.at(0, 0), 0x7f00007fu) << "weight 8 of 16";
    EXPECT_EQ(wide.at(1, 0), 0xff0000ffu);
    EXPECT_EQ(wide.at(2, 1), 0xff0000ffu);
    EXPECT_EQ(wide.at(3, 1), 0x7f00007fu);
    EXPECT_EQ(wide.at(4, 1), 0u);

    // 3 of 4 sub-rows of pixel row 0, blended over the canvas.
    Scene low(4, 10, 0xff000000u);
    blue = low.colour(0xff0000ff);
    low.shape(low.rect(blue, 0, 1, 16, 4), blue);
    low.raster.paint();
    EXPECT_EQ(low.at(1, 0), 0xff0000bfu) << "alpha 191 over opaque black";
    EXPECT_EQ(low.at(1, 1), 0xff000000u);
}

TEST(RRasterFill, AlignedRowsEqualTheGeneralPath)
{
    // The same pixel-aligned rectangles, once alone (aligned rows) and once beside a
    // slanted edge on the same rows (the general path for every row).
    auto draw = [](bool slanted) {
        Scene scene(4);
        render::testing::alignedRows(scene, slanted);
        scene.raster.paint();
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 48; ++x)
                out.push_back(scene.at(x, y));
        }
        return out;
    };
    EXPECT_EQ(draw(false), draw(true));
}

TEST(RRasterFill, TranslucentOverOpaqueReadsNoCanvas)
{
    auto draw = [](uint32_t fill, int32_t s) {
        Scene scene(s, 10, fill);
        RColor* red = scene.colour(0xffff0000);
        RColor* blue = scene.colour(0x800000ff);
        scene.shape(scene.rect(red, 0, 0, 32 * s, 32 * s), red);
        scene.shape(scene.rect(blue, 8 * s, 8 * s, 24 * s, 24 * s), blue);
        scene.raster.paint();
        return scene.at(16, 16);
    };
    for (int32_t s : {1, 4}) {
        EXPECT_EQ(draw(0u, s), draw(0xffffffffu, s)) << s;
        EXPECT_EQ(draw(0u, s), pack(overPixel(RPixel{128, 0, 0, 128}, RPixel{0, 0, 255, 255}))) << s;
    }
}

TEST(RRasterFill, DepthLimitFollowsTheSwfVersion)
{
    // 12 translucent colours over an opaque background: 13 entries, one more than SWF 7 keeps.
    for (int32_t version : {7, 8}) {
        SCOPED_TRACE(version);
        Scene scene(4, version);
        scene.raster.setBackground(0x10, 0x20, 0x30);
        RPixel expected{0x10, 0x20, 0x30, 255};
        RPixel withoutLowest = expected;
        for (int32_t i = 0; i < 12; ++i) {
            uint32_t argb = 0x30000000u | uint32_t(i * 20) << 16 | uint32_t(255 - i * 20);
            RColor* colour = scene.colour(argb);
            scene.shape(scene.rect(colour, 0, 0, 256, 256), colour);
            RPixel premultiplied = render::expandArgbPixel(argb);
            premultiplied.r = uint16_t(premultiplied.r * 0x31 >> 8);
            premultiplied.b = uint16_t(premultiplied.b * 0x31 >> 8);
            expected = overPixel(premultiplied, expected);
            if (i > 0)
                withoutLowest = overPixel(premultiplied, withoutLowest);
        }
        scene.raster.paint();
        EXPECT_EQ(scene.at(20, 20), pack(version < 8 ? withoutLowest : expected));
        EXPECT_NE(pack(expected), pack(withoutLowest));
    }
}

TEST(RRasterFill, BackgroundAloneFillsTheClip)
{
    for (int32_t s : {1, 2, 4}) {
        SCOPED_TRACE(s);
        SRECT clip{8, 24, 4, 20};
        Scene scene(s, 10, 0x11111111u, &clip);
        scene.raster.setBackground(0x30, 0x20, 0x10);
        scene.raster.paint();
        EXPECT_EQ(scene.at(8, 4), 0xff102030u);
        EXPECT_EQ(scene.at(23, 19), 0xff102030u);
        EXPECT_EQ(scene.at(7, 10), 0x11111111u);
        EXPECT_EQ(scene.at(24, 10), 0x11111111u);
        EXPECT_EQ(scene.at(10, 3), 0x11111111u);
        EXPECT_EQ(scene.at(10, 20), 0x11111111u);
    }
}

TEST(RRasterFill, MaskChainsClipShapes)
{
    for (int32_t s : {1, 4}) {
        SCOPED_TRACE(s);
        Scene scene(s);
        RColor* outer = scene.colour(0);
        outer->setKind(RColor::kClip);
        RColor* inner = scene.colour(0);
        inner->setKind(RColor::kClip);
        RColor* red = scene.colour(0xffff0000);
        // Outer mask x in [0, 40), inner mask (inside the outer) y in [0, 32).
        scene.shape(scene.rect(outer, 0, 0, 40 * s, 64 * s), outer, reinterpret_cast<RColor*>(kClipChainEnd));
        scene.shape(scene.rect(inner, 0, 0, 64 * s, 32 * s), inner, outer);
        scene.shape(scene.rect(red, 16 * s, 0, 56 * s, 64 * s), red, inner);
        scene.raster.paint();
        EXPECT_EQ(scene.at(20, 10), 0xffff0000u);
        EXPECT_EQ(scene.at(45, 10), 0u) << "outside the outer mask";
        EXPECT_EQ(scene.at(20, 40), 0u) << "outside the inner mask";
        EXPECT_EQ(scene.at(5, 10), 0u) << "masks paint nothing";
    }
}

TEST(RRasterIntake, EdgeBuckets)
{
    SRECT clip{0, 64, 4, 20};
    Scene scene(4, 10, 0, &clip);
    RRaster& r = scene.raster;
    ASSERT_EQ(r.m_lineCount, 80 - 16 + 1);
    RColor* red = scene.colour(0xffff0000);
    REdge* atTop = scene.edge(red, 0, 0, 0, 16);
    REdge* atBottom = scene.edge(red, 0, 80, 0, 90);
    REdge* above = scene.edge(red, 4, 2, 4, 30);
    atTop->next = atBottom;
    atBottom->next = above;
    r.addEdges(atTop, false);
    EXPECT_EQ(r.m_bucketRows[0], above) << "above the clip: bucket 0; ending at the clip top: rejected";
    EXPECT_EQ(above->bucketLink, nullptr);
    EXPECT_EQ(r.m_bucketRows[r.m_lineCount - 1], atBottom) << "starting at the clip bottom: the last bucket";
    EXPECT_EQ(r.m_ymin, 2);
    EXPECT_EQ(r.m_ymax, 90);
    EXPECT_TRUE(r.m_hasEdges);
    EXPECT_FALSE(r.m_nothingToPaint);

    // An edge without colour ends its list and asks for the glyph shapes again.
    Scene glyphs(4);
    REdge* first = glyphs.edge(red, 0, 0, 0, 16);
    REdge* bare = glyphs.edge(nullptr, 0, 0, 0, 16);
    REdge* after = glyphs.edge(red, 8, 0, 8, 16);
    first->next = bare;
    bare->next = after;
    glyphs.raster.addEdges(first, false);
    EXPECT_TRUE(glyphs.raster.m_fontsChanged);
    EXPECT_EQ(glyphs.raster.m_bucketRows[0], first);
    EXPECT_EQ(first->bucketLink, nullptr);

    SRECT outside{100, 200, 100, 200};
    Scene off(4, 10, 0, &outside);
    EXPECT_EQ(off.raster.m_lineCount, 0);
}

TEST(RRasterIntake, ShapesOrderAndTransparency)
{
    Scene scene(4);
    RRaster& r = scene.raster;
    RColor* clear = scene.colour(0x00ff0000);
    scene.shape(scene.rect(clear, 0, 0, 16, 16), clear);
    EXPECT_EQ(r.m_layer, 0u);
    EXPECT_EQ(r.m_ymin, INT32_MAX) << "a transparent-only shape adds nothing";
    EXPECT_FALSE(r.m_hasEdges);

    RColor* deep = scene.colour(0xffff0000);
    deep->m_order = 0xfff0;
    RColor* shallow = scene.colour(0xff00ff00);
    shallow->m_order = 1;
    scene.shape(scene.rect(deep, 0, 0, 16, 16), deep);
    scene.shape(scene.rect(shallow, 0, 0, 16, 16), shallow);
    EXPECT_GT(shallow->m_order, deep->m_order);
    EXPECT_EQ(r.m_layer, 2u * 65536);

    // A text colour added for the first time has its glyphs indexed by top row.
    RColor* text = scene.colour(0);
    text->setKind(RColor::kGlyphText);
    for (uint16_t key : {9, 2, 5}) {
        render::DensityGlyph glyph;
        glyph.key = key;
        text->densityInfo()->addGlyph(glyph, 0);
    }
    scene.shape(scene.rect(text, 0, 0, 16, 16), text);
    const render::DensityIndexEntry* index = text->densityInfo()->m_index;
    EXPECT_EQ(index[0].key, 2);
    EXPECT_EQ(index[1].key, 5);
    EXPECT_EQ(index[2].key, 9);
    EXPECT_EQ(index[2].glyph->key, 9);
}

TEST(RRasterPasses, BeginPaintClearsOncePaintsAndResets)
{
    Scene scene(4, 10, 0x11111111u);
    scene.raster.m_canvasHasContent = false;
    scene.raster.m_clearColour = 0xff0000ffu;
    RColor* red = scene.colour(0xffff0000);
    scene.shape(scene.rect(red, 0, 0, 32, 32), red);
    scene.raster.beginPaint();
    EXPECT_EQ(scene.at(2, 2), 0xffff0000u);
    EXPECT_EQ(scene.at(20, 20), 0xff0000ffu) << "the first pass clears the clip";
    EXPECT_FALSE(scene.raster.m_hasEdges) << "reset for the next pass";
    EXPECT_TRUE(scene.raster.m_canvasHasContent);

    scene.raster.m_clearColour = 0xff00ff00u;
    scene.raster.beginPaint();
    EXPECT_EQ(scene.at(20, 20), 0xff0000ffu) << "later passes do not clear";
    EXPECT_EQ(scene.raster.m_paintCount, 2);

    // Without a compositing interface, or without edges, flush does nothing.
    scene.shape(scene.rect(red, 0, 0, 32, 32), red);
    scene.raster.flush();
    EXPECT_TRUE(scene.raster.m_hasEdges);
}

TEST(RRasterIntake, CompositingCanvasTakesNoShape)
{
    struct Compositor : render::IGPUCompositing {
        void beginCompositing() override {}
        void copyToScratch(const SRECT&) override {}
        void clear(uint32_t) override {}
        bool handOverRect(const SRECT&) override { return true; }
        bool fillRect(const SRECT&, uint32_t, int32_t) override { return true; }
        int32_t pendingLayerCount() override { return 0; }
        bool beginLayer() override { return true; }
        bool endLayer() override { return true; }
        bool beginMask() override { return true; }
        void discardLayers() override {}
        void markSoftwareCopyCurrent() override {}
        void setTarget(void*, const SRECT*) override {}
        bool readPixels(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
        bool shiftContent(int32_t, int32_t, int32_t, int32_t) override { return false; }
        bool popMask() override { return true; }
        int32_t maskDepth() override { return 0; }
    };
    struct GpuCanvas : MemoryCanvas {
        GpuCanvas()
            : MemoryCanvas(16, 16, render::kFormat32Alpha)
        {
        }
        render::IGPUCompositing* compositingInterface() override { return &compositor; }
        Compositor compositor;
    };
    render::RasterPools pools;
    GpuCanvas canvas;
    RRaster raster(&pools);
    raster.setCanvas(&canvas, nullptr, 4, 10, false);
    raster.resetBuckets();
    RColor red(&raster, false);
    red.setSolid(0xffff0000, nullptr);
    REdge edge;
    edge.colour0 = &red;
    edge.y2 = 16;
    raster.addShape(&edge, &red, nullptr);
    EXPECT_EQ(raster.m_layer, 0u);
    EXPECT_FALSE(raster.m_hasEdges);
    EXPECT_EQ(red.m_order, 0u);
}

TEST(RRasterEdges, StartingClassifiesAndPlacesEdges)
{
    struct Case {
        const char* name;
        int32_t s;
        int32_t x0, y0, x2, y2;
        bool curve;
        int32_t started;
        int32_t edgeClass;
    };
    const Case cases[] = {
        {"horizontal", 4, 0, 8, 40, 8, false, 0, 0},
        {"pixel-aligned vertical", 4, 8, 0, 8, 16, false, 1, 1},
        {"one grid unit off", 4, 9, 0, 9, 16, false, 1, 2},
        {"slanted", 4, 8, 0, 12, 16, false, 1, 2},
        {"curve", 4, 8, 0, 8, 16, true, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.s);
        RColor* red = scene.colour(0xffff0000);
        REdge* e = scene.edge(red, c.x0, c.y0, c.x2, c.y2);
        if (c.curve) {
            e->isLine = 0;
            e->x1 = 20;
        }
        scene.raster.addEdges(e, false);
        scene.raster.m_edgePool = &scene.pools.slot(0).edges;
        scene.raster.startEdges(c.y0);
        int32_t count = 0;
        for (auto* a = scene.raster.m_active; a; a = a->next)
            ++count;
        EXPECT_EQ(count, c.started);
        if (c.started) {
            EXPECT_EQ(scene.raster.m_classCount[c.edgeClass], 1);
        }
    }

    // Without anti-aliasing a curve starting above the line lands on it exactly.
    Scene exact(1);
    RColor* red = exact.colour(0xffff0000);
    REdge* curve = exact.edge(red, 0, -8, 40, 24);
    curve->isLine = 0;
    curve->x1 = 0;
    curve->y1 = 24;
    exact.raster.addEdges(curve, false);
    exact.raster.m_edgePool = &exact.pools.slot(0).edges;
    exact.raster.startBucket(0, 0);
    ASSERT_NE(exact.raster.m_active, nullptr);
    // B(t) = (40 t^2, -8 + 32 t(2 - t)... ) crosses y = 0 at t = 1 - sqrt(3) / 2.
    double t = 1.0 - std::sqrt(0.75);
    EXPECT_NEAR(exact.raster.m_active->fx / 65536.0, 40 * t * t, 0.3);
}

TEST(RRasterPools, ExhaustedRunPoolCutsSubRowsQuietly)
{
    Scene scene(4, 10, 0, nullptr, 256, 16);
    scene.pools.slot(0).runs.setBlockLimit(1);
    // Rows of opaque colours would sum their samples in cells: these go through the runs.
    scene.raster.m_accumulateRows = false;
    // 100 narrow columns: a sub-row needs about 200 runs, more than one block of 160.
    RColor* red = scene.colour(0xffff0000);
    REdge* list = nullptr;
    for (int32_t i = 0; i < 100; ++i)
        list = scene.rect(red, i * 10, 0, i * 10 + 2, 32, 1, 1, list);
    scene.shape(list, red);
    scene.raster.paint();
    EXPECT_GT(scene.raster.m_cutSubRows, 0);
    EXPECT_EQ(scene.raster.m_edgesNotStarted, 0);
    EXPECT_EQ(scene.at(0, 0) >> 24, 0x7fu) << "spans recorded before the cut are painted";
}

TEST(RRasterHelpers, LuminanceClasses)
{
    struct Case {
        uint8_t r, g, b;
        int32_t expected;
    };
    const Case cases[] = {{0, 0, 0, 1},     {84, 0, 2, 1},      {0, 42, 3, 2},     {0, 127, 2, 2},
                          {255, 0, 255, 3}, {0, 212, 255, 4},   {0, 255, 254, 5},  {255, 200, 0, 6},
                          {255, 255, 255, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(render::luminanceClass(c.r, c.g, c.b), c.expected) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

} // namespace

namespace {

TEST(RRasterBands, SplitAndBandHeights)
{
    struct Split {
        int32_t widthPixels, h, s, processors;
        bool split;
    };
    const Split splits[] = {
        {100, 160, 4, 4, false}, // 4,000 pixels stay on the calling thread
        {100, 240, 4, 4, true},  // 6,000 pixels, 240 sub-rows of the 32 needed
        {1000, 28, 4, 4, false}, // fewer than 8 sub-rows per processor
    };
    for (const Split& c : splits)
        EXPECT_EQ(RRaster::shouldSplit(c.widthPixels, c.h, c.s, c.processors), c.split) << c.widthPixels << "x" << c.h;

    struct Height {
        int32_t h, s, workers, band, callerRows;
    };
    const Height heights[] = {{240, 4, 3, 60, 60}, {250, 4, 3, 60, 70}, {100, 2, 1, 50, 50}};
    for (const Height& c : heights) {
        int32_t b = RRaster::bandHeight(c.h, c.s, c.workers);
        EXPECT_EQ(b, c.band) << c.h;
        EXPECT_EQ(c.h - c.workers * b, c.callerRows) << c.h;
    }
}

// A whole canvas that asks for workers splits at every anti-aliasing factor, and one that
// asks for none stays whole at factor 1, as the paint of that canvas decides.
TEST(RRasterBands, AWholeCanvasAsksForWorkersWhenItsPaintSplitsAtEveryFactor)
{
    const int32_t processors = platform::cpuCount();
    const int32_t sizes[][2] = {{320, 480}, {100, 40}, {100, 60}, {1000, 4}, {70, 70}, {2, 4000}, {0, 0}};
    for (const auto& size : sizes) {
        const int32_t workers = RRaster::wholeCanvasBandWorkers(size[0], size[1]);
        const std::string name = std::to_string(size[0]) + "x" + std::to_string(size[1]);
        EXPECT_TRUE(workers == 0 || workers == RRaster::maxBandWorkers()) << name;
        if (workers == 0) {
            EXPECT_FALSE(RRaster::shouldSplit(size[0], size[1], 1, processors)) << name;
            continue;
        }
        for (int32_t s : {1, 2, 4, 8, 16})
            EXPECT_TRUE(RRaster::shouldSplit(size[0], size[1] * s, s, processors)) << name << " at factor " << s;
    }
    EXPECT_EQ(RRaster::maxBandWorkers(), std::min(RRaster::kMaxBandWorkers, render::lookupTables().workerSlotCount));
}

TEST(RRasterBands, PaintCutsTheDirtyAreaIntoBands)
{
    if (render::lookupTables().workerSlotCount < 3)
        GTEST_SKIP() << "fewer than 3 worker slots on this machine";
    // A pool of 4 workers lends 3; the calling thread renders the last band.
    platform::SpinLock lock;
    Gelmo::BackgroundThreadManager threads(lock, 4);
    struct Case {
        int32_t heightPixels;
        bool split;
    };
    const Case cases[] = {{40, false}, {60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heightPixels);
        Scene scene(4, 10, 0, nullptr, 128, 80);
        scene.raster.m_threadPool = &threads;
        scene.raster.m_processors = 4;
        RColor* red = scene.colour(0xffff0000);
        scene.shape(scene.rect(red, 0, 0, 400, c.heightPixels * 4), red);
        scene.raster.paint();
        if (!c.split) {
            EXPECT_EQ(scene.raster.m_bands[0], nullptr) << "100 x 40 pixels stay on the calling thread";
            continue;
        }
        for (int32_t i = 0; i < 3; ++i) {
            ASSERT_NE(scene.raster.m_bands[i], nullptr) << i;
            EXPECT_EQ(scene.raster.m_bands[i]->m_bandStart, 0);
            EXPECT_EQ(scene.raster.m_bands[i]->m_bandFirst, 60 * i);
            EXPECT_EQ(scene.raster.m_bands[i]->m_bandEnd, 60 * (i + 1));
        }
        EXPECT_EQ(scene.raster.m_bands[3], nullptr);
        EXPECT_EQ(scene.at(50, 59), 0xffff0000u) << "the caller's band [180, 240)";
        EXPECT_EQ(scene.at(50, 60), 0u);
    }
}

// The random scenes' numbers below `range`: a linear congruential sequence from a seed.
struct SceneRandom {
    uint32_t state;
    uint32_t operator()(uint32_t range)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    }
};

// Random rectangles, slanted quads, curves, translucent colours, clip chains and blend
// groups (multiply, screen, a layer holding an alpha mask, a bare erase). With `aligned`
// every shape is a rectangle on whole pixels.
void buildRandomScene(Scene& scene, uint32_t seed, bool aligned = false)
{
    SceneRandom next{seed};
    const int32_t s = scene.raster.m_antiAlias;
    const int32_t w = scene.canvas.width() * s;
    const int32_t h = scene.canvas.height() * s;
    const int32_t reach = std::max(20, w / 16);
    scene.raster.setBackground(0x20, 0x40, 0x60);
    RColor* clip = nullptr;
    render::GroupStack groups;
    static constexpr int32_t kOuterModes[] = {render::kBlendMultiply, render::kBlendScreen, render::kBlendLayer,
                                              render::kBlendErase};
    for (int32_t i = 0; i < 60; ++i) {
        switch (i % 20) {
        case 4:
            groups = render::GroupStack{};
            groups.levels[groups.count++].blendMode = uint8_t(kOuterModes[next(4)]);
            if (next(2)) {
                groups.levels[0].transform.alphaMultiplier = int16_t(100 + next(156));
                groups.levels[0].transform.flags = render::ColorTransform::kHasMultiply;
            }
            break;
        case 8:
            groups.levels[groups.count++].blendMode = render::kBlendAlpha;
            break;
        case 11:
            groups.count = 0;
            break;
        default:
            break;
        }
        uint32_t argb = (next(3) == 0 ? 0x40000000u + next(0xbf) * 0x1000000u : 0xff000000u) | next(0xffffff);
        RColor* colour = scene.colour(argb);
        int32_t x0 = int32_t(next(uint32_t(w)));
        int32_t y0 = int32_t(next(uint32_t(h)));
        int32_t x1 = std::min(w, x0 + 1 + int32_t(next(uint32_t(w / 2))));
        int32_t y1 = std::min(h, y0 + 1 + int32_t(next(uint32_t(h / 2))));
        if (aligned) {
            x0 -= x0 % s;
            y0 -= y0 % s;
            x1 = std::min(w, x1 - x1 % s + s);
            y1 = std::min(h, y1 - y1 % s + s);
        }
        const int32_t slant = aligned ? 0 : reach;
        REdge* left = scene.edge(colour, x0, y0, x0 + int32_t(next(uint32_t(2 * reach))) - slant, y1);
        REdge* right = scene.edge(colour, x1, y0, x1 + int32_t(next(uint32_t(2 * reach))) - slant, y1);
        if (aligned) {
            left->x2 = left->x1 = left->x0;
            right->x2 = right->x1 = right->x0;
        } else if (next(2)) {
            right->isLine = 0;
            right->x1 = int16_t(std::min(w, x1 + int32_t(next(uint32_t(3 * reach)))));
        }
        left->next = right;
        if (i % 15 == 14) {
            clip = scene.colour(0);
            clip->setKind(RColor::kClip);
            scene.shape(left, clip, reinterpret_cast<RColor*>(kClipChainEnd));
            continue;
        }
        scene.shape(left, colour, clip && next(2) ? clip : nullptr, groups.count ? &groups : nullptr);
    }
}

TEST(RRasterBands, ParallelPassesEqualTheSingleThreadPass)
{
    platform::SpinLock lock;
    Gelmo::BackgroundThreadManager threads(lock, 5);
    struct Case {
        int32_t s;
        uint32_t seed;
        int32_t width, height;
        bool aligned = false;
    };
    const Case cases[] = {{1, 1, 320, 240}, {1, 2, 320, 240}, {4, 1, 320, 240},   {4, 2, 320, 240},
                          {4, 3, 320, 240}, {4, 4, 1024, 768}, {4, 5, 640, 480, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "s=" << c.s << " seed=" << c.seed << " " << c.width << "x" << c.height
                                        << (c.aligned ? " aligned" : ""));
        auto draw = [&](Gelmo::BackgroundThreadManager* pool, int32_t processors) {
            Scene scene(c.s, 10, 0, nullptr, c.width, c.height);
            scene.raster.m_threadPool = pool;
            scene.raster.m_processors = processors;
            buildRandomScene(scene, c.seed, c.aligned);
            scene.raster.paint();
            EXPECT_EQ(scene.raster.m_cutSubRows, 0);
            return std::vector<uint8_t>(scene.canvas.memory(),
                                        scene.canvas.memory() + size_t(c.width) * size_t(c.height) * 4);
        };
        std::vector<uint8_t> alone = draw(nullptr, 1);
        EXPECT_EQ(draw(&threads, 4), alone) << "4 workers";
        // Every worker claimed: the pass runs on the calling thread alone.
        Gelmo::BackgroundThreadManager::Worker* claimed[16];
        int32_t taken = threads.takeIdleWorkers(16, claimed, true);
        EXPECT_EQ(draw(&threads, 4), alone) << "no idle worker";
        for (int32_t i = 0; i < taken; ++i)
            claimed[i]->join();
    }
}

TEST(RRasterFill, RepeatedAlignedRowsEqualTheWalk)
{
    // Rows crossed by the same pixel-aligned edges repeat the spans of the first: the
    // pass equals one that walks the edges on every row. Random rectangles with
    // translucent colours, clip chains and blend groups, a gradient whose pixels change
    // from row to row under them and a level one over them.
    struct Case {
        int32_t s;
        uint32_t seed;
        bool clipped;
    };
    const Case cases[] = {{4, 1, false}, {4, 2, false}, {4, 3, true}, {2, 4, false}, {2, 5, true}, {4, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "s=" << c.s << " seed=" << c.seed);
        auto draw = [&](bool repeat, int64_t* repeatedRows) {
            const SRECT clip{13, 301, 7, 229};
            // Outlives the scene, whose gradient hands its ramp back.
            render::testing::PlainRampCache ramps;
            Scene scene(c.s, 10, 0xff102030u, c.clipped ? &clip : nullptr, 320, 240);
            scene.raster.m_rampSource = &ramps;
            scene.raster.m_repeatAlignedRows = repeat;
            buildRandomScene(scene, c.seed, true);
            RColor* gradient = scene.colours.emplace_back(std::make_unique<RColor>(&scene.raster, false)).get();
            gradient->setGradient(render::ColorTransform{}, false, 0, 0,
                                  render::testing::gradientBox(160, 120, 90, 70, 0.4),
                                  render::testing::stopsOf({{0, 0xc0ff0000u}, {128, 0xff00ff00u}, {255, 0x400000ffu}}));
            scene.shape(scene.rect(gradient, 40 * c.s, 30 * c.s, 200 * c.s, 180 * c.s), gradient);
            // An opaque level linear gradient paints the same pixels on every row (its
            // rows are copied); a tilted one does not.
            for (double angle : {0.0, 0.3}) {
                RColor* opaque = scene.colours.emplace_back(std::make_unique<RColor>(&scene.raster, false)).get();
                const int32_t x0 = angle == 0 ? 210 : 20;
                opaque->setGradient(render::ColorTransform{}, true, 0, 0,
                                    render::testing::gradientBox(x0 + 40, 100, 40, 70, angle),
                                    render::testing::stopsOf({{0, 0xffff0000u}, {255, 0xff0000ffu}}));
                scene.shape(scene.rect(opaque, x0 * c.s, 20 * c.s, (x0 + 90) * c.s, 200 * c.s), opaque);
            }
            scene.raster.paint();
            EXPECT_EQ(scene.raster.m_cutSubRows, 0);
            *repeatedRows = scene.raster.m_repeatedRows;
            return std::vector<uint8_t>(scene.canvas.memory(), scene.canvas.memory() + 320 * 240 * 4);
        };
        int64_t repeated = 0;
        int64_t walkedRepeats = 0;
        std::vector<uint8_t> walked = draw(false, &walkedRepeats);
        EXPECT_EQ(draw(true, &repeated), walked);
        EXPECT_EQ(walkedRepeats, 0);
        EXPECT_GT(repeated, 0) << "the case takes the repeating path";
    }
}

// What the colours of a plain scene lie on.
enum class PlainBase {
    // The background.
    kBackground,
    // The canvas alone, under opaque colours only.
    kOpaqueColours,
    // The canvas alone, translucent colours among the small shapes.
    kTranslucentColours,
};

// Random polygons over the background (or the canvas): straight and curved sides of every
// edge kind, translucent colours stacked past the depth limit, and shapes inside clip
// chains.
void buildPlainScene(Scene& scene, uint32_t seed, PlainBase base = PlainBase::kBackground)
{
    SceneRandom next{seed};
    const int32_t s = scene.raster.m_antiAlias;
    const int32_t w = scene.canvas.width() * s;
    const int32_t h = scene.canvas.height() * s;
    if (base == PlainBase::kBackground)
        scene.raster.setBackground(0x20, 0x40, 0x60);
    RColor* clip = nullptr;
    for (int32_t i = 0; i < 80; ++i) {
        // Over the canvas only small shapes are translucent, so that rows away from them
        // are still summed in cells.
        const bool translucent = base == PlainBase::kBackground
            ? next(2) == 0
            : base == PlainBase::kTranslucentColours && i >= 20 && next(2) == 0;
        uint32_t argb = (translucent ? 0x10000000u + next(0xef) * 0x1000000u : 0xff000000u) | next(0xffffff);
        const bool isClip = i % 15 == 14;
        RColor* colour = scene.colour(isClip ? 0 : argb);
        if (isClip)
            colour->setKind(RColor::kClip);
        const int32_t size = i < 20 ? w / 3 : 12 * s;
        const int32_t cx = int32_t(next(uint32_t(w)));
        const int32_t cy = int32_t(next(uint32_t(h)));
        const auto kind = uint8_t(next(3));
        REdge* list = nullptr;
        int32_t px[6];
        int32_t py[6];
        for (int32_t k = 0; k < 6; ++k) {
            px[k] = cx + int32_t(next(uint32_t(2 * size))) - size;
            py[k] = cy + int32_t(next(uint32_t(2 * size))) - size;
        }
        for (int32_t k = 0; k < 6; ++k) {
            int32_t x0 = px[k], y0 = py[k], x2 = px[(k + 1) % 6], y2 = py[(k + 1) % 6];
            int8_t direction = 1;
            if (y0 > y2) {
                std::swap(x0, x2);
                std::swap(y0, y2);
                direction = -1;
            }
            REdge* e = scene.edge(colour, x0, y0, x2, y2, kind, direction);
            if (next(2)) {
                e->isLine = 0;
                e->x1 = int16_t(e->x1 + int32_t(next(uint32_t(size))) - size / 2);
            }
            e->next = list;
            list = e;
        }
        if (isClip) {
            scene.shape(list, colour, reinterpret_cast<RColor*>(kClipChainEnd));
            clip = colour;
            continue;
        }
        scene.shape(list, colour, clip && next(3) == 0 ? clip : nullptr);
    }
}

TEST(RRasterFill, AccumulatedRowsEqualTheRuns)
{
    // Rows of plain solid colours over the background, or of opaque ones over the canvas,
    // sum their samples in coverage cells: the pass equals one that records every
    // sub-row in runs, on one thread and on four workers, under SWF 7's depth limit and
    // SWF 8's, where blend groups send some rows through the runs, and where translucent
    // colours over the canvas send every row they cross through the runs. The canvas
    // under the colours is translucent, as a cleared cache is.
    platform::SpinLock lock;
    Gelmo::BackgroundThreadManager threads(lock, 5);
    struct Case {
        int32_t s;
        uint32_t seed;
        int32_t swfVersion;
        bool groups;
        PlainBase base = PlainBase::kBackground;
        uint32_t fill = 0xff102030u;
    };
    const Case cases[] = {{4, 1, 10, false},
                          {4, 2, 7, false},
                          {2, 3, 10, false},
                          {4, 4, 10, true},
                          {2, 5, 10, true},
                          {4, 6, 10, false, PlainBase::kOpaqueColours, 0},
                          {2, 7, 10, false, PlainBase::kOpaqueColours, 0x80402010u},
                          {4, 8, 7, false, PlainBase::kOpaqueColours, 0xff102030u},
                          {4, 9, 10, false, PlainBase::kTranslucentColours, 0x80402010u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "s=" << c.s << " seed=" << c.seed << " swf=" << c.swfVersion);
        auto draw = [&](bool accumulate, Gelmo::BackgroundThreadManager* pool, int64_t* accumulatedRows) {
            const SRECT clip{3, 317, 5, 233};
            Scene scene(c.s, c.swfVersion, c.fill, &clip, 320, 240);
            scene.raster.m_accumulateRows = accumulate;
            scene.raster.m_threadPool = pool;
            scene.raster.m_processors = pool ? 4 : 1;
            if (c.groups)
                buildRandomScene(scene, c.seed);
            else
                buildPlainScene(scene, c.seed, c.base);
            scene.raster.paint();
            EXPECT_EQ(scene.raster.m_cutSubRows, 0);
            *accumulatedRows = scene.raster.m_accumulatedRows;
            return std::vector<uint8_t>(scene.canvas.memory(), scene.canvas.memory() + 320 * 240 * 4);
        };
        int64_t runRows = 0;
        int64_t accumulated = 0;
        int64_t parallelAccumulated = 0;
        std::vector<uint8_t> runs = draw(false, nullptr, &runRows);
        EXPECT_EQ(draw(true, nullptr, &accumulated), runs);
        EXPECT_EQ(draw(true, &threads, &parallelAccumulated), runs) << "4 workers";
        EXPECT_EQ(runRows, 0);
        EXPECT_GT(accumulated, 0) << "the case takes the accumulating path";
        EXPECT_EQ(parallelAccumulated, accumulated);
    }
}

TEST(RRasterBuckets, AResetEmptiesTheBucketsOfTheLastPassAlone)
{
    // A reset empties the rows the last pass filled: a second pass paints its own edges
    // only, under a smaller clip and under the whole canvas again.
    for (int32_t s : {1, 4}) {
        SCOPED_TRACE(s);
        Scene scene(s, 10, 0, nullptr, 64, 64);
        RColor* red = scene.colour(0xffff0000u);
        scene.shape(scene.rect(red, 4 * s, 10 * s, 20 * s, 20 * s, 1, 1, scene.rect(red, 30 * s, 50 * s, 40 * s, 60 * s)),
                    red);
        scene.raster.paint();
        scene.raster.resetBuckets();
        EXPECT_EQ(scene.at(5, 15), 0xffff0000u);
        EXPECT_EQ(scene.at(35, 55), 0xffff0000u);
        std::fill_n(reinterpret_cast<uint32_t*>(scene.canvas.memory()), 64 * 64, 0u);
        const SRECT lower{0, 64, 30, 64};
        scene.raster.setCanvas(&scene.canvas, &lower, s, 10, false);
        scene.raster.resetBuckets();
        RColor* blue = scene.colour(0xff0000ffu);
        scene.shape(scene.rect(blue, 8 * s, 40 * s, 12 * s, 44 * s), blue);
        scene.raster.paint();
        scene.raster.resetBuckets();
        EXPECT_EQ(scene.at(35, 55), 0u) << "the first pass's lower rectangle is not painted again";
        EXPECT_EQ(scene.at(9, 41), 0xff0000ffu);
        std::fill_n(reinterpret_cast<uint32_t*>(scene.canvas.memory()), 64 * 64, 0u);
        scene.raster.setCanvas(&scene.canvas, nullptr, s, 10, false);
        scene.raster.resetBuckets();
        // Over all rows, so that a row left filled would be walked.
        scene.shape(scene.rect(blue, 50 * s, 2 * s, 60 * s, 62 * s), blue);
        scene.raster.paint();
        for (int32_t y : {15, 41, 55})
            EXPECT_EQ(scene.at(35, y) | scene.at(5, y) | scene.at(9, y), 0u) << y;
        EXPECT_EQ(scene.at(55, 4), 0xff0000ffu);
    }
}

TEST(RRasterClear, AClearBehindThePaintEqualsAFillBeforeIt)
{
    // A clip set to a word row by row as the paint comes to each row leaves the pixels a
    // fill of the clip before the paint leaves: over a canvas of other words, with opaque
    // and translucent colours, at every anti-alias factor, on four workers, with shapes
    // that cover only some rows, and with nothing to paint (the clip is set at once).
    platform::SpinLock lock;
    Gelmo::BackgroundThreadManager threads(lock, 5);
    struct Case {
        int32_t s;
        uint32_t seed;
        PlainBase base;
        uint32_t word;
        bool workers;
        // 0: nothing, 1: a strip of rows, 2: a scene of plain colours and the strip.
        int32_t shapes;
    };
    const Case cases[] = {{4, 11, PlainBase::kOpaqueColours, 0, false, 2},
                          {4, 12, PlainBase::kTranslucentColours, 0, true, 2},
                          {2, 13, PlainBase::kTranslucentColours, 0xff336699u, false, 2},
                          {1, 14, PlainBase::kOpaqueColours, 0, false, 2},
                          {4, 15, PlainBase::kOpaqueColours, 0, true, 1},
                          {2, 16, PlainBase::kOpaqueColours, 0x80402010u, false, 1},
                          {4, 17, PlainBase::kOpaqueColours, 0x80402010u, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "s=" << c.s << " seed=" << c.seed);
        auto draw = [&](bool behind) {
            const SRECT clip{7, 301, 9, 229};
            Scene scene(c.s, 10, 0x5a6b7c8du, &clip, 320, 240);
            scene.raster.m_threadPool = c.workers ? &threads : nullptr;
            scene.raster.m_processors = c.workers ? 4 : 1;
            if (behind) {
                EXPECT_TRUE(scene.raster.clearBehind(c.word));
            } else {
                for (int32_t y = clip.ymin; y < clip.ymax; ++y) {
                    auto* row = reinterpret_cast<uint32_t*>(scene.canvas.storedRow(y));
                    std::fill(row + clip.xmin, row + clip.xmax, c.word);
                }
            }
            if (c.shapes == 2)
                buildPlainScene(scene, c.seed, c.base);
            if (c.shapes > 0) {
                // Three bands of rows: alone, the paint area is shorter than the clip and
                // has rows without edges between them; the middle one, on whole pixels,
                // repeats its first row.
                RColor* strip = scene.colour(0xff20c040u);
                REdge* bands = scene.rect(strip, 60 * c.s, 180 * c.s, 200 * c.s + 1, 190 * c.s + 2);
                bands = scene.rect(strip, 20 * c.s, 140 * c.s, 100 * c.s, 170 * c.s, 1, 1, bands);
                scene.shape(scene.rect(strip, 40 * c.s + 1, 100 * c.s + 1, 90 * c.s, 120 * c.s, 1, 1, bands), strip);
            }
            scene.raster.beginPaint();
            scene.raster.settleClear();
            return std::vector<uint8_t>(scene.canvas.memory(), scene.canvas.memory() + 320 * 240 * 4);
        };
        const std::vector<uint8_t> filled = draw(false);
        EXPECT_EQ(draw(true), filled);
    }
}

} // namespace

namespace {

using render::GroupStack;

render::GroupLevel blendLevel(int32_t mode)
{
    render::GroupLevel level;
    level.blendMode = uint8_t(mode);
    return level;
}

RPixel blended(const RPixel& source, RPixel destination, int32_t mode)
{
    render::blendPixel(source, &destination, mode, nullptr);
    return destination;
}

TEST(RRasterGroups, AGroupIsCompositedAloneThenBlendedOnce)
{
    // Two opaque colours overlapping inside one multiply group over a grey background:
    // the overlap multiplies the top colour alone, not both in turn.
    const RPixel grey{0x80, 0x80, 0x80, 255};
    const RPixel red{0, 0, 255, 255};
    const RPixel green{0, 255, 0, 255};
    for (int32_t s : {1, 4}) {
        SCOPED_TRACE(s);
        Scene scene(s);
        scene.raster.setBackground(0x80, 0x80, 0x80);
        GroupStack groups;
        groups.levels[groups.count++] = blendLevel(render::kBlendMultiply);
        RColor* a = scene.colour(0xffff0000);
        RColor* b = scene.colour(0xff00ff00);
        scene.shape(scene.rect(a, 0, 0, 32 * s, 32 * s), a, nullptr, &groups);
        scene.shape(scene.rect(b, 16 * s, 0, 48 * s, 32 * s), b, nullptr, &groups);
        EXPECT_EQ(groups.count, 2) << "one normal level above the multiply level";
        ASSERT_NE(a->m_groupRecord, nullptr);
        EXPECT_EQ(a->m_groupRecord->levels[0].groupId, b->m_groupRecord->levels[0].groupId);
        EXPECT_NE(a->m_groupRecord->levels[1].groupId, b->m_groupRecord->levels[1].groupId);
        EXPECT_TRUE(scene.raster.m_hasGroups);
        scene.raster.paint();
        EXPECT_EQ(scene.at(8, 8), pack(blended(red, grey, render::kBlendMultiply)));
        EXPECT_EQ(scene.at(24, 8), pack(blended(green, grey, render::kBlendMultiply)));
        EXPECT_EQ(scene.at(40, 8), pack(blended(green, grey, render::kBlendMultiply)));
        EXPECT_EQ(scene.at(56, 8), pack(grey));
        EXPECT_EQ(scene.at(24, 40), pack(grey));
    }
}

TEST(RRasterGroups, GroupLevelsApplyTheirColourTransforms)
{
    // A layer group at half alpha: its two overlapping colours are composited first and
    // the group is faded as one.
    for (int32_t s : {1, 4}) {
        SCOPED_TRACE(s);
        Scene scene(s, 10, 0xff000000u);
        GroupStack groups;
        groups.levels[groups.count] = blendLevel(render::kBlendLayer);
        groups.levels[groups.count].transform.alphaMultiplier = 128;
        groups.levels[groups.count++].transform.flags = render::ColorTransform::kHasMultiply;
        RColor* a = scene.colour(0xffff0000);
        RColor* b = scene.colour(0xff0000ff);
        scene.shape(scene.rect(a, 0, 0, 32 * s, 32 * s), a, nullptr, &groups);
        scene.shape(scene.rect(b, 16 * s, 0, 48 * s, 32 * s), b, nullptr, &groups);
        scene.raster.paint();
        RPixel faded[2] = {{255, 0, 0, 255}, {255, 0, 0, 255}};
        render::applyColourTransform(*b->m_groupRecord->levels[0].transformTable, faded, 1);
        EXPECT_EQ(scene.at(24, 8), pack(overPixel(faded[0], RPixel{0, 0, 0, 255})));
        EXPECT_NE(faded[0].a, faded[1].a);
    }
}

TEST(RRasterGroups, AlphaGroupsNeedABackdrop)
{
    // A red square with a half-alpha mask over its left half, the mask in an alpha
    // group: inside a layer group the mask fades the red; straight over the canvas it
    // is left out unless the pass has a backdrop of its own.
    struct Case {
        const char* name;
        bool insideLayer;
        bool backdrop;
        bool faded;
    };
    const Case cases[] = {
        {"inside a layer group", true, false, true},
        {"bare", false, false, false},
        {"bare with a backdrop", false, true, true},
    };
    for (int32_t s : {1, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " s=" << s);
            Scene scene(s);
            scene.raster.setBackdrop(c.backdrop);
            GroupStack groups;
            if (c.insideLayer)
                groups.levels[groups.count++] = blendLevel(render::kBlendLayer);
            RColor* red = scene.colour(0xffff0000);
            scene.shape(scene.rect(red, 0, 0, 32 * s, 32 * s), red, nullptr, c.insideLayer ? &groups : nullptr);
            groups.levels[groups.count++] = blendLevel(render::kBlendAlpha);
            RColor* mask = scene.colour(0x80ffffff);
            scene.shape(scene.rect(mask, 0, 0, 16 * s, 32 * s), mask, nullptr, &groups);
            scene.raster.paint();
            RPixel half = blended(render::expandArgbPixel(0x80808080u), RPixel{0, 0, 255, 255}, render::kBlendAlpha);
            EXPECT_EQ(scene.at(8, 8), c.faded ? pack(half) : 0xffff0000u);
            EXPECT_EQ(scene.at(24, 8), 0xffff0000u);
            EXPECT_EQ(scene.at(40, 8), 0u);
        }
    }
}

TEST(RRasterHelpers, LayersGridConversionsAndLists)
{
    Scene scene(4);
    RRaster& r = scene.raster;
    render::LayerList layers;
    layers.position = 3;
    r.nextLayer(&layers);
    r.nextLayer(nullptr);
    EXPECT_EQ(layers.numbers[3], 0);
    EXPECT_EQ(r.m_layer, 2u * 65536);

    struct Grid {
        int32_t s;
        SPOINT pixel, grid, back;
    };
    const Grid grids[] = {{1, {3, -5}, {3, -5}, {3, -5}}, {2, {3, -5}, {6, -10}, {3, -5}}, {4, {3, -5}, {12, -20}, {3, -5}}};
    for (const Grid& c : grids) {
        r.m_antiAlias = c.s;
        SPOINT p = c.pixel;
        r.pointToGrid(&p);
        EXPECT_EQ(p.x, c.grid.x);
        EXPECT_EQ(p.y, c.grid.y);
        p.x += c.s - 1;
        r.pointFromGrid(&p);
        EXPECT_EQ(p.x, c.back.x) << "rounds down";
        SRECT rect{-7, 9, 1, 2};
        render::rectToGrid(&rect, c.s);
        r.rectFromGrid(&rect);
        EXPECT_EQ(rect.xmin, -7);
        EXPECT_EQ(rect.xmax, 9);
    }

    // Matrices into pixels: 1 / s in the form new matrices take.
    for (bool floats : {false, true}) {
        r.m_antiAlias = 4;
        r.m_floatMatrices = floats;
        render::MATRIX m;
        render::matrixSetScaleFixed(2 * 65536, 3 * 65536, &m);
        m.tx = 400;
        r.matrixToGrid(&m);
        EXPECT_NEAR(render::matrixGetA(m), 0.5, 1e-6) << floats;
        EXPECT_NEAR(render::matrixGetD(m), 0.75, 1e-6) << floats;
        EXPECT_EQ(m.tx, 100) << floats;
        EXPECT_EQ(render::matrixIsFloat(m), floats);
    }
    r.m_antiAlias = 1;
    render::MATRIX same;
    same.tx = 7;
    render::MATRIX copy;
    r.matrixToGrid(same, &copy);
    EXPECT_EQ(std::memcmp(&same, &copy, sizeof(same)), 0);

    std::vector<render::DensityIndexEntry> pairs;
    uint32_t state = 7;
    for (int32_t i = 0; i < 300; ++i) {
        state = state * 1664525u + 1013904223u;
        pairs.push_back(render::DensityIndexEntry{uint16_t(state >> 24), nullptr});
    }
    render::sortPairs(pairs.data(), int32_t(pairs.size()));
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.key < b.key; }));

    std::vector<SPOINT> corners;
    render::appendRectCorners(SRECT{1, 2, 3, 4}, &corners);
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_EQ(corners[1].x, 2);
    EXPECT_EQ(corners[1].y, 3);
    EXPECT_EQ(corners[2].x, 1);
    EXPECT_EQ(corners[2].y, 4);

    render::GrowableList<uint64_t> list;
    for (int32_t i = 0; i < 9; ++i)
        *list.append() += uint64_t(i);
    EXPECT_EQ(list.capacity(), 16u);
    EXPECT_EQ(list.data()[8], 8u) << "new records start from zero";

    std::unique_ptr<render::CachedBounds> slot;
    render::CachedBounds& bounds = render::cachedBounds(&slot);
    EXPECT_TRUE(render::rectIsEmpty(bounds.bounds[0]));
    EXPECT_TRUE(render::rectIsEmpty(bounds.bounds[1]));
    bounds.bounds[0] = SRECT{1, 2, 3, 4};
    EXPECT_EQ(render::cachedBounds(&slot).bounds[0].xmax, 2) << "made once";

    render::BitmapBusyFlag busy;
    EXPECT_TRUE(busy.trySet());
    EXPECT_FALSE(busy.trySet());
    busy.clear();
    EXPECT_TRUE(busy.trySet());
}

} // namespace
