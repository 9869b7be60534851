// The GPU canvases on a surfaceless OpenGL ES 2 context of Mesa's software driver: the
// texture size limit, staging on lock and the upload on unlock, the read-back's byte
// order and row order, the screen canvas's shared framebuffer, releases that only forget
// their names while the owner forbids deleting them, and canvases that outlive their
// owner.
#include "render/gpu/OpenGLES2Canvas.h"

#include "RenderInterfaceFixture.h"

#include "testsupport/GLTestContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace render {
namespace {

class OpenGLES2CanvasTest : public testsupport::GLTestContext {
protected:
    // Deletions the canvases make since the last `countDeletions`.
    void countDeletions() { m_log->start(); }
    size_t deletions() const { return m_log->count("DeleteTextures") + m_log->count("DeleteFramebuffers"); }
};

TEST_F(OpenGLES2CanvasTest, ATextureAboveTheDriversLargestRefusesCreation)
{
    GLint largest = 0;
    gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const struct {
        int32_t width;
        int32_t height;
        bool made;
    } cases[] = {{largest + 1, 4, false}, {4, largest + 1, false}, {largest, 1, true}, {4, 4, true}};
    for (const auto& c : cases) {
        OpenGLES2Canvas canvas(*m_owner, nullptr, c.width, c.height, 0);
        EXPECT_EQ(canvas.createTexture(), c.made) << c.width << "x" << c.height;
        EXPECT_EQ(canvas.texture() != 0, c.made) << c.width << "x" << c.height;
        EXPECT_EQ(canvas.hasPixels(), c.made) << c.width << "x" << c.height;
    }
}

TEST_F(OpenGLES2CanvasTest, OnlyCanvasesWithPixelsOnTheCpuSideStageALockAndItsWriteIsUploaded)
{
    const struct {
        uint32_t flags;
        bool stages;
    } cases[] = {{0, true}, {OpenGLES2Canvas::kGpuOnly, false}, {OpenGLES2Canvas::kScreenTarget, false}};
    for (const auto& c : cases) {
        OpenGLES2Canvas canvas(*m_owner, nullptr, 8, 4, c.flags);
        ASSERT_TRUE(canvas.createTexture()) << c.flags;
        const SRECT rect{2, 5, 1, 3};
        ASSERT_TRUE(canvas.lock(&rect)) << c.flags;
        EXPECT_EQ(canvas.stagesPixels(), c.stages) << c.flags;
        EXPECT_EQ(canvas.getPixels() != nullptr, c.stages) << c.flags;
        canvas.unlock(false);
    }

    OpenGLES2Canvas canvas(*m_owner, nullptr, 8, 4, 0);
    ASSERT_TRUE(canvas.createTexture());
    const SRECT rect{2, 5, 1, 3};
    ASSERT_TRUE(canvas.lock(&rect));
    int32_t stride = 0;
    uint8_t* row = canvas.rowAddress(rect, &stride);
    for (int32_t y = rect.ymin; y < rect.ymax; ++y, row += stride) {
        for (int32_t x = 0; x < rect.xmax - rect.xmin; ++x) {
            const uint8_t pixel[4] = {uint8_t(10 * y), uint8_t(x + rect.xmin), 0x80, 0xFF};
            std::copy_n(pixel, 4, row + x * 4);
        }
    }
    canvas.unlock(true);
    EXPECT_FALSE(canvas.stagesPixels());
    const std::vector<uint8_t> texture = readTexture(canvas.texture(), 8, 4);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* texel = &texture[size_t(y * 8 + x) * 4];
            const bool inside = x >= rect.xmin && x < rect.xmax && y >= rect.ymin && y < rect.ymax;
            // The texture starts with no data: zeroes outside the rectangle.
            EXPECT_EQ(texel[0], inside ? 10 * y : 0) << x << "," << y;
            EXPECT_EQ(texel[1], inside ? x : 0) << x << "," << y;
            EXPECT_EQ(texel[3], inside ? 0xFF : 0) << x << "," << y;
        }
    }
}

