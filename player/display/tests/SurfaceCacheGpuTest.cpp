// Cached surfaces on the GPU against the software path: each scene is drawn by a display
// list over plain memory and again over Mesa's surfaceless OpenGL ES 2 context (the
// stage a screen target of its own framebuffer, every cache a render target), and the
// frames compared within 8 a channel away from the edges, which only the software path
// anti-aliases (GpuFrameCompare.h). The scenes: a cached mask cutting a cached clip by its
// alpha, a cache under a matrix of its own drawn out larger and one pre-rendered while
// hidden, a turned scroll rectangle (its opaque background and its clip), and blurred caches cut by
// a vector mask of their own or drawn under a mask level of their parent.

#include "player/bitmaps/BlurFilter.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/GraphicsData.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/tests/RectangleClips.h"
#include "player/host/CorePlayer.h"
#include "player/movie/CharacterLife.h"
#include "render/gpu/OpenGLES2Canvas.h"
#include "render/gpu/Opengles2RenderInterface.h"
#include "render/software/PixelFormats.h"
#include "testsupport/BuiltRamps.h"
#include "testsupport/GLTestContext.h"
#include "testsupport/GpuFrameCompare.h"
#include "testsupport/HeapCanvas.h"
#include "testsupport/ProcessHeapTest.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"
#include "platform/GLContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

using coreplayer::Surface;

constexpr int32_t kSize = 96;
constexpr int32_t kLevel = 4;

using testclips::tw;

// The GL side of a GPU scene: the context, the display context's stand-in, the render
// interface and the stage's framebuffer with its colour and packed depth and stencil.
struct GpuStage {
    GpuStage()
    {
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        context = platform::GLContext::create();
        if (!context || !context->makeCurrent())
            return;
        owner = std::make_unique<testsupport::TestCanvasOwner>(*context, context->gl());
        rendering = std::make_unique<render::Opengles2RenderInterface>(*owner);
        if (!rendering->init())
            return;
        owner->renderInterface = rendering.get();
        const platform::GLFunctions& gl = context->gl();
        gl.GenFramebuffers(1, &framebuffer);
        gl.GenRenderbuffers(2, renderbuffers);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kSize, kSize);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        gl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, kSize, kSize);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete)
            return;
        owner->surfaceFramebuffer = framebuffer;
        canvas = std::make_unique<render::OpenGLES2CompositingCanvas>(
            *owner, nullptr, kSize, kSize,
            render::OpenGLES2Canvas::kScreenTarget | render::OpenGLES2Canvas::kFramebufferTarget);
        ready = canvas->createGLObjects();
    }
    ~GpuStage()
    {
        if (!context)
            return;
        context->makeCurrent();
        canvas.reset();
        if (owner)
            owner->detachAll();
        rendering.reset();
        const platform::GLFunctions& gl = context->gl();
        gl.DeleteRenderbuffers(2, renderbuffers);
        gl.DeleteFramebuffers(1, &framebuffer);
        owner.reset();
        platform::GLContext::setCurrentContext(nullptr);
    }
    // The stage's pixels as 0xAARRGGBB words, rows from the top.
    std::vector<uint32_t> pixels() const
    {
        const platform::GLFunctions& gl = context->gl();
        std::vector<uint8_t> bytes(size_t(kSize * kSize * 4));
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        std::vector<uint32_t> words(size_t(kSize * kSize));
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                const uint8_t* p = &bytes[size_t(((kSize - 1 - y) * kSize + x) * 4)];
                words[size_t(y * kSize + x)] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
        return words;
    }

    platform::Ref<platform::GLContext> context;
    std::unique_ptr<testsupport::TestCanvasOwner> owner;
    std::unique_ptr<render::Opengles2RenderInterface> rendering;
    std::unique_ptr<render::OpenGLES2CompositingCanvas> canvas;
    GLuint framebuffer = 0;
    GLuint renderbuffers[2] = {};
    bool ready = false;
};

