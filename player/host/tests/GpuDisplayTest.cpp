// The GPU render mode on a surfaceless OpenGL ES 2 context of Mesa's software driver: the
// drawing surface's framebuffers by sample count, the display list's frame drawn through
// the render interface and the letterbox bars in the stage's background colour (read back
// through the GL layer), a full-screen stage drawn at its own size while the stage view
// scales it (at the screen's size otherwise), a stage without size that never makes the
// context current, the resize that keeps or replaces the main canvas, the bitmaps'
// canvases that outlive a context a render-mode change or a failed resize drops, and the
// software path when no context can be made. A machine without EGL skips what needs one.
#include "StagePlayerTest.h"

#include "player/display/Surface.h"
#include "player/host/GLDrawingSurface.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/OpenGLES2DisplayContext.h"
#include "player/host/ShellUtilities.h"
#include "player/host/View.h"
#include "render/gpu/OpenGLES2YUVTexture.h"

#include "platform/Bundle.h"
#include "platform/GLContext.h"
#include "platform/GLLayer.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace vello {
namespace {

void useSoftwareDriver()
{
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
}

// A surface host of its own: a context and a layer of the given drawable size.
class FakeSurfaceHost final : public GLSurfaceHost {
public:
    platform::GLContext* glContext() override { return context.get(); }
    platform::GLLayer* glLayer() override { return layer.get(); }
    bool mayDeleteGLNames() const override { return true; }

    platform::Ref<platform::GLContext> context;
    platform::Ref<platform::GLLayer> layer = platform::makeRef<platform::GLLayer>();
};

TEST(EGLDrawingSurfaceTest, SampleCountsBuildTheSingleSampledFramebufferOrAreRefused)
{
    useSoftwareDriver();
    FakeSurfaceHost host;
    host.context = platform::GLContext::create();
    if (!host.context || !host.context->makeCurrent())
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    host.layer->setDrawableProperties({.retainedBacking = true});
    EGLDrawingSurface surface(host);
    EXPECT_FALSE(surface.hasContext());
    ASSERT_TRUE(surface.attachToLayer());
    EXPECT_FALSE(surface.isRetainedBacking()) << "switched off at attach time";
    EXPECT_TRUE(host.layer->isOpaque());
    surface.resize({24, 16});
    // Without a framebuffer name the surface waits for one.
    EXPECT_TRUE(surface.createFramebuffers(0, 1));
    EXPECT_FALSE(surface.isValid());
    const platform::GLFunctions& gl = host.context->gl();
    GLuint framebuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    ASSERT_TRUE(surface.setFramebuffer(framebuffer, 0));

    const struct {
        int32_t samples;
        bool built;
    } cases[] = {{0, false}, {-1, false}, {1, true}, {4, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(surface.createFramebuffers(0, c.samples), c.built) << c.samples << " samples";
        EXPECT_EQ(surface.sampleCount(), 1) << c.samples << " samples";
        EXPECT_EQ(surface.getDrawFramebuffer(), framebuffer) << c.samples << " samples";
        EXPECT_TRUE(surface.isValid()) << c.samples << " samples";
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        EXPECT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE)) << c.samples;
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    gl.BindRenderbuffer(GL_RENDERBUFFER, surface.colorRenderbuffer());
    GLint width = 0;
    gl.GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_EQ(width, 24) << "the layer's drawable size";

    surface.releaseFramebuffers();
    EXPECT_EQ(surface.getDrawFramebuffer(), 0u);
    EXPECT_EQ(surface.colorRenderbuffer(), 0u);
    EXPECT_EQ(surface.depthRenderbuffer(), 0u);
    EXPECT_EQ(surface.stencilRenderbuffer(), 0u);
    EXPECT_FALSE(surface.isValid());
    platform::GLContext::setCurrentContext(nullptr);
}

class GpuDisplayTest : public test::StagePlayerTest {
protected:
    GpuDisplayTest()
    {
        useSoftwareDriver();
        platform::Bundle::main().overrideInfoValue("renderMode", platform::PlistValue::string("gpu"));
        platform::Screen::setMain({{320, 480}, 1, 0});
        CTUtilities::setScaleForTesting(1.0);
    }
    ~GpuDisplayTest() override
    {
        platform::GLContext::refuseContexts(false);
        platform::Bundle::main().overrideInfoValue("renderMode", std::nullopt);
        platform::Screen::setMain({});
    }

