// A device-font field on the GPU path, drawn through the display list's text path as a
// frame draws it: the same run on two lines is rasterised once on the player's text
// scratch canvas and drawn as two quads, one a line; the next frame rasterises nothing
// and draws the quads again; once the render interface lets its resources go, the field's
// cache and images are gone and the next frame builds them anew. The textures are real
// (the GL test context); the quads are recorded.
#include "player/textfields/tests/FieldFixture.h"

#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/TransformBlock.h"
#include "player/host/DisplayContext.h"
#include "player/host/View.h"
#include "player/host/ViewClient.h"
#include "player/textfields/TextImages.h"
#include "render/gpu/Opengles2RenderInterface.h"
#include "render/software/PixelFormats.h"
#include "render/software/tests/RasterScene.h"

#include "testsupport/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace vello {
namespace {

// The GL render interface, its text quads recorded instead of drawn; the field's fills
// and clips are not what this test looks at and draw nothing.
class QuadRecorder final : public render::Opengles2RenderInterface {
public:
    using Opengles2RenderInterface::Opengles2RenderInterface;
    bool prepareTextQuads(const render::MATRIX&, render::IGPUTextureInterface* texture) override
    {
        textures.push_back(texture);
        return true;
    }
    bool drawTexturedTriangles(const float* positions, const float*, const uint32_t* colours, int32_t,
                               const uint16_t*, int32_t) override
    {
        corners.emplace_back(positions[0], positions[1]);
        colour = colours[0];
        return true;
    }
    bool prepareFill(const render::GPUDrawParameters*, const render::Scale9Mapping*, const render::GPUFillStyle*, bool,
                     float, int32_t, int32_t, const render::MATRIX*, bool) override
    {
        return false;
    }
    void beginMask() override {}
    void endMask() override {}
    void popMask() override {}
    void registerTexture(render::IGPUTextureInterface* texture) override
    {
        ++registeredTextures;
        Opengles2RenderInterface::registerTexture(texture);
    }
    void unregisterTexture(render::IGPUTextureInterface* texture) override
    {
        --registeredTextures;
        Opengles2RenderInterface::unregisterTexture(texture);
    }

    std::vector<render::IGPUTextureInterface*> textures;
    std::vector<std::pair<float, float>> corners;
    uint32_t colour = 0;
    int registeredTextures = 0;
};

struct GpuProvider final : CanvasProvider {
    render::Canvas* canvas() override { return nullptr; }
    render::IGPURenderInterface* renderInterface() override { return gpu; }
    render::IGPURenderInterface* gpu = nullptr;
};

// The view's canvases: software ones over pixels with a platform context.
struct ScratchClient final : coreplayer::ViewClientEmpty {
    render::Canvas* createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) override
    {
        auto canvas = std::make_unique<SoftwareCanvas>(nullptr, width, height, format, flags);
        return canvas->createContext() ? canvas.release() : nullptr;
    }
};

class DeviceTextImagesTest : public test::FieldFixture {
protected:
    void SetUp() override
    {
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        m_context = platform::GLContext::create();
        ASSERT_TRUE(m_context && m_context->makeCurrent())
            << "no OpenGL ES 2 context: " << platform::GLContext::problem();
        m_owner = std::make_unique<testsupport::TestCanvasOwner>(*m_context, m_context->gl());
        m_gpu = std::make_unique<QuadRecorder>(*m_owner);
        ASSERT_TRUE(m_gpu->init());
        m_target = std::make_unique<render::OpenGLES2CompositingCanvas>(
            *m_owner, nullptr, 200, 100, render::OpenGLES2Canvas::kGpuOnly | render::OpenGLES2Canvas::kFramebufferTarget);
        ASSERT_TRUE(m_target->createGLObjects());
    }
    void TearDown() override
    {
        if (m_list)
            m_list->setCanvasProvider(nullptr);
        m_target.reset();
        m_gpu.reset();
        m_owner.reset();
        platform::GLContext::setCurrentContext(nullptr);
    }

