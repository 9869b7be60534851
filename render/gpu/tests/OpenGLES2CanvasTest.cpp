// The GPU canvases on a surfaceless OpenGL ES 2 context of Mesa's software driver: the
// texture size limit, staging on lock and the upload on unlock, the read-back's byte
// order and row order, the screen canvas's shared framebuffer, releases that only forget
// their names while the owner forbids deleting them, and canvases that outlive their
// owner.
#include "render/gpu/OpenGLES2Canvas.h"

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

} // namespace
} // namespace render
