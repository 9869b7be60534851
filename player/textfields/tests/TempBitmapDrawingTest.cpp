// A device-font field drawn through its temporary canvas onto a GPU canvas, on the
// surfaceless GL context of Mesa's software driver: without a clip path the canvas is a
// GPU one that the raster canvas's target draws, and the frame matches the software
// drawing of the same field, faded; with a clip path the software canvas and the
// rasteriser's bitmap fill take over.
#include "DrawingFixture.h"

#include "player/display/SObject.h"
#include "player/host/DisplayContext.h"
#include "render/gpu/Opengles2RenderInterface.h"

#include "testsupport/GLTestContext.h"
#include "testsupport/GpuFrameCompare.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vello {
namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 40;

class TempBitmapDrawingTest : public test::DrawingFixture {
protected:
    void SetUp() override
    {
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        m_context = platform::GLContext::create();
        ASSERT_TRUE(m_context && m_context->makeCurrent())
            << "no OpenGL ES 2 context: " << platform::GLContext::problem();
        m_owner = std::make_unique<testsupport::TestCanvasOwner>(*m_context, m_context->gl());
        m_rendering = std::make_unique<render::Opengles2RenderInterface>(*m_owner);
        ASSERT_TRUE(m_rendering->init());
        m_owner->renderInterface = m_rendering.get();
        m_rendering->setCoordinateScale(20);
        // The view's canvases: GPU ones unless a CPU-addressable one is asked for.
        player().canvasMaker = [this](int32_t width, int32_t height, int32_t format,
                                      uint32_t flags) -> render::Canvas* {
            ++m_made;
            if (!(flags & render::Canvas::kCpuAddressable)) {
                auto canvas = std::make_unique<render::OpenGLES2CompositingCanvas>(
                    *m_owner, nullptr, width, height, render::OpenGLES2Canvas::kFramebufferTarget);
                return canvas->createGLObjects() ? canvas.release() : nullptr;
            }
            auto canvas = std::make_unique<SoftwareCanvas>(nullptr, width, height, format, flags);
            return canvas->createContext() ? canvas.release() : nullptr;
        };
        m_movie = movieWith(10, {});
    }
    void TearDown() override
    {
        releaseSurfaces();
        player().canvasMaker = nullptr;
        m_rendering.reset();
        m_owner.reset();
        platform::GLContext::setCurrentContext(nullptr);
    }

    // The fields' canvases and fills go while their rasters and the GL context live.
    void releaseSurfaces()
    {
        for (RichEdit* field : m_fields)
            field->releaseCachedSurfaces();
    }

    // A bordered device-font field with a background and black text, on `scene`.
    RichEdit* fieldFor(render::testing::Scene& scene)
    {
        RichEdit* const field = fieldOn(m_movie, scene, pixelsAt(1), render::SRECT{200, 1600, 100, 600}, 10);
        SObject* const node = field->m_displayNode.value();
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFloat);
        m_lists.back()->baseTransform.matrix = pixelsAt(1);
        field->m_editFlags &= ~RichEdit::kUseOutlines;
        field->m_editFlags |= RichEdit::kReadOnly | RichEdit::kBorder | RichEdit::kBackground;
        field->m_borderColor = render::SRGB{0xff0000c0};
        field->m_backgroundColor = render::SRGB{0xffffe080};
        field->m_defaultFormat = formatOf("_sans", 240, 0xff000000, 10);
        field->m_boundsChanged = true;
        field->updateDeviceMatrix();
        field->setHtmlText("Hello", false);
        return field;
    }

    // A GPU canvas of the scene's size standing for the raster's canvas, cleared to 0.
    std::unique_ptr<render::OpenGLES2CompositingCanvas> gpuCanvas()
    {
        auto canvas = std::make_unique<render::OpenGLES2CompositingCanvas>(
            *m_owner, nullptr, kWidth, kHeight, render::OpenGLES2Canvas::kFramebufferTarget);
        EXPECT_TRUE(canvas->createGLObjects());
        canvas->fillRect(render::SRECT{0, kWidth, 0, kHeight}, 0);
        return canvas;
    }

    static render::ColorTransform halfAlpha()
    {
        render::ColorTransform faded;
        faded.flags = render::ColorTransform::kHasMultiply;
        faded.alphaMultiplier = 128;
        return faded;
    }

    platform::Ref<platform::GLContext> m_context;
    std::unique_ptr<testsupport::TestCanvasOwner> m_owner;
    std::unique_ptr<render::Opengles2RenderInterface> m_rendering;
    ScriptPlayer* m_movie = nullptr;
    int32_t m_made = 0;
};