    // A device-font field of two lines of the same text on a node of a display list that
    // draws through the recorder, at the stage's origin.
    RichEdit* twoLineField()
    {
        RichEdit* const f = field(10, {});
        f->m_editFlags &= ~RichEdit::kUseOutlines;
        f->m_editFlags |= RichEdit::kMultiline;
        SObject* const node = f->m_displayNode.value();
        node->setTextEditor(f);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        m_list = keep(DisplayList::create(nullptr, gc()));
        m_list->player = &player();
        m_list->stageRaster = &m_scene.raster;
        m_list->deviceText[0] = 1;
        m_provider.gpu = m_gpu.get();
        m_list->setCanvasProvider(&m_provider);
        node->setSurface(m_list->stageSurface);
        // A stage of one pixel every 20 twips.
        render::matrixSetScaleFixed(0x10000 / 20, 0x10000 / 20, &m_list->baseTransform.matrix);
        settleTextRect(f, {40, 3000, 40, 1500});
        setText(f, "Same\nSame", EParaFormat());
        return f;
    }

    // One frame's drawing of the field, as the GPU frame's walk asks for it.
    void drawFrame(RichEdit* f)
    {
        TransformBlock state;
        TransformBlock::setIdentity(&state, render::MatrixForm::kFloat);
        TextTarget target;
        target.canvas = m_target.get();
        f->m_displayNode.value()->drawEditTextIntoRaster(&m_scene.raster, state, nullptr, nullptr, &target, nullptr);
    }

    platform::Ref<platform::GLContext> m_context;
    std::unique_ptr<testsupport::TestCanvasOwner> m_owner;
    std::unique_ptr<QuadRecorder> m_gpu;
    std::unique_ptr<render::OpenGLES2CompositingCanvas> m_target;
    render::testing::Scene m_scene{1, 10, 0, nullptr, 200, 100};
    GpuProvider m_provider;
    DisplayList* m_list = nullptr;
};

TEST_F(DeviceTextImagesTest, TheSameRunOnTwoLinesIsRasterisedOnceAndRebuiltAfterTheResourcesGo)
{
    // The scratch canvas the player hands out, made once through a view.
    coreplayer::View view(&player(), nullptr);
    view.setClient(new ScratchClient);
    ASSERT_NE(player().textScratchCanvas().acquireTextScratch(&view, {0, 0, 200, 100}, render::kFormat32Alpha),
              nullptr);
    player().render().releaseTextScratch();

    RichEdit* const f = twoLineField();
    drawFrame(f);
    const TextImageCache* cache = f->device().currentTextImageCache();
    ASSERT_NE(cache, nullptr) << "made by the first run";
    EXPECT_EQ(cache->rasterisedRuns(), 1u);
    ASSERT_EQ(m_gpu->corners.size(), 2u) << "a quad a line";
    EXPECT_EQ(m_gpu->textures[0], m_gpu->textures[1]) << "of one image";
    EXPECT_EQ(m_gpu->corners[0].first, m_gpu->corners[1].first);
    EXPECT_LT(m_gpu->corners[0].second, m_gpu->corners[1].second) << "the second line below the first";
    EXPECT_EQ(m_gpu->colour, 0xff000000u) << "the format's colour";
    EXPECT_FALSE(player().render().textScratchInUse()) << "handed back";

    drawFrame(f);
    EXPECT_EQ(cache->rasterisedRuns(), 1u) << "the next frame reuses the image";
    EXPECT_EQ(m_gpu->corners.size(), 4u);

    m_gpu->releaseResources();
    EXPECT_EQ(f->device().currentTextImageCache(), nullptr);
    EXPECT_EQ(m_gpu->registeredTextures, 0);
    m_gpu->corners.clear();
    drawFrame(f);
    cache = f->device().currentTextImageCache();
    ASSERT_NE(cache, nullptr) << "a new cache";
    EXPECT_EQ(cache->rasterisedRuns(), 1u);
    EXPECT_EQ(m_gpu->corners.size(), 2u);
    EXPECT_EQ(m_gpu->registeredTextures, 1);
}

} // namespace
} // namespace vello