TEST_F(OpenGLES2CanvasTest, ReadPixelsAnswersBlueGreenRedAlphaRowsTopDown)
{
    OpenGLES2CompositingCanvas canvas(*m_owner, nullptr, 4, 3, OpenGLES2Canvas::kFramebufferTarget);
    ASSERT_TRUE(canvas.createGLObjects());
    ASSERT_NE(canvas.framebuffer(), 0u);
    ASSERT_NE(canvas.renderTexture(), 0u);
    EXPECT_TRUE(canvas.gpuContentChanged());
    // The top row one colour, the rest another.
    canvas.fillRect(SRECT{0, 4, 0, 3}, 0xFF102030);
    canvas.fillRect(SRECT{0, 4, 0, 1}, 0x80400000);
    uint8_t pixels[3][4][4] = {};
    ASSERT_TRUE(canvas.readPixels(&pixels[0][0][0], 16, 0, 0, 4, 3));
    const uint8_t top[4] = {0x00, 0x00, 0x40, 0x80};
    const uint8_t below[4] = {0x30, 0x20, 0x10, 0xFF};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(pixels[y][x][b], (y == 0 ? top : below)[b]) << x << "," << y << " byte " << b;
        }
    }
    canvas.markSoftwareCopyCurrent();
    EXPECT_FALSE(canvas.gpuContentChanged());
    EXPECT_FLOAT_EQ(canvas.texelWidth(), 0.25f);
    EXPECT_FALSE(canvas.shiftContent(1, 1, 3, 4)) << "waits for the render interface";
}

// A field's frame: the background inside the last row and column, the border on the
// rectangle's outline; either alone leaves the rest as it was.
TEST_F(OpenGLES2CanvasTest, AFieldFrameFillsTheBackgroundInsideAndTheBorderOnTheOutline)
{
    constexpr uint32_t kCleared = 0xFF000000;
    constexpr uint32_t kBorder = 0xFF0000FF;
    constexpr uint32_t kBackground = 0xFFFFFF00;
    const struct {
        bool border;
        bool background;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        OpenGLES2CompositingCanvas canvas(*m_owner, nullptr, 8, 6, OpenGLES2Canvas::kFramebufferTarget);
        ASSERT_TRUE(canvas.createGLObjects());
        canvas.fillRect(SRECT{0, 8, 0, 6}, kCleared);
        // Columns 1 to 5, rows 1 to 4.
        const SRECT frame{1, 6, 1, 5};
        canvas.fillFieldFrame(frame, kBorder, kBackground, c.border, c.background);
        uint8_t pixels[6][8][4] = {};
        ASSERT_TRUE(canvas.readPixels(&pixels[0][0][0], 32, 0, 0, 8, 6));
        for (int32_t y = 0; y < 6; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const bool inside = x >= frame.xmin && x < frame.xmax && y >= frame.ymin && y < frame.ymax;
                const bool outline = inside && (x == frame.xmin || x == frame.xmax - 1 || y == frame.ymin
                                                || y == frame.ymax - 1);
                uint32_t expected = kCleared;
                if (inside && c.background && x < frame.xmax - 1 && y < frame.ymax - 1)
                    expected = kBackground;
                if (outline && c.border)
                    expected = kBorder;
                const uint8_t* p = pixels[y][x];
                const uint32_t got = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                EXPECT_EQ(got, expected) << x << "," << y << " border " << c.border << " background "
                                         << c.background;
            }
        }
    }
}

TEST_F(OpenGLES2CanvasTest, TheScreenCanvasKeepsTheSurfacesFramebufferAndNeverDeletesIt)
{
    countDeletions();
    {
        OpenGLES2CompositingCanvas screen(*m_owner, nullptr, 4, 4,
                                          OpenGLES2Canvas::kScreenTarget | OpenGLES2Canvas::kFramebufferTarget);
        ASSERT_TRUE(screen.createGLObjects());
        EXPECT_EQ(screen.texture(), 0u) << "the screen has no texture of its own";
        EXPECT_NE(m_owner->surfaceFramebuffer, 0u) << "a framebuffer made for the surface";
        EXPECT_EQ(screen.framebuffer(), m_owner->surfaceFramebuffer);
    }
    EXPECT_EQ(deletions(), 0u);
    GLuint given = m_owner->surfaceFramebuffer;
    OpenGLES2CompositingCanvas again(*m_owner, nullptr, 4, 4,
                                     OpenGLES2Canvas::kScreenTarget | OpenGLES2Canvas::kFramebufferTarget);
    ASSERT_TRUE(again.createGLObjects());
    EXPECT_EQ(again.framebuffer(), given) << "the surface's draw framebuffer, taken as it is";
    again.releaseGLObjects();
    EXPECT_EQ(again.framebuffer(), 0u);
    EXPECT_EQ(deletions(), 0u);
    gl().DeleteFramebuffers(1, &given);
}

