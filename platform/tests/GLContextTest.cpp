// The OpenGL ES 2 context on Mesa's surfaceless EGL (its software driver): the extension
// list's rule, a refused context, and a present that reads the layer's renderbuffer back
// into its contents top row first, in the software frames' byte order. A machine without
// EGL skips what needs a context.
#include "platform/GLContext.h"
#include "platform/GLLayer.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
