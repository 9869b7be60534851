// The OpenGL ES 2 context on Mesa's surfaceless EGL (its software driver): the extension
// list's rule, a refused context, the copy of read rows, and a present that reads the
// layer's renderbuffer back into its contents top row first, in the software frames' byte
// order, at each size the drawable takes. A machine without EGL skips what needs a context.
#include "platform/GLContext.h"
#include "platform/GLLayer.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

TEST(GLContextTest, AnExtensionCountsWhenItEndsAtASpaceOrTheListsEnd)
{
    const struct {
        const char* list;
        const char* name;
        bool has;
    } cases[] = {
        {"GL_A GL_B", "GL_A", true},        {"GL_A GL_B", "GL_B", true},  {"GL_AB GL_B", "GL_A", false},
        {"GL_AB GL_A", "GL_A", true},       {"", "GL_A", false},          {nullptr, "GL_A", false},
        {"GL_A", nullptr, false},           {"GL_A", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extensionListHas(c.list, c.name), c.has) << (c.list ? c.list : "null") << " / " << (c.name ? c.name : "null");
}

TEST(GLContextTest, ARefusedContextIsNoneAndSaysWhy)
{
    GLContext::refuseContexts(true);
    EXPECT_FALSE(GLContext::create());
    EXPECT_FALSE(GLContext::problem().empty());
    GLContext::refuseContexts(false);
}

TEST(GLContextTest, ReadRowsAreCopiedTopRowFirstWithRedAndBlueSwapped)
{
    // Three rows of three pixels as GL reads them, bottom row first: pixel (x, y) of the
    // read is R = 16y + x, G = 100 + x, B = 200 + y, A = 10x + y.
    constexpr int32_t kSide = 3;
    uint8_t read[kSide * kSide * 4];
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            uint8_t* pixel = read + (y * kSide + x) * 4;
            pixel[0] = uint8_t(16 * y + x);
            pixel[1] = uint8_t(100 + x);
            pixel[2] = uint8_t(200 + y);
            pixel[3] = uint8_t(10 * x + y);
        }
    }
    for (const bool opaque : {false, true}) {
        // Rows of the destination are wider than the pixels; the padding stays as it was.
        constexpr size_t kRowBytes = kSide * 4 + 4;
        uint8_t destination[kRowBytes * kSide];
        std::memset(destination, 0xEE, sizeof destination);
        copyReadPixelsTopDown(read, kSide, kSide, destination, kRowBytes, opaque);
        for (int32_t row = 0; row < kSide; ++row) {
            const int32_t y = kSide - 1 - row;
            for (int32_t x = 0; x < kSide; ++x) {
                const uint8_t* pixel = destination + size_t(row) * kRowBytes + size_t(x) * 4;
                const uint8_t expected[4] = {uint8_t(200 + y), uint8_t(100 + x), uint8_t(16 * y + x),
                                             opaque ? uint8_t(255) : uint8_t(10 * x + y)};
                for (int b = 0; b < 4; ++b)
                    EXPECT_EQ(pixel[b], expected[b]) << "row " << row << " x " << x << " byte " << b << " opaque " << opaque;
            }
            for (size_t b = kSide * 4; b < kRowBytes; ++b)
                EXPECT_EQ(destination[size_t(row) * kRowBytes + b], 0xEE) << "padding of row " << row;
        }
    }
}

TEST(GLContextTest, ReadRowsAreTurnedInPlaceTopRowFirstWithRedAndBlueSwapped)
{
    // An odd and an even number of rows (the odd middle row is turned alone), as read
    // and as turned: pixel (x, y) of the read is R = 16y + x, G = 100 + x, B = 200 + y,
    // A = 10x + y.
    for (const int32_t height : {1, 3, 4}) {
        for (const bool opaque : {false, true}) {
            constexpr int32_t kWidth = 5;
            std::vector<uint8_t> rows(size_t(kWidth * height) * 4);
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    uint8_t* pixel = rows.data() + size_t(y * kWidth + x) * 4;
                    pixel[0] = uint8_t(16 * y + x);
                    pixel[1] = uint8_t(100 + x);
                    pixel[2] = uint8_t(200 + y);
                    pixel[3] = uint8_t(10 * x + y);
                }
            }
            turnReadPixelsInPlace(rows.data(), kWidth, height, opaque);
            for (int32_t row = 0; row < height; ++row) {
                const int32_t y = height - 1 - row;
                for (int32_t x = 0; x < kWidth; ++x) {
                    const uint8_t* pixel = rows.data() + size_t(row * kWidth + x) * 4;
                    const uint8_t expected[4] = {uint8_t(200 + y), uint8_t(100 + x), uint8_t(16 * y + x),
                                                 opaque ? uint8_t(255) : uint8_t(10 * x + y)};
                    for (int b = 0; b < 4; ++b)
                        EXPECT_EQ(pixel[b], expected[b]) << "height " << height << " row " << row << " x " << x
                                                         << " byte " << b << " opaque " << opaque;
                }
            }
        }
    }
}

TEST(GLContextTest, APresentReadsTheRenderbufferBackTopRowFirst)
{
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const Ref<GLContext> context = GLContext::create();
    if (!context || !context->makeCurrent())
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << GLContext::problem();
    EXPECT_EQ(GLContext::currentContext(), context.get());
    EXPECT_TRUE(context->hasExtension("GL_OES_rgb8_rgba8"));
    const GLFunctions& gl = context->gl();
    const Ref<GLLayer> layer = makeRef<GLLayer>();
    layer->setBounds({{0, 0}, {6, 4}});
    EXPECT_EQ(layer->pixelWidth(), 6);
    layer->setDrawableSize(3, 2);

    GLuint framebuffer = 0, renderbuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    gl.GenRenderbuffers(1, &renderbuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER)) << "no drawable yet";
    ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, layer.get()));
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    ASSERT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Blue below, GL's row 0; red above.
    gl.ClearColor(0, 0, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(0, 1, 3, 1);
    gl.ClearColor(1, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_TRUE(layer->needsDisplay());
    const Image* image = layer->contents().get();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 3u);
    EXPECT_EQ(image->height(), 2u);
    EXPECT_EQ(image->layout(), PixelLayout::Xrgb32);
    const uint8_t top[4] = {0, 0, 255, 255};
    const uint8_t bottom[4] = {255, 0, 0, 255};
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(image->row(0)[b], top[b]) << "byte " << b;
        EXPECT_EQ(image->row(1)[8 + b], bottom[b]) << "byte " << b;
    }
    // A drawable of another size presents at its own size.
    layer->setDrawableSize(2, 3);
    ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, layer.get()));
    ASSERT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl.ClearColor(0, 1, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    const Image* resized = layer->contents().get();
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->width(), 2u);
    EXPECT_EQ(resized->height(), 3u);
    const uint8_t green[4] = {0, 255, 0, 255};
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(resized->row(2)[4 + b], green[b]) << "byte " << b;
    // Detached, the renderbuffer presents nothing.
    ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, nullptr));
    EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER));
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteRenderbuffers(1, &renderbuffer);
    gl.DeleteFramebuffers(1, &framebuffer);
    GLContext::setCurrentContext(nullptr);
}

} // namespace
} // namespace platform