TEST_F(OpenGLES2CanvasTest, ReleasesOnlyForgetTheirNamesWhileDeletingIsForbidden)
{
    const uint32_t offscreen = OpenGLES2Canvas::kFramebufferTarget;
    for (const bool mayDelete : {true, false}) {
        m_owner->mayDelete = true;
        OpenGLES2CompositingCanvas canvas(*m_owner, nullptr, 4, 4, offscreen);
        ASSERT_TRUE(canvas.createGLObjects());
        m_owner->mayDelete = mayDelete;
        countDeletions();
        canvas.releaseGLObjects();
        EXPECT_EQ(canvas.framebuffer(), 0u);
        EXPECT_EQ(canvas.renderTexture(), 0u);
        EXPECT_EQ(canvas.texture(), 0u);
        // The framebuffer, the render texture and the texture.
        EXPECT_EQ(deletions(), mayDelete ? 3u : 0u) << "may delete: " << mayDelete;
    }
}

TEST_F(OpenGLES2CanvasTest, ATargetWithoutRenderInterfaceSetsTheViewportItself)
{
    OpenGLES2CompositingCanvas canvas(*m_owner, nullptr, 10, 8, OpenGLES2Canvas::kFramebufferTarget);
    ASSERT_TRUE(canvas.createGLObjects());
    const SRECT rect{2, 6, 1, 5};
    int target = 0;
    canvas.setTarget(&target, &rect);
    EXPECT_EQ(m_owner->viewport.x, 2);
    EXPECT_EQ(m_owner->viewport.y, 3) << "counted from the bottom";
    EXPECT_EQ(m_owner->viewport.width, 4);
    EXPECT_TRUE(m_owner->viewport.clipped);
    EXPECT_FLOAT_EQ(canvas.projection()[0], 0.5f);
    canvas.setTarget(&target, nullptr);
    EXPECT_EQ(m_owner->viewport.width, 10);
    EXPECT_FALSE(m_owner->viewport.clipped);
    EXPECT_FLOAT_EQ(canvas.projection()[0], 1.0f) << "the owner's default projection";
}

} // namespace
} // namespace render

