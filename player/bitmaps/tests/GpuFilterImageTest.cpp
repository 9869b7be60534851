// The GPU filters against the software filters, which are their reference: each kind over
// the same source image, the software filter into a canvas of its bounds and the GPU chain
// (the filter's record, as the display list makes it) into an offscreen target of
// Mesa's surfaceless context, compared pixel by pixel within 8 per channel on 99.5
// percent of the pixels (the GPU blur is a box approximated by halvings and tap pairs).
// A mismatch writes both images as PNG beside the test binary. And the chains the display
// list makes of a filter list.
#include "player/bitmaps/tests/FilterTestSupport.h"

#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/bitmaps/FilterRecordKinds.h"
#include "player/bitmaps/GpuFilterRecord.h"
#include "player/bitmaps/SurfaceFilterList.h"

#include "render/gpu/Opengles2RenderInterface.h"
#include "testsupport/GLTestContext.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/PngEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace vello::test {
namespace {

constexpr int32_t kSourceSide = 24;
constexpr int32_t kTargetSide = 80;
// Where the source's origin lands in the target.
constexpr int32_t kOrigin = 28;

class GpuFilterImageTest : public FilterTest {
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
        m_target = std::make_unique<render::OpenGLES2CompositingCanvas>(
            *m_owner, nullptr, kTargetSide, kTargetSide,
            render::OpenGLES2Canvas::kGpuOnly | render::OpenGLES2Canvas::kFramebufferTarget);
        ASSERT_TRUE(m_target->createGLObjects());
        m_gpuSource = std::make_unique<render::OpenGLES2Canvas>(*m_owner, nullptr, kSourceSide, kSourceSide,
                                                                render::OpenGLES2Canvas::kGpuOnly);
        ASSERT_TRUE(m_gpuSource->createGLObjects());
        m_source = sourceImage();
        upload(*m_source);
    }
    void TearDown() override
    {
        m_gpuSource.reset();
        m_target.reset();
        m_rendering.reset();
        m_owner.reset();
        platform::GLContext::setCurrentContext(nullptr);
    }