    // A player with its stage view of 320 x 480 in a holder of that size.
    LinuxPlayer* makeShownPlayer()
    {
        LinuxPlayer* player = makeStagePlayer();
        if (!player || !player->attachStageView())
            return player;
        m_holder = platform::makeRef<test::SettingsHolder>(platform::makeRect(0, 0, 320, 480));
        m_holder->addSubview(platform::Ref<platform::View>(&player->stageViewClient()->stageView()));
        player->stageViewClient()->stageView().setContentSize({320, 480});
        return player;
    }

    void endShownPlayer(LinuxPlayer* player)
    {
        player->stageViewClient()->stageView().removeFromSuperview();
        m_holder = nullptr;
        endPlayer(player);
    }

    // The GL layer's presented pixel at (x, y) as red, green, blue.
    static std::array<uint8_t, 3> shown(LinuxPlayer& player, uint32_t x, uint32_t y)
    {
        const platform::Image* image = player.stageViewClient()->stageView().layer().contents().get();
        if (!image || x >= image->width() || y >= image->height())
            return {};
        const std::array<uint8_t, 4> rgba = image->rgbaAt(x, y);
        return {rgba[0], rgba[1], rgba[2]};
    }

    platform::Ref<test::SettingsHolder> m_holder;
};

#define SKIP_WITHOUT_GPU(player)                                                                    \
    if ((player)->renderMode() != LinuxPlayer::kGpuRenderMode) {                                    \
        endShownPlayer(player);                                                                     \
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem(); \
    }

TEST_F(GpuDisplayTest, TheDrawnFrameShowsTheBackgroundAndAFullScreenStageOfAnotherAspectGetsBothBars)
{
    LinuxPlayer* player = makeShownPlayer();
    ASSERT_NE(player, nullptr);
    SKIP_WITHOUT_GPU(player);
    EXPECT_EQ(player->stage().renderMode(), coreplayer::Surface::kGpuWindowMode);
    EXPECT_NE(dynamic_cast<platform::GLLayer*>(&player->stageViewClient()->stageView().layer()), nullptr);
    coreplayer::View& view = *player->stageView();
    player->mainDisplayList()->setBackgroundColor({0xFF336699}, -1);

    ASSERT_TRUE(view.draw(true));
    auto* context = dynamic_cast<OpenGLES2CompositingDisplayContext*>(view.displayContext());
    ASSERT_NE(context, nullptr) << "the GPU display context";
    EXPECT_STREQ(player->framePacing().statisticsRenderMode(), "gpu");
    EXPECT_FALSE(context->keepsContent());
    EXPECT_EQ(player->stageViewClient()->stageView().displayContext(), context);
    context->present();
    // The frame went through the render interface: the stage cleared to its background.
    const std::array<uint8_t, 3> background{0x33, 0x66, 0x99};
    EXPECT_EQ(shown(*player, 0, 0), background);
    EXPECT_EQ(shown(*player, 319, 479), background);

    // Not drawn again, the stage keeps its frame between bars of the new background: a
    // stage view that leaves the scaling to the display list has a full-screen stage
    // drawn at the screen's size.
    player->mainDisplayList()->setBackgroundColor({0xFF996633}, -1);
    player->stageViewClient()->stageView().setAutoScalesContent(false);
    player->stageViewClient()->setFullScreen(true, true);
    player->stage().m_fullScreenSourceRect = {0, 320, 0, 240};
    ASSERT_TRUE(view.draw(false));
    context = dynamic_cast<OpenGLES2CompositingDisplayContext*>(view.displayContext());
    ASSERT_NE(context, nullptr);
    render::SRECT source, destination, bars[2];
    ASSERT_EQ(context->computeLayout(&source, &destination, bars, nullptr), 2) << "letterboxed";
    context->present();
    const std::array<uint8_t, 3> bar{0x99, 0x66, 0x33};
    EXPECT_EQ(shown(*player, 5, 5), bar) << "the bar above";
    EXPECT_EQ(shown(*player, 160, 240), background) << "the stage";
    EXPECT_EQ(shown(*player, 314, 474), bar) << "the bar below";

    player->stageViewClient()->setFullScreen(false, true);
    endShownPlayer(player);
}

// The stage view scales its content to its bounds, the GPU frame as the software one:
// so a full-screen stage of 400 x 300 on the 320 x 480 screen is drawn at its own size,
// neither letterboxed by the display list nor between bars; left to the display list,
// the scaling letterboxes it on the screen.
TEST_F(GpuDisplayTest, AFullScreenStageTheStageViewScalesIsDrawnAtItsOwnSize)
{
    LinuxPlayer* player = makeShownPlayer();
    ASSERT_NE(player, nullptr);
    SKIP_WITHOUT_GPU(player);
    coreplayer::View& view = *player->stageView();
    StageView& stageView = player->stageViewClient()->stageView();
    DisplayList& list = *player->mainDisplayList();
    list.setBackgroundColor({0xFF336699}, -1);
    stageView.setContentSize({400, 300});
    player->stageViewClient()->setFullScreen(true, true);
    ASSERT_TRUE(view.isFullScreen());

    ASSERT_TRUE(view.draw(true));
    auto* context = dynamic_cast<OpenGLES2CompositingDisplayContext*>(view.displayContext());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->mainCanvas()->width(), 400);
    EXPECT_EQ(context->mainCanvas()->height(), 300);
    EXPECT_EQ(list.letterboxScale, 1.0f);
    EXPECT_EQ(list.letterboxOffsets[1], 0);
    context->present();
    const platform::Image* image = stageView.layer().contents().get();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 400u) << "the frame the software path presents";
    EXPECT_EQ(image->height(), 300u);
    const std::array<uint8_t, 3> background{0x33, 0x66, 0x99};
    EXPECT_EQ(shown(*player, 0, 0), background);
    EXPECT_EQ(shown(*player, 399, 299), background);

    stageView.setAutoScalesContent(false);
    ASSERT_TRUE(view.draw(true));
    context = dynamic_cast<OpenGLES2CompositingDisplayContext*>(view.displayContext());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->mainCanvas()->width(), 320) << "the screen's size";
    EXPECT_EQ(context->mainCanvas()->height(), 480);
    EXPECT_EQ(list.letterboxScale, 0.8f);
    EXPECT_EQ(list.letterboxOffsets[1], 120);

    player->stageViewClient()->setFullScreen(false, true);
    endShownPlayer(player);
}