TEST_F(TempBitmapDrawingTest, OnAGpuCanvasTheTargetDrawsTheFieldAsTheSoftwarePathPaintsIt)
{
    const render::ColorTransform faded = halfAlpha();

    // The software drawing: the field's canvas as a bitmap fill of the raster.
    render::testing::Scene software(1, 10, 0, nullptr, kWidth, kHeight);
    RichEdit* const painted = fieldFor(software);
    painted->drawThroughTempBitmap(faded, nullptr, painted->m_displayNode.value(), &software.raster, nullptr);
    ASSERT_NE(painted->m_tempCanvas, nullptr);
    EXPECT_EQ(painted->m_tempCanvas->gpuTarget(), nullptr);
    software.raster.paint();

    // The same field onto a GPU canvas.
    render::testing::Scene gpuScene(1, 10, 0, nullptr, kWidth, kHeight);
    std::unique_ptr<render::OpenGLES2CompositingCanvas> target = gpuCanvas();
    render::Canvas* const saved = gpuScene.raster.m_canvas;
    gpuScene.raster.m_canvas = target.get();
    RichEdit* const drawn = fieldFor(gpuScene);
    drawn->drawThroughTempBitmap(faded, nullptr, drawn->m_displayNode.value(), &gpuScene.raster, nullptr);
    ASSERT_NE(drawn->m_tempCanvas, nullptr);
    EXPECT_NE(drawn->m_tempCanvas->gpuTarget(), nullptr) << "a GPU canvas";
    EXPECT_EQ(drawn->m_cachedEdge, nullptr) << "no bitmap fill";
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    ASSERT_TRUE(target->readPixels(pixels.data(), kWidth * 4, 0, 0, kWidth, kHeight));
    gpuScene.raster.m_canvas = saved;

    // Premultiplied: the frame's colours at half strength, the text as the software
    // path's.
    const testsupport::FramePixels expected = [&](int32_t x, int32_t y) {
        const uint32_t p = software.at(x, y);
        return std::array<int32_t, 3>{int32_t(p >> 16 & 0xff), int32_t(p >> 8 & 0xff), int32_t(p & 0xff)};
    };
    const testsupport::FramePixels actual = [&](int32_t x, int32_t y) {
        const uint8_t* p = &pixels[(size_t(y) * kWidth + size_t(x)) * 4];
        return std::array<int32_t, 3>{p[2], p[1], p[0]};
    };
    const testsupport::FrameDifference difference = testsupport::compareGpuFrame(expected, actual, kWidth, kHeight, 3);
    EXPECT_EQ(difference.unexplained, 0u) << difference.strict << " differ pixel for pixel";
    // The background's centre, the border's top row and the bare canvas, as drawn.
    const auto alphaAt = [&](int32_t x, int32_t y) {
        return int32_t(pixels[(size_t(y) * kWidth + size_t(x)) * 4 + 3]);
    };
    EXPECT_NEAR(alphaAt(70, 20), 128, 2) << "the faded background";
    EXPECT_NEAR(actual(40, 5)[2], 0x60, 2) << "the faded border";
    EXPECT_EQ(alphaAt(2, 2), 0) << "outside the field";
    // Text shows: some pixel of the text area is darker than the background.
    int32_t darkest = 255;
    for (int32_t y = 8; y < 28; ++y)
        for (int32_t x = 14; x < 76; ++x)
            darkest = std::min(darkest, actual(x, y)[1]);
    EXPECT_LT(darkest, 0x40) << "the text is drawn";

    // Drawn again at the same size: the canvas stays.
    const int32_t made = m_made;
    render::Canvas* const canvas = drawn->m_tempCanvas;
    gpuScene.raster.m_canvas = target.get();
    drawn->drawThroughTempBitmap(faded, nullptr, drawn->m_displayNode.value(), &gpuScene.raster, nullptr);
    gpuScene.raster.m_canvas = saved;
    EXPECT_EQ(drawn->m_tempCanvas, canvas);
    EXPECT_EQ(m_made, made);
    releaseSurfaces();
}

TEST_F(TempBitmapDrawingTest, WithAClipPathTheSoftwareCanvasAndTheBitmapFillTakeOver)
{
    render::testing::Scene gpuScene(1, 10, 0, nullptr, kWidth, kHeight);
    std::unique_ptr<render::OpenGLES2CompositingCanvas> target = gpuCanvas();
    render::Canvas* const saved = gpuScene.raster.m_canvas;
    gpuScene.raster.m_canvas = target.get();
    RichEdit* const field = fieldFor(gpuScene);
    SObject* const node = field->m_displayNode.value();
    // First without a clip: a GPU canvas; then with one: a software canvas in its place.
    field->drawThroughTempBitmap(render::ColorTransform(), nullptr, node, &gpuScene.raster, nullptr);
    ASSERT_NE(field->m_tempCanvas, nullptr);
    EXPECT_NE(field->m_tempCanvas->gpuTarget(), nullptr);
    render::RColor* const clip = gpuScene.colour(0xff000000);
    field->drawThroughTempBitmap(render::ColorTransform(), nullptr, node, &gpuScene.raster, clip);
    ASSERT_NE(field->m_tempCanvas, nullptr);
    EXPECT_EQ(field->m_tempCanvas->gpuTarget(), nullptr) << "the software canvas";
    EXPECT_NE(field->m_cachedEdge, nullptr) << "the bitmap fill's edges";
    gpuScene.raster.m_canvas = saved;
    releaseSurfaces();
}

} // namespace
} // namespace vello