    // An opaque blue square, a translucent red bar across it and a soft green corner.
    std::unique_ptr<PlainCanvas> sourceImage()
    {
        auto made = canvas(kSourceSide, kSourceSide);
        for (int32_t y = 0; y < kSourceSide; ++y) {
            for (int32_t x = 0; x < kSourceSide; ++x) {
                uint32_t p = 0;
                if (x >= 6 && x < 18 && y >= 6 && y < 18)
                    p = 0xFF2040E0;
                if (y >= 10 && y < 13 && x >= 3 && x < 21)
                    p = 0x80800000 | (p ? 0x00001070 : 0);
                if (x + y < 6)
                    p = 0x60006000;
                made->word(x, y) = p;
            }
        }
        return made;
    }
    void upload(PlainCanvas& from)
    {
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < kSourceSide; ++y) {
            for (int32_t x = 0; x < kSourceSide; ++x) {
                const uint32_t p = from.word(x, y);
                bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
            }
        }
        const platform::GLFunctions& gl = m_context->gl();
        gl.BindTexture(GL_TEXTURE_2D, m_gpuSource->texture());
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSourceSide, kSourceSide, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }

    // The software filter's image placed in a target-sized picture, ARGB rows from the top.
    std::vector<uint32_t> software(SurfaceFilter& filter)
    {
        const render::SRECT source{0, kSourceSide, 0, kSourceSide};
        render::SRECT bounds;
        filter.computeBounds(source, source, &bounds, 1, FilterScale{});
        const int32_t w = bounds.xmax - bounds.xmin;
        const int32_t h = bounds.ymax - bounds.ymin;
        std::vector<uint32_t> picture(size_t(kTargetSide * kTargetSide), 0);
        if (w <= 0 || h <= 0)
            return picture;
        auto dest = canvas(w, h);
        EXPECT_TRUE(filter.apply(&player(), m_source.get(), source, dest.get(), bounds, source, FilterScale{}));
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const int32_t tx = kOrigin + bounds.xmin + x;
                const int32_t ty = kOrigin + bounds.ymin + y;
                if (tx >= 0 && ty >= 0 && tx < kTargetSide && ty < kTargetSide)
                    picture[size_t(ty * kTargetSide + tx)] = dest->word(x, y);
            }
        }
        return picture;
    }
    // The GPU chain of the same filter drawn into the cleared target.
    std::vector<uint32_t> gpu(const SurfaceFilter& filter)
    {
        render::GPUFilterRecord record;
        EXPECT_TRUE(makeGpuFilterRecord(filter, &record));
        render::GPUFilterList list;
        list.first = &record;
        EXPECT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetSide, kTargetSide));
        m_rendering->clear(0, true, false, false);
        const float scale[2] = {1, 1};
        EXPECT_TRUE(m_rendering->applyFilters(m_gpuSource.get(), render::SRECT{0, kSourceSide, 0, kSourceSide},
                                              render::SRECT{kOrigin, kOrigin + kSourceSide, kOrigin,
                                                            kOrigin + kSourceSide},
                                              &list, nullptr, scale));
        m_rendering->endRender();
        const platform::GLFunctions& gl = m_context->gl();
        GLuint framebuffer = 0;
        gl.GenFramebuffers(1, &framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_target->texture(), 0);
        std::vector<uint8_t> bytes(size_t(kTargetSide * kTargetSide * 4));
        gl.ReadPixels(0, 0, kTargetSide, kTargetSide, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &framebuffer);
        std::vector<uint32_t> picture(size_t(kTargetSide * kTargetSide));
        for (size_t i = 0; i < picture.size(); ++i) {
            const uint8_t* p = &bytes[i * 4];
            picture[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
        return picture;
    }

    // At most 8 apart in every channel on 99.5 percent of the pixels.
    void expectMatches(SurfaceFilter& filter, const std::string& what)
    {
        const std::vector<uint32_t> reference = software(filter);
        const std::vector<uint32_t> drawn = gpu(filter);
        size_t off = 0;
        int32_t worst = 0;
        size_t covered = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            int32_t most = 0;
            for (int shift = 0; shift < 32; shift += 8)
                most = std::max(most, std::abs(int32_t((reference[i] >> shift) & 0xFF) - int32_t((drawn[i] >> shift) & 0xFF)));
            off += most > 8;
            worst = std::max(worst, most);
            covered += reference[i] != 0;
        }
        EXPECT_GT(covered, size_t(100)) << what << ": the reference shows something";
        const double share = double(off) / double(reference.size());
        EXPECT_LE(share, 0.005) << what << ": " << off << " pixels more than 8 apart, the worst by " << worst;
        if (share > 0.005)
            writeImages(reference, drawn, what);
    }
    static void writeImages(const std::vector<uint32_t>& reference, const std::vector<uint32_t>& drawn,
                            const std::string& what)
    {
        for (const auto& [name, picture] : {std::pair{"software", &reference}, std::pair{"gpu", &drawn}}) {
            swfgen::Image image;
            image.width = image.height = kTargetSide;
            // Opaque, as the premultiplied colours look over black.
            for (uint32_t p : *picture)
                image.pixels.push_back({uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
            std::string file = std::string(TARMO_BITMAPS_TEST_OUTPUT) + "/gpu-filter-" + what + "-" + name + ".png";
            std::replace(file.begin(), file.end(), ' ', '-');
            const std::vector<uint8_t> bytes = swfgen::encodePng(image, swfgen::PngOptions{});
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        std::streamsize(bytes.size()));
        }
    }

    platform::Ref<platform::GLContext> m_context;
    std::unique_ptr<testsupport::TestCanvasOwner> m_owner;
    std::unique_ptr<render::Opengles2RenderInterface> m_rendering;
    std::unique_ptr<render::OpenGLES2CompositingCanvas> m_target;
    std::unique_ptr<render::OpenGLES2Canvas> m_gpuSource;
    std::unique_ptr<PlainCanvas> m_source;
};

TEST_F(GpuFilterImageTest, BlurMatchesTheSoftwareBlur)
{
    struct Case {
        double blur;
        int32_t quality;
    };
    for (const Case& c : {Case{4, 1}, Case{12, 1}, Case{3, 1}, Case{8, 3}}) {
        BlurFilter blur;
        blur.m_blurX = blur.m_blurY = c.blur;
        blur.m_quality = c.quality;
        expectMatches(blur, "blur " + std::to_string(int(c.blur)) + " quality " + std::to_string(c.quality));
    }
}