// A player whose cache canvases are GPU render targets when the flags ask for them and
// plain memory otherwise.
class ScenePlayer final : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    render::Canvas* createBitmapCanvas(void*, int32_t width, int32_t height, int32_t format, uint32_t flags) override
    {
        if (gpu && (flags & render::OpenGLES2Canvas::kGpuOnly)) {
            auto* made = new render::OpenGLES2CompositingCanvas(*gpu->owner, nullptr, width, height, flags);
            if (!made->createGLObjects()) {
                delete made;
                return nullptr;
            }
            return made;
        }
        return new test::HeapCanvas(width, height, format, flags);
    }
    GpuStage* gpu = nullptr;
};

struct SceneProvider final : CanvasProvider {
    render::Canvas* canvas() override { return stage; }
    render::IGPURenderInterface* renderInterface() override { return gpu; }
    render::Canvas* stage = nullptr;
    render::IGPURenderInterface* gpu = nullptr;
};

// One display list over a white stage at anti-aliasing scale 4, in software or on the GPU.
class Scene {
public:
    explicit Scene(GpuStage* gpu)
        : m_gpu(gpu)
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<ScenePlayer>(m_gc.get());
        m_player->gpu = gpu;
        m_entered = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
        m_player->version().setCurrentSwfVersion(10);
        m_list = DisplayList::create(nullptr, m_gc.get());
        m_list->player = m_player.get();
        m_list->createRoot(m_gc.get());
        m_list->stageSurface->scaleLevel = kLevel;
        m_provider.stage = gpu ? static_cast<render::Canvas*>(gpu->canvas.get()) : &m_stage;
        m_provider.gpu = gpu ? gpu->rendering.get() : nullptr;
        m_list->setCanvasProvider(&m_provider);
        m_list->stageRaster = m_list->stageSurface->raster();
        m_list->stageRaster->m_rampSource = &m_ramps;
        std::fill(std::begin(m_list->background), std::end(m_list->background), uint8_t(0xff));
        render::matrixIdentity(&m_list->baseTransform.matrix, render::MatrixForm::kFloat);
        render::matrixSetABCD(&m_list->baseTransform.matrix, double(kLevel) / 20, 0, 0, double(kLevel) / 20, 0, 0);
        m_sprite = allocCharacter(1, nullptr);
        m_sprite->type = CharacterType::Sprite;
        m_player->render().m_hasCachedSurfaces = true;
    }
    ~Scene()
    {
        if (m_gpu)
            m_gpu->context->makeCurrent();
        for (SObject* node : m_nodes)
            node->setGraphicsData(nullptr);
        m_list->setCanvasProvider(nullptr);
        delete m_list;
        m_entered.reset();
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
        Gelmo::systemFree(m_sprite);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A sprite under `parent` (the root when null) at (x, y) pixels with a rectangle of
    // its own from (0, 0) to (w, h) pixels in `rgb` at `alpha` percent.
    SObject* addClip(double x, double y, double w, double h, uint32_t rgb, SObject* parent = nullptr,
                     int32_t alpha = 100)
    {
        SObject* const node = testclips::addRectangleClip(m_gc.get(), m_list, m_sprite, x, y, w, h, rgb, parent, alpha);
        m_nodes.push_back(node);
        return node;
    }
    Surface* cacheOf(SObject* node, uint32_t settings = Surface::kCacheAsBitmap)
    {
        return testclips::cacheSurfaceOf(m_player.get(), node, settings);
    }
    void blur(SObject* node)
    {
        Surface* const cache = cacheOf(node);
        auto* filter = new BlurFilter();
        cache->filters.append(filter);
        cache->stateFlags |= Surface::kStateFiltersChanged;
    }
    DisplayList& list() { return *m_list; }
    // The whole stage drawn again.
    std::vector<uint32_t> wholeFrame()
    {
        std::fill(m_stage.words.begin(), m_stage.words.end(), 0u);
        m_list->stageSurface->invalidateWhole();
        m_list->updateScreen();
        return m_gpu ? m_gpu->pixels() : m_stage.words;
    }

private:
    GpuStage* m_gpu;
    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<ScenePlayer> m_player;
    std::unique_ptr<Gelmo::GCAutoEnter> m_entered;
    test::HeapCanvas m_stage{kSize, kSize, render::kFormat32Alpha, 0};
    SceneProvider m_provider;
    test::BuiltRamps m_ramps;
    DisplayList* m_list = nullptr;
    SCharacter* m_sprite = nullptr;
    std::vector<SObject*> m_nodes;
};