namespace render {
namespace {

TEST_F(OpenGLES2CanvasTest, ACanvasThatOutlivesItsOwnerLosesItsGLSideAndNeverReachesTheOwnerAgain)
{
    auto owner = std::make_unique<testsupport::TestCanvasOwner>(*m_context, m_log->table());
    auto kept = std::make_unique<OpenGLES2CompositingCanvas>(*owner, nullptr, 4, 4, OpenGLES2Canvas::kFramebufferTarget);
    ASSERT_TRUE(kept->createGLObjects());
    auto dropped = std::make_unique<OpenGLES2Canvas>(*owner, nullptr, 4, 4, 0);
    ASSERT_TRUE(dropped->createTexture());
    EXPECT_TRUE(owner->hasCanvases());
    dropped.reset();
    countDeletions();
    owner.reset();
    // The framebuffer, the render texture and the texture, while the owner could still
    // delete them.
    EXPECT_EQ(deletions(), 3u);
    EXPECT_FALSE(kept->attached());
    EXPECT_EQ(kept->texture(), 0u);
    EXPECT_EQ(kept->framebuffer(), 0u);
    EXPECT_FALSE(kept->createGLObjects()) << "no GL side without an owner";
    EXPECT_FALSE(kept->bindTexture(nullptr, 0, 0));
    uint8_t pixel[4] = {};
    EXPECT_FALSE(kept->readPixels(pixel, 4, 0, 0, 1, 1));
    kept->clear(0xFF000000);
    kept->setTarget(nullptr, nullptr);
    m_log->start();
    kept.reset();
    EXPECT_TRUE(m_log->calls().empty()) << "a detached canvas makes no GL call";
}

// A canvas drawn onto a compositing target: its rows land top row first on the
// destination, through the colour transform, over what the target shows elsewhere.
class CanvasDrawingTest : public render::test::RenderInterfaceFixture {
protected:
    void SetUp() override
    {
        RenderInterfaceFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_owner->renderInterface = m_rendering.get();
        m_rendering->setCoordinateScale(20);
    }
};

TEST_F(CanvasDrawingTest, ATargetDrawsACanvasOntoItsDestinationThroughTheColourTransform)
{
    // The source: top two rows red, the others green, in its device-text rows.
    OpenGLES2CompositingCanvas source(*m_owner, nullptr, 4, 4, OpenGLES2Canvas::kFramebufferTarget);
    ASSERT_TRUE(source.createGLObjects());
    ASSERT_NE(source.deviceTextContext(), nullptr);
    source.fillRect(SRECT{0, 4, 0, 2}, 0xFFFF0000);
    source.fillRect(SRECT{0, 4, 2, 4}, 0xFF00FF00);

    const struct {
        bool halfAlpha;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        OpenGLES2CompositingCanvas target(*m_owner, nullptr, 8, 8, OpenGLES2Canvas::kFramebufferTarget);
        ASSERT_TRUE(target.createGLObjects());
        target.fillRect(SRECT{0, 8, 0, 8}, 0xFF000000);
        ColorTransform transform;
        if (c.halfAlpha) {
            transform.flags = ColorTransform::kHasMultiply;
            transform.alphaMultiplier = 128;
        }
        ASSERT_TRUE(target.drawCanvas(SRECT{0, 4, 0, 4}, SRECT{4, 8, 2, 6}, source, c.halfAlpha ? &transform : nullptr));
        uint8_t pixels[8][8][4] = {};
        ASSERT_TRUE(target.readPixels(&pixels[0][0][0], 32, 0, 0, 8, 8));
        const auto near = [](const uint8_t* p, int32_t b, int32_t g, int32_t r) {
            return std::abs(p[0] - b) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - r) <= 2;
        };
        const int32_t full = c.halfAlpha ? 128 : 255;
        EXPECT_TRUE(near(pixels[2][5], 0, 0, full)) << "the source's top row, top";
        EXPECT_TRUE(near(pixels[3][7], 0, 0, full));
        EXPECT_TRUE(near(pixels[4][5], 0, full, 0)) << "its lower rows, below";
        EXPECT_TRUE(near(pixels[5][4], 0, full, 0));
        EXPECT_TRUE(near(pixels[1][5], 0, 0, 0)) << "above the destination";
        EXPECT_TRUE(near(pixels[3][3], 0, 0, 0)) << "left of the destination";
    }
    // An empty destination draws nothing.
    OpenGLES2CompositingCanvas target(*m_owner, nullptr, 8, 8, OpenGLES2Canvas::kFramebufferTarget);
    ASSERT_TRUE(target.createGLObjects());
    EXPECT_FALSE(target.drawCanvas(SRECT{0, 4, 0, 4}, SRECT{0, 0, 0, 0}, source, nullptr)) << "empty destination";
}

// A GPU canvas that device text is drawn into keeps its platform context's rows on the
// CPU side: its fills land there too, and drawing the canvas takes them along.
TEST_F(CanvasDrawingTest, ADeviceTextContextTakesTheCanvasFillsAndReachesTheTargetWhenDrawn)
{
    OpenGLES2CompositingCanvas gpuOnly(*m_owner, nullptr, 4, 4, kOffscreenTargetFlags);
    ASSERT_TRUE(gpuOnly.createGLObjects());
    EXPECT_EQ(gpuOnly.deviceTextContext(), nullptr) << "no CPU side";

    OpenGLES2CompositingCanvas source(*m_owner, nullptr, 4, 4, OpenGLES2Canvas::kFramebufferTarget);
    ASSERT_TRUE(source.createGLObjects());
    EXPECT_EQ(source.graphicsContext(), nullptr) << "none before it is asked for";
    platform::BitmapContext* const context = source.deviceTextContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(source.graphicsContext(), context);
    // The top row green through the fill, a blue square below through the context.
    source.fillRect(SRECT{0, 4, 0, 1}, 0xFF00FF00);
    context->setFillColor({0, 0, 1, 1});
    context->fillRect(platform::makeRect(0, 0, 2, 2));

    OpenGLES2CompositingCanvas target(*m_owner, nullptr, 4, 4, OpenGLES2Canvas::kFramebufferTarget);
    ASSERT_TRUE(target.createGLObjects());
    target.fillRect(SRECT{0, 4, 0, 4}, 0xFF000000);
    ASSERT_TRUE(target.drawCanvas(SRECT{0, 4, 0, 4}, SRECT{0, 4, 0, 4}, source, nullptr));
    uint8_t pixels[4][4][4] = {};
    ASSERT_TRUE(target.readPixels(&pixels[0][0][0], 16, 0, 0, 4, 4));
    EXPECT_EQ(pixels[0][2][1], 0xFF) << "the fill's green row on top";
    EXPECT_EQ(pixels[3][0][0], 0xFF) << "the context's blue square at the bottom left";
    EXPECT_EQ(pixels[3][3][0], 0x00) << "the rest as the target was";
    EXPECT_EQ(pixels[1][3][1], 0x00);
}

} // namespace
} // namespace render