TEST_F(GpuFilterImageTest, TheShadowFamilyMatchesTheSoftwareFilters)
{
    const auto shadowLike = [](DropShadowFilter& f) {
        f.m_blurX = f.m_blurY = 4;
        f.m_quality = 1;
        f.m_angle = 0;
        f.m_distance = 4;
        f.m_color = 0xFF103050;
    };
    {
        DropShadowFilter shadow;
        shadowLike(shadow);
        expectMatches(shadow, "drop shadow");
        shadow.m_knockout = true;
        expectMatches(shadow, "knockout shadow");
        shadow.m_knockout = false;
        shadow.m_inner = true;
        expectMatches(shadow, "inner shadow");
    }
    {
        GlowFilter glow;
        glow.m_blurX = glow.m_blurY = 6;
        glow.m_color = 0xFFFF8000;
        glow.m_strength = 512;
        expectMatches(glow, "glow");
        glow.m_inner = true;
        expectMatches(glow, "inner glow");
    }
    {
        BevelFilter bevel;
        bevel.m_angle = 0;
        bevel.m_distance = 2;
        bevel.m_color = 0xFFFFFFFF;
        bevel.m_shadowColor = 0xFF000000;
        expectMatches(bevel, "bevel");
    }
    {
        GradientGlowAndBevelFilter glow(false);
        glow.m_distance = 0;
        glow.m_inner = false;
        glow.m_blurX = glow.m_blurY = 6;
        glow.m_colorCount = 2;
        glow.m_ratios[0] = 0;
        glow.m_ratios[1] = 255;
        glow.m_gradientColors[0] = 0x00FFFFFF;
        glow.m_gradientColors[1] = 0xFFFF0000;
        glow.buildRamp();
        expectMatches(glow, "gradient glow");
    }
    {
        GradientGlowAndBevelFilter bevel(true);
        bevel.m_angle = 0;
        bevel.m_distance = 2;
        bevel.m_colorCount = 3;
        bevel.m_ratios[0] = 0;
        bevel.m_ratios[1] = 128;
        bevel.m_ratios[2] = 255;
        bevel.m_gradientColors[0] = 0xFF000000;
        bevel.m_gradientColors[1] = 0x00808080;
        bevel.m_gradientColors[2] = 0xFFFFFFFF;
        bevel.buildRamp();
        expectMatches(bevel, "gradient bevel");
    }
}

TEST_F(GpuFilterImageTest, PixelFiltersMatchTheSoftwareFilters)
{
    {
        ColorMatrixFilter matrix;
        const float values[20] = {0.5f, 0.5f, 0, 0, 10, 0, 1, 0, 0, 0, 0.2f, 0, 0.8f, 0, -20, 0, 0, 0, 1, 0};
        std::copy_n(values, 20, matrix.m_matrix);
        matrix.prepare();
        expectMatches(matrix, "colour matrix");
    }
    for (bool clamp : {true, false}) {
        ConvolutionFilter kernel;
        kernel.setMatrixSize(3, 3);
        const float values[9] = {0, 1, 0, 1, 2, 1, 0, 1, 0};
        std::copy_n(values, 9, kernel.m_matrix.get());
        kernel.m_divisor = 6;
        kernel.m_bias = 0;
        kernel.m_preserveAlpha = false;
        kernel.m_clamp = clamp;
        kernel.m_color = 0xFF808080;
        expectMatches(kernel, clamp ? "convolution" : "convolution without clamping");
    }
    {
        DisplacementMapFilter displacement;
        SBitmapCore* map = heldBitmap(kSourceSide, kSourceSide, false, 0xFF808080);
        PlainCanvas& pixels = canvasOf(map);
        for (int32_t y = 0; y < kSourceSide; ++y) {
            for (int32_t x = 0; x < kSourceSide; ++x)
                pixels.word(x, y) = 0xFF000080 | uint32_t(128 + (x % 6) * 12) << 16 | uint32_t(128 - (y % 5) * 10) << 8;
        }
        displacement.setMapBitmap(map);
        displacement.m_componentX = 1;
        displacement.m_componentY = 2;
        displacement.m_scaleX = 8;
        displacement.m_scaleY = 8;
        displacement.m_mode = DisplacementMapFilter::kModeClamp;
        expectMatches(displacement, "displacement map");
    }
}

// The display list draws a list whole or not at all: records linked in list order, and
// none when a filter has no GPU form.
TEST_F(GpuFilterImageTest, AChainLinksItsRecordsInOrderOrIsEmptyWithAShaderFilter)
{
    SurfaceFilterList list;
    auto* glow = new GlowFilter();
    glow->m_color = 0xFF00FF00;
    list.append(new BlurFilter());
    list.append(glow);
    {
        GpuFilterChain chain(list);
        ASSERT_FALSE(chain.empty());
        ASSERT_EQ(chain.records.size(), 2u);
        EXPECT_EQ(chain.list.first, &chain.records[0]);
        EXPECT_EQ(chain.records[0].type, int32_t(FilterType::Blur));
        EXPECT_EQ(chain.records[0].next, &chain.records[1]);
        EXPECT_EQ(chain.records[1].type, int32_t(FilterType::Glow));
        EXPECT_EQ(chain.records[1].color, 0xFF00FF00u);
        EXPECT_EQ(chain.records[1].next, nullptr);
    }
    list.append(new ShaderFilter());
    EXPECT_TRUE(GpuFilterChain(list).empty());
    EXPECT_TRUE(GpuFilterChain(SurfaceFilterList{}).empty());
}

} // namespace
} // namespace vello::test