std::array<int32_t, 3> channelsOf(uint32_t argb)
{
    return {int32_t(argb >> 16 & 0xff), int32_t(argb >> 8 & 0xff), int32_t(argb & 0xff)};
}

// What a scene's frames show: the frame after `build` and after `change`, when given.
struct Frames {
    std::vector<uint32_t> first;
    std::vector<uint32_t> changed;
};

class SurfaceCacheGpuTest : public test::ProcessHeapTest {
protected:
    using Build = std::function<void(Scene&)>;

    Frames draw(const Build& build, const Build& change, GpuStage* gpu)
    {
        Scene scene(gpu);
        build(scene);
        Frames frames;
        frames.first = scene.wholeFrame();
        if (change) {
            change(scene);
            frames.changed = scene.wholeFrame();
        }
        return frames;
    }

    // The scene's GPU frames against its software ones; the software frames for checks
    // of their own.
    Frames expectGpuMatchesSoftware(const char* what, const Build& build, const Build& change = nullptr)
    {
        const Frames software = draw(build, change, nullptr);
        GpuStage stage;
        EXPECT_TRUE(stage.ready) << "no OpenGL ES 2 context: " << platform::GLContext::problem();
        if (!stage.ready)
            return software;
        const Frames gpu = draw(build, change, &stage);
        const auto compare = [what](const std::vector<uint32_t>& expected, const std::vector<uint32_t>& actual,
                                    const char* frame) {
            const auto pixelsOf = [](const std::vector<uint32_t>& words) {
                return [&words](int32_t x, int32_t y) { return channelsOf(words[size_t(y * kSize + x)]); };
            };
            const testsupport::FrameDifference difference =
                testsupport::compareGpuFrame(pixelsOf(expected), pixelsOf(actual), kSize, kSize, 8);
            EXPECT_LE(difference.unexplained, 8u) << what << ", " << frame << ": " << difference.unexplained
                                                  << " pixels differ beyond the edges (" << difference.strict
                                                  << " in all)";
        };
        compare(software.first, gpu.first, "first frame");
        if (change)
            compare(software.changed, gpu.changed, "changed frame");
        m_gpu = gpu;
        return software;
    }

    static uint32_t at(const std::vector<uint32_t>& frame, int32_t x, int32_t y) { return frame[size_t(y * kSize + x)]; }

    // The GPU frames of the last comparison.
    Frames m_gpu;
};

constexpr uint32_t kRed = 0xffd02020u;
constexpr uint32_t kWhite = 0xffffffffu;

