// Drawing display objects into bitmap data: the source drawn as an untransformed, opaque,
// normal root under the draw's matrix, the stage unchanged afterwards, an empty clip, the
// permission walk's refusals and the GPU suspension.

#include "player/bitmaps/SBitmapCore.h"
#include "player/movie/ScriptPlayer.h"
#include "testsupport/DrawingStage.h"
#include "testsupport/ProcessHeapTest.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vello {
namespace {

constexpr int32_t kSize = 64;
constexpr int32_t kLevel = 4;

int32_t tw(double pixels)
{
    return int32_t(std::lround(pixels * 20));
}

// Top-down rows with alpha, every word 0 at first.
struct BitmapCanvas final : render::Canvas {
    BitmapCanvas()
        : Canvas(nullptr, kSize, kSize, render::kFormat32Alpha, 0)
    {
        m_pixels = reinterpret_cast<uint8_t*>(pixels.data());
        m_rowBytes = kSize * 4;
    }
    bool hasPixels() const override { return true; }
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kSize) * kSize, 0u);
};

class DrawIntoBitmapTest : public test::ProcessHeapTest {
protected:
    DrawIntoBitmapTest()
    {
        // A red square with a green triangle over one corner: no symmetry hides a wrong turn.
        GraphicsData& d = stage.data();
        d.beginFill(0xd02020, 100, false);
        d.moveTo(tw(8), tw(8), false);
        d.lineTo(tw(40), tw(8), true);
        d.lineTo(tw(40), tw(36), true);
        d.lineTo(tw(8), tw(36), true);
        d.lineTo(tw(8), tw(8), true);
        d.beginFill(0x20c040, 100, false);
        d.moveTo(tw(24), tw(4), false);
        d.lineTo(tw(48), tw(20), true);
        d.lineTo(tw(28), tw(30), true);
        d.lineTo(tw(24), tw(4), true);
        d.endFill();
        list()->stageSurface->scaleLevel = kLevel;
        list()->baseTransform.matrix = stage.toGrid(1);
        // No background: the stage frame shows the node alone.
        std::fill(std::begin(list()->background), std::end(list()->background), uint8_t(0));
        bitmap.initEmpty(&stage.player());
        bitmap.m_canvas = std::make_unique<BitmapCanvas>();
        bitmap.m_canvas->lock(nullptr);
        bitmap.attachCanvas(bitmap.m_canvas.get(), kSize, kSize);
    }
    ~DrawIntoBitmapTest() override { bitmap.destroyContents(); }

    DisplayList* list() { return stage.node()->getDisplayList(); }
    std::vector<uint32_t>& bitmapPixels() { return static_cast<BitmapCanvas&>(*bitmap.m_canvas).pixels; }
    // The draw() record of a matrix in pixels: scaled, turned, then moved.
    static BitmapDrawRecord recordOf(double scale, double degrees, double x, double y)
    {
        BitmapDrawRecord record;
        const double radians = degrees * 3.14159265358979323846 / 180;
        render::matrixIdentity(&record.matrix, render::MatrixForm::kFloat);
        render::matrixSetABCD(&record.matrix, scale * std::cos(radians), scale * std::sin(radians),
                              -scale * std::sin(radians), scale * std::cos(radians), tw(x), tw(y));
        return record;
    }
    // One stage frame, over a clear canvas.
    std::vector<uint32_t> stageFrame()
    {
        stage.clearCanvas();
        list()->prepareSurfaces();
        list()->render(render::SRECT{0, kSize, 0, kSize});
        return stage.pixels();
    }

    test::DrawingStage stage{kSize, kSize, kLevel};
    SBitmapCore bitmap;
};