TEST_F(GpuDisplayTest, AStageWithoutSizeNeverMakesTheContextCurrent)
{
    LinuxPlayer* player = makeShownPlayer();
    ASSERT_NE(player, nullptr);
    SKIP_WITHOUT_GPU(player);
    coreplayer::View& view = *player->stageView();
    platform::GLContext::setCurrentContext(nullptr);
    player->stageViewClient()->stageView().setContentSize({0, 480});
    EXPECT_TRUE(view.draw(true));
    EXPECT_EQ(view.displayContext(), nullptr);
    EXPECT_EQ(platform::GLContext::currentContext(), nullptr);

    player->stageViewClient()->stageView().setContentSize({320, 480});
    ASSERT_TRUE(view.draw(false));
    ASSERT_NE(view.displayContext(), nullptr);
    DisplayList& list = *player->mainDisplayList();
    const struct {
        int32_t width;
        int32_t height;
        bool current;
    } cases[] = {{0, 480, false}, {320, 0, false}, {320, 480, true}};
    for (const auto& c : cases) {
        platform::GLContext::setCurrentContext(nullptr);
        list.stageWidth = c.width;
        list.stageHeight = c.height;
        EXPECT_TRUE(view.displayContext()->beginFrame(1)) << c.width << "x" << c.height;
        EXPECT_EQ(platform::GLContext::currentContext() == player->glContext(), c.current)
            << c.width << "x" << c.height;
    }
    endShownPlayer(player);
}