TEST_F(SurfaceCacheGpuTest, ACachedMaskCutsACachedClipByItsAlphaOnTheGpuAsInSoftware)
{
    SObject* mask = nullptr;
    const Frames software = expectGpuMatchesSoftware(
        "bitmap mask",
        [&mask](Scene& scene) {
            SObject* const clip = scene.addClip(10, 10, 40, 30, 0xd02020);
            // Half-transparent on the left, opaque on the right.
            mask = scene.addClip(20, 15, 10, 10, 0x000000, nullptr, 50);
            scene.addClip(10, 0, 10, 10, 0x000000, mask);
            ASSERT_TRUE(clip->setMask(mask));
            scene.cacheOf(clip);
            scene.cacheOf(mask);
        },
        [&mask](Scene&) {
            // The mask moves: the clip's cache is cut again where it now lies.
            mask->matrix.tx = tw(14);
            mask->setModified(kNodeChanged);
        });
    for (const Frames* frames : {&software, static_cast<const Frames*>(&m_gpu)}) {
        const char* const path = frames == &software ? "software" : "GPU";
        EXPECT_EQ(at(frames->first, 12, 12), kWhite) << path << ": outside the mask";
        EXPECT_EQ(at(frames->first, 35, 20), kRed) << path << ": under its opaque part";
        EXPECT_NEAR(int32_t(at(frames->first, 25, 20) >> 8 & 0xff), (0x20 + 0xff) / 2, 3)
            << path << ": under its half-transparent part";
        EXPECT_EQ(at(frames->first, 45, 20), kWhite) << path << ": right of the mask";
        EXPECT_EQ(at(frames->changed, 35, 20), kWhite) << path << ": where the mask was";
        EXPECT_EQ(at(frames->changed, 29, 20), kRed) << path << ": where the mask went";
    }
}

TEST_F(SurfaceCacheGpuTest, ACacheUnderAMatrixOfItsOwnIsDrawnOutThroughTheNodesAndPreRenderedWhileHidden)
{
    SObject* clip = nullptr;
    Surface* cache = nullptr;
    expectGpuMatchesSoftware(
        "own matrix",
        [&](Scene& scene) {
            clip = scene.addClip(20, 20, 20, 10, 0xd02020);
            scene.addClip(4, 2, 6, 4, 0x2040e0, clip);
            cache = scene.cacheOf(clip);
            MATRIX own;
            render::matrixIdentity(&own, render::MatrixForm::kFloat);
            clip->setCacheAsBitmapMatrix(&own);
            // Twice as large and a quarter turn on the stage.
            render::matrixSetABCD(&clip->matrix, 0, 2, -2, 0, tw(70), tw(20));
        },
        [&](Scene&) {
            // Half as large again: the same bitmap drawn out, not rendered again.
            render::matrixSetABCD(&clip->matrix, 1, 0, 0, 1, tw(10), tw(50));
            clip->setModified(kNodeChanged);
        });
    EXPECT_EQ(at(m_gpu.first, 60, 25), kRed) << "turned, twice as large";
    EXPECT_EQ(at(m_gpu.first, 60, 62), kWhite) << "beyond its turned length";
    EXPECT_EQ(at(m_gpu.changed, 11, 51), kRed) << "moved";

    // Hidden while queued for the pre-render, it is rendered all the same.
    GpuStage stage;
    ASSERT_TRUE(stage.ready);
    Scene scene(&stage);
    clip = scene.addClip(20, 20, 20, 10, 0xd02020);
    cache = scene.cacheOf(clip);
    MATRIX own;
    render::matrixIdentity(&own, render::MatrixForm::kFloat);
    clip->setCacheAsBitmapMatrix(&own);
    clip->flags &= ~kNodeVisible;
    scene.wholeFrame();
    ASSERT_TRUE(cache->active);
    EXPECT_EQ(cache->renderCount, 0u) << "hidden, it is not drawn";
    scene.list().queuePreRender(clip);
    EXPECT_EQ(at(scene.wholeFrame(), 25, 25), kWhite);
    EXPECT_EQ(cache->renderCount, 1u);
    EXPECT_NE(dynamic_cast<render::OpenGLES2CompositingCanvas*>(cache->canvas), nullptr) << "a render target";
    clip->flags |= kNodeVisible;
    clip->setModified(kNodeChanged);
    EXPECT_EQ(at(scene.wholeFrame(), 25, 25), kRed);
    EXPECT_EQ(cache->renderCount, 1u) << "shown from the cache made before";
}