TEST_F(DrawIntoBitmapTest, TheSourceDrawsAsAnUntransformedOpaqueNormalRootAndTheStageStaysAsItWas)
{
    SObject* const node = stage.node();
    render::matrixSetABCD(&node->matrix, 0.7, 0.4, -0.4, 0.7, tw(20), tw(3));
    ColorTransform half;
    half.alphaMultiplier = 128;
    half.flags = ColorTransform::kHasMultiply;
    node->setColorTransform(half);
    node->setBlendMode(3);
    const MATRIX ownMatrix = node->matrix;

    // The drawing alone under the draw's matrix, as the stage's raster paints it.
    stage.paint(stage.toGrid(1.2, 15, 5, 2));
    const std::vector<uint32_t> expected = stage.pixels();
    node->releaseRenderCache();
    const std::vector<uint32_t> before = stageFrame();
    ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](uint32_t w) { return w >> 24 == 0xff; }), 500);
    ASSERT_NE(before, expected) << "the stage shows the node through its own transform";
    ASSERT_GT(std::count_if(before.begin(), before.end(), [](uint32_t w) { return w != 0; }), 300);

    BitmapDrawRecord record = recordOf(1.2, 15, 5, 2);
    DrawErrorRecord error;
    ASSERT_EQ(SObject::drawIntoBitmap(&bitmap, nullptr, node, record, render::SRECT{0, kSize, 0, kSize}, &error), 0);
    EXPECT_EQ(bitmapPixels(), expected);

    EXPECT_TRUE(render::matrixNearlyEqualRaw(node->matrix, ownMatrix, 0));
    EXPECT_EQ(node->attr().colorTransform.alphaMultiplier, 128);
    EXPECT_EQ(node->attr().blendMode, 3);
    EXPECT_EQ(node->parent.value(), list()->root.value());
    EXPECT_EQ(list()->stageRaster, &stage.raster());
    EXPECT_EQ(list()->stageSurface->offscreenDraw, 0);
    EXPECT_EQ(stage.player().render().m_noGpuInterface, 0);
    EXPECT_EQ(stage.player().render().m_bitmapDrawDepth, 0);
    EXPECT_EQ(stageFrame(), before) << "the next stage frame is unchanged";
}

TEST_F(DrawIntoBitmapTest, AClipOutsideTheBitmapDrawsAndReportsNothing)
{
    bitmap.m_scaledCopyValid = true;
    BitmapDrawRecord record = recordOf(1, 0, 0, 0);
    DrawErrorRecord error;
    EXPECT_EQ(SObject::drawIntoBitmap(&bitmap, nullptr, stage.node(), record, render::SRECT{70, 90, 0, 20}, &error), 0);
    EXPECT_EQ(bitmapPixels(), std::vector<uint32_t>(size_t(kSize) * kSize, 0u));
    EXPECT_TRUE(bitmap.m_scaledCopyValid) << "no change notice";

    // A part of the drawing inside a smaller clip: only that is drawn and reported.
    record = recordOf(1, 0, 0, 0);
    EXPECT_EQ(SObject::drawIntoBitmap(&bitmap, nullptr, stage.node(), record, render::SRECT{0, 16, 0, 16}, &error), 0);
    EXPECT_FALSE(bitmap.m_scaledCopyValid);
    EXPECT_NE(bitmapPixels()[size_t(10 * kSize + 10)], 0u);
    EXPECT_EQ(bitmapPixels()[size_t(20 * kSize + 20)], 0u);
}

TEST_F(DrawIntoBitmapTest, ContentOfAMovieTheCallerMayNotReadIsRefusedAndLeavesThePixels)
{
    CorePlayer& player = stage.player();
    test::TestSecurityContexts contexts(player);
    SecurityContext* const caller = contexts.make(kSandboxRemote, 10, "caller");
    auto* movie = new (player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptPlayer(&player);
    Gelmo::GCRoot movieRoot(player.gc(), &movie, sizeof movie);
    stage.node()->character->movie = movie;
    std::fill(bitmapPixels().begin(), bitmapPixels().end(), 0xff336699u);

    struct Case {
        const char* name;
        SecurityContext* content;
        const char* url;
    };
    const Case cases[] = {
        {"another site", contexts.make(kSandboxRemote, 10, "other"), "http://other.example/movie.swf"},
        {"no context yet", nullptr, "unknown URL"},
    };
    for (const Case& c : cases) {
        movie->securityContext = c.content;
        BitmapDrawRecord record = recordOf(1, 0, 0, 0);
        DrawErrorRecord error;
        EXPECT_EQ(SObject::drawIntoBitmap(&bitmap, caller, stage.node(), record, render::SRECT{0, kSize, 0, kSize},
                                          &error),
                  SObject::kDrawRefused)
            << c.name;
        EXPECT_EQ(error.url, c.url) << c.name;
        EXPECT_EQ(error.callerContext, caller) << c.name;
        EXPECT_EQ(bitmapPixels(), std::vector<uint32_t>(size_t(kSize) * kSize, 0xff336699u)) << c.name;
    }
    movie->securityContext = caller;
    EXPECT_EQ(SObject::checkDrawPermission(caller, list()->root.value(), nullptr, 0), 2) << "the root and the node";
    stage.node()->character->movie = nullptr;
}

} // namespace
} // namespace vello