TEST_F(GpuDisplayTest, AResizeToTheMainCanvasSizeKeepsItAndAnotherReplacesItWithItsFlags)
{
    LinuxPlayer* player = makeShownPlayer();
    ASSERT_NE(player, nullptr);
    SKIP_WITHOUT_GPU(player);
    coreplayer::View& view = *player->stageView();
    ASSERT_TRUE(view.draw(false));
    auto* context = dynamic_cast<OpenGLES2CompositingDisplayContext*>(view.displayContext());
    ASSERT_NE(context, nullptr);
    render::OpenGLES2CompositingCanvas* const first = context->mainCanvas();
    EXPECT_EQ(first->flags(), OpenGLES2DisplayContext::kMainCanvasFlags);
    EXPECT_TRUE(first->hasPixels());
    EXPECT_NE(first->compositingInterface(), nullptr);
    EXPECT_EQ(first->framebuffer(), context->surface().getDrawFramebuffer());

    ASSERT_TRUE(context->resize({320, 480}));
    EXPECT_EQ(context->mainCanvas(), first);
    ASSERT_TRUE(context->resize({200, 100}));
    render::OpenGLES2CompositingCanvas* const second = context->mainCanvas();
    EXPECT_EQ(second->width(), 200);
    EXPECT_EQ(second->height(), 100);
    EXPECT_EQ(second->flags(), OpenGLES2DisplayContext::kMainCanvasFlags);
    EXPECT_EQ(second->framebuffer(), context->surface().getDrawFramebuffer());
    EXPECT_NE(second->framebuffer(), 0u);
    EXPECT_EQ(context->size().width, 200);

    // Scratch canvases: GPU ones, and software ones where asked for.
    std::unique_ptr<render::Canvas> gpu(context->createCanvas(16, 8, 8, render::OpenGLES2Canvas::kFramebufferTarget));
    ASSERT_NE(dynamic_cast<render::OpenGLES2CompositingCanvas*>(gpu.get()), nullptr);
    std::unique_ptr<render::Canvas> software(context->createCanvas(16, 8, 8, render::Canvas::kCpuAddressable));
    EXPECT_NE(dynamic_cast<SoftwareCanvas*>(software.get()), nullptr);
    std::unique_ptr<render::Canvas> video(context->createCanvas(15, 7, 8, render::OpenGLES2Canvas::kVideo));
    auto* const frame = dynamic_cast<render::OpenGLES2YUVTexture*>(video.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getTextureWidth(), 16) << "the planes are set up";
    EXPECT_TRUE(frame->hasPixels());
    EXPECT_NE(context->growScratchTexture(64, 32), 0u);
    EXPECT_EQ(context->scratchSize().width, 64);
    EXPECT_NE(context->growScratchTexture(16, 48), 0u);
    EXPECT_EQ(context->scratchSize().width, 64) << "each side grows to the larger";
    EXPECT_EQ(context->scratchSize().height, 48);
    EXPECT_FALSE(context->hasGLExtension(nullptr));
    EXPECT_TRUE(context->hasGLExtension("GL_OES_rgb8_rgba8"));

    // The render interface: made once, on first use, and the canvases' clear goes
    // through it.
    render::Opengles2RenderInterface* const rendering = context->getRenderInterface();
    ASSERT_NE(rendering, nullptr);
    EXPECT_EQ(context->getRenderInterface(), rendering);
    EXPECT_EQ(rendering->getPlayer(), static_cast<void*>(view.player()));
    EXPECT_EQ(context->renderInterface(), rendering) << "the display list draws through it";
    EXPECT_EQ(player->mainDisplayList()->renderInterface(), rendering);
    player->suspendGPU();
    EXPECT_EQ(player->mainDisplayList()->renderInterface(), nullptr) << "while bitmap drawing suspends it";
    player->resumeGPU();
    ASSERT_TRUE(rendering->beginRender(context->mainCanvas(), 0, 0, 200, 100));
    context->mainCanvas()->clear(0xFF00FF00);
    uint8_t pixel[4] = {};
    ASSERT_TRUE(context->mainCanvas()->readPixels(pixel, 4, 10, 10, 1, 1));
    EXPECT_EQ(pixel[1], 255) << "green";
    EXPECT_EQ(pixel[0], 0);
    rendering->endRender();
    auto* target = static_cast<render::OpenGLES2CompositingCanvas*>(gpu.get());

    // A bitmap may keep its canvas after the display context is gone: the canvas then
    // has no GL side and never reaches the context again.
    endShownPlayer(player);
    EXPECT_FALSE(target->attached());
    EXPECT_EQ(target->texture(), 0u);
    EXPECT_EQ(target->framebuffer(), 0u);
    gpu.reset();
}