TEST_F(SurfaceCacheGpuTest, ATurnedScrollRectangleIsTheOpaqueBackgroundAndClipsTheContent)
{
    const Frames software = expectGpuMatchesSoftware("turned scroll rectangle", [](Scene& scene) {
        // A red 16 x 10 clip over a green background 30 x 20, an eighth of a turn, with a
        // blue child reaching past the scroll rectangle's right and lower sides.
        SObject* const clip = scene.addClip(48, 20, 16, 10, 0xd02020);
        scene.addClip(20, 12, 20, 14, 0x2040e0, clip);
        Surface* const cache = scene.cacheOf(clip, Surface::kCacheAsBitmap | Surface::kScrollRect
                                                       | Surface::kOpaqueBackground);
        cache->settings.scrollWidth = tw(30);
        cache->settings.scrollHeight = tw(20);
        cache->settings.backgroundGreen = 0xc0;
        const double turn = std::sqrt(0.5);
        render::matrixSetABCD(&clip->matrix, turn, turn, -turn, turn, tw(48), tw(20));
    });
    for (const Frames* frames : {&software, static_cast<const Frames*>(&m_gpu)}) {
        const char* const path = frames == &software ? "software" : "GPU";
        EXPECT_EQ(at(frames->first, 48, 42), 0xff00c000u) << path << ": the turned background";
        EXPECT_EQ(at(frames->first, 53, 30), kRed) << path << ": the content";
        // The corners of the box around the turned rectangle show the stage.
        EXPECT_EQ(at(frames->first, 60, 22), kWhite) << path << ": right of the top corner";
        EXPECT_EQ(at(frames->first, 34, 22), kWhite) << path << ": left of the top corner";
        EXPECT_EQ(at(frames->first, 53, 49), 0xff2040e0u) << path << ": the child inside the rectangle";
        EXPECT_EQ(at(frames->first, 61, 53), kWhite) << path << ": the child past it, clipped";
    }
}

TEST_F(SurfaceCacheGpuTest, BlurredCachesDrawFilteredUnderAVectorMaskOfTheirOwnOrOfTheirParent)
{
    const Frames software = expectGpuMatchesSoftware("masked blur", [](Scene& scene) {
        // A blurred clip cut by a vector mask of its own.
        SObject* const clip = scene.addClip(10, 10, 24, 16, 0xd02020);
        scene.addClip(4, 4, 8, 6, 0x2040e0, clip);
        scene.blur(clip);
        SObject* const mask = scene.addClip(4, 14, 40, 6, 0x000000);
        ASSERT_TRUE(clip->setMask(mask));
        // A blurred clip inside a holder under a vector mask: a mask level is open.
        SObject* const holder = scene.addClip(10, 50, 4, 4, 0x20a040);
        SObject* const inner = scene.addClip(10, 0, 24, 16, 0xd02020, holder);
        scene.blur(inner);
        SObject* const holderMask = scene.addClip(30, 46, 20, 30, 0x000000);
        ASSERT_TRUE(holder->setMask(holderMask));
    });
    for (const Frames* frames : {&software, static_cast<const Frames*>(&m_gpu)}) {
        const char* const path = frames == &software ? "software" : "GPU";
        EXPECT_EQ(at(frames->first, 28, 17), kRed) << path << ": inside the band";
        EXPECT_EQ(at(frames->first, 20, 12), kWhite) << path << ": above the band";
        EXPECT_NE(at(frames->first, 35, 17), kWhite) << path << ": the blur past the right edge, in the band";
        EXPECT_EQ(at(frames->first, 35, 58), kRed) << path << ": inside the holder's mask";
        EXPECT_NE(at(frames->first, 45, 58), kWhite) << path << ": the inner blur past its right edge";
        EXPECT_EQ(at(frames->first, 28, 58), kWhite) << path << ": left of the holder's mask";
    }
}

} // namespace
} // namespace vello