TEST_F(GpuDisplayTest, BitmapCanvasesOutliveTheContextARenderModeChangeOrAFailedResizeDrops)
{
    enum class Drop { RenderModeChange, FailedResize };
    for (const Drop drop : {Drop::RenderModeChange, Drop::FailedResize}) {
        const char* const name = drop == Drop::RenderModeChange ? "render-mode change" : "failed resize";
        LinuxPlayer* player = makeShownPlayer();
        ASSERT_NE(player, nullptr);
        SKIP_WITHOUT_GPU(player);
        coreplayer::View& view = *player->stageView();
        ASSERT_TRUE(view.draw(false)) << name;
        auto* context = dynamic_cast<OpenGLES2CompositingDisplayContext*>(view.displayContext());
        ASSERT_NE(context, nullptr) << name;

        // What bitmaps hold: a canvas with a framebuffer, a GPU-only one a pass is still
        // drawing into, and a video frame.
        const uint32_t flags[] = {render::OpenGLES2Canvas::kFramebufferTarget,
                                  render::OpenGLES2Canvas::kGpuOnly | render::OpenGLES2Canvas::kFramebufferTarget,
                                  render::OpenGLES2Canvas::kVideo};
        std::unique_ptr<render::Canvas> bitmaps[std::size(flags)];
        for (size_t i = 0; i < std::size(flags); ++i) {
            bitmaps[i].reset(player->createBitmapCanvas(nullptr, 16, 8, 8, flags[i]));
            ASSERT_NE(dynamic_cast<render::OpenGLES2Canvas*>(bitmaps[i].get()), nullptr) << name << " " << i;
        }
        render::Opengles2RenderInterface* const rendering = context->getRenderInterface();
        ASSERT_NE(rendering, nullptr) << name;
        ASSERT_TRUE(rendering->beginRender(static_cast<render::OpenGLES2CompositingCanvas*>(bitmaps[1].get()), 0, 0,
                                           16, 8))
            << name;

        if (drop == Drop::RenderModeChange) {
            player->setRenderMode(coreplayer::Surface::kGpuWindowMode);
            EXPECT_EQ(view.displayContext(), nullptr) << name;
        } else {
            // A surface wider than any renderbuffer: the resize fails and the view drops
            // the context.
            GLint largest = 0;
            player->glContext()->gl().GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
            player->stageViewClient()->stageView().setContentSize({double(largest) + 1, 480});
            view.draw(false);
            EXPECT_EQ(dynamic_cast<OpenGLES2CompositingDisplayContext*>(view.displayContext()), nullptr) << name;
        }
        for (std::unique_ptr<render::Canvas>& bitmap : bitmaps) {
            const auto* kept = static_cast<const render::OpenGLES2Canvas*>(bitmap.get());
            EXPECT_FALSE(kept->attached()) << name;
            EXPECT_EQ(kept->texture(), 0u) << name;
            // The bitmap lets its canvas go only now, after the context.
            bitmap.reset();
        }
        endShownPlayer(player);
    }
}

TEST_F(GpuDisplayTest, WithoutAContextTheGpuModeDrawsInSoftware)
{
    platform::GLContext::refuseContexts(true);
    LinuxPlayer* player = makeShownPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->renderMode(), LinuxPlayer::kSoftwareRenderMode);
    EXPECT_EQ(player->glContext(), nullptr);
    coreplayer::View& view = *player->stageView();
    ASSERT_TRUE(view.draw(false));
    EXPECT_NE(dynamic_cast<SoftwareDisplayContext*>(view.displayContext()), nullptr);
    EXPECT_STREQ(player->framePacing().statisticsRenderMode(), "cpu");
    endShownPlayer(player);
}

} // namespace
} // namespace vello
